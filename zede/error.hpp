// Error propagation.
//
// A failed C API call leaves its Python exception set. We carry that fact up
// the C++ stack with PythonError, which holds nothing: the exception object
// itself stays where the interpreter put it, so the caller of the public
// function receives the very object that was raised, text and traceback untouched.
#pragma once

#include "zede/ref.hpp"

namespace zede {

struct PythonError {};

// A new reference from the C API, or PythonError if it failed.
inline Ref checked(PyObject* new_reference) {
    if (new_reference == nullptr) {
        throw PythonError{};
    }
    return Ref::steal(new_reference);
}

// A status from the C API (-1 on failure), or PythonError if it failed.
inline int checked_status(int status) {
    if (status < 0) {
        throw PythonError{};
    }
    return status;
}

}  // namespace zede
