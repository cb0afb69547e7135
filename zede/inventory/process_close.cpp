// Closing every process of a name: one close per pass until none is left or
// a close fails.
#include "zede/functions.hpp"

namespace zede::inventory {

namespace {
const Text kReadyToClose{"Ready to close the application"};
const Text kDll{"dll"};
const Text kProcessExists{"AU3_ProcessExists"};
const Text kProcessClose{"AU3_ProcessClose"};
}  // namespace

Ref do_process_close(const Module& module, const Arguments& args) {
    PyObject* pcocess = args[0];
    module.debug(kReadyToClose);
    Ref none_found = integer(0);
    Ref closed = integer(1);
    for (;;) {
        Ref p_exist = call_export(module.global(kDll).get(), kProcessExists, {pcocess});
        if (equal(p_exist.get(), none_found.get())) {
            break;
        }
        Ref rst = call_export(module.global(kDll).get(), kProcessClose, {pcocess});
        if (not_equal(rst.get(), closed.get())) {
            break;
        }
    }
    return Ref::borrow(Py_None);
}

}  // namespace zede::inventory
