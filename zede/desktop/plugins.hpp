// The robot's plugin libraries that are loaded at each call.
#pragma once

#include "zede/host.hpp"

namespace zede::desktop {

extern const Text kScreenLockProbe;  // the screen-lock check plugin
extern const Text kAutoLogin;        // the auto-login plugin
extern const Text kInputFreeze;      // the input-lock plugin

// windll.LoadLibrary(path), with `windll` looked up now.
Ref load_plugin(const Module& module, const Text& path);

}  // namespace zede::desktop
