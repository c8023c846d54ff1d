// VfsHost: a host-board drive directory as a mountable volume, and its file objects.

#include "extmod/vfs_hostdir.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_file.h"
#include "py/errno_values.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/stream.h"
#include "py/stream_deps.h"
#include "rtos/rtos.h"

// stat() of a volume's root: a directory dated 2000-01-01 00:00:00.
static constexpr uint32_t ROOT_DIR_TIME = 946684800;
// The two file-type bits that stat() and ilistdir() report. No permission bits are added to them,
// so a mode from this volume equals exactly one of these values.
static constexpr uint32_t MODE_DIR = 0x4000;
static constexpr uint32_t MODE_FILE = 0x8000;
// statvfs(): the clusters of the freshly formatted board drive (512 bytes each), which the host
// layer also holds the directory to.
static constexpr uint32_t DRIVE_BLOCK_SIZE = 512;
static constexpr uint32_t DRIVE_BLOCKS = 13159;
// How deep statvfs() walks to count what the files take.
static constexpr int USAGE_MAX_DEPTH = 6;
// Host error numbers that have no counterpart on the FAT volume.
static constexpr int HOST_ELOOP = 40;

// The FAT volume's error number for a host failure (r is -errno).
static int host_errno(int r) {
    // r arrives negative and the result is positive: -HOST_ELOOP gives NB_EACCES, and a code
    // without a case of its own, such as -NB_ENOENT, just loses its sign. Call it for failures
    // only, since a count or a handle would come back negated.
    switch (-r) {
    case NB_ENOTEMPTY:
    case HOST_ELOOP:
        return NB_EACCES;
    case NB_ENAMETOOLONG:
    case NB_EBADF:
        return NB_EINVAL;
    default:
        return -r;
    }
}

// Values of zero and above pass silently, so the result of an opendir can be checked here and then
// still used as a handle, as vfs_host_ilistdir does.
static void check_host(int r) {
    if (r < 0) {
        nb_raise_OSError(host_errno(r));
    }
}

// ---- Paths --------------------------------------------------------------------------------------

// Appends the components of src to out[0 .. *n): "." is skipped, ".." drops the last component but
// never reaches below base. False when the result would not fit.
static bool add_components(char *out, size_t *n, size_t base, const char *src) {
    // src may have leading, doubled or trailing slashes, because each round skips a run of them
    // before it takes a component. out gets no terminator here; the caller writes it at out[*n]
    // once the last part has been added.
    const char *p = src;
    while (*p != '\0') {
        while (*p == '/') {
            p++;
        }
        const char *seg = p;
        while (*p != '\0' && *p != '/') {
            p++;
        }
        size_t len = size_t(p - seg);
        // An empty component means that src ended in slashes; the loop test then sees the
        // terminator and stops.
        if (len == 0 || (len == 1 && seg[0] == '.')) {
            continue;
        }
        // With base 0 and "/a/b" in out (*n is 4), the inner loop drops "b" to reach 3 and the
        // step after it drops the slash to reach 2, leaving "/a". When *n already equals base
        // nothing is removed, so ".." at the root stays at the root.
        if (len == 2 && seg[0] == '.' && seg[1] == '.') {
            while (*n > base && out[*n - 1] != '/') {
                (*n)--;
            }
            if (*n > base) {
                (*n)--;
            }
            continue;
        }
        // One byte is counted for the slash, and >= rather than > keeps another for the
        // terminator: the longest result is NB_VFS_HOST_PATH_MAX - 1 characters. On failure,
        // components added earlier remain in out, so the caller has to discard it.
        if (*n + 1 + len >= NB_VFS_HOST_PATH_MAX) {
            return false;
        }
        out[(*n)++] = '/';
        memcpy(out + *n, seg, len);
        *n += len;
    }
    return true;
}

// The drive path of `path` in the volume, into out (NB_VFS_HOST_PATH_MAX bytes); *inner points at
// its canonical part inside the volume ("/" for the root). 0 or an error number.
static int resolve(const nb_obj_vfs_host_t *vfs, const char *path, char *out, const char **inner) {
    // The root's length is the floor for "..", which is what holds a path inside the volume. With
    // root "/sub" and cwd "/x", the path "../../y" climbs from "/sub/x" to "/sub", stays there,
    // and ends as "/sub/y" with inner "/y".
    size_t base = strlen(vfs->root);
    memcpy(out, vfs->root, base);
    size_t n = base;
    // A relative path is laid on top of cwd, so its ".." components can climb through cwd as well.
    // An absolute path ignores cwd.
    if (path[0] != '/' && !add_components(out, &n, base, vfs->cwd)) {
        return NB_EINVAL;
    }
    if (!add_components(out, &n, base, path)) {
        return NB_EINVAL;
    }
    // Nothing was added, so the path is the volume's root. The slash makes inner read "/", which
    // the callers compare against, and turns an empty root into the valid drive path "/".
    if (n == base) {
        out[n++] = '/';
    }
    out[n] = '\0';
    if (inner != nullptr) {
        *inner = out + base;
    }
    return 0;
}

// For methods called from Python, where a bad path should raise. vfs_host_import_stat calls
// resolve directly because it has to answer without raising. inner points into out and is valid
// only as long as that buffer.
static void resolve_or_raise(const nb_obj_vfs_host_t *vfs, nb_obj_t path, char *out,
                             const char **inner = nullptr) {
    int err = resolve(vfs, nb_vfs_path_str(path), out, inner);
    if (err != 0) {
        nb_raise_OSError(err);
    }
}

// ---- Policy -------------------------------------------------------------------------------------

bool nb_vfs_host_writable_by_python(const nb_obj_vfs_host_t *vfs) {
    // When the callback is set, the flag bits have no say at all.
    if (vfs->writable_by_python != nullptr) {
        return vfs->writable_by_python();
    }
    // Without the callback, Python is refused in one case: the USB and the protected bits are both
    // set and the ignore bit is not. So 0x30 refuses, while 0x10, 0x20 and 0xB0 allow writing.
    uint16_t f = vfs->flags;
    return (f & NB_VFS_HOST_IGNORE_WRITE_PROTECTION) ||
           !(f & NB_VFS_HOST_CONCURRENT_WRITE_PROTECTED) || !(f & NB_VFS_HOST_USB_WRITABLE);
}

// The methods that change the volume call this before they touch the host, so a refused call
// leaves the directory as it was.
static void require_writable(const nb_obj_vfs_host_t *vfs) {
    if (!nb_vfs_host_writable_by_python(vfs)) {
        nb_raise_OSError(NB_EROFS);
    }
}

static nb_obj_vfs_host_t *vfs_self(nb_obj_t o) {
    return nb_obj_to_ptr<nb_obj_vfs_host_t>(o);
}

// ---- File objects -------------------------------------------------------------------------------

struct nb_obj_vfs_host_file_t {
    // Comes first because the runtime finds an object's type through its header.
    nb_obj_base_t base;
    // Kept so that each write can ask the volume's current policy again.
    nb_obj_vfs_host_t *vfs;
    int handle;     // -1 once closed
    uint8_t access; // RTOS_HOSTFS_READ / RTOS_HOSTFS_WRITE
};

static nb_obj_vfs_host_file_t *file_self(nb_obj_t o) {
    return nb_obj_to_ptr<nb_obj_vfs_host_file_t>(o);
}

// A closed file is reported before a wrong mode: NB_EINVAL for the first, NB_EACCES for the
// second. The count from the host is passed on as it is, so it may be smaller than size, and 0
// means the end of the file.
static nb_uint_t file_read(nb_obj_t o, void *buf, nb_uint_t size, int *errcode) {
    nb_obj_vfs_host_file_t *f = file_self(o);
    if (f->handle < 0) {
        *errcode = NB_EINVAL;
        return NB_STREAM_ERROR;
    }
    if (!(f->access & RTOS_HOSTFS_READ)) {
        *errcode = NB_EACCES;
        return NB_STREAM_ERROR;
    }
    int r = rtos_hostfs_read(f->handle, buf, size);
    if (r < 0) {
        *errcode = host_errno(r);
        return NB_STREAM_ERROR;
    }
    return nb_uint_t(r);
}

static nb_uint_t file_write(nb_obj_t o, const void *buf, nb_uint_t size, int *errcode) {
    nb_obj_vfs_host_file_t *f = file_self(o);
    if (f->handle < 0) {
        *errcode = NB_EINVAL;
        return NB_STREAM_ERROR;
    }
    if (!(f->access & RTOS_HOSTFS_WRITE)) {
        *errcode = NB_EACCES;
        return NB_STREAM_ERROR;
    }
    // The policy may have changed since the file was opened (storage.remount).
    if (!nb_vfs_host_writable_by_python(f->vfs)) {
        *errcode = NB_EROFS;
        return NB_STREAM_ERROR;
    }
    int r = rtos_hostfs_write(f->handle, buf, size);
    if (r < 0) {
        *errcode = host_errno(r);
        return NB_STREAM_ERROR;
    }
    // A short write becomes an error instead of a smaller count, so a successful return means that
    // the whole buffer was taken.
    if (nb_uint_t(r) < size) {
        *errcode = NB_ENOSPC; // the volume is full
        return NB_STREAM_ERROR;
    }
    return nb_uint_t(r);
}

static nb_uint_t file_ioctl(nb_obj_t o, nb_uint_t request, uintptr_t arg, int *errcode) {
    nb_obj_vfs_host_file_t *f = file_self(o);
    // Close is handled ahead of the closed-file check below because closing twice must succeed: an
    // explicit close may be followed by the finaliser's. Every other request on a closed file
    // fails with NB_EINVAL.
    if (request == NB_STREAM_CLOSE) {
        if (f->handle >= 0) {
            // The handle is cleared before the host call, so even when the host reports an error a
            // later close cannot pass on a number that may by then belong to another file.
            int h = f->handle;
            f->handle = -1; // closed once, whatever the host says
            int r = rtos_hostfs_close(h);
            if (r < 0) {
                *errcode = host_errno(r);
                return NB_STREAM_ERROR;
            }
        }
        return 0;
    }
    if (f->handle < 0) {
        *errcode = NB_EINVAL;
        return NB_STREAM_ERROR;
    }
    switch (request) {
    case NB_STREAM_SEEK: {
        // The argument is both input and output: it brings the offset and the origin, and takes
        // back the resulting position. On failure it keeps the caller's offset.
        nb_stream_seek_t *s = reinterpret_cast<nb_stream_seek_t *>(arg);
        int32_t r = rtos_hostfs_seek(f->handle, s->offset, s->whence);
        if (r < 0) {
            *errcode = host_errno(r);
            return NB_STREAM_ERROR;
        }
        s->offset = r;
        return 0;
    }
    case NB_STREAM_FLUSH: {
        int r = rtos_hostfs_sync(f->handle);
        if (r < 0) {
            *errcode = host_errno(r);
            return NB_STREAM_ERROR;
        }
        return 0;
    }
    default:
        *errcode = NB_EINVAL;
        return NB_STREAM_ERROR;
    }
}

// Both tables share the same three functions and differ only in the value after file_ioctl: 0 for
// the binary type, 1 for the text type. Reading and writing here therefore deal in raw bytes for
// both.
static const nb_stream_p_t fileio_stream_p = {
    NB_STREAM_PROTOCOL, file_read, file_write, file_ioctl, 0, 0, 0, 0,
};
static const nb_stream_p_t textio_stream_p = {
    NB_STREAM_PROTOCOL, file_read, file_write, file_ioctl, 1, 0, 0, 0,
};

// The 5 is the number of slots that follow and is part of the type declared in the header as
// nb_obj_type_def_t<5>; adding or removing a slot means changing both places.
NB_DEFINE_TYPE(nb_type_vfs_host_fileio, 5, NB_QSTR_FileIO, NB_TYPE_FLAG_ITER_IS_STREAM,
               nb_slot_make_new(nb_vfs_file_no_make_new), nb_slot_print(nb_vfs_file_print),
               nb_stream_slot_iter(), nb_slot_protocol(&fileio_stream_p),
               nb_slot_locals_dict(&nb_vfs_file_locals_dict));
NB_DEFINE_TYPE(nb_type_vfs_host_textio, 5, NB_QSTR_TextIOWrapper, NB_TYPE_FLAG_ITER_IS_STREAM,
               nb_slot_make_new(nb_vfs_file_no_make_new), nb_slot_print(nb_vfs_file_print),
               nb_stream_slot_iter(), nb_slot_protocol(&textio_stream_p),
               nb_slot_locals_dict(&nb_vfs_file_locals_dict));

// The host drive's open flags for a mode; `kind` is its one of r w x a.
static uint8_t parse_mode(const char *mode, bool *binary, char *kind) {
    bool plus;
    *kind = nb_vfs_file_parse_mode(mode, &plus, binary);
    // The letter sets the base flags and "+" then adds both directions. "r+" becomes READ | WRITE
    // without CREATE, so it does not ask for a missing file to be made, while "w+" becomes READ |
    // WRITE | CREATE | TRUNCATE.
    uint8_t flags = 0;
    switch (*kind) {
    case 'r':
        flags = RTOS_HOSTFS_READ;
        break;
    case 'w':
        flags = RTOS_HOSTFS_WRITE | RTOS_HOSTFS_CREATE | RTOS_HOSTFS_TRUNCATE;
        break;
    case 'x':
        flags = RTOS_HOSTFS_WRITE | RTOS_HOSTFS_CREATE | RTOS_HOSTFS_EXCLUSIVE;
        break;
    // This is 'a', the one letter left after nb_vfs_file_parse_mode has refused others. No flag
    // asks the host to append; vfs_host_open moves to the end itself.
    default:
        flags = RTOS_HOSTFS_WRITE | RTOS_HOSTFS_CREATE;
        break;
    }
    if (plus) {
        flags |= RTOS_HOSTFS_READ | RTOS_HOSTFS_WRITE;
    }
    return flags;
}

static nb_obj_t vfs_host_open(nb_obj_t self, nb_obj_t path, nb_obj_t mode_in) {
    nb_obj_vfs_host_t *vfs = vfs_self(self);
    bool binary;
    char kind = 'r';
    // The mode is parsed first, so a malformed mode raises ValueError even on a read-only volume
    // or for a path that does not exist.
    uint8_t flags = parse_mode(nb_obj_str_get_str(mode_in), &binary, &kind);
    if (flags & RTOS_HOSTFS_WRITE) {
        require_writable(vfs);
    }
    char full[NB_VFS_HOST_PATH_MAX];
    resolve_or_raise(vfs, path, full);
    // A directory is no file: answer as the FAT volume does for each kind of open.
    rtos_hostfs_stat_t st;
    // A failed stat is ignored here: the file may be about to be created, and if there is a real
    // problem the open below reports it.
    if (rtos_hostfs_stat(full, &st) == 0 && st.kind == RTOS_HOSTFS_DIR) {
        int err = kind == 'r' ? NB_ENOENT : kind == 'x' ? NB_EEXIST : NB_EACCES;
        nb_raise_OSError_errno_str(err, path);
    }
    const nb_obj_type_t *type = binary
                                    ? static_cast<const nb_obj_type_t *>(&nb_type_vfs_host_fileio)
                                    : &nb_type_vfs_host_textio;
    // The object is allocated before the host file is opened. If memory runs out, no host handle
    // exists yet that would be left open with no owner.
    nb_obj_vfs_host_file_t *f = static_cast<nb_obj_vfs_host_file_t *>(
        nb_obj_malloc_with_finaliser_helper(sizeof(nb_obj_vfs_host_file_t), type));
    f->vfs = vfs;
    // Has to be set before anything below can raise: the finaliser closes any handle of zero or
    // above, and a failed open leaves this object behind for it.
    f->handle = -1;
    f->access = flags & (RTOS_HOSTFS_READ | RTOS_HOSTFS_WRITE);
    int h = rtos_hostfs_open(full, flags);
    if (h < 0) {
        nb_raise_OSError_errno_str(host_errno(h), path);
    }
    f->handle = h;
    // The move to the end happens once, at opening, so that the first write lands after the
    // existing content.
    if (kind == 'a') {
        int32_t r = rtos_hostfs_seek(h, 0, NB_SEEK_END);
        if (r < 0) {
            // Cleared before the close and the raise, so that the finaliser does not close the
            // same handle a second time.
            f->handle = -1;
            rtos_hostfs_close(h);
            nb_raise_OSError(host_errno(r));
        }
    }
    return NB_OBJ_FROM_PTR(f);
}
static NB_DEFINE_CONST_FUN_OBJ_3(vfs_host_open_obj, vfs_host_open);

// ---- Directory listing
// ----------------------------------------------------------------------------

struct vfs_host_ilistdir_t {
    nb_obj_base_t base;
    int handle; // -1 once exhausted or closed
    bool names_are_bytes;
    char dir[NB_VFS_HOST_PATH_MAX]; // drive path of the directory
};

// Serves both the end of the listing and the finaliser; the -1 makes the second call do nothing.
static void ilistdir_close(vfs_host_ilistdir_t *it) {
    if (it->handle >= 0) {
        rtos_hostfs_closedir(it->handle);
        it->handle = -1;
    }
}

// Gives one (name, type, 0, size) tuple per call, the third item being a fixed 0. NB_OBJ_NULL ends
// the iteration, and calling again after the end gives it again.
static nb_obj_t ilistdir_next(nb_obj_t self) {
    vfs_host_ilistdir_t *it = nb_obj_to_ptr<vfs_host_ilistdir_t>(self);
    if (it->handle < 0) {
        return NB_OBJ_NULL;
    }
    char name[NB_VFS_HOST_PATH_MAX];
    rtos_hostfs_kind kind;
    int r = rtos_hostfs_readdir(it->handle, name, sizeof name, &kind);
    // A read error ends the listing in the same way as the last entry does; no exception is
    // raised. The host directory is closed at once rather than when the iterator is collected.
    if (r <= 0) {
        ilistdir_close(it);
        return NB_OBJ_NULL;
    }
    uint32_t size = 0;
    // readdir supplies just a name and a kind, so a file's size costs an extra stat. If the file
    // has vanished in the meantime it is still listed, with size 0; directories have size 0 too.
    if (kind == RTOS_HOSTFS_FILE) {
        // Twice the path limit covers the worst case exactly: 255 characters of directory, a
        // slash, 255 of name and the terminator make 512.
        char full[2 * NB_VFS_HOST_PATH_MAX];
        size_t dl = strlen(it->dir);
        // A volume's root resolves to a path that ends in a slash, such as "/" or "/sub/", while
        // other directories have none.
        bool slash = dl > 0 && it->dir[dl - 1] == '/';
        memcpy(full, it->dir, dl);
        if (!slash) {
            full[dl++] = '/';
        }
        strcpy(full + dl, name);
        rtos_hostfs_stat_t st;
        if (rtos_hostfs_stat(full, &st) == 0) {
            size = st.size;
        }
    }
    nb_obj_t items[4];
    size_t len = strlen(name);
    items[0] = it->names_are_bytes ? nb_obj_new_bytes(reinterpret_cast<const uint8_t *>(name), len)
                                   : nb_obj_new_str(name, len);
    items[1] = nb_obj_new_small_int(kind == RTOS_HOSTFS_DIR ? MODE_DIR : MODE_FILE);
    items[2] = nb_obj_new_small_int(0);
    items[3] = nb_obj_new_int_from_uint(size);
    return nb_obj_new_tuple(4, items);
}

// Covers a loop that is left early, where ilistdir_next never reaches the end and the host
// directory would otherwise stay open.
static nb_obj_t ilistdir_del(nb_obj_t self) {
    ilistdir_close(nb_obj_to_ptr<vfs_host_ilistdir_t>(self));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(ilistdir_del_obj, ilistdir_del);

static const nb_rom_map_elem_t ilistdir_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___del__), NB_ROM_PTR(&ilistdir_del_obj)},
};
static NB_DEFINE_CONST_DICT(ilistdir_locals_dict, ilistdir_locals_table);

static NB_DEFINE_TYPE(vfs_host_type_ilistdir, 2, NB_QSTR_iterator, NB_TYPE_FLAG_ITER_IS_ITERNEXT,
                      nb_slot_iternext(ilistdir_next), nb_slot_locals_dict(&ilistdir_locals_dict));

static nb_obj_t vfs_host_ilistdir(size_t n_args, const nb_obj_t *args) {
    nb_obj_vfs_host_t *vfs = vfs_self(args[0]);
    nb_obj_t path = n_args > 1 ? args[1] : nb_obj_new_qstr(NB_QSTR_);
    // As in vfs_host_open, the object exists, with handle -1, before the host directory is opened,
    // so each raise below leaves the finaliser nothing to close.
    vfs_host_ilistdir_t *it = static_cast<vfs_host_ilistdir_t *>(
        nb_obj_malloc_with_finaliser_helper(sizeof(vfs_host_ilistdir_t), &vfs_host_type_ilistdir));
    it->handle = -1;
    // A bytes path gives bytes names and any other path gives str names. The test is for the exact
    // type.
    it->names_are_bytes = nb_obj_is_exact_type(path, &nb_type_bytes);
    resolve_or_raise(vfs, path, it->dir);
    rtos_hostfs_stat_t st;
    int r = rtos_hostfs_stat(it->dir, &st);
    if (r == 0 && st.kind != RTOS_HOSTFS_DIR) {
        r = -NB_ENOENT; // the FAT volume finds no directory of that name
    }
    check_host(r);
    int h = rtos_hostfs_opendir(it->dir);
    check_host(h);
    it->handle = h;
    return NB_OBJ_FROM_PTR(it);
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vfs_host_ilistdir_obj, 1, 2, vfs_host_ilistdir);

// ---- Directory and path operations
// ----------------------------------------------------------------

static nb_obj_t vfs_host_mkdir(nb_obj_t self, nb_obj_t path) {
    nb_obj_vfs_host_t *vfs = vfs_self(self);
    require_writable(vfs);
    char full[NB_VFS_HOST_PATH_MAX];
    const char *inner;
    resolve_or_raise(vfs, path, full, &inner);
    // The volume's root exists whatever the host holds, so this is answered without asking it. The
    // test is on inner, because full would be "/sub/" for a volume over "/sub".
    if (strcmp(inner, "/") == 0) {
        nb_raise_OSError(NB_EEXIST);
    }
    check_host(rtos_hostfs_mkdir(full));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(vfs_host_mkdir_obj, vfs_host_mkdir);

// stat of a path that must not be the volume's root (remove, rmdir, rename).
static rtos_hostfs_kind kind_of_entry(const char *full, const char *inner) {
    if (strcmp(inner, "/") == 0) {
        nb_raise_OSError(NB_EINVAL);
    }
    rtos_hostfs_stat_t st;
    check_host(rtos_hostfs_stat(full, &st));
    return st.kind;
}

static nb_obj_t vfs_host_remove(nb_obj_t self, nb_obj_t path) {
    nb_obj_vfs_host_t *vfs = vfs_self(self);
    require_writable(vfs);
    char full[NB_VFS_HOST_PATH_MAX];
    const char *inner;
    resolve_or_raise(vfs, path, full, &inner);
    // Tested here so that a directory gives NB_EISDIR whatever error the host's unlink would
    // choose. A missing entry has already raised inside kind_of_entry.
    if (kind_of_entry(full, inner) == RTOS_HOSTFS_DIR) {
        nb_raise_OSError(NB_EISDIR);
    }
    check_host(rtos_hostfs_unlink(full));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(vfs_host_remove_obj, vfs_host_remove);

static nb_obj_t vfs_host_rmdir(nb_obj_t self, nb_obj_t path) {
    nb_obj_vfs_host_t *vfs = vfs_self(self);
    require_writable(vfs);
    char full[NB_VFS_HOST_PATH_MAX];
    const char *inner;
    resolve_or_raise(vfs, path, full, &inner);
    if (kind_of_entry(full, inner) != RTOS_HOSTFS_DIR) {
        nb_raise_OSError(NB_ENOTDIR);
    }
    // Emptiness is left to the host: its NB_ENOTEMPTY reaches Python as NB_EACCES through
    // check_host.
    check_host(rtos_hostfs_rmdir(full));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(vfs_host_rmdir_obj, vfs_host_rmdir);

static nb_obj_t vfs_host_rename(nb_obj_t self, nb_obj_t old_path, nb_obj_t new_path) {
    nb_obj_vfs_host_t *vfs = vfs_self(self);
    require_writable(vfs);
    char from[NB_VFS_HOST_PATH_MAX], to[NB_VFS_HOST_PATH_MAX];
    const char *inner_from, *inner_to;
    // Both paths are resolved in this one volume and against the same current directory, so a
    // rename cannot move an entry to another volume.
    resolve_or_raise(vfs, old_path, from, &inner_from);
    resolve_or_raise(vfs, new_path, to, &inner_to);
    // Called for its checks alone: it raises if the source is the root or does not exist. Files
    // and directories may both be renamed, so the kind is not used.
    kind_of_entry(from, inner_from);
    if (strcmp(inner_to, "/") == 0) {
        nb_raise_OSError(NB_EINVAL);
    }
    // An existing target file is replaced, as on the FAT volume.
    check_host(rtos_hostfs_rename(from, to));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_3(vfs_host_rename_obj, vfs_host_rename);

static nb_obj_t vfs_host_chdir(nb_obj_t self, nb_obj_t path) {
    nb_obj_vfs_host_t *vfs = vfs_self(self);
    char full[NB_VFS_HOST_PATH_MAX];
    const char *inner;
    resolve_or_raise(vfs, path, full, &inner);
    rtos_hostfs_stat_t st;
    int r = rtos_hostfs_stat(full, &st);
    // A plain file is reported as missing, the same answer that ilistdir gives for one.
    if (r == 0 && st.kind != RTOS_HOSTFS_DIR) {
        r = -NB_ENOENT;
    }
    check_host(r);
    // What is stored is the canonical path inside the volume, without the root, so resolve can put
    // the root in front again. It is reached only after the checks, so a failed chdir leaves the
    // old directory in place. The copy fits because inner is the tail of a buffer as long as cwd.
    strcpy(vfs->cwd, inner);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(vfs_host_chdir_obj, vfs_host_chdir);

static nb_obj_t vfs_host_getcwd(nb_obj_t self) {
    const char *cwd = vfs_self(self)->cwd;
    return nb_obj_new_str(cwd, strlen(cwd));
}
static NB_DEFINE_CONST_FUN_OBJ_1(vfs_host_getcwd_obj, vfs_host_getcwd);

// Builds the ten items in os.stat() order: mode, five fields that have no meaning here and are 0,
// size, then access, modification and change time. The host supplies a single time, so one object
// fills the last three.
static nb_obj_t stat_tuple(uint32_t mode, uint32_t size, uint32_t time) {
    nb_obj_t t = nb_obj_new_int_from_uint(time);
    nb_obj_t items[10] = {nb_obj_new_small_int(nb_int_t(mode)),
                          nb_obj_new_small_int(0),
                          nb_obj_new_small_int(0),
                          nb_obj_new_small_int(0),
                          nb_obj_new_small_int(0),
                          nb_obj_new_small_int(0),
                          nb_obj_new_int_from_uint(size),
                          t,
                          t,
                          t};
    return nb_obj_new_tuple(10, items);
}

static nb_obj_t vfs_host_stat(nb_obj_t self, nb_obj_t path) {
    nb_obj_vfs_host_t *vfs = vfs_self(self);
    char full[NB_VFS_HOST_PATH_MAX];
    const char *inner;
    resolve_or_raise(vfs, path, full, &inner);
    // The root is answered from constants, so its time is the same on every host and does not
    // change as entries come and go.
    if (strcmp(inner, "/") == 0) {
        return stat_tuple(MODE_DIR, 0, ROOT_DIR_TIME);
    }
    rtos_hostfs_stat_t st;
    check_host(rtos_hostfs_stat(full, &st));
    return stat_tuple(st.kind == RTOS_HOSTFS_DIR ? MODE_DIR : MODE_FILE, st.size, st.mtime);
}
static NB_DEFINE_CONST_FUN_OBJ_2(vfs_host_stat_obj, vfs_host_stat);

// Blocks taken by the entries below the directory `dir` (a drive path), looking depth levels down.
static uint32_t blocks_used(char *dir, size_t len, int depth) {
    // dir must be a buffer of NB_VFS_HOST_PATH_MAX bytes holding a terminated path of length len.
    // It is extended in place for each entry and cut back afterwards, so one buffer serves the
    // whole walk. A directory that cannot be opened counts as empty.
    int h = rtos_hostfs_opendir(dir);
    if (h < 0) {
        return 0;
    }
    uint32_t used = 0;
    char name[NB_VFS_HOST_PATH_MAX];
    rtos_hostfs_kind kind;
    while (rtos_hostfs_readdir(h, name, sizeof name, &kind) > 0) {
        size_t nl = strlen(name);
        // An entry whose full path would not fit in the buffer is left out of the count.
        if (len + 1 + nl >= NB_VFS_HOST_PATH_MAX) {
            continue;
        }
        // at is where the name starts. For "/" (len 1) it is 1 and the existing slash is
        // rewritten; for "/a" (len 2) it is 3 and the slash goes to index 2, over the terminator.
        size_t at = len > 0 && dir[len - 1] == '/' ? len : len + 1;
        dir[at - 1] = '/';
        memcpy(dir + at, name, nl + 1);
        if (kind == RTOS_HOSTFS_DIR) {
            // Each directory costs one block of its own. At depth 0 that block is still counted
            // but the contents are not.
            used += 1;
            if (depth > 0) {
                // The host directory h stays open during the call, so with USAGE_MAX_DEPTH at 6 up
                // to seven are open at once, each level with its own name buffer on the stack.
                // Raising the limit raises both.
                used += blocks_used(dir, at + nl, depth - 1);
            }
        } else {
            rtos_hostfs_stat_t st;
            if (rtos_hostfs_stat(dir, &st) == 0) {
                // Rounds up to whole blocks: 0 bytes take 0, 512 take 1, and 513 take (513 + 511)
                // / 512 = 2.
                used += (st.size + DRIVE_BLOCK_SIZE - 1) / DRIVE_BLOCK_SIZE;
            }
        }
        // Restores the caller's path before the next entry is appended.
        dir[len] = '\0';
    }
    rtos_hostfs_closedir(h);
    return used;
}

static nb_obj_t vfs_host_statvfs(nb_obj_t self, nb_obj_t path) {
    nb_obj_vfs_host_t *vfs = vfs_self(self);
    (void)path; // every path of the volume has the same figures
    char root[NB_VFS_HOST_PATH_MAX];
    int err = resolve(vfs, "/", root, nullptr);
    if (err != 0) {
        nb_raise_OSError(err);
    }
    // The whole tree is walked on every call, with a stat for each file, so the cost grows with
    // the number of entries.
    uint32_t used = blocks_used(root, strlen(root), USAGE_MAX_DEPTH);
    // The host directory may hold more than the drive would; the test gives 0 then, where the
    // unsigned subtraction would wrap to a huge number.
    uint32_t free_blocks = used < DRIVE_BLOCKS ? DRIVE_BLOCKS - used : 0;
    // In os.statvfs() order: block size, fragment size, total blocks, free blocks, blocks
    // available to the caller, four fields reported as 0, and the longest file name. The total
    // comes to 13159 * 512 = 6737408 bytes.
    nb_obj_t items[10] = {nb_obj_new_small_int(DRIVE_BLOCK_SIZE),
                          nb_obj_new_small_int(DRIVE_BLOCK_SIZE),
                          nb_obj_new_small_int(DRIVE_BLOCKS),
                          nb_obj_new_small_int(nb_int_t(free_blocks)),
                          nb_obj_new_small_int(nb_int_t(free_blocks)),
                          nb_obj_new_small_int(0),
                          nb_obj_new_small_int(0),
                          nb_obj_new_small_int(0),
                          nb_obj_new_small_int(0),
                          nb_obj_new_small_int(255)};
    return nb_obj_new_tuple(10, items);
}
static NB_DEFINE_CONST_FUN_OBJ_2(vfs_host_statvfs_obj, vfs_host_statvfs);

static nb_obj_t vfs_host_utime(nb_obj_t self, nb_obj_t path, nb_obj_t times) {
    nb_obj_vfs_host_t *vfs = vfs_self(self);
    if (!nb_obj_is_exact_type(times, &nb_type_tuple)) {
        nb_raise_TypeError(NB_ERROR_TEXT("Tuple or struct_time argument required"));
    }
    size_t n;
    nb_obj_t *items;
    nb_obj_tuple_get(times, &n, &items);
    nb_int_t unused;
    // The two times are checked for being integers and then dropped. These checks come before the
    // write policy, so a bad argument raises TypeError on a read-only volume too.
    if (n != 2 || !nb_obj_get_int_maybe(items[0], &unused) ||
        !nb_obj_get_int_maybe(items[1], &unused)) {
        nb_raise_TypeError(NB_ERROR_TEXT("Tuple or struct_time argument required"));
    }
    require_writable(vfs);
    char full[NB_VFS_HOST_PATH_MAX];
    resolve_or_raise(vfs, path, full);
    // The host layer keeps its own modification times; the entry only has to exist.
    rtos_hostfs_stat_t st;
    check_host(rtos_hostfs_stat(full, &st));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_3(vfs_host_utime_obj, vfs_host_utime);

static nb_obj_t vfs_host_mount(nb_obj_t self, nb_obj_t readonly, nb_obj_t mkfs) {
    (void)mkfs; // a host directory always holds a file system
    nb_obj_vfs_host_t *vfs = vfs_self(self);
    // Changes the USB bit and leaves the others alone. By itself the bit does not stop Python from
    // writing: the protected bit must be set as well, and a volume with a policy callback does not
    // consult the flags.
    if (nb_obj_is_true(readonly)) {
        vfs->flags |= NB_VFS_HOST_USB_WRITABLE;
    } else {
        vfs->flags &= uint16_t(~NB_VFS_HOST_USB_WRITABLE);
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_3(vfs_host_mount_obj, vfs_host_mount);

// There is nothing to flush or release: files that are still open hold host handles of their own
// and do not depend on the mount.
static nb_obj_t vfs_host_umount(nb_obj_t self) {
    (void)self;
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(vfs_host_umount_obj, vfs_host_umount);

// ---- The volume type --------------------------------------------------------------------------

static nb_import_stat_t vfs_host_import_stat(nb_obj_t self, const char *path) {
    char full[NB_VFS_HOST_PATH_MAX];
    // The import system probes many candidate paths, so a path that is too long or a host error
    // counts as "not there" instead of raising.
    if (resolve(vfs_self(self), path, full, nullptr) != 0) {
        return NB_IMPORT_STAT_NO_EXIST;
    }
    rtos_hostfs_stat_t st;
    if (rtos_hostfs_stat(full, &st) != 0) {
        return NB_IMPORT_STAT_NO_EXIST;
    }
    return st.kind == RTOS_HOSTFS_DIR ? NB_IMPORT_STAT_DIR : NB_IMPORT_STAT_FILE;
}

static void vfs_host_set_write_policy(nb_obj_t self, bool usb_writable, bool protect) {
    nb_obj_vfs_host_t *vfs = vfs_self(self);
    // Both policy bits are cleared first and then set from the arguments, which replaces the old
    // policy while NB_VFS_HOST_IGNORE_WRITE_PROTECTION keeps its value.
    uint16_t f =
        vfs->flags & uint16_t(~(NB_VFS_HOST_USB_WRITABLE | NB_VFS_HOST_CONCURRENT_WRITE_PROTECTED));
    if (usb_writable) {
        f |= NB_VFS_HOST_USB_WRITABLE;
    }
    if (protect) {
        f |= NB_VFS_HOST_CONCURRENT_WRITE_PROTECTED;
    }
    vfs->flags = f;
}

static bool vfs_host_readonly(nb_obj_t self) {
    return !nb_vfs_host_writable_by_python(vfs_self(self));
}

static const nb_vfs_proto_t vfs_host_proto = {
    NB_VFS_PROTOCOL, vfs_host_import_stat, vfs_host_set_write_policy, vfs_host_readonly,
    nullptr, // host writes go straight to the host's files
};

static void vfs_host_attr(nb_obj_t self, qstr attr, nb_obj_t *dest) {
    nb_obj_vfs_host_t *vfs = vfs_self(self);
    // A null dest[0] asks for a load, anything else for a store or a delete. On a load the value
    // goes to dest[0]; for other names the sentinel in dest[1] sends the lookup on to the locals
    // dict, where the methods are.
    if (dest[0] == NB_OBJ_NULL) {
        if (attr == NB_QSTR_label) {
            dest[0] = nb_obj_new_str(vfs->label, strlen(vfs->label));
        } else if (attr == NB_QSTR_readonly) {
            dest[0] = nb_obj_new_bool(!nb_vfs_host_writable_by_python(vfs));
        } else {
            dest[1] = NB_OBJ_SENTINEL;
        }
        return;
    }
    // A null dest[1] means delete. Returning with dest[0] still set tells the runtime that nothing
    // was done, which is also how a store to readonly is refused.
    if (attr != NB_QSTR_label || dest[1] == NB_OBJ_NULL) {
        return; // not handled: the store fails
    }
    size_t len;
    const char *label = nb_obj_str_get_data(dest[1], &len);
    if (!nb_vfs_host_writable_by_python(vfs)) {
        nb_raise_OSError_msg(NB_ERROR_TEXT("Read-only filesystem"));
    }
    // One byte is kept for the terminator, so the longest label is 11 bytes; bytes are counted,
    // not characters.
    if (len >= NB_VFS_HOST_LABEL_MAX) {
        nb_raise_OSError(NB_EINVAL);
    }
    memcpy(vfs->label, label, len);
    vfs->label[len] = '\0';
    // Signals to the runtime that the store was carried out.
    dest[0] = NB_OBJ_NULL;
}

nb_obj_t nb_vfs_host_new(const char *root) {
    char canon[NB_VFS_HOST_PATH_MAX];
    size_t n = 0;
    // The root is made canonical with base 0, so "/a/../b/" becomes "/b" and "/" becomes the empty
    // string. It carries no trailing slash, which resolve relies on when it appends components
    // that bring their own.
    if (root[0] != '/' || !add_components(canon, &n, 0, root)) {
        nb_raise_OSError(NB_EINVAL);
    }
    canon[n] = '\0';
    rtos_hostfs_stat_t st;
    // The empty string stands for the whole drive within this code, but the host needs a real
    // path, hence "/". Any stat failure is reported as NB_ENOENT, and the volume is not allocated
    // until the check has passed.
    if (rtos_hostfs_stat(n == 0 ? "/" : canon, &st) != 0 || st.kind != RTOS_HOSTFS_DIR) {
        nb_raise_OSError(NB_ENOENT);
    }
    nb_obj_vfs_host_t *vfs = nb_obj_malloc<nb_obj_vfs_host_t>(&nb_type_vfs_host);
    memcpy(vfs->root, canon, n + 1);
    strcpy(vfs->cwd, "/");
    return NB_OBJ_FROM_PTR(vfs);
}

static nb_obj_t vfs_host_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                  const nb_obj_t *args) {
    (void)type;
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(1, 1, false));
    // VfsHost takes exactly one positional argument, the drive directory.
    return nb_vfs_host_new(nb_obj_str_get_str(args[0]));
}

static void vfs_host_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    const char *root = vfs_self(o)->root;
    nb_printf(print, "<VfsHost '%s'>", root[0] != '\0' ? root : "/");
}

static const nb_rom_map_elem_t vfs_host_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_open), NB_ROM_PTR(&vfs_host_open_obj)},
    {NB_ROM_QSTR(NB_QSTR_ilistdir), NB_ROM_PTR(&vfs_host_ilistdir_obj)},
    {NB_ROM_QSTR(NB_QSTR_mkdir), NB_ROM_PTR(&vfs_host_mkdir_obj)},
    {NB_ROM_QSTR(NB_QSTR_rmdir), NB_ROM_PTR(&vfs_host_rmdir_obj)},
    {NB_ROM_QSTR(NB_QSTR_chdir), NB_ROM_PTR(&vfs_host_chdir_obj)},
    {NB_ROM_QSTR(NB_QSTR_getcwd), NB_ROM_PTR(&vfs_host_getcwd_obj)},
    {NB_ROM_QSTR(NB_QSTR_remove), NB_ROM_PTR(&vfs_host_remove_obj)},
    {NB_ROM_QSTR(NB_QSTR_rename), NB_ROM_PTR(&vfs_host_rename_obj)},
    {NB_ROM_QSTR(NB_QSTR_stat), NB_ROM_PTR(&vfs_host_stat_obj)},
    {NB_ROM_QSTR(NB_QSTR_statvfs), NB_ROM_PTR(&vfs_host_statvfs_obj)},
    {NB_ROM_QSTR(NB_QSTR_mount), NB_ROM_PTR(&vfs_host_mount_obj)},
    {NB_ROM_QSTR(NB_QSTR_umount), NB_ROM_PTR(&vfs_host_umount_obj)},
    {NB_ROM_QSTR(NB_QSTR_utime), NB_ROM_PTR(&vfs_host_utime_obj)},
};
static NB_DEFINE_CONST_DICT(vfs_host_locals_dict, vfs_host_locals_table);

NB_DEFINE_TYPE(nb_type_vfs_host, 5, NB_QSTR_VfsHost, NB_TYPE_FLAG_NONE,
               nb_slot_make_new(vfs_host_make_new), nb_slot_print(vfs_host_print),
               nb_slot_attr(vfs_host_attr), nb_slot_protocol(&vfs_host_proto),
               nb_slot_locals_dict(&vfs_host_locals_dict));

// ---- The drive
// ------------------------------------------------------------------------------------

// Outside the heap: the drive and its mount record survive every run (the label with them).
static nb_obj_vfs_host_t drive_vfs;
// Linked into the mount table by nb_vfs_host_mount_drive in place of a record from the heap.
static nb_vfs_mount_t drive_mount;

// The pointer is usable as an address at any time, but the object has no type until
// nb_vfs_host_mount_drive has first succeeded.
nb_obj_vfs_host_t *nb_vfs_host_drive(void) {
    return &drive_vfs;
}

void nb_vfs_host_mount_drive(bool (*writable_by_python)(void)) {
    // Without a host drive the function leaves the mount table and the current volume as they
    // were.
    if (!rtos_hostfs_available()) {
        return;
    }
    // Static storage starts zeroed, so a null type marks the first call. The default label is set
    // just then; later calls keep a label that Python has assigned.
    if (drive_vfs.base.type == nullptr) {
        drive_vfs.base.type = &nb_type_vfs_host;
        strcpy(drive_vfs.label, "SELKIE");
    }
    // The rest is reset on each call, so a current directory left by an earlier run does not carry
    // over.
    drive_vfs.flags = 0;
    drive_vfs.writable_by_python = writable_by_python;
    drive_vfs.root[0] = '\0';
    strcpy(drive_vfs.cwd, "/");
    drive_mount.str = "/";
    drive_mount.len = 1;
    drive_mount.obj = NB_OBJ_FROM_PTR(&drive_vfs);
    // The drive becomes the sole entry of the mount table, which drops volumes mounted before.
    // Making it current as well lets relative paths start at its root.
    drive_mount.next = nullptr;
    NB_STATE_VM(vfs_mount_table) = &drive_mount;
    NB_STATE_VM(vfs_cur) = &drive_mount;
}
