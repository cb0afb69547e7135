#include "zede/functions.hpp"

namespace zede::inventory {

Ref pack_au3_data(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "pack_au3_data");
    throw PythonError{};
}

Ref do_win_list(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "do_win_list");
    throw PythonError{};
}

Ref get_win_list_string(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "get_win_list_string");
    throw PythonError{};
}

}  // namespace zede::inventory
