// The --drive directory: the board drive's capacity, and host edits.
//
// Host edits: a change made by a program on the host (an editor saving
// code.py) is reported as a USB host's write would be, so the board reloads. Changes the firmware
// makes itself are told apart by time: an event within a short while of its own last change is
// taken as its echo.

#include "rtos/posix/host_board.h"
#include "rtos/rtos.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ftw.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

static constexpr int64_t OWN_ECHO_MS = 300;
static constexpr uint32_t WATCHED =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE | IN_DELETE_SELF;

static std::atomic<int64_t> last_own_change{-1000000};
static void (*change_handler)(void);
static int watch_fd = -1;
static std::map<int, std::string> watched; // watch descriptor -> directory

static int64_t now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void host_drive_own_change(void) {
    last_own_change = now_ms();
}

static void watch_dir(const std::string &dir) {
    int wd = inotify_add_watch(watch_fd, dir.c_str(), WATCHED | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd >= 0) {
        watched[wd] = dir;
    }
}

static int add_subdir(const char *path, const struct stat *, int type, struct FTW *) {
    if (type == FTW_D) {
        watch_dir(path);
    }
    return 0;
}

static void watch_loop(void) {
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
        ssize_t n = read(watch_fd, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        bool changed = false;
        for (char *p = buf; p < buf + n;) {
            auto *ev = reinterpret_cast<struct inotify_event *>(p);
            p += sizeof(struct inotify_event) + ev->len;
            if ((ev->mask & IN_CREATE) && (ev->mask & IN_ISDIR) && ev->len > 0) {
                auto it = watched.find(ev->wd);
                if (it != watched.end()) {
                    nftw((it->second + "/" + ev->name).c_str(), add_subdir, 8, FTW_PHYS);
                }
            }
            if (ev->mask & (WATCHED & ~IN_DELETE_SELF)) {
                changed = true;
            }
        }
        if (changed && now_ms() - last_own_change > OWN_ECHO_MS && change_handler != nullptr) {
            change_handler();
        }
    }
}

void rtos_hostfs_set_change_handler(void (*handler)(void)) {
    change_handler = handler;
    if (watch_fd >= 0 || host_board.drive_dir == nullptr) {
        return;
    }
    watch_fd = inotify_init1(IN_CLOEXEC);
    if (watch_fd < 0) {
        printk("cannot watch the drive directory: %s\n", strerror(errno));
        return;
    }
    nftw(host_board.drive_dir, add_subdir, 8, FTW_PHYS);
    std::thread(watch_loop).detach();
}

// ---- The board drive's capacity
// ------------------------------------------------------------------

// What a freshly formatted board drive offers: 13,159 clusters of 512 bytes. A host directory
// takes no more, so whatever fits here fits on the board.
static constexpr uint64_t DRIVE_CLUSTER = 512;
static constexpr uint64_t DRIVE_CAPACITY = 13159 * DRIVE_CLUSTER;
static uint64_t usage_estimate; // clusters' bytes in use, never below the truth
static bool usage_known;
static uint64_t usage_walk;

static int count_entry(const char *, const struct stat *st, int type, struct FTW *ftw) {
    if (ftw->level == 0) {
        return 0; // the drive's root directory takes no cluster
    }
    uint64_t size = type == FTW_D ? DRIVE_CLUSTER : uint64_t(st->st_size);
    usage_walk += (size + DRIVE_CLUSTER - 1) / DRIVE_CLUSTER * DRIVE_CLUSTER;
    return 0;
}

static uint64_t measure_usage(void) {
    usage_walk = 0;
    nftw(host_board.drive_dir, count_entry, 16, FTW_PHYS);
    return usage_walk;
}

static uint64_t rounded(uint64_t bytes) {
    return (bytes + DRIVE_CLUSTER - 1) / DRIVE_CLUSTER * DRIVE_CLUSTER;
}

size_t host_drive_room(int fd, size_t len) {
    struct stat st;
    off_t pos = lseek(fd, 0, SEEK_CUR);
    if (host_board.drive_dir == nullptr || fstat(fd, &st) != 0 || pos < 0) {
        return len;
    }
    uint64_t end = uint64_t(pos) + len;
    uint64_t old_size = uint64_t(st.st_size);
    if (end <= old_size) {
        return len; // no growth
    }
    uint64_t growth = rounded(end) - rounded(old_size);
    if (!usage_known || usage_estimate + growth > DRIVE_CAPACITY) {
        usage_estimate = measure_usage(); // the host may have changed the directory meanwhile
        usage_known = true;
    }
    if (usage_estimate + growth <= DRIVE_CAPACITY) {
        usage_estimate += growth;
        return len;
    }
    // The furthest the file's end may reach: its own clusters and what is left of the drive.
    int64_t room = int64_t(DRIVE_CAPACITY) - int64_t(usage_estimate) + int64_t(rounded(old_size));
    if (room <= int64_t(pos)) {
        return 0;
    }
    size_t fits = size_t(room - int64_t(pos));
    usage_estimate += rounded(uint64_t(pos) + fits) - rounded(old_size);
    return fits < len ? fits : len;
}
