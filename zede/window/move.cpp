#include "zede/functions.hpp"

namespace zede::window {

Ref do_win_istop(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "do_win_istop");
    throw PythonError{};
}

Ref do_win_move(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "do_win_move");
    throw PythonError{};
}

}  // namespace zede::window
