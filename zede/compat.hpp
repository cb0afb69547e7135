// Shims for the C API of Python 3.6, the oldest interpreter we run on.
// Each helper takes the newer call where it exists and an equivalent 3.6 path beside it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace zede::compat {

inline PyInterpreterState* current_interpreter() {
#if PY_VERSION_HEX >= 0x03090000
    return PyInterpreterState_Get();
#else
    return PyThreadState_Get()->interp;
#endif
}

// Calls `callable` with `n` positional arguments; new reference or nullptr with an error set.
inline PyObject* call_vector(PyObject* callable, PyObject* const* args, Py_ssize_t n) {
#if PY_VERSION_HEX >= 0x03090000
    return PyObject_Vectorcall(callable, args, static_cast<size_t>(n), nullptr);
#else
    PyObject* tuple = PyTuple_New(n);
    if (tuple == nullptr) {
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_INCREF(args[i]);
        PyTuple_SET_ITEM(tuple, i, args[i]);
    }
    PyObject* result = PyObject_Call(callable, tuple, nullptr);
    Py_DECREF(tuple);
    return result;
#endif
}

}  // namespace zede::compat
