// A host directory as the board's drive. Every drive path is normalised ("." and ".." resolved
// within the drive) and opened without following symbolic links, so nothing outside the
// directory can be read or written through it.
//
// Only the interpreter thread calls these. Their path buffers are static, not on its stack:
// that stack is the board's size, and the board's own file code needs no such room.

#include "rtos/posix/host_board.h"
#include "rtos/rtos.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Serves drive requests by turning them into POSIX calls on the host. Calls that take a path go
// through resolve() first, which builds the host path and then checks it for links. Calls that
// take a handle use it directly: a host file descriptor for files, an index into open_dirs for
// directories. Writing, closing, renaming and the like stamp host_drive_own_change() beforehand,
// so the directory watcher takes the resulting events as the firmware's own. Failures come back as
// negative errno values.
bool rtos_hostfs_available(void) {
    return host_board.drive_dir != nullptr;
}

// Joins the drive directory and a normalised form of `path`; false when it is not a drive path.
static bool host_path(const char *path, char *out, size_t out_len) {
    if (!rtos_hostfs_available() || path == nullptr || path[0] != '/') {
        return false;
    }
    // Holds "/seg" for each kept segment, with no trailing slash, so n == 0 stands for the root.
    // With drive directory "/d", the path "/a/../b//c" grows to "/a", shrinks to nothing, then
    // becomes "/b/c", giving "/d/b/c".
    static char norm[PATH_MAX];
    size_t n = 0;
    const char *p = path;
    while (*p != '\0') {
        while (*p == '/') {
            p++;
        }
        const char *seg = p;
        while (*p != '\0' && *p != '/') {
            p++;
        }
        size_t len = size_t(p - seg);
        if (len == 0 || (len == 1 && seg[0] == '.')) {
            continue;
        }
        if (len == 2 && seg[0] == '.' && seg[1] == '.') {
            // Drops the last segment and then its slash. At the root n is already 0, so a leading
            // ".." stays at the root instead of climbing above it.
            while (n > 0 && norm[n - 1] != '/') {
                n--;
            }
            if (n > 0) {
                n--;
            }
            continue;
        }
        // Counts the slash and the segment, and the >= keeps one byte free for the terminator.
        if (n + 1 + len >= sizeof norm) {
            return false;
        }
        norm[n++] = '/';
        memcpy(norm + n, seg, len);
        n += len;
    }
    norm[n] = '\0';
    int w = snprintf(out, out_len, "%s%s", host_board.drive_dir, n == 0 ? "/" : norm);
    // snprintf returns the length it wanted to write, so a result cut to out_len is refused rather
    // than used as a different path.
    return w > 0 && size_t(w) < out_len;
}

// Refuses paths whose directories are symbolic links (a link inside the drive could point out).
static bool no_links_on_path(const char *full) {
    size_t base = strlen(host_board.drive_dir);
    static char partial[PATH_MAX];
    for (size_t i = base + 1; full[i - 1] != '\0'; i++) {
        if (full[i] == '/' || full[i] == '\0') {
            memcpy(partial, full, i);
            partial[i] = '\0';
            struct stat st;
            if (lstat(partial, &st) == 0 && S_ISLNK(st.st_mode)) {
                return false;
            }
            if (full[i] == '\0') {
                break;
            }
        }
    }
    return true;
}

// `full` must have room for PATH_MAX bytes. Returns -EINVAL for no drive, a path without a leading
// slash or one that is too long, and -EACCES for a link; on 0 `full` is ready for a system call.
static int resolve(const char *path, char *full) {
    if (!host_path(path, full, PATH_MAX)) {
        return -EINVAL;
    }
    if (!no_links_on_path(full)) {
        return -EACCES;
    }
    return 0;
}

int rtos_hostfs_open(const char *path, uint8_t flags) {
    static char full[PATH_MAX];
    int err = resolve(path, full);
    if (err != 0) {
        return err;
    }
    int oflags = O_NOFOLLOW | O_CLOEXEC;
    bool rd = flags & RTOS_HOSTFS_READ, wr = flags & RTOS_HOSTFS_WRITE;
    // Stamped before open(), because creating or truncating the file can raise watch events at
    // once.
    if (wr) {
        host_drive_own_change();
    }
    oflags |= rd && wr ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
    oflags |= flags & RTOS_HOSTFS_CREATE ? O_CREAT : 0;
    oflags |= flags & RTOS_HOSTFS_TRUNCATE ? O_TRUNC : 0;
    oflags |= flags & RTOS_HOSTFS_EXCLUSIVE ? O_EXCL : 0;
    oflags |= flags & RTOS_HOSTFS_APPEND ? O_APPEND : 0;
    int fd = open(full, oflags, 0644);
    if (fd < 0) {
        return -errno;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && wr) {
        close(fd);
        return -EISDIR;
    }
    return fd;
}

int rtos_hostfs_read(int handle, void *buffer, size_t len) {
    ssize_t n = read(handle, buffer, len);
    return n < 0 ? -errno : int(n);
}

// May store fewer bytes than asked, and the caller must look at the count. With one 512-byte
// cluster free, a 100-byte file at position 100 and 1000 bytes to write, the end may reach 1024,
// so 924 are written.
int rtos_hostfs_write(int handle, const void *buffer, size_t len) {
    host_drive_own_change();
    len = host_drive_room(handle, len); // short when the drive is full, as on the board
    // Reached for an empty request as well as for a full drive; both report 0, not an error.
    if (len == 0) {
        return 0;
    }
    ssize_t n = write(handle, buffer, len);
    return n < 0 ? -errno : int(n);
}

// A `whence` of 0 counts from the start and 1 from the current position; any other value counts
// from the end.
int32_t rtos_hostfs_seek(int handle, int32_t offset, int whence) {
    off_t r = lseek(handle, offset, whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END);
    return r < 0 ? -errno : int32_t(r);
}

int rtos_hostfs_sync(int handle) {
    return fsync(handle) < 0 ? -errno : 0;
}

int rtos_hostfs_close(int handle) {
    // Closing a file that was open for writing raises IN_CLOSE_WRITE, perhaps long after the last
    // write, so the close needs a stamp of its own.
    host_drive_own_change();
    return close(handle) < 0 ? -errno : 0;
}

int rtos_hostfs_stat(const char *path, rtos_hostfs_stat_t *out) {
    static char full[PATH_MAX];
    int err = resolve(path, full);
    if (err != 0) {
        return err;
    }
    struct stat st;
    if (lstat(full, &st) != 0) {
        return -errno;
    }
    out->kind = S_ISDIR(st.st_mode) ? RTOS_HOSTFS_DIR
                : S_ISREG(st.st_mode) ? RTOS_HOSTFS_FILE
                                      : RTOS_HOSTFS_NONE;
    out->size = uint32_t(st.st_size);
    out->mtime = uint32_t(st.st_mtime);
    // Anything neither directory nor regular file, such as a socket, is reported as missing,
    // although `out` has been filled in by then.
    return out->kind == RTOS_HOSTFS_NONE ? -ENOENT : 0;
}

// Forms the whole body of a function whose parameter is named `path`; `call` uses the resolved
// `full`. It ends in a return, so nothing may follow it. The stamp comes after resolve(), so a
// refused path does not hide a host edit from the watcher.
#define HOSTFS_PATH_CALL(call)                                                                 \
    static char full[PATH_MAX];                                                                \
    int err = resolve(path, full);                                                             \
    if (err != 0) {                                                                            \
        return err;                                                                            \
    }                                                                                          \
    host_drive_own_change();                                                                   \
    return call < 0 ? -errno : 0

int rtos_hostfs_mkdir(const char *path) {
    HOSTFS_PATH_CALL(mkdir(full, 0755));
}

int rtos_hostfs_rmdir(const char *path) {
    HOSTFS_PATH_CALL(rmdir(full));
}

int rtos_hostfs_unlink(const char *path) {
    HOSTFS_PATH_CALL(unlink(full));
}

int rtos_hostfs_rename(const char *from, const char *to) {
    // Both results are needed at the same time, hence two buffers. When both paths are bad, the
    // error of `from` is the one returned.
    static char full_from[PATH_MAX], full_to[PATH_MAX];
    int err = resolve(from, full_from);
    if (err == 0) {
        err = resolve(to, full_to);
    }
    if (err != 0) {
        return err;
    }
    host_drive_own_change();
    return rename(full_from, full_to) < 0 ? -errno : 0;
}

// Directory handles are small integers into this table.
static DIR *open_dirs[8];

int rtos_hostfs_opendir(const char *path) {
    static char full[PATH_MAX];
    int err = resolve(path, full);
    if (err != 0) {
        return err;
    }
    for (int i = 0; i < 8; i++) {
        if (open_dirs[i] == nullptr) {
            // A failed opendir() stores null, which leaves the slot free for the next call.
            open_dirs[i] = opendir(full);
            return open_dirs[i] == nullptr ? -errno : i;
        }
    }
    return -EMFILE;
}

// Returns 1 with `name` and `kind` set, 0 when the listing ends, or -EBADF for a handle that is
// not open. A name longer than `len` allows is cut.
int rtos_hostfs_readdir(int handle, char *name, size_t len, rtos_hostfs_kind *kind) {
    if (handle < 0 || handle >= 8 || open_dirs[handle] == nullptr) {
        return -EBADF;
    }
    for (;;) {
        dirent *e = readdir(open_dirs[handle]);
        if (e == nullptr) {
            return 0;
        }
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) {
            continue;
        }
        struct stat st;
        // An entry removed since readdir() returned it fails here and is skipped. Links are not
        // followed, so they count as neither file nor directory and are left out below.
        if (fstatat(dirfd(open_dirs[handle]), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        *kind = S_ISDIR(st.st_mode) ? RTOS_HOSTFS_DIR
                : S_ISREG(st.st_mode) ? RTOS_HOSTFS_FILE
                                      : RTOS_HOSTFS_NONE;
        if (*kind == RTOS_HOSTFS_NONE) {
            continue;
        }
        snprintf(name, len, "%s", e->d_name);
        return 1;
    }
}

int rtos_hostfs_closedir(int handle) {
    if (handle < 0 || handle >= 8 || open_dirs[handle] == nullptr) {
        return -EBADF;
    }
    closedir(open_dirs[handle]);
    // Frees the slot for reuse and makes further calls with this handle return -EBADF until then.
    open_dirs[handle] = nullptr;
    return 0;
}
