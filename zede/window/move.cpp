// Whether the window in front has a title, and moving a window by its title.
#include "zede/functions.hpp"
#include "zede/window/commands.hpp"

namespace zede::window {

namespace {

const Text kIstopOpening{"do_win_istop:["};
const Text kMoveOpening{"do_win_move:["};
const Text kMoveFailure{"do_win_move error:["};
const Text kGetForeWindow{"get_fore_window"};
const Text kDoWinIsActive{"do_win_is_active"};
const Text kDoWinActivate{"do_win_activate"};
const Text kGetRegDpi{"get_reg_dpi"};
const Text kWinTitle{"win_title"};
const Text kWaitFor{"waitfor"};
const Text kWinGetState{"AU3_WinGetState"};
const Text kWinMove{"AU3_WinMove"};

// The states that refuse a move: minimised or maximised, and not active
// (1 exists + 2 visible + 4 enabled, with 16 or 32).
constexpr long kMinimisedInactive = 23;
constexpr long kMaximisedInactive = 39;

// A title worth activating: not empty, and not only white space.
bool names_a_window(PyObject* title) {
    if (!truthy(title)) {
        return false;
    }
    Ref stripped = strip(title);
    return not_equal(stripped.get(), kEmpty.get());
}

void bring_to_front(const Module& module, PyObject* title, PyObject* waitfor) {
    Ref is_active = module.global(kDoWinIsActive);
    Ref active = call_function(is_active.get(), {title});
    if (!truthy(active.get())) {
        Ref activate = module.global(kDoWinActivate);
        call_function_with_keywords(activate.get(), {{kWinTitle, title}, {kWaitFor, waitfor}});
    }
}

// int(position / dpi): true division, then truncation toward zero.
Ref scaled(PyObject* position, PyObject* dpi) {
    Ref quotient = checked(PyNumber_TrueDivide(position, dpi));
    return checked(PyNumber_Long(quotient.get()));
}

}  // namespace

Ref do_win_istop(const Module& module, const zede::Arguments& args) {
    PyObject* title = args[0];
    module.debug(concat(kIstopOpening, title, kClosingBracket).get());
    Ref report = call_function(module.global(kGetForeWindow).get());
    Ref front_title = item(report.get(), 0);
    return Ref::borrow(equal(title, front_title.get()) ? Py_True : Py_False);
}

Ref do_win_move(const Module& module, const zede::Arguments& args) {
    PyObject* title = args[0];
    PyObject* pos_x = args[2];
    PyObject* pos_y = args[3];
    PyObject* waitfor = args[4];
    module.debug(concat(kMoveOpening, title, kClosingBracket).get());

    if (names_a_window(title)) {
        bring_to_front(module, title, waitfor);
    }

    Ref rec = call_export(autoit(module).get(), kWinGetState, {title, kEmpty.get()});
    Ref minimised = integer(kMinimisedInactive);
    Ref maximised = integer(kMaximisedInactive);
    if (equal(rec.get(), minimised.get()) || equal(rec.get(), maximised.get())) {
        return Ref::borrow(Py_False);
    }

    Ref dpi = call_function(module.global(kGetRegDpi).get());
    Ref starttime = now(module);
    Ref keep_size = integer(-1);
    Ref success = integer(1);
    for (;;) {
        Ref x = scaled(pos_x, dpi.get());
        Ref y = scaled(pos_y, dpi.get());
        Ref rst =
            call_export(autoit(module).get(), kWinMove,
                        {title, kEmpty.get(), x.get(), y.get(), keep_size.get(), keep_size.get()});
        if (equal(rst.get(), success.get())) {
            return Ref::borrow(Py_True);
        }
        Ref runtime = subtract(now(module).get(), starttime.get());
        if (greater_or_equal(runtime.get(), waitfor)) {
            Ref failure = concat(kMoveFailure, title, kClosingBracket);
            module.debug(failure.get());
            return module.not_found(failure.get());  // the text just logged
        }
        pause(module);
    }
}

}  // namespace zede::window
