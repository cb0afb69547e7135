/* AutoIt stand-in: each export answers the value the benchmark set for it
   (1 unless told otherwise), so a command succeeds at its first attempt or
   fails at once. Processes are a count that every close takes one from;
   once none is left the next existence query answers 0 and the count is
   filled again for the next caller. */
#include <string.h>

#include "stub.h"

enum { OPT, WIN_ACTIVATE, WIN_ACTIVE, WIN_SET_STATE, WIN_CLOSE, WIN_KILL, WIN_GET_STATE, WIN_MOVE,
       PROCESS_CLOSE, EXPORT_COUNT };

static const char* const names[EXPORT_COUNT] = {
    "AU3_Opt", "AU3_WinActivate", "AU3_WinActive", "AU3_WinSetState", "AU3_WinClose",
    "AU3_WinKill", "AU3_WinGetState", "AU3_WinMove", "AU3_ProcessClose"};

/* AU3_WinGetState: 15 = exists, visible, enabled, active. */
static int answers[EXPORT_COUNT] = {1, 1, 1, 1, 1, 1, 15, 1, 1};
static int processes_per_name = 2;
static int processes_left = 2;
static int match_mode = 1;

/* Sets the answer of one export; 0 when no export has that name. */
STUB_API int bench_answer(const char* name, int value) {
    for (int i = 0; i < EXPORT_COUNT; ++i) {
        if (strcmp(names[i], name) == 0) {
            answers[i] = value;
            return 1;
        }
    }
    return 0;
}

STUB_API void bench_processes(int count) {
    processes_per_name = count;
    processes_left = count;
}

STUB_API int bench_match_mode(void) { return match_mode; }

STUB_API int AU3_Opt(const wchar_t* option, int value) {
    int previous = match_mode;
    if (option != NULL && wcscmp(option, L"WinTitleMatchMode") == 0) {
        match_mode = value;
    }
    return answers[OPT] == 1 ? previous : answers[OPT];
}

STUB_API int AU3_WinActivate(const wchar_t* title, const wchar_t* text) {
    (void)title;
    (void)text;
    return answers[WIN_ACTIVATE];
}

STUB_API int AU3_WinActive(const wchar_t* title, const wchar_t* text) {
    (void)title;
    (void)text;
    return answers[WIN_ACTIVE];
}

STUB_API int AU3_WinSetState(const wchar_t* title, const wchar_t* text, int flags) {
    (void)title;
    (void)text;
    /* 3 maximise, 4 show without activating, 6 minimise: anything else fails */
    return (flags == 3 || flags == 4 || flags == 6) ? answers[WIN_SET_STATE] : 0;
}

STUB_API int AU3_WinClose(const wchar_t* title, const wchar_t* text) {
    (void)text;
    return (title != NULL && title[0] != L'\0') ? answers[WIN_CLOSE] : 0;
}

STUB_API int AU3_WinKill(const wchar_t* title, const wchar_t* text) {
    (void)text;
    return (title != NULL && title[0] != L'\0') ? answers[WIN_KILL] : 0;
}

STUB_API int AU3_WinGetState(const wchar_t* title, const wchar_t* text) {
    (void)title;
    (void)text;
    return answers[WIN_GET_STATE];
}

STUB_API int AU3_WinMove(const wchar_t* title, const wchar_t* text, int x, int y, int width,
                         int height) {
    (void)title;
    (void)text;
    (void)x;
    (void)y;
    /* -1 keeps the size; a real size must be positive */
    return (width == -1 || width > 0) && (height == -1 || height > 0) ? answers[WIN_MOVE] : 0;
}

STUB_API int AU3_ProcessExists(const wchar_t* name) {
    (void)name;
    if (processes_left > 0) {
        return 4000 + processes_left; /* the pid of one of them */
    }
    processes_left = processes_per_name;
    return 0;
}

STUB_API int AU3_ProcessClose(const wchar_t* name) {
    (void)name;
    if (processes_left == 0) {
        return 0;
    }
    if (answers[PROCESS_CLOSE] == 1) {
        --processes_left;
    }
    return answers[PROCESS_CLOSE];
}
