// Creating, opening and locking the shared state file; the journal; reset.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <vector>

#include "state.h"

namespace simdesk {

namespace {
thread_local std::string g_error;

sd_desk* map_file(int fd, const std::string& path) {
    void* p = mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        set_error("mmap " + path + ": " + strerror(errno));
        return nullptr;
    }
    sd_desk* d = new (std::nothrow) sd_desk;
    if (!d) {
        munmap(p, sizeof(State));
        return nullptr;
    }
    d->state = static_cast<State*>(p);
    d->path = path;
    return d;
}

// The file is new and truncated, so already all zeros; touching only the
// header keeps the large arrays unallocated until used.
void init_state(State* s) {
    memcpy(s->magic, kMagic, sizeof(kMagic));
    s->version = kVersion;
    s->size = sizeof(State);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&s->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    // Even values that look like window handles; never handed out twice.
    s->next_handle = 0x10010;
    copy_text(s->session.user, sizeof(s->session.user), "robot");
    copy_text(s->session.domain, sizeof(s->session.domain), "SIMHOST");
}
}  // namespace

void set_error(const std::string& message) { g_error = message; }

void copy_text(char* dst, size_t cap, const char* src) {
    if (cap == 0) return;
    if (!src) src = "";
    size_t n = strlen(src);
    if (n >= cap) {
        n = cap - 1;
        // Do not cut a UTF-8 sequence in half.
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    }
    memcpy(dst, src, n);
    dst[n] = '\0';
}

double now_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

Guard::Guard(sd_desk* d) : s_(d->state) {
    int rc = pthread_mutex_lock(&s_->mutex);
    if (rc == EOWNERDEAD) pthread_mutex_consistent(&s_->mutex);
}

Guard::~Guard() { pthread_mutex_unlock(&s_->mutex); }

void journal_locked(State* s, const char* line) {
    JournalEntry& e = s->journal[s->journal_total % SD_MAX_JOURNAL];
    e.seq = s->journal_total;
    e.time = now_seconds();
    e.pid = getpid();
    copy_text(e.line, sizeof(e.line), line);
    ++s->journal_total;
}

}  // namespace simdesk

using namespace simdesk;

extern "C" {

SD_API const char* sd_last_error(void) { return g_error.c_str(); }

SD_API sd_desk* sd_create(const char* path) {
    if (!path || !*path) {
        set_error("no state file path");
        return nullptr;
    }
    // Build the file aside and rename it, so an opener never sees it half made.
    std::string tmp = std::string(path) + ".new." + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        set_error("create " + tmp + ": " + strerror(errno));
        return nullptr;
    }
    if (ftruncate(fd, sizeof(State)) != 0) {
        set_error("ftruncate " + tmp + ": " + strerror(errno));
        close(fd);
        unlink(tmp.c_str());
        return nullptr;
    }
    sd_desk* d = map_file(fd, path);
    close(fd);
    if (!d) {
        unlink(tmp.c_str());
        return nullptr;
    }
    init_state(d->state);
    if (rename(tmp.c_str(), path) != 0) {
        set_error(std::string("rename to ") + path + ": " + strerror(errno));
        sd_close(d);
        unlink(tmp.c_str());
        return nullptr;
    }
    return d;
}

SD_API sd_desk* sd_open(const char* path) {
    if (!path || !*path) {
        set_error("no state file path");
        return nullptr;
    }
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        set_error(std::string("open ") + path + ": " + strerror(errno));
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) != sizeof(State)) {
        set_error(std::string(path) + " is not a desktop state file (size)");
        close(fd);
        return nullptr;
    }
    sd_desk* d = map_file(fd, path);
    close(fd);
    if (!d) return nullptr;
    State* s = d->state;
    if (memcmp(s->magic, kMagic, sizeof(kMagic)) != 0 || s->version != kVersion || s->size != sizeof(State)) {
        set_error(std::string(path) + " is not a desktop state file (header)");
        sd_close(d);
        return nullptr;
    }
    return d;
}

SD_API void sd_close(sd_desk* d) {
    if (!d) return;
    munmap(d->state, sizeof(State));
    delete d;
}

SD_API sd_desk* sd_default(void) {
    // Opened desks are kept for the life of the process: a caller on another
    // thread may still hold the pointer when SIMHOST_STATE changes.
    static std::mutex mu;
    static std::vector<sd_desk*> opened;
    const char* path = getenv("SIMHOST_STATE");
    if (!path || !*path) {
        set_error("SIMHOST_STATE is not set");
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mu);
    for (sd_desk* d : opened)
        if (d->path == path) return d;
    sd_desk* d = sd_open(path);
    if (d) opened.push_back(d);
    return d;
}

SD_API int sd_reset(sd_desk* d) {
    if (!d) return 0;
    sd_process_kill_all(d);
    Guard g(d);
    State* s = d->state;
    for (int i = 0; i < s->zcount; ++i) s->windows[s->zorder[i]].used = 0;
    s->zcount = 0;
    s->foreground = 0;
    s->process_count = 0;
    s->reg_count = 0;
    s->sub_count = 0;
    memset(&s->input, 0, sizeof(s->input));
    s->journal_total = 0;
    // The account stays; its lock state does not carry over.
    s->session.locked = 0;
    s->session.lock_count = 0;
    return 1;
}

SD_API int sd_journal(sd_desk* d, const char* line) {
    if (!d) return 0;
    Guard g(d);
    journal_locked(d->state, line);
    return 1;
}

SD_API int sd_journalf(sd_desk* d, const char* fmt, ...) {
    if (!d) return 0;
    char line[SD_LINE_MAX];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    return sd_journal(d, line);
}

SD_API int sd_journal_count(sd_desk* d) {
    if (!d) return 0;
    Guard g(d);
    const int64_t cap = SD_MAX_JOURNAL;
    int64_t total = d->state->journal_total;
    return static_cast<int>(total < cap ? total : cap);
}

SD_API int sd_journal_get(sd_desk* d, int index, char* buf, int cap) {
    if (!d || !buf || cap <= 0) return 0;
    Guard g(d);
    State* s = d->state;
    const int64_t size = SD_MAX_JOURNAL;
    int64_t count = s->journal_total < size ? s->journal_total : size;
    if (index < 0 || index >= count) return 0;
    int64_t seq = s->journal_total - count + index;
    copy_text(buf, static_cast<size_t>(cap), s->journal[seq % SD_MAX_JOURNAL].line);
    return 1;
}

}  // extern "C"
