// The window and process calls shared by the two window reports.
#pragma once

#include "zede/host.hpp"

namespace zede::inventory {

// win32con.<name>, read now.
Ref windows_constant(const Module& module, const Text& name);
// style & win32con.<bit>, as a truth value
bool has_bit(const Module& module, PyObject* style, const Text& bit);
// win32gui.<function>(args...), looked up now.
Ref win32gui_call(const Module& module, const Text& function,
                  std::initializer_list<PyObject*> args);
// The owning process id of a window: the second of GetWindowThreadProcessId's two values.
Ref owning_process_id(const Module& module, PyObject* hwnd);
// psutil.Process(pid=process_id).name()
Ref process_name(const Module& module, PyObject* process_id);
// [title, process name, process id]
Ref window_report(PyObject* title, PyObject* proc_name, PyObject* process_id);

}  // namespace zede::inventory
