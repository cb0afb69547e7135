#include "zede/functions.hpp"

namespace zede::desktop {

Ref unlock_screen_remote(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "unlock_screen_remote");
    throw PythonError{};
}

}  // namespace zede::desktop
