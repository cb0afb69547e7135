#include "zede/functions.hpp"

namespace zede::inventory {

Ref do_process_close(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "do_process_close");
    throw PythonError{};
}

}  // namespace zede::inventory
