// Locking the workstation, asking whether it is locked, and unlocking it by
// logging the user on again. Each call loads its library anew.
#include "zede/desktop/plugins.hpp"
#include "zede/functions.hpp"

namespace zede::desktop {

const Text kScreenLockProbe{"../Plugin/Com.Vantoro.Func.DeskGuard/DeskGuardProbe.dll"};
const Text kAutoLogin{"../Plugin/Com.Vantoro.Driver.WinIO/SessionKeyer.dll"};
const Text kInputFreeze{"../Plugin/Com.Vantoro.InputFreeze/InputFreeze.dll"};

namespace {
const Text kWindll{"windll"};
const Text kUser32{"user32.dll"};
const Text kLockWorkStation{"LockWorkStation"};
const Text kIsScreenLock{"IsScreenLock"};
const Text kEncrypt{"encrypt"};
const Text kDecrypt{"decrypt"};
const Text kDoAutologin{"do_autologin"};
}  // namespace

Ref load_plugin(const Module& module, const Text& path) {
    return load_library(module, kWindll, path.get());
}

Ref lock_screen(const Module& module, const Arguments&) {
    Ref user_dll = load_plugin(module, kUser32);
    call_export(user_dll.get(), kLockWorkStation);
    return Ref::borrow(Py_True);
}

Ref is_screen_locked(const Module& module, const Arguments&) {
    Ref screen_dll = load_plugin(module, kScreenLockProbe);
    return call_export(screen_dll.get(), kIsScreenLock);
}

Ref unlock_screen(const Module& module, const Arguments& args) {
    // The library first: a missing plugin fails the call before the password is touched.
    Ref ldll = load_plugin(module, kAutoLogin);
    Ref upass = call_method(module.global(kEncrypt).get(), kDecrypt, {args[1]});
    return call_export(ldll.get(), kDoAutologin, {args[0], upass.get(), args[2], args[3], args[4]});
}

}  // namespace zede::desktop
