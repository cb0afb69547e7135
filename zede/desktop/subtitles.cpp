#include "zede/functions.hpp"

namespace zede::desktop {

Ref send_subtitle_json(const Module&, const Arguments&) {
    PyErr_SetString(PyExc_NotImplementedError, "send_subtitle_json");
    throw PythonError{};
}

}  // namespace zede::desktop
