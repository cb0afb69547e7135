#include "zede/functions.hpp"

namespace zede::desktop {

Ref oper_lock(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "oper_lock");
    throw PythonError{};
}

}  // namespace zede::desktop
