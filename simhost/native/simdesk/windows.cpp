// Top-level windows: Z order with an always-on-top band, foreground, show
// states and geometry, following the rules Windows applies to them.
#include <string.h>
#include <unistd.h>

#include "state.h"

namespace simdesk {

namespace {

bool is_topmost(const State* s, int zpos) {
    return (s->windows[s->zorder[zpos]].w.exstyle & SD_WS_EX_TOPMOST) != 0;
}

// Where a window of the given band goes when it comes to the top of it.
int band_top(const State* s, bool topmost) {
    if (topmost) return 0;
    int n = 0;
    while (n < s->zcount && is_topmost(s, n)) ++n;
    return n;
}

void zorder_remove(State* s, int zpos) {
    memmove(&s->zorder[zpos], &s->zorder[zpos + 1], sizeof(int32_t) * (s->zcount - zpos - 1));
    --s->zcount;
}

void zorder_insert(State* s, int zpos, int slot) {
    memmove(&s->zorder[zpos + 1], &s->zorder[zpos], sizeof(int32_t) * (s->zcount - zpos));
    s->zorder[zpos] = slot;
    ++s->zcount;
}

int bring_to_top(State* s, int zpos) {
    int slot = s->zorder[zpos];
    zorder_remove(s, zpos);
    int top = band_top(s, (s->windows[slot].w.exstyle & SD_WS_EX_TOPMOST) != 0);
    zorder_insert(s, top, slot);
    return top;
}

// A minimised or hidden window is never the foreground window.
void drop_foreground_if_gone(State* s, const WindowSlot& ws) {
    if (s->foreground == ws.w.handle &&
        ((ws.w.style & SD_WS_MINIMIZE) || !(ws.w.style & SD_WS_VISIBLE)))
        s->foreground = 0;
}

void restore_from_minimised(WindowSlot& ws) {
    ws.w.style &= ~SD_WS_MINIMIZE;
    if (ws.restore_max) ws.w.style |= SD_WS_MAXIMIZE;
    ws.restore_max = 0;
}

int activate_at(State* s, int zpos) {
    WindowSlot& ws = s->windows[s->zorder[zpos]];
    if (!(ws.w.style & SD_WS_VISIBLE)) return 0;
    if (ws.w.style & SD_WS_MINIMIZE) restore_from_minimised(ws);
    s->foreground = ws.w.handle;
    bring_to_top(s, zpos);
    return 1;
}

}  // namespace

int zpos_of(State* s, int handle) {
    if (handle <= 0) return -1;
    for (int i = 0; i < s->zcount; ++i)
        if (s->windows[s->zorder[i]].w.handle == handle) return i;
    return -1;
}

void remove_window_at(State* s, int zpos) {
    WindowSlot& ws = s->windows[s->zorder[zpos]];
    if (s->foreground == ws.w.handle) s->foreground = 0;
    ws.used = 0;
    zorder_remove(s, zpos);
}

void remove_windows_of(State* s, int pid) {
    for (int i = s->zcount - 1; i >= 0; --i)
        if (s->windows[s->zorder[i]].w.pid == pid) remove_window_at(s, i);
}

}  // namespace simdesk

using namespace simdesk;

extern "C" {

SD_API int sd_window_open(sd_desk* d, const char* title, const char* text, int pid, uint32_t style,
                          uint32_t exstyle, int x, int y, int w, int h) {
    if (!d) return 0;
    Guard g(d);
    State* s = d->state;
    if (s->zcount >= SD_MAX_WINDOWS) {
        set_error("desktop is full");
        return 0;
    }
    int slot = 0;
    while (s->windows[slot].used) ++slot;  // a free slot exists: zcount < size
    WindowSlot& ws = s->windows[slot];
    memset(&ws, 0, sizeof(ws));
    ws.used = 1;
    ws.w.handle = s->next_handle;
    s->next_handle += 2;
    ws.w.pid = pid > 0 ? pid : getpid();
    ws.w.tid = ws.w.pid;  // the owner's main thread
    ws.w.style = style;
    ws.w.exstyle = exstyle;
    ws.w.x = x;
    ws.w.y = y;
    ws.w.width = w;
    ws.w.height = h;
    copy_text(ws.w.title, sizeof(ws.w.title), title);
    copy_text(ws.w.text, sizeof(ws.w.text), text);
    zorder_insert(s, band_top(s, (exstyle & SD_WS_EX_TOPMOST) != 0), slot);
    return ws.w.handle;
}

SD_API int sd_window_get(sd_desk* d, int handle, sd_window* out) {
    if (!d) return 0;
    Guard g(d);
    int zpos = zpos_of(d->state, handle);
    if (zpos < 0) return 0;
    if (out) *out = d->state->windows[d->state->zorder[zpos]].w;
    return 1;
}

SD_API int sd_window_set_text(sd_desk* d, int handle, const char* title, const char* text) {
    if (!d) return 0;
    Guard g(d);
    int zpos = zpos_of(d->state, handle);
    if (zpos < 0) return 0;
    sd_window& w = d->state->windows[d->state->zorder[zpos]].w;
    if (title) copy_text(w.title, sizeof(w.title), title);
    if (text) copy_text(w.text, sizeof(w.text), text);
    return 1;
}

SD_API int sd_window_set_style(sd_desk* d, int handle, uint32_t style, uint32_t exstyle) {
    if (!d) return 0;
    Guard g(d);
    State* s = d->state;
    int zpos = zpos_of(s, handle);
    if (zpos < 0) return 0;
    WindowSlot& ws = s->windows[s->zorder[zpos]];
    bool band_changed = ((ws.w.exstyle ^ exstyle) & SD_WS_EX_TOPMOST) != 0;
    ws.w.style = style;
    ws.w.exstyle = exstyle;
    if (band_changed) bring_to_top(s, zpos);
    drop_foreground_if_gone(s, ws);
    return 1;
}

SD_API int sd_window_activate(sd_desk* d, int handle) {
    if (!d) return 0;
    Guard g(d);
    int zpos = zpos_of(d->state, handle);
    return zpos < 0 ? 0 : activate_at(d->state, zpos);
}

SD_API int sd_window_show(sd_desk* d, int handle, int cmd) {
    if (!d) return 0;
    Guard g(d);
    State* s = d->state;
    int zpos = zpos_of(s, handle);
    if (zpos < 0) return 0;
    WindowSlot& ws = s->windows[s->zorder[zpos]];
    uint32_t& st = ws.w.style;
    switch (cmd) {
        case SD_SW_HIDE:
            st &= ~SD_WS_VISIBLE;
            break;
        case SD_SW_SHOWNORMAL:
            st = (st | SD_WS_VISIBLE) & ~(SD_WS_MINIMIZE | SD_WS_MAXIMIZE);
            ws.restore_max = 0;
            activate_at(s, zpos);
            break;
        case SD_SW_MAXIMIZE:
            st = (st | SD_WS_VISIBLE | SD_WS_MAXIMIZE) & ~SD_WS_MINIMIZE;
            ws.restore_max = 0;
            activate_at(s, zpos);
            break;
        case SD_SW_SHOWNOACTIVATE:
            st |= SD_WS_VISIBLE;
            if (st & SD_WS_MINIMIZE) restore_from_minimised(ws);
            break;
        case SD_SW_SHOW:
            st |= SD_WS_VISIBLE;
            if (!(st & SD_WS_MINIMIZE)) activate_at(s, zpos);
            break;
        case SD_SW_MINIMIZE:
            if (st & SD_WS_MAXIMIZE) ws.restore_max = 1;
            st = (st | SD_WS_VISIBLE | SD_WS_MINIMIZE) & ~SD_WS_MAXIMIZE;
            break;
        case SD_SW_RESTORE:
            st |= SD_WS_VISIBLE;
            if (st & SD_WS_MINIMIZE)
                restore_from_minimised(ws);
            else
                st &= ~SD_WS_MAXIMIZE;
            activate_at(s, zpos);
            break;
        default:
            set_error("unsupported show command " + std::to_string(cmd));
            return 0;
    }
    drop_foreground_if_gone(s, ws);
    return 1;
}

SD_API int sd_window_move(sd_desk* d, int handle, int x, int y, int w, int h) {
    if (!d) return 0;
    Guard g(d);
    int zpos = zpos_of(d->state, handle);
    if (zpos < 0) return 0;
    sd_window& win = d->state->windows[d->state->zorder[zpos]].w;
    win.x = x;
    win.y = y;
    if (w >= 0) win.width = w;  // -1 keeps the size
    if (h >= 0) win.height = h;
    return 1;
}

SD_API int sd_window_close(sd_desk* d, int handle) {
    if (!d) return 0;
    Guard g(d);
    int zpos = zpos_of(d->state, handle);
    if (zpos < 0) return 0;
    remove_window_at(d->state, zpos);
    return 1;
}

SD_API int sd_foreground(sd_desk* d) {
    if (!d) return 0;
    Guard g(d);
    return d->state->foreground;
}

SD_API int sd_clear_foreground(sd_desk* d) {
    if (!d) return 0;
    Guard g(d);
    d->state->foreground = 0;
    return 1;
}

SD_API int sd_zorder(sd_desk* d, int32_t* out, int cap) {
    if (!d) return 0;
    Guard g(d);
    State* s = d->state;
    sweep_processes(s);
    for (int i = 0; i < s->zcount && i < cap; ++i) out[i] = s->windows[s->zorder[i]].w.handle;
    return s->zcount;
}

SD_API int sd_window_relative(sd_desk* d, int handle, int cmd) {
    if (!d) return 0;
    Guard g(d);
    State* s = d->state;
    // 0 stands for the desktop itself: its first/last top-level window.
    int zpos = -1;
    if (handle != 0) {
        zpos = zpos_of(s, handle);
        if (zpos < 0) return 0;
    } else if (cmd != SD_GW_HWNDFIRST && cmd != SD_GW_HWNDLAST) {
        return 0;
    }
    if (cmd == SD_GW_HWNDFIRST) sweep_processes(s);  // a walk starts here
    int target;
    switch (cmd) {
        case SD_GW_HWNDFIRST: target = 0; break;
        case SD_GW_HWNDLAST: target = s->zcount - 1; break;
        case SD_GW_HWNDNEXT: target = zpos + 1; break;
        case SD_GW_HWNDPREV: target = zpos - 1; break;
        default: return 0;
    }
    if (target < 0 || target >= s->zcount) return 0;
    return s->windows[s->zorder[target]].w.handle;
}

SD_API int sd_window_find(sd_desk* d, sd_window_pred pred, void* ctx) {
    if (!d || !pred) return 0;
    Guard g(d);
    State* s = d->state;
    sweep_processes(s);
    for (int i = 0; i < s->zcount; ++i) {
        const sd_window& w = s->windows[s->zorder[i]].w;
        if (pred(&w, s->foreground, ctx)) return w.handle;
    }
    return 0;
}

}  // extern "C"
