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

// obj.<name>(*args) with `args[0]` being obj; new reference or nullptr.
// From 3.9 the method is called without making a bound method first.
inline PyObject* call_method_vector(PyObject* name, PyObject* const* args, Py_ssize_t n) {
#if PY_VERSION_HEX >= 0x03090000
    return PyObject_VectorcallMethod(name, args, static_cast<size_t>(n), nullptr);
#else
    PyObject* method = PyObject_GetAttr(args[0], name);
    if (method == nullptr) {
        return nullptr;
    }
    PyObject* result = call_vector(method, args + 1, n - 1);
    Py_DECREF(method);
    return result;
#endif
}

// callable(*args, **dict(zip(names, args[n:]))): `names` is a tuple of the
// keywords whose values follow the `n` positional arguments.
inline PyObject* call_with_names(PyObject* callable, PyObject* const* args, Py_ssize_t n,
                                 PyObject* names) {
#if PY_VERSION_HEX >= 0x03090000
    return PyObject_Vectorcall(callable, args, static_cast<size_t>(n), names);
#else
    PyObject* positional = PyTuple_New(n);
    if (positional == nullptr) {
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_INCREF(args[i]);
        PyTuple_SET_ITEM(positional, i, args[i]);
    }
    PyObject* named = PyDict_New();
    for (Py_ssize_t i = 0; named != nullptr && i < PyTuple_GET_SIZE(names); ++i) {
        if (PyDict_SetItem(named, PyTuple_GET_ITEM(names, i), args[n + i]) < 0) {
            Py_CLEAR(named);
        }
    }
    PyObject* result = named != nullptr ? PyObject_Call(callable, positional, named) : nullptr;
    Py_DECREF(positional);
    Py_XDECREF(named);
    return result;
#endif
}

}  // namespace zede::compat
