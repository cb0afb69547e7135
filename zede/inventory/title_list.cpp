// The titles of all visible windows, read from the console output of a small
// AutoIt script that the host package writes, runs and removes.
#include "zede/functions.hpp"

namespace zede::inventory {

namespace {

// Lists every top-level window that has a title and is visible, as ",title"
// for each, in WinList order.
const Text kWindowListScript{
    "#include <MsgBoxConstants.au3>\n"
    "Local $str = ''\n"
    "Local $aList = WinList()\n"
    "For $i = 1 To $aList[0][0]\n"
    "  If $aList[$i][0] <> '' And BitAND(WinGetState($aList[$i][1]), 2) Then\n"
    "      $str = $str &','& $aList[$i][0]\n"
    "  EndIf\n"
    "Next\n"
    "ConsoleWrite($str)"};

const Text kWinTitleList{"win_title_list"};
const Text kPackAu3Data{"pack_au3_data"};
const Text kGetWinListString{"get_win_list_string"};
const Text kNit{"nit"};
const Text kGenAu3File{"gen_au3_file"};
const Text kRunAutoit{"run_autoit"};
const Text kCleanup{"cleanup"};
const Text kSplitlines{"splitlines"};
const Text kJoin{"join"};
const Text kBlank{" "};

}  // namespace

Ref pack_au3_data(const Module&, const Arguments&) {
    return Ref::borrow(kWindowListScript.get());
}

Ref get_win_list_string(const Module&, const Arguments& args) {
    Ref decoded = decode_utf8(args[0]);
    if (PyUnicode_CheckExact(decoded.get())) {
        Ref lines = checked(PyUnicode_Splitlines(decoded.get(), 0));
        Ref joined = checked(PyUnicode_Join(kBlank.get(), lines.get()));
        return strip(joined.get());
    }
    // Something other than bytes decoded to something other than str: ask it.
    Ref lines = call_method(decoded.get(), kSplitlines);
    Ref joined = call_method(kBlank.get(), kJoin, {lines.get()});
    return strip(joined.get());
}

Ref do_win_list(const Module& module, const Arguments&) {
    module.debug(kWinTitleList);
    Ref msg = call_function(module.global(kPackAu3Data).get());
    Ref script_path = call_method(module.global(kNit).get(), kGenAu3File, {msg.get()});
    Ref run = call_method(module.global(kNit).get(), kRunAutoit, {script_path.get()});
    Ref outcome[3];  // status, error text, standard output
    unpack(run.get(), outcome, 3);
    call_method(module.global(kNit).get(), kCleanup, {script_path.get()});
    Ref titles = call_function(module.global(kGetWinListString).get(), {outcome[2].get()});
    return str(titles.get());
}

}  // namespace zede::inventory
