// The board's 8 MiB flash as a file. Programming only clears bits and erasing sets whole
// 4096-byte pages to 0xFF, as the real part does, so code that forgets to erase fails here too.

#include "rtos/posix/host_board.h"
#include "rtos/rtos.h"
#include "rtos/rtos_flash_map.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static int flash_fd = -1;
static bool commit_pending(void);

bool host_flash_open(const char *path, bool create) {
    int fd = open(path, O_RDWR | (create ? O_CREAT | O_EXCL : 0), 0644);
    if (fd < 0 && !create) {
        if (errno == ENOENT) {
            return host_flash_open(path, true);
        }
        fprintf(stderr, "kelpie: cannot open flash file %s for writing: %s\n", path,
                strerror(errno));
        return false;
    }
    if (fd < 0) {
        if (errno == EEXIST) {
            return host_flash_open(path, false);
        }
        fprintf(stderr, "kelpie: cannot create flash file %s: %s\n", path, strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fprintf(stderr, "kelpie: flash file %s is not a regular file\n", path);
        close(fd);
        return false;
    }
    if ((st.st_mode & 0444) == 0 || (st.st_mode & 0222) == 0) {
        // Refuse by the file's mode too: as root, open() would ignore it.
        fprintf(stderr, "kelpie: flash file %s is %s; not using it\n", path,
                (st.st_mode & 0444) == 0 ? "unreadable" : "read-only");
        close(fd);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // One board per flash: two simulators writing the same drive would corrupt it.
        fprintf(stderr, "kelpie: flash file %s is in use by another simulator\n", path);
        close(fd);
        return false;
    }
    if (create) {
        // New flash: erased throughout.
        static uint8_t page[RTOS_FLASH_PAGE_SIZE];
        memset(page, RTOS_FLASH_ERASE_VALUE, sizeof page);
        for (uint32_t off = 0; off < RTOS_FLASH_SIZE; off += sizeof page) {
            if (pwrite(fd, page, sizeof page, off) != ssize_t(sizeof page)) {
                fprintf(stderr, "kelpie: cannot write flash file %s: %s\n", path, strerror(errno));
                close(fd);
                return false;
            }
        }
    } else if (st.st_size != off_t(RTOS_FLASH_SIZE)) {
        fprintf(stderr, "kelpie: flash file %s has %lld bytes, not %u; not using it\n", path,
                (long long)st.st_size, unsigned(RTOS_FLASH_SIZE));
        close(fd);
        return false;
    }
    flash_fd = fd;
    return true;
}

void host_flash_close(void) {
    if (flash_fd >= 0) {
        commit_pending();
        fsync(flash_fd);
        close(flash_fd);
        flash_fd = -1;
    }
}

const rtos_flash_area *rtos_flash_area_open(uint8_t id) {
    if (flash_fd < 0) {
        return nullptr;
    }
    for (const rtos_flash_area &area : rtos_flash_map) {
        if (area.id == id) {
            return &area;
        }
    }
    return nullptr;
}

static bool in_area(const rtos_flash_area *area, uint32_t offset, size_t len) {
    return flash_fd >= 0 && rtos_flash_area_spans(area, offset, len, false);
}

// The page being rewritten: erased, then programmed again, it reaches the file in one write when
// the firmware completes it (rtos_flash_area_flush) or touches another page, so a simulator killed
// in between leaves the page's old contents in the file, never a half-erased page.
static uint8_t pending[RTOS_FLASH_PAGE_SIZE];
static int64_t pending_at = -1; // file offset of the pending page, -1 when none

static bool commit_pending(void) {
    if (pending_at < 0) {
        return true;
    }
    bool ok =
        pwrite(flash_fd, pending, sizeof pending, off_t(pending_at)) == ssize_t(sizeof pending);
    pending_at = -1;
    return ok;
}

static int64_t page_of(uint64_t at) {
    return int64_t(at - at % RTOS_FLASH_PAGE_SIZE);
}

int rtos_flash_area_read(const rtos_flash_area *area, uint32_t offset, void *data, size_t len) {
    if (!in_area(area, offset, len)) {
        return -EINVAL;
    }
    uint64_t at = uint64_t(area->offset) + offset;
    if (pread(flash_fd, data, len, off_t(at)) != ssize_t(len)) {
        return -EIO;
    }
    if (pending_at >= 0 && int64_t(at) < pending_at + int64_t(sizeof pending) &&
        int64_t(at + len) > pending_at) {
        // The pending page's bytes are the current ones.
        int64_t from = int64_t(at) > pending_at ? int64_t(at) : pending_at;
        int64_t to = int64_t(at + len) < pending_at + int64_t(sizeof pending)
                         ? int64_t(at + len)
                         : pending_at + int64_t(sizeof pending);
        memcpy(static_cast<uint8_t *>(data) + (from - int64_t(at)), pending + (from - pending_at),
               size_t(to - from));
    }
    return 0;
}

int rtos_flash_area_write(const rtos_flash_area *area, uint32_t offset, const void *data,
                          size_t len) {
    if (!in_area(area, offset, len)) {
        return -EINVAL;
    }
    const uint8_t *src = static_cast<const uint8_t *>(data);
    uint64_t at = uint64_t(area->offset) + offset;
    while (len > 0) {
        // One page at a time: programming only clears bits.
        size_t n = RTOS_FLASH_PAGE_SIZE - size_t(at % RTOS_FLASH_PAGE_SIZE);
        n = n < len ? n : len;
        if (page_of(at) == pending_at) {
            uint8_t *cell = pending + (at - uint64_t(pending_at));
            for (size_t i = 0; i < n; i++) {
                cell[i] &= src[i];
            }
        } else {
            if (!commit_pending()) {
                return -EIO;
            }
            uint8_t buf[RTOS_FLASH_PAGE_SIZE];
            if (pread(flash_fd, buf, n, off_t(at)) != ssize_t(n)) {
                return -EIO;
            }
            for (size_t i = 0; i < n; i++) {
                buf[i] &= src[i];
            }
            if (pwrite(flash_fd, buf, n, off_t(at)) != ssize_t(n)) {
                return -EIO;
            }
        }
        src += n;
        at += n;
        len -= n;
    }
    return 0;
}

int rtos_flash_area_erase(const rtos_flash_area *area, uint32_t offset, size_t len) {
    if (!in_area(area, offset, len) || !rtos_flash_area_spans(area, offset, len, true)) {
        return -EINVAL;
    }
    for (size_t done = 0; done < len; done += RTOS_FLASH_PAGE_SIZE) {
        int64_t page = int64_t(area->offset) + offset + int64_t(done);
        if (page != pending_at && !commit_pending()) {
            return -EIO;
        }
        memset(pending, RTOS_FLASH_ERASE_VALUE, sizeof pending);
        pending_at = page;
    }
    return 0;
}

int rtos_flash_area_flush(const rtos_flash_area *area) {
    if (area == nullptr || flash_fd < 0) {
        return -EINVAL;
    }
    return commit_pending() ? 0 : -EIO;
}

// ---- The word kept across a warm reset
// ------------------------------------------------------------

// A reboot re-executes the simulator, so the word travels in its environment.
static constexpr char RETAINED_WORD_VAR[] = "KELPIE_RETAINED_WORD";
static bool retained_loaded;
static uint32_t retained_word;

uint32_t rtos_retained_word_get(void) {
    if (!retained_loaded) {
        const char *text = getenv(RETAINED_WORD_VAR);
        retained_word = text != nullptr ? uint32_t(strtoul(text, nullptr, 16)) : 0;
        retained_loaded = true;
    }
    return retained_word;
}

void rtos_retained_word_set(uint32_t word) {
    retained_word = word;
    retained_loaded = true;
    char text[12];
    snprintf(text, sizeof text, "%08x", unsigned(word));
    setenv(RETAINED_WORD_VAR, text, 1);
}

// ---- `kelpie run FILE` -------------------------------------------------------------------------

static std::string run_program_text;
static std::string run_program_path;

bool host_run_file_setup(const char *file) {
    if (host_board.drive_dir == nullptr) {
        std::ifstream in(file, std::ios::binary);
        run_program_text.assign(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
        if (in.bad()) {
            fprintf(stderr, "kelpie: cannot read %s\n", file);
            return false;
        }
        return true;
    }
    // The directory is the drive: FILE must be one of its files, and runs from there.
    char dir[PATH_MAX], prog[PATH_MAX];
    if (realpath(host_board.drive_dir, dir) == nullptr || realpath(file, prog) == nullptr) {
        fprintf(stderr, "kelpie: cannot find %s\n", file);
        return false;
    }
    size_t n = strlen(dir);
    if (strncmp(prog, dir, n) != 0 || prog[n] != '/') {
        fprintf(stderr, "kelpie: with --drive %s, %s must be a file inside it\n",
                host_board.drive_dir, file);
        return false;
    }
    run_program_path = prog + n;
    if (run_program_path == "/code.py") {
        run_program_path.clear();
    }
    return true;
}

bool rtos_host_drive_file(int index, const char **path, const void **data, size_t *len) {
    if (!host_board.run_mode || host_board.drive_dir != nullptr || index != 0) {
        return false;
    }
    *path = "/code.py";
    *data = run_program_text.data();
    *len = run_program_text.size();
    return true;
}

const char *rtos_host_program_path(void) {
    return host_board.run_mode && !run_program_path.empty() ? run_program_path.c_str() : nullptr;
}
