// Input-lock plugin: records that mouse and keyboard are frozen, with the
// corner of the notice (0 none, 1..4 the corners) and the timeout.
#include "simdesk.h"

#define PLUGIN_API extern "C" __attribute__((visibility("default")))

PLUGIN_API int Lock(int tip_show, int timeout) {
    sd_desk* d = sd_default();
    if (!d) return 0;
    int rc = (tip_show >= 0 && tip_show <= 4) ? sd_input_lock_set(d, tip_show, timeout) : 0;
    sd_journalf(d, "Lock tip_show=%d timeout=%d -> %d", tip_show, timeout, rc);
    return rc;
}
