#include "zede/functions.hpp"

namespace zede::window {

Ref get_reg_dpi(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "get_reg_dpi");
    throw PythonError{};
}

}  // namespace zede::window
