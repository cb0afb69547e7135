#include "zede/functions.hpp"

namespace zede::desktop {

Ref lock_screen(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "lock_screen");
    throw PythonError{};
}

Ref is_screen_locked(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "is_screen_locked");
    throw PythonError{};
}

Ref unlock_screen(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "unlock_screen");
    throw PythonError{};
}

}  // namespace zede::desktop
