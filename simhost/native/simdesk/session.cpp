// The interactive session: its account, the lock screen and the count of
// lock requests.
#include <string.h>

#include "state.h"
#include "wtext.h"

using namespace simdesk;

namespace {

bool same_name(const std::string& a, const char* b) {
    return fold_case(from_utf8(a)) == fold_case(from_utf8(b));
}

}  // namespace

extern "C" {

SD_API int sd_session_set_account(sd_desk* d, const char* user, const char* domain, const char* password) {
    if (!d) return 0;
    Guard g(d);
    sd_session& ss = d->state->session;
    if (user) copy_text(ss.user, sizeof(ss.user), user);
    if (domain) copy_text(ss.domain, sizeof(ss.domain), domain);
    if (password) copy_text(d->state->password, sizeof(d->state->password), password);
    return 1;
}

SD_API int sd_session_get(sd_desk* d, sd_session* out) {
    if (!d || !out) return 0;
    Guard g(d);
    *out = d->state->session;
    return 1;
}

SD_API int sd_session_lock(sd_desk* d) {
    if (!d) return 0;
    Guard g(d);
    d->state->session.locked = 1;
    ++d->state->session.lock_count;
    return 1;
}

SD_API int sd_session_unlock(sd_desk* d) {
    if (!d) return 0;
    Guard g(d);
    d->state->session.locked = 0;
    return 1;
}

// User names and domains ignore case, passwords do not.  The user may be
// written "DOMAIN\user"; an empty or NULL domain accepts any.
SD_API int sd_session_check(sd_desk* d, const char* user, const char* password, const char* domain) {
    if (!d || !user || !password) return 0;
    std::string u(user);
    std::string dom(domain ? domain : "");
    size_t slash = u.find('\\');
    if (slash != std::string::npos) {
        dom = u.substr(0, slash);
        u = u.substr(slash + 1);
    }
    Guard g(d);
    const State* s = d->state;
    if (!same_name(u, s->session.user)) return 0;
    if (!dom.empty() && !same_name(dom, s->session.domain)) return 0;
    return strcmp(password, s->password) == 0 ? 1 : 0;
}

}  // extern "C"
