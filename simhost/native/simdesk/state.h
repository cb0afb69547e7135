// Layout of the shared state file and the functions that work on it.
// Only fixed-size arrays live in the mapping: no pointers, so every process
// can map it at any address.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <string>

#include "simdesk.h"

namespace simdesk {

constexpr char kMagic[8] = {'S', 'I', 'M', 'D', 'E', 'S', 'K', '1'};
constexpr uint32_t kVersion = 1;

struct WindowSlot {
    int32_t used;
    int32_t restore_max;  // minimised from maximised: restore maximises again
    sd_window w;
};

struct JournalEntry {
    int64_t seq;
    double time;
    int32_t pid;
    char line[SD_LINE_MAX];
};

struct State {
    char magic[8];
    uint32_t version;
    uint32_t size;
    pthread_mutex_t mutex;

    int32_t next_handle;
    int32_t foreground;
    int32_t zcount;
    int32_t zorder[SD_MAX_WINDOWS];  // slot indices, top of Z order first
    WindowSlot windows[SD_MAX_WINDOWS];

    int32_t process_count;
    sd_process processes[SD_MAX_PROCESSES];

    int32_t reg_count;
    sd_reg_value reg[SD_MAX_REG];

    sd_session session;
    char password[SD_NAME_MAX];

    int32_t sub_count;
    int64_t sub_seq;
    sd_subtitle subs[SD_MAX_SUBTITLES];

    sd_input_lock input;

    int64_t journal_total;
    JournalEntry journal[SD_MAX_JOURNAL];  // ring, journal_total % size is next
};

}  // namespace simdesk

struct sd_desk {
    simdesk::State* state;
    std::string path;
};

namespace simdesk {

// Holds the state mutex; recovers it when a holder died.
class Guard {
public:
    explicit Guard(sd_desk* d);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    State* s_;
};

void set_error(const std::string& message);
void copy_text(char* dst, size_t cap, const char* src);
double now_seconds();

// Under the lock.
int zpos_of(State* s, int handle);  // index in zorder, or -1
void remove_window_at(State* s, int zpos);
void remove_windows_of(State* s, int pid);
void sweep_processes(State* s);
void journal_locked(State* s, const char* line);

// Process checks (no lock needed).
bool read_start_ticks(int pid, uint64_t* ticks, char* state_char);
bool process_alive(int pid, uint64_t start_ticks);
void kill_and_reap(int pid, uint64_t start_ticks);

}  // namespace simdesk
