/* Screen-lock check stand-in. IsScreenLock answers from a repeating
   pattern of lock states (bit i of `pattern` for the i-th query of a cycle
   of `length`); the session's names are handed out in buffers of the
   plugin's own, which the caller hands back through FreePointer. A buffer
   handed back twice, or a pointer that is not ours, is ignored. */
#include <string.h>

#include "stub.h"

enum { USER_NAME, DOMAIN, TEXT_COUNT };

static unsigned int pattern = 0;
static int length = 1;
static int position = 0;
static char texts[TEXT_COUNT][64];
static int handed_out[TEXT_COUNT];

STUB_API void bench_lock_pattern(unsigned int bits, int cycle) {
    pattern = bits;
    length = cycle > 0 ? cycle : 1;
    position = 0;
}

/* Texts handed out and not yet handed back. */
STUB_API int bench_outstanding(void) { return handed_out[USER_NAME] + handed_out[DOMAIN]; }

STUB_API int IsScreenLock(void) {
    const int locked = (int)((pattern >> position) & 1u);
    position = (position + 1) % length;
    return locked;
}

static char* hand_out(int which, const char* text) {
    strncpy(texts[which], text, sizeof texts[which] - 1);
    handed_out[which] = 1;
    return texts[which];
}

STUB_API char* GetCurrentUsername(void) { return hand_out(USER_NAME, "bench.user"); }

STUB_API char* GetCurrentDomain(void) { return hand_out(DOMAIN, "BENCHDOMAIN"); }

STUB_API void FreePointer(void* pointer) {
    for (int i = 0; i < TEXT_COUNT; ++i) {
        if (pointer == texts[i]) {
            handed_out[i] = 0;
        }
    }
}
