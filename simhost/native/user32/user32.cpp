// The few user32 functions the robot calls, on the simulated desktop.
// Built twice, under the two names the robot loads it by.
#include "simdesk.h"

#define USER32_API extern "C" __attribute__((visibility("default")))

// The top-level window highest in Z order for the desktop (0/NULL); top-level
// windows have no children here.
USER32_API int GetTopWindow(int hwnd) {
    if (hwnd != 0) return 0;
    return sd_window_relative(sd_default(), 0, SD_GW_HWNDFIRST);
}

USER32_API int GetWindow(int hwnd, int cmd) { return sd_window_relative(sd_default(), hwnd, cmd); }

USER32_API int LockWorkStation(void) {
    sd_desk* d = sd_default();
    if (!d) return 0;
    sd_session_lock(d);
    sd_journal(d, "LockWorkStation -> 1");
    return 1;
}
