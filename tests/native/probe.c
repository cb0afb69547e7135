/* A plugin whose exports answer from their arguments, under the names the
 * module calls, so that a call made through the module can be compared with
 * the same call made through ctypes. */
#include <dlfcn.h>
#include <stddef.h>
#include <wchar.h>

#define PROBE_API __attribute__((visibility("default")))

static int calls;

static unsigned int text_code(const wchar_t* text) {
    unsigned int code = 2166136261u;
    if (text == NULL) {
        return 7u;
    }
    for (; *text != L'\0'; ++text) {
        code = (code ^ (unsigned int)*text) * 16777619u;
    }
    return code;
}

/* The auto-login plugin's export: a mix of all five arguments. */
PROBE_API int do_autologin(const wchar_t* user, const wchar_t* password, int try_times,
                           int esc_wait_time, int next_wait_time) {
    unsigned int parts[5];
    unsigned int mix = 2166136261u;
    int i;
    parts[0] = text_code(user);
    parts[1] = text_code(password);
    parts[2] = (unsigned int)try_times;
    parts[3] = (unsigned int)esc_wait_time;
    parts[4] = (unsigned int)next_wait_time;
    for (i = 0; i < 5; ++i) {
        mix = (mix ^ parts[i]) * 16777619u;
        mix ^= mix >> 15;
    }
    ++calls;
    return (int)mix;
}

/* How often do_autologin ran. */
PROBE_API int probe_calls(void) {
    return calls;
}

/* The screen-lock check's export: 1 when its caller let go of the
 * interpreter's lock for the call, 0 when it kept it. */
PROBE_API int IsScreenLock(void) {
    int (*holds_lock)(void) = (int (*)(void))dlsym(RTLD_DEFAULT, "PyGILState_Check");
    if (holds_lock == NULL) {
        return -1;
    }
    return holds_lock() ? 0 : 1;
}
