#include "zede/functions.hpp"

namespace zede::window {

Ref do_win_activate(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "do_win_activate");
    throw PythonError{};
}

Ref do_win_is_active(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "do_win_is_active");
    throw PythonError{};
}

Ref do_win_maximize(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "do_win_maximize");
    throw PythonError{};
}

Ref do_win_minimize(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "do_win_minimize");
    throw PythonError{};
}

Ref do_win_close(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "do_win_close");
    throw PythonError{};
}

Ref do_win_kill(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "do_win_kill");
    throw PythonError{};
}

Ref do_win_show(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "do_win_show");
    throw PythonError{};
}

}  // namespace zede::window
