// Shims for the C API of Python 3.6, the oldest interpreter we run on.
// Each helper takes the newer call where it exists and an equivalent 3.6 path beside it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

namespace zede::compat {

// The vector convention of C functions: the arguments, how many of them are
// positional, and a tuple naming the keyword arguments after those (or
// nullptr). 3.6 has it under a flag of its own, with a non-const vector.
#if PY_VERSION_HEX >= 0x03070000
using ArgumentVector = PyObject* const*;
constexpr int kVectorConvention = METH_FASTCALL | METH_KEYWORDS;
#else
using ArgumentVector = PyObject**;
constexpr int kVectorConvention = METH_FASTCALL;
#endif

// Up to 3.11 every dict carries a version that each change to it renews and
// that no other dict of the process ever has (a newer interpreter deprecates it).
#if PY_VERSION_HEX < 0x030C0000
#define ZEDE_DICT_VERSIONS 1
inline std::uint64_t dict_version(PyObject* dict) {
    return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
}
#else
#define ZEDE_DICT_VERSIONS 0
#endif

// The generic attribute lookup (object.__getattribute__), except that a name
// it does not find gives nullptr with no error set, instead of an
// AttributeError that is made only to be dropped. 3.6 lacks the interpreter's
// own form of it; there, a name the class lacks is read from the instance's
// dict as the generic lookup reads it, and anything else takes that lookup.
inline PyObject* generic_getattr_or_null(PyObject* obj, PyObject* name) {
#if PY_VERSION_HEX >= 0x03070000
    return _PyObject_GenericGetAttrWithDict(obj, name, nullptr, 1);
#else
    PyObject* found = nullptr;
    if (_PyType_Lookup(Py_TYPE(obj), name) != nullptr) {
        found = PyObject_GenericGetAttr(obj, name);
    } else if (PyObject** slot = _PyObject_GetDictPtr(obj); slot != nullptr && *slot != nullptr) {
        PyObject* dict = *slot;
        Py_INCREF(dict);  // a key's __eq__ may replace the instance's dict
        found = PyDict_GetItemWithError(dict, name);
        Py_XINCREF(found);
        Py_DECREF(dict);
    }
    if (found == nullptr && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
    }
    return found;
#endif
}

inline PyInterpreterState* current_interpreter() {
#if PY_VERSION_HEX >= 0x03090000
    return PyInterpreterState_Get();
#else
    return PyThreadState_Get()->interp;
#endif
}

// Calls `callable` with `n` positional arguments; new reference or nullptr with an error set.
// Before 3.9 the interpreter's fast call spares the argument tuple.
inline PyObject* call_vector(PyObject* callable, PyObject* const* args, Py_ssize_t n) {
#if PY_VERSION_HEX >= 0x03090000
    return PyObject_Vectorcall(callable, args, static_cast<size_t>(n), nullptr);
#elif PY_VERSION_HEX >= 0x03070000
    return _PyObject_FastCallDict(callable, args, n, nullptr);
#else
    return _PyObject_FastCallDict(callable, const_cast<PyObject**>(args), n, nullptr);
#endif
}

// obj.<name>(*args) with `args[0]` being obj; new reference or nullptr.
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
// keywords whose values follow the `n` positional arguments, each an exact
// str and none twice. Before 3.9 the interpreter's keyword fast call takes
// the vector as it is, as it does for a call with keywords written in Python.
inline PyObject* call_with_names(PyObject* callable, PyObject* const* args, Py_ssize_t n,
                                 PyObject* names) {
#if PY_VERSION_HEX >= 0x03090000
    return PyObject_Vectorcall(callable, args, static_cast<size_t>(n), names);
#elif PY_VERSION_HEX >= 0x03080000
    return _PyObject_Vectorcall(callable, args, static_cast<size_t>(n), names);
#elif PY_VERSION_HEX >= 0x03070000
    return _PyObject_FastCallKeywords(callable, args, n, names);
#else
    return _PyObject_FastCallKeywords(callable, const_cast<PyObject**>(args), n, names);
#endif
}

}  // namespace zede::compat
