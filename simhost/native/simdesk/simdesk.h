/* Simulated Windows desktop kept in a shared state file.
 *
 * Every process that opens the same file sees the same windows, processes,
 * registry values, session and boards.  Texts are UTF-8.  All functions lock
 * the state's process-shared mutex for their own duration only. */
#ifndef SIMDESK_H
#define SIMDESK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SD_API __attribute__((visibility("default")))

enum {
    SD_TEXT_MAX = 512,
    SD_NAME_MAX = 256,
    SD_SUB_TEXT_MAX = 1024,
    SD_SUB_SHORT_MAX = 64,
    SD_LINE_MAX = 256,
    SD_MAX_WINDOWS = 16384,
    SD_MAX_PROCESSES = 1024,
    SD_MAX_REG = 128,
    SD_MAX_SUBTITLES = 32,
    SD_MAX_JOURNAL = 4096
};

/* Standard Windows style bits the desktop itself acts on. */
#define SD_WS_MAXIMIZE 0x01000000u
#define SD_WS_DISABLED 0x08000000u
#define SD_WS_VISIBLE 0x10000000u
#define SD_WS_MINIMIZE 0x20000000u
#define SD_WS_EX_TOPMOST 0x00000008u

/* ShowWindow codes understood by sd_window_show. */
enum {
    SD_SW_HIDE = 0,
    SD_SW_SHOWNORMAL = 1,
    SD_SW_SHOWMINIMIZED = 2,
    SD_SW_MAXIMIZE = 3,
    SD_SW_SHOWNOACTIVATE = 4,
    SD_SW_SHOW = 5,
    SD_SW_MINIMIZE = 6,
    SD_SW_SHOWMINNOACTIVE = 7,
    SD_SW_SHOWNA = 8,
    SD_SW_RESTORE = 9
};

/* GetWindow relations. */
enum { SD_GW_HWNDFIRST = 0, SD_GW_HWNDLAST = 1, SD_GW_HWNDNEXT = 2, SD_GW_HWNDPREV = 3 };

enum { SD_REG_SZ = 1, SD_REG_EXPAND_SZ = 2, SD_REG_DWORD = 4, SD_REG_QWORD = 11 };

typedef struct sd_desk sd_desk;

typedef struct sd_window {
    int32_t handle;
    int32_t pid;
    int32_t tid;
    uint32_t style;
    uint32_t exstyle;
    int32_t x, y, width, height;
    char title[SD_TEXT_MAX];
    char text[SD_TEXT_MAX];
} sd_window;

typedef struct sd_process {
    int32_t pid;
    int32_t alive;
    uint64_t start_ticks; /* /proc start time, guards against pid reuse */
    char name[SD_NAME_MAX];
} sd_process;

typedef struct sd_reg_value {
    int32_t type;
    int32_t reserved;
    int64_t number; /* REG_DWORD / REG_QWORD data */
    char name[SD_NAME_MAX];
    char string[SD_TEXT_MAX]; /* REG_SZ / REG_EXPAND_SZ data */
} sd_reg_value;

typedef struct sd_session {
    int32_t locked;
    int32_t lock_count;
    char user[SD_NAME_MAX];
    char domain[SD_NAME_MAX];
} sd_session;

typedef struct sd_subtitle {
    int64_t seq;
    double posted_at;
    double fontsize;
    int32_t position;
    int32_t type;
    char captext[SD_SUB_TEXT_MAX];
    char dtime[SD_SUB_SHORT_MAX];
    char font[SD_SUB_SHORT_MAX];
    char fontcolor[SD_SUB_SHORT_MAX];
} sd_subtitle;

typedef struct sd_input_lock {
    int32_t tip_show;
    int32_t timeout;
    int32_t count;
    int32_t reserved;
    double locked_at;
} sd_input_lock;

/* Lifecycle.  sd_default() opens the file named by SIMHOST_STATE (again
 * whenever that variable changes) and returns NULL when there is none. */
SD_API sd_desk* sd_create(const char* path);
SD_API sd_desk* sd_open(const char* path);
SD_API void sd_close(sd_desk* d);
SD_API sd_desk* sd_default(void);
SD_API const char* sd_last_error(void);
SD_API int sd_reset(sd_desk* d);

/* Windows.  Handles are positive and never reused within one state file. */
SD_API int sd_window_open(sd_desk* d, const char* title, const char* text, int pid, uint32_t style,
                          uint32_t exstyle, int x, int y, int w, int h);
SD_API int sd_window_get(sd_desk* d, int handle, sd_window* out);
SD_API int sd_window_set_text(sd_desk* d, int handle, const char* title, const char* text);
SD_API int sd_window_set_style(sd_desk* d, int handle, uint32_t style, uint32_t exstyle);
SD_API int sd_window_activate(sd_desk* d, int handle);
SD_API int sd_window_show(sd_desk* d, int handle, int cmd);
SD_API int sd_window_move(sd_desk* d, int handle, int x, int y, int w, int h);
SD_API int sd_window_close(sd_desk* d, int handle);
SD_API int sd_foreground(sd_desk* d);
SD_API int sd_clear_foreground(sd_desk* d);
SD_API int sd_zorder(sd_desk* d, int32_t* out, int cap);
SD_API int sd_window_relative(sd_desk* d, int handle, int cmd);
typedef int (*sd_window_pred)(const sd_window* w, int foreground, void* ctx);
SD_API int sd_window_find(sd_desk* d, sd_window_pred pred, void* ctx);

/* Processes the desktop started. */
SD_API int sd_process_add(sd_desk* d, int pid, const char* name);
SD_API int sd_process_count(sd_desk* d);
SD_API int sd_process_get(sd_desk* d, int index, sd_process* out);
SD_API int sd_process_find(sd_desk* d, const char* name_or_pid);
SD_API int sd_process_kill(sd_desk* d, int pid);
SD_API int sd_process_kill_all(sd_desk* d);

/* Current user's "Control Panel\Desktop\WindowMetrics" values. */
SD_API int sd_reg_set(sd_desk* d, const char* name, int type, const char* string, int64_t number);
SD_API int sd_reg_delete(sd_desk* d, const char* name);
SD_API int sd_reg_count(sd_desk* d);
SD_API int sd_reg_get(sd_desk* d, int index, sd_reg_value* out);

/* Session. */
SD_API int sd_session_set_account(sd_desk* d, const char* user, const char* domain, const char* password);
SD_API int sd_session_get(sd_desk* d, sd_session* out);
SD_API int sd_session_lock(sd_desk* d);
SD_API int sd_session_unlock(sd_desk* d);
SD_API int sd_session_check(sd_desk* d, const char* user, const char* password, const char* domain);

/* Subtitle board, oldest first. */
SD_API int sd_subtitle_post(sd_desk* d, const sd_subtitle* entry, int clear_first);
SD_API int sd_subtitle_count(sd_desk* d);
SD_API int sd_subtitle_get(sd_desk* d, int index, sd_subtitle* out);

/* Input lock. */
SD_API int sd_input_lock_set(sd_desk* d, int tip_show, int timeout);
SD_API int sd_input_lock_get(sd_desk* d, sd_input_lock* out);

/* Event journal, oldest retained line first. */
SD_API int sd_journal(sd_desk* d, const char* line);
SD_API int sd_journalf(sd_desk* d, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
SD_API int sd_journal_count(sd_desk* d);
SD_API int sd_journal_get(sd_desk* d, int index, char* buf, int cap);

#ifdef __cplusplus
}
#endif

#endif
