// Screen-lock probe plugin: the lock state and the session's names.
#include <stdlib.h>
#include <string.h>

#include "simdesk.h"

#define PLUGIN_API extern "C" __attribute__((visibility("default")))

namespace {

char* copy_of(const char* s) {
    char* p = static_cast<char*>(malloc(strlen(s) + 1));
    if (p) strcpy(p, s);
    return p;
}

sd_session session() {
    sd_session s = {};
    sd_session_get(sd_default(), &s);
    return s;
}

}  // namespace

PLUGIN_API int IsScreenLock(void) { return session().locked ? 1 : 0; }

// The caller hands these back through FreePointer.
PLUGIN_API char* GetCurrentUsername(void) { return copy_of(session().user); }

PLUGIN_API char* GetCurrentDomain(void) { return copy_of(session().domain); }

PLUGIN_API void FreePointer(void* p) { free(p); }
