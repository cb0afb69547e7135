// Freezing mouse and keyboard input through the input-lock plugin.
#include "zede/desktop/plugins.hpp"
#include "zede/functions.hpp"

namespace zede::desktop {

namespace {
const Text kLock{"Lock"};
}

Ref oper_lock(const Module& module, const Arguments& args) {
    Ref oper_lock_dll = load_plugin(module, kInputFreeze);
    call_export(oper_lock_dll.get(), kLock, {args[0], args[1]});
    return Ref::borrow(Py_None);
}

}  // namespace zede::desktop
