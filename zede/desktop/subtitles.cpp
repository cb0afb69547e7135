// Subtitles: the arguments and the time of sending, as one JSON text, handed
// to the subtitle plugin.
#include "zede/functions.hpp"

namespace zede::desktop {

namespace {
const Text kDatetime{"datetime"};
const Text kNow{"now"};
const Text kStrftime{"strftime"};
const Text kTimeFormat{"%Y-%m-%d %H:%M:%S"};
const Text kJson{"json"};
const Text kDumps{"dumps"};
const Text kEnsureAscii{"ensure_ascii"};
const Text kPanelDll{"panel_dll"};
const Text kSendSubtitleJson{"sendSubtitleJson"};

// The members in the order they are written, after "captext" and "dtime".
const Text kCaptext{"captext"};
const Text kDtime{"dtime"};
const Text kIsclear{"isclear"};
const Text kFont{"font"};
const Text kFontsize{"fontsize"};
const Text kFontcolor{"fontcolor"};
const Text kPosition{"position"};
const Text kType{"type"};
const Text* const kPassedThrough[] = {&kIsclear,   &kFont,     &kFontsize,
                                      &kFontcolor, &kPosition, &kType};
}  // namespace

Ref send_subtitle_json(const Module& module, const Arguments& args) {
    Ref param = checked(_PyDict_NewPresized(8));  // sized for its eight members, as a display is
    Ref captext = str(args[0]);
    checked_status(PyDict_SetItem(param.get(), kCaptext.get(), captext.get()));

    Ref datetime_class = getattr(module.global(kDatetime).get(), kDatetime);
    Ref sent_at = call_method(datetime_class.get(), kNow);
    Ref dtime = call_method(sent_at.get(), kStrftime, {kTimeFormat.get()});
    checked_status(PyDict_SetItem(param.get(), kDtime.get(), dtime.get()));

    // clear, font, fontsize, fontcolor, position, rpa_type: unchanged.
    for (int i = 0; i < 6; ++i) {
        checked_status(PyDict_SetItem(param.get(), kPassedThrough[i]->get(), args[i + 1]));
    }

    Ref dumps = getattr(module.global(kJson).get(), kDumps);
    Ref rpa_param = call_with_keywords(dumps.get(), {param.get()}, {{kEnsureAscii, Py_False}});
    call_export(module.global(kPanelDll).get(), kSendSubtitleJson, {rpa_param.get()});
    return Ref::borrow(Py_None);
}

}  // namespace zede::desktop
