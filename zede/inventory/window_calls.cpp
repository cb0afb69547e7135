#include "zede/inventory/window_calls.hpp"

#include <utility>

namespace zede::inventory {

namespace {
const Text kWin32con{"win32con"};
const Text kWin32gui{"win32gui"};
const Text kWin32process{"win32process"};
const Text kGetWindowThreadProcessId{"GetWindowThreadProcessId"};
const Text kPsutil{"psutil"};
const Text kProcess{"Process"};
const Text kPid{"pid"};
const Text kName{"name"};
}  // namespace

Ref windows_constant(const Module& module, const Text& name) {
    return getattr(module.global(kWin32con).get(), name);
}

bool has_bit(const Module& module, PyObject* style, const Text& bit) {
    Ref masked = checked(PyNumber_And(style, windows_constant(module, bit).get()));
    return truthy(masked.get());
}

Ref win32gui_call(const Module& module, const Text& function,
                  std::initializer_list<PyObject*> args) {
    Ref callable = getattr(module.global(kWin32gui).get(), function);
    return call(callable.get(), args);
}

Ref owning_process_id(const Module& module, PyObject* hwnd) {
    Ref ids = call_method(module.global(kWin32process).get(), kGetWindowThreadProcessId, {hwnd});
    Ref thread_and_process[2];
    unpack(ids.get(), thread_and_process, 2);
    return std::move(thread_and_process[1]);
}

Ref process_name(const Module& module, PyObject* process_id) {
    Ref process_class = getattr(module.global(kPsutil).get(), kProcess);
    Ref proc = call_with_keywords(process_class.get(), {}, {{kPid, process_id}});
    return call_method(proc.get(), kName);
}

Ref window_report(PyObject* title, PyObject* proc_name, PyObject* process_id) {
    Ref report = checked(PyList_New(3));
    PyObject* fields[] = {title, proc_name, process_id};
    for (Py_ssize_t i = 0; i < 3; ++i) {
        Py_INCREF(fields[i]);
        PyList_SET_ITEM(report.get(), i, fields[i]);
    }
    return report;
}

}  // namespace zede::inventory
