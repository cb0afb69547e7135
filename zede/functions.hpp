// The public functions, grouped by subsystem. Each receives the module it was
// called on and its bound arguments, in the order of its parameters, and
// returns a new reference, or fails with the exception set: by throwing
// PythonError, or, on paths that fail as a matter of course (a wait that runs
// out), by returning an empty Ref, which spares unwinding the C++ stack.
#pragma once

#include "zede/binder.hpp"
#include "zede/foreign.hpp"

namespace zede {

using Implementation = Ref (*)(const Module& module, const Arguments& args);

namespace window {
Ref do_win_activate(const Module&, const Arguments&);   // win_title, win_text, waitfor
Ref do_win_is_active(const Module&, const Arguments&);  // win_title, win_text, waitfor
Ref do_win_maximize(const Module&, const Arguments&);   // win_title, win_text, waitfor
Ref do_win_minimize(const Module&, const Arguments&);   // win_title, win_text, waitfor
Ref do_win_close(const Module&, const Arguments&);      // win_title, win_text, waitfor
Ref do_win_kill(const Module&, const Arguments&);       // win_title, win_text, waitfor
Ref do_win_show(const Module&, const Arguments&);       // win_title, win_text, waitfor
Ref do_win_istop(const Module&, const Arguments&);      // win_title, win_text
Ref do_win_move(const Module&, const Arguments&);  // win_title, win_text, pos_x, pos_y, waitfor
Ref get_reg_dpi(const Module&, const Arguments&);
}  // namespace window

namespace inventory {
Ref pack_au3_data(const Module&, const Arguments&);
Ref do_win_list(const Module&, const Arguments&);
Ref get_win_list_string(const Module&, const Arguments&);  // msg_string
Ref do_process_close(const Module&, const Arguments&);     // pcocess
Ref get_fore_window(const Module&, const Arguments&);
Ref get_all_window(const Module&, const Arguments&);
}  // namespace inventory

namespace desktop {
Ref lock_screen(const Module&, const Arguments&);
// uname, upass, try_times, esc_wait_time, next_wait_time
Ref unlock_screen(const Module&, const Arguments&);
// uname, domain, upass, addr, port, try_interval, waitfor
Ref unlock_screen_remote(const Module&, const Arguments&);
Ref is_screen_locked(const Module&, const Arguments&);
Ref oper_lock(const Module&, const Arguments&);  // tip_show, timeout
// text, clear, font, fontsize, fontcolor, position, rpa_type
Ref send_subtitle_json(const Module&, const Arguments&);
}  // namespace desktop

// Defines the public functions on `module`, in table order (the last load step).
void define_functions(const Module& module);

// callable(*args) and callable(**keywords) for a callable looked up by one of
// the functions: when it is one of the module's own, its body runs at once,
// with the arguments bound as the call would bind them; anything else is
// called as Python calls it.
Ref call_function(PyObject* callable, std::initializer_list<PyObject*> args = {});
Ref call_function_with_keywords(PyObject* callable, std::initializer_list<Keyword> keywords);

}  // namespace zede
