/* user32 stand-in: a fixed Z order of `count` top-level windows with the
   handles first, first + step, ... from the top down. */
#include <stddef.h>

#include "stub.h"

#define GW_HWNDNEXT 2

static int first_handle = 0x10010;
static int handle_step = 4;
static int window_count = 0;
static int locks = 0;

STUB_API void bench_z_order(int first, int step, int count) {
    first_handle = first;
    handle_step = step > 0 ? step : 1;
    window_count = count > 0 ? count : 0;
}

STUB_API int bench_locks(void) { return locks; }

STUB_API int GetTopWindow(void* parent) {
    if (parent != NULL || window_count == 0) {
        return 0;
    }
    return first_handle;
}

STUB_API int GetWindow(int hwnd, unsigned int relation) {
    if (relation != GW_HWNDNEXT || hwnd < first_handle) {
        return 0;
    }
    const int offset = hwnd - first_handle;
    if (offset % handle_step != 0) {
        return 0;
    }
    const int index = offset / handle_step + 1;
    return index < window_count ? first_handle + index * handle_step : 0;
}

STUB_API int LockWorkStation(void) {
    ++locks;
    return 1;
}
