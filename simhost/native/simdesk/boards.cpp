// What the robot puts on the screen: the subtitle board and the input lock.
#include <string.h>

#include "state.h"

using namespace simdesk;

extern "C" {

SD_API int sd_subtitle_post(sd_desk* d, const sd_subtitle* entry, int clear_first) {
    if (!d) return 0;
    Guard g(d);
    State* s = d->state;
    if (clear_first) s->sub_count = 0;
    if (!entry) return 1;
    if (s->sub_count == SD_MAX_SUBTITLES) {  // the oldest line scrolls away
        memmove(&s->subs[0], &s->subs[1], sizeof(sd_subtitle) * (SD_MAX_SUBTITLES - 1));
        --s->sub_count;
    }
    sd_subtitle& sub = s->subs[s->sub_count++];
    sub = *entry;
    sub.seq = ++s->sub_seq;
    sub.posted_at = now_seconds();
    return 1;
}

SD_API int sd_subtitle_count(sd_desk* d) {
    if (!d) return 0;
    Guard g(d);
    return d->state->sub_count;
}

SD_API int sd_subtitle_get(sd_desk* d, int index, sd_subtitle* out) {
    if (!d) return 0;
    Guard g(d);
    if (index < 0 || index >= d->state->sub_count) return 0;
    if (out) *out = d->state->subs[index];
    return 1;
}

SD_API int sd_input_lock_set(sd_desk* d, int tip_show, int timeout) {
    if (!d) return 0;
    Guard g(d);
    sd_input_lock& in = d->state->input;
    in.tip_show = tip_show;
    in.timeout = timeout;
    ++in.count;
    in.locked_at = now_seconds();
    return 1;
}

SD_API int sd_input_lock_get(sd_desk* d, sd_input_lock* out) {
    if (!d || !out) return 0;
    Guard g(d);
    *out = d->state->input;
    return 1;
}

}  // extern "C"
