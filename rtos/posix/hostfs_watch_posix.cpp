// Host edits of the --drive directory: a change made by a program on the host (an editor saving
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
