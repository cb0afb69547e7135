// The automation library's window and process functions on the simulated
// desktop.  Each acts on the first matching window in Z order.  The title
// match mode is state of this library in this process, as in the real one.
#include <stdio.h>

#include <atomic>
#include <string>

#include "simdesk.h"
#include "titlematch.h"
#include "wtext.h"

#define AU3_API extern "C" __attribute__((visibility("default")))

using autoitx::WindowQuery;
using simdesk::to_utf8;

namespace {

std::atomic<int> g_title_match_mode{1};

sd_desk* desk() {
    sd_desk* d = sd_default();
    static std::atomic<bool> warned{false};
    if (!d && !warned.exchange(true)) fprintf(stderr, "AutoItX3: no simulated desktop: %s\n", sd_last_error());
    return d;
}

std::wstring wide(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(); }

int query_pred(const sd_window* w, int foreground, void* ctx) {
    return static_cast<WindowQuery*>(ctx)->matches(*w, foreground) ? 1 : 0;
}

int active_pred(const sd_window* w, int foreground, void* ctx) {
    bool m = static_cast<WindowQuery*>(ctx)->matches(*w, foreground);
    return m && w->handle == foreground ? 1 : 0;
}

int find(sd_desk* d, const wchar_t* title, const wchar_t* text, sd_window_pred pred = query_pred) {
    try {
        WindowQuery q(wide(title), wide(text), g_title_match_mode.load());
        return sd_window_find(d, pred, &q);
    } catch (...) {
        return 0;
    }
}

// Journal line: name, title (and text when given), extra words, result.
int note(sd_desk* d, const char* fn, const wchar_t* title, const wchar_t* text, const std::string& extra, int rc) {
    std::string line = std::string(fn) + " title=" + to_utf8(title);
    if (text && *text) line += " text=" + to_utf8(text);
    if (!extra.empty()) line += " " + extra;
    sd_journalf(d, "%s -> %d", line.c_str(), rc);
    return rc;
}

}  // namespace

AU3_API int AU3_Opt(const wchar_t* option, int value) {
    std::wstring name = simdesk::fold_case(wide(option));
    if (name != L"wintitlematchmode") return 0;
    bool valid = value != 0 && value >= -4 && value <= 4;
    int previous = valid ? g_title_match_mode.exchange(value) : g_title_match_mode.load();
    if (sd_desk* d = sd_default()) sd_journalf(d, "AU3_Opt WinTitleMatchMode=%d -> %d", value, previous);
    return previous;
}

AU3_API int AU3_WinActivate(const wchar_t* title, const wchar_t* text) {
    sd_desk* d = desk();
    if (!d) return 0;
    int h = find(d, title, text);
    return note(d, "AU3_WinActivate", title, text, "", h ? sd_window_activate(d, h) : 0);
}

AU3_API int AU3_WinActive(const wchar_t* title, const wchar_t* text) {
    sd_desk* d = desk();
    if (!d) return 0;
    return note(d, "AU3_WinActive", title, text, "", find(d, title, text, active_pred) ? 1 : 0);
}

AU3_API int AU3_WinSetState(const wchar_t* title, const wchar_t* text, int flags) {
    sd_desk* d = desk();
    if (!d) return 0;
    int h = find(d, title, text);
    return note(d, "AU3_WinSetState", title, text, "flags=" + std::to_string(flags),
                h ? sd_window_show(d, h, flags) : 0);
}

AU3_API int AU3_WinClose(const wchar_t* title, const wchar_t* text) {
    sd_desk* d = desk();
    if (!d) return 0;
    int h = find(d, title, text);
    return note(d, "AU3_WinClose", title, text, "", h ? sd_window_close(d, h) : 0);
}

AU3_API int AU3_WinKill(const wchar_t* title, const wchar_t* text) {
    sd_desk* d = desk();
    if (!d) return 0;
    int h = find(d, title, text);
    return note(d, "AU3_WinKill", title, text, "", h ? sd_window_close(d, h) : 0);
}

AU3_API int AU3_WinGetState(const wchar_t* title, const wchar_t* text) {
    sd_desk* d = desk();
    if (!d) return 0;
    int h = find(d, title, text);
    sd_window w;
    int state = 0;
    if (h && sd_window_get(d, h, &w)) {
        state = 1;
        if (w.style & SD_WS_VISIBLE) state |= 2;
        if (!(w.style & SD_WS_DISABLED)) state |= 4;
        if (sd_foreground(d) == h) state |= 8;
        if (w.style & SD_WS_MINIMIZE) state |= 16;
        if (w.style & SD_WS_MAXIMIZE) state |= 32;
    }
    return note(d, "AU3_WinGetState", title, text, "", state);
}

AU3_API int AU3_WinMove(const wchar_t* title, const wchar_t* text, int x, int y, int w, int h) {
    sd_desk* d = desk();
    if (!d) return 0;
    int hwnd = find(d, title, text);
    char extra[96];
    snprintf(extra, sizeof(extra), "x=%d y=%d w=%d h=%d", x, y, w, h);
    return note(d, "AU3_WinMove", title, text, extra, hwnd ? sd_window_move(d, hwnd, x, y, w, h) : 0);
}

AU3_API int AU3_ProcessExists(const wchar_t* process) {
    sd_desk* d = desk();
    if (!d) return 0;
    std::string name = to_utf8(process);
    int pid = sd_process_find(d, name.c_str());
    sd_journalf(d, "AU3_ProcessExists process=%s -> %d", name.c_str(), pid);
    return pid;
}

AU3_API int AU3_ProcessClose(const wchar_t* process) {
    sd_desk* d = desk();
    if (!d) return 0;
    std::string name = to_utf8(process);
    int pid = sd_process_find(d, name.c_str());
    int rc = pid ? sd_process_kill(d, pid) : 0;
    sd_journalf(d, "AU3_ProcessClose process=%s pid=%d -> %d", name.c_str(), pid, rc);
    return rc;
}
