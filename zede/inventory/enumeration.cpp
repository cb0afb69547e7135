#include "zede/functions.hpp"

namespace zede::inventory {

Ref get_all_window(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "get_all_window");
    throw PythonError{};
}

}  // namespace zede::inventory
