/* Auto-login stand-in: a logon "succeeds" (1) when it has a user name, a
   password and at least one attempt. */
#include "stub.h"

STUB_API int do_autologin(const wchar_t* user, const wchar_t* password, int tries, int esc_wait,
                          int next_wait) {
    (void)esc_wait;
    (void)next_wait;
    return user != NULL && user[0] != L'\0' && password != NULL && tries > 0 ? 1 : 0;
}
