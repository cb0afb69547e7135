// The window in front of the user: the topmost always-on-top window (visible,
// enabled, not minimised) of a process other than the shell, else the system's
// foreground window.
#include "zede/functions.hpp"
#include "zede/inventory/window_calls.hpp"

namespace zede::inventory {

namespace {

const Text kReady{"ready to execute[get_fore_window]"};
const Text kEnd{"end execute[get_fore_window]"};
const Text kUser32Dll{"user32_dll"};
const Text kGetTopWindow{"GetTopWindow"};
const Text kGetWindow{"GetWindow"};
const Text kGetWindowLong{"GetWindowLong"};
const Text kIsWindow{"IsWindow"};
const Text kIsWindowEnabled{"IsWindowEnabled"};
const Text kIsWindowVisible{"IsWindowVisible"};
const Text kGetForegroundWindow{"GetForegroundWindow"};
const Text kGetWindowText{"GetWindowText"};
const Text kGwlExstyle{"GWL_EXSTYLE"};
const Text kGwlStyle{"GWL_STYLE"};
const Text kWsMinimize{"WS_MINIMIZE"};
const Text kWsExTopmost{"WS_EX_TOPMOST"};
const Text kGwHwndNext{"GW_HWNDNEXT"};
const Text kShell{"explorer.exe"};

// Visible, enabled, not minimised and always on top. Both styles are read
// for every window walked, before any test.
bool is_candidate(const Module& module, PyObject* hwnd) {
    Ref ext_style =
        win32gui_call(module, kGetWindowLong, {hwnd, windows_constant(module, kGwlExstyle).get()});
    Ref win_style =
        win32gui_call(module, kGetWindowLong, {hwnd, windows_constant(module, kGwlStyle).get()});
    return truthy(win32gui_call(module, kIsWindow, {hwnd}).get()) &&
           truthy(win32gui_call(module, kIsWindowEnabled, {hwnd}).get()) &&
           truthy(win32gui_call(module, kIsWindowVisible, {hwnd}).get()) &&
           !has_bit(module, win_style.get(), kWsMinimize) &&
           has_bit(module, ext_style.get(), kWsExTopmost);
}

Ref next_below(const Module& module, PyObject* hwnd) {
    Ref next = windows_constant(module, kGwHwndNext);
    return call_export(module.global(kUser32Dll).get(), kGetWindow, {hwnd, next.get()});
}

Ref foreground_report(const Module& module) {
    Ref hwnd = win32gui_call(module, kGetForegroundWindow, {});
    Ref title = win32gui_call(module, kGetWindowText, {hwnd.get()});
    Ref process_id = owning_process_id(module, hwnd.get());
    Ref proc_name = process_name(module, process_id.get());
    return window_report(title.get(), proc_name.get(), process_id.get());
}

Ref walk_z_order(const Module& module) {
    Ref hwnd = call_export(module.global(kUser32Dll).get(), kGetTopWindow, {Py_None});
    Ref process_id;
    Ref proc_name;  // stays empty while no candidate has been examined
    while (truthy(hwnd.get())) {
        if (is_candidate(module, hwnd.get())) {
            process_id = owning_process_id(module, hwnd.get());
            proc_name = process_name(module, process_id.get());
            if (not_equal(proc_name.get(), kShell.get())) {
                break;
            }
        }
        hwnd = next_below(module, hwnd.get());
    }
    // No candidate at all is an ordinary desktop: report the foreground window
    // as when every candidate belonged to the shell.
    if (!proc_name || equal(proc_name.get(), kShell.get())) {
        return foreground_report(module);
    }
    Ref title = win32gui_call(module, kGetWindowText, {hwnd.get()});
    return window_report(title.get(), proc_name.get(), process_id.get());
}

}  // namespace

Ref get_fore_window(const Module& module, const Arguments&) {
    module.debug(kReady);
    return with_closing([&] { return walk_z_order(module); }, [&] { module.echo_msg(kEnd); });
}

}  // namespace zede::inventory
