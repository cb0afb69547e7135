// The processes the desktop started.  Only these can be found or ended: a
// pid is trusted only while its /proc start time is the one registered, so a
// reused pid of an unrelated process is never touched.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "state.h"
#include "wtext.h"

namespace simdesk {

bool read_start_ticks(int pid, uint64_t* ticks, char* state_char) {
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/stat", pid);
    FILE* f = fopen(path, "re");
    if (!f) return false;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof(buf) - 1, f);
    fclose(f);
    buf[n] = '\0';
    const char* p = strrchr(buf, ')');  // the command name may hold anything
    if (!p) return false;
    p += 2;
    char st = *p;
    // Field 22 (start time) is the 20th after the closing parenthesis.
    for (int field = 0; field < 19 && p; ++field) {
        p = strchr(p, ' ');
        if (p) ++p;
    }
    if (!p) return false;
    if (ticks) *ticks = strtoull(p, nullptr, 10);
    if (state_char) *state_char = st;
    return true;
}

bool process_alive(int pid, uint64_t start_ticks) {
    uint64_t ticks = 0;
    char st = 0;
    if (pid <= 0 || !read_start_ticks(pid, &ticks, &st)) return false;
    return ticks == start_ticks && st != 'Z' && st != 'X';
}

void kill_and_reap(int pid, uint64_t start_ticks) {
    if (!process_alive(pid, start_ticks)) return;
    kill(pid, SIGKILL);
    int status;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r == pid) return;
    // Not our child: its parent reaps it; wait until it is gone or a zombie.
    struct timespec pause = {0, 5 * 1000 * 1000};
    for (int i = 0; i < 400 && process_alive(pid, start_ticks); ++i) nanosleep(&pause, nullptr);
}

void sweep_processes(State* s) {
    for (int i = 0; i < s->process_count; ++i) {
        sd_process& p = s->processes[i];
        if (p.alive && !process_alive(p.pid, p.start_ticks)) {
            p.alive = 0;
            remove_windows_of(s, p.pid);
        }
    }
}

namespace {

bool all_digits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// Index of the first live process matching a name (any case) or a pid.
int find_locked(State* s, const char* name_or_pid) {
    if (all_digits(name_or_pid)) {
        long pid = strtol(name_or_pid, nullptr, 10);
        for (int i = 0; i < s->process_count; ++i)
            if (s->processes[i].alive && s->processes[i].pid == pid) return i;
        return -1;
    }
    std::wstring want = fold_case(from_utf8(name_or_pid));
    for (int i = 0; i < s->process_count; ++i)
        if (s->processes[i].alive && fold_case(from_utf8(s->processes[i].name)) == want) return i;
    return -1;
}

void drop_dead(State* s) {
    int kept = 0;
    for (int i = 0; i < s->process_count; ++i)
        if (s->processes[i].alive) s->processes[kept++] = s->processes[i];
    s->process_count = kept;
}

}  // namespace

}  // namespace simdesk

using namespace simdesk;

extern "C" {

SD_API int sd_process_add(sd_desk* d, int pid, const char* name) {
    if (!d || !name || !*name) return 0;
    uint64_t ticks = 0;
    if (!read_start_ticks(pid, &ticks, nullptr)) {
        set_error("no process " + std::to_string(pid));
        return 0;
    }
    Guard g(d);
    State* s = d->state;
    sweep_processes(s);
    if (s->process_count >= SD_MAX_PROCESSES) drop_dead(s);
    if (s->process_count >= SD_MAX_PROCESSES) {
        set_error("process table is full");
        return 0;
    }
    sd_process& p = s->processes[s->process_count++];
    memset(&p, 0, sizeof(p));
    p.pid = pid;
    p.alive = 1;
    p.start_ticks = ticks;
    copy_text(p.name, sizeof(p.name), name);
    return 1;
}

SD_API int sd_process_count(sd_desk* d) {
    if (!d) return 0;
    Guard g(d);
    sweep_processes(d->state);
    return d->state->process_count;
}

SD_API int sd_process_get(sd_desk* d, int index, sd_process* out) {
    if (!d) return 0;
    Guard g(d);
    if (index < 0 || index >= d->state->process_count) return 0;
    if (out) *out = d->state->processes[index];
    return 1;
}

SD_API int sd_process_find(sd_desk* d, const char* name_or_pid) {
    if (!d || !name_or_pid) return 0;
    Guard g(d);
    sweep_processes(d->state);
    int i = find_locked(d->state, name_or_pid);
    return i < 0 ? 0 : d->state->processes[i].pid;
}

SD_API int sd_process_kill(sd_desk* d, int pid) {
    if (!d || pid <= 0) return 0;
    uint64_t ticks;
    {
        Guard g(d);
        State* s = d->state;
        sweep_processes(s);
        int i = find_locked(s, std::to_string(pid).c_str());
        if (i < 0) return 0;
        sd_process& p = s->processes[i];
        ticks = p.start_ticks;
        p.alive = 0;
        remove_windows_of(s, pid);
    }
    kill_and_reap(pid, ticks);  // outside the lock: waiting may take a moment
    return 1;
}

SD_API int sd_process_kill_all(sd_desk* d) {
    if (!d) return 0;
    std::vector<std::pair<int, uint64_t>> victims;
    {
        Guard g(d);
        State* s = d->state;
        sweep_processes(s);
        for (int i = 0; i < s->process_count; ++i) {
            sd_process& p = s->processes[i];
            if (!p.alive) continue;
            victims.emplace_back(p.pid, p.start_ticks);
            p.alive = 0;
            remove_windows_of(s, p.pid);
        }
    }
    for (auto& v : victims) kill_and_reap(v.first, v.second);
    return static_cast<int>(victims.size());
}

}  // extern "C"
