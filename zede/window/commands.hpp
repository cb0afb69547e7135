// Pieces of the window commands that the move command shares.
#pragma once

#include "zede/host.hpp"

namespace zede::window {

// time.sleep(TRY_INTERVAL), with both names looked up now.
void pause(const Module& module);
// The AutoIt library as `dll` is bound now.
Ref autoit(const Module& module);

extern const Text kClosingBracket;  // "]", which ends every "...:[" + title line
extern const Text kEmpty;           // ""

}  // namespace zede::window
