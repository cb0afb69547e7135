// The wait-and-retry window commands. Each sets the AutoIt title-match mode,
// then repeats one AutoIt command every TRY_INTERVAL seconds until it reports
// success (1) or `waitfor` seconds have passed since the start.
#include "zede/window/commands.hpp"

#include "zede/functions.hpp"

namespace zede::window {

const Text kClosingBracket{"]"};
const Text kEmpty{""};

namespace {

const Text kTime{"time"};
const Text kSleep{"sleep"};
const Text kTryInterval{"TRY_INTERVAL"};
const Text kDll{"dll"};
const Text kOpt{"AU3_Opt"};
const Text kMatchModeOption{"WinTitleMatchMode"};
const Text kTitleIsNull{"win_title is null"};

enum class Order { StartTimeFirst, MatchModeFirst };
enum class OnTimeout { Raise, ReturnFalse };
enum class Operands { TitleAndText, TitleOnly, TitleAndShowCode };

struct WindowCommand {
    const Text& opening;  // logged with the title before anything else
    const Text& failure;  // logged with the title when the wait runs out; also the error text
    const Text& autoit_export;
    Operands operands;
    long show_code;  // for AU3_WinSetState: 3 maximise, 6 minimise, 4 show without activating
    Order order;
    bool refuses_empty_title;
    OnTimeout on_timeout;
};

const Text kWinActivate{"AU3_WinActivate"};
const Text kWinActive{"AU3_WinActive"};
const Text kWinSetState{"AU3_WinSetState"};
const Text kWinClose{"AU3_WinClose"};
const Text kWinKill{"AU3_WinKill"};

const Text kActivateOpening{"do_win_activate :["};
const Text kActivateFailure{"do_win_activate error:["};
const Text kIsActiveOpening{"do_win_is_active:["};
const Text kIsActiveFailure{"do win is not active :["};
const Text kMaximizeOpening{"do_win_maximize:["};
const Text kMaximizeFailure{"window maximize error:["};
const Text kMinimizeOpening{"do_win_minimize:["};
const Text kMinimizeFailure{"do_win_minimize error:["};
const Text kCloseOpening{"do_win_close:["};
const Text kCloseFailure{"do_win_close error:["};
const Text kKillOpening{"ready to excute:["};
const Text kKillFailure{"do_win_kill error:["};
const Text kShowOpening{"do_win_show:["};
const Text kShowFailure{"do_win_show error:["};

// One row per command: texts and export, then operands, show code, step order,
// whether an empty title is refused, and the outcome of a timeout.
// clang-format off
const WindowCommand kActivate{kActivateOpening, kActivateFailure, kWinActivate,
    Operands::TitleAndText, 0, Order::StartTimeFirst, false, OnTimeout::Raise};
const WindowCommand kIsActive{kIsActiveOpening, kIsActiveFailure, kWinActive,
    Operands::TitleAndText, 0, Order::StartTimeFirst, false, OnTimeout::ReturnFalse};
const WindowCommand kMaximize{kMaximizeOpening, kMaximizeFailure, kWinSetState,
    Operands::TitleAndShowCode, 3, Order::StartTimeFirst, false, OnTimeout::Raise};
const WindowCommand kMinimize{kMinimizeOpening, kMinimizeFailure, kWinSetState,
    Operands::TitleAndShowCode, 6, Order::StartTimeFirst, false, OnTimeout::Raise};
const WindowCommand kClose{kCloseOpening, kCloseFailure, kWinClose,
    Operands::TitleOnly, 0, Order::StartTimeFirst, true, OnTimeout::Raise};
const WindowCommand kKill{kKillOpening, kKillFailure, kWinKill,
    Operands::TitleOnly, 0, Order::StartTimeFirst, true, OnTimeout::Raise};
const WindowCommand kShow{kShowOpening, kShowFailure, kWinSetState,
    Operands::TitleAndShowCode, 4, Order::MatchModeFirst, false, OnTimeout::Raise};
// clang-format on

void set_match_mode(const Module& module) {
    Ref mode = integer(2);
    call_export(autoit(module).get(), kOpt, {kMatchModeOption.get(), mode.get()});
}

// One attempt of the command; the integer that AutoIt returned.
Ref attempt(const Module& module, const WindowCommand& command, PyObject* title, PyObject* text) {
    Ref library = autoit(module);
    switch (command.operands) {
        case Operands::TitleAndText:
            return call_export(library.get(), command.autoit_export, {title, text});
        case Operands::TitleOnly:
            return call_export(library.get(), command.autoit_export, {title, kEmpty.get()});
        case Operands::TitleAndShowCode:
            break;
    }
    Ref code = integer(command.show_code);
    return call_export(library.get(), command.autoit_export, {title, kEmpty.get(), code.get()});
}

Ref wait_and_retry(const Module& module, const WindowCommand& command, PyObject* title,
                   PyObject* text, PyObject* waitfor) {
    module.debug(concat(command.opening, title, kClosingBracket).get());

    Ref starttime;
    if (command.order == Order::StartTimeFirst) {
        starttime = now(module);
        set_match_mode(module);
    } else {
        set_match_mode(module);
        starttime = now(module);
    }

    if (command.refuses_empty_title && !not_equal(title, kEmpty.get())) {
        module.debug(kTitleIsNull);
        return Ref::borrow(Py_None);
    }

    Ref success = integer(1);
    for (;;) {
        Ref rst = attempt(module, command, title, text);
        if (equal(rst.get(), success.get())) {
            return Ref::borrow(Py_True);
        }
        Ref runtime = subtract(now(module).get(), starttime.get());
        if (greater_or_equal(runtime.get(), waitfor)) {
            Ref failure = concat(command.failure, title, kClosingBracket);
            module.debug(failure.get());
            if (command.on_timeout == OnTimeout::ReturnFalse) {
                return Ref::borrow(Py_False);
            }
            return module.not_found(failure.get());  // the text just logged
        }
        pause(module);
    }
}

}  // namespace

void pause(const Module& module) {
    Ref sleep = getattr(module.global(kTime).get(), kSleep);
    call(sleep.get(), {module.global(kTryInterval).get()});
}

Ref autoit(const Module& module) {
    return module.global(kDll);
}

Ref do_win_activate(const Module& module, const zede::Arguments& args) {
    return wait_and_retry(module, kActivate, args[0], args[1], args[2]);
}

Ref do_win_is_active(const Module& module, const zede::Arguments& args) {
    return wait_and_retry(module, kIsActive, args[0], args[1], args[2]);
}

Ref do_win_maximize(const Module& module, const zede::Arguments& args) {
    return wait_and_retry(module, kMaximize, args[0], args[1], args[2]);
}

Ref do_win_minimize(const Module& module, const zede::Arguments& args) {
    return wait_and_retry(module, kMinimize, args[0], args[1], args[2]);
}

Ref do_win_close(const Module& module, const zede::Arguments& args) {
    return wait_and_retry(module, kClose, args[0], args[1], args[2]);
}

Ref do_win_kill(const Module& module, const zede::Arguments& args) {
    return wait_and_retry(module, kKill, args[0], args[1], args[2]);
}

Ref do_win_show(const Module& module, const zede::Arguments& args) {
    return wait_and_retry(module, kShow, args[0], args[1], args[2]);
}

}  // namespace zede::window
