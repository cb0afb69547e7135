// Auto-login plugin: unlocks the session when the account matches.  Waits
// are in milliseconds and are slept at 1/100 so runs stay fast.
#include <time.h>

#include <string>

#include "simdesk.h"
#include "wtext.h"

#define PLUGIN_API extern "C" __attribute__((visibility("default")))

namespace {

void scaled_sleep(int ms) {
    if (ms <= 0) return;
    long ns = static_cast<long>(ms) * 10 * 1000;  // ms / 100, in nanoseconds
    if (ns > 500L * 1000 * 1000) ns = 500L * 1000 * 1000;
    struct timespec ts = {ns / 1000000000L, ns % 1000000000L};
    nanosleep(&ts, nullptr);
}

}  // namespace

PLUGIN_API int do_autologin(const wchar_t* user, const wchar_t* password, int try_times, int esc_wait_time,
                            int next_wait_time) {
    sd_desk* d = sd_default();
    if (!d) return 0;
    std::string u = simdesk::to_utf8(user);
    std::string p = simdesk::to_utf8(password);
    int rc = 0;
    int attempts = 0;
    while (attempts < try_times) {
        ++attempts;
        scaled_sleep(esc_wait_time);  // dismiss the lock screen, then type
        if (sd_session_check(d, u.c_str(), p.c_str(), nullptr)) {
            sd_session_unlock(d);
            rc = 1;
            break;
        }
        if (attempts < try_times) scaled_sleep(next_wait_time);
    }
    // Never the password.
    sd_journalf(d, "do_autologin user=%s attempts=%d -> %d", u.c_str(), attempts, rc);
    return rc;
}
