// The mount table and the operations that route paths to mounted objects.

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"

#include <cstring>

#include "py/errno_values.h"
#include "py/gc.h"
#include "py/modio.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/state.h"

// The most arguments a forwarded call carries (rename, utime, open).
static constexpr size_t PROXY_MAX_ARGS = 2;

// Null means no mount is current; nb_vfs_lookup_path then looks a relative path up in the table as
// if it began with "/".
static nb_vfs_mount_t *current_mount(void) {
    return static_cast<nb_vfs_mount_t *>(NB_STATE_VM(vfs_cur));
}

const char *nb_vfs_path_str(nb_obj_t path) {
    size_t len;
    const char *text = nb_obj_str_get_data(path, &len);
    // The search covers the stored length, not the C string, so a NUL in the middle is found
    // before strlen and strncmp could stop at it.
    if (memchr(text, '\0', len) != nullptr) {
        nb_raise_ValueError(NB_ERROR_TEXT("embedded null byte"));
    }
    return text;
}

// The first matching record from the head wins, so table order decides. Example: "/sd/a.txt" loses
// its slash, the record "/sd" gives len 2, "sd" matches, path[2] is '/', and *rest becomes
// "/a.txt".
nb_vfs_mount_t *nb_vfs_lookup_path(const char *path, const char **rest) {
    bool is_abs = path[0] == '/';
    if (is_abs) {
        path++;
    } else if (current_mount() != nullptr) {
        // The mounted object resolves relative paths against its own current directory.
        *rest = path;
        return current_mount();
    }
    // Reached for "/" and, when no mount is current, for "". Neither this return nor the one at
    // the end writes *rest, so callers give it a value beforehand.
    if (path[0] == '\0') {
        return NB_VFS_ROOT;
    }
    for (nb_vfs_mount_t *m = nb_vfs_mount_table(); m != nullptr; m = m->next) {
        // The record at "/" accepts whatever reaches it, so records linked behind it are not found
        // by absolute paths. Stepping back one character restores the leading slash.
        if (m->len == 1) {
            *rest = path - (is_abs ? 1 : 0);
            return m;
        }
        size_t len = m->len - 1; // the mount path without its leading slash
        if (strncmp(path, m->str + 1, len) == 0) {
            // A matching prefix is not enough: "/sdcard/x" also starts with "sd", but the next
            // character is 'c', so the walk goes on.
            if (path[len] == '/') {
                *rest = path + len;
                return m;
            }
            // The path is the mount point itself, which the volume sees as its own root.
            if (path[len] == '\0') {
                *rest = "/";
                return m;
            }
        }
    }
    return NB_VFS_NONE;
}

// Turns the rest into a str object for the method call. The two sentinels get an empty qstr, so
// *rest is set on every return and nb_vfs_proxy_call can raise the error.
static nb_vfs_mount_t *lookup(const char *path, nb_obj_t *rest, bool strip_trailing) {
    const char *p = "";
    nb_vfs_mount_t *m = nb_vfs_lookup_path(path, &p);
    if (m == NB_VFS_ROOT || m == NB_VFS_NONE) {
        *rest = nb_obj_new_qstr(NB_QSTR_);
        return m;
    }
    size_t len = strlen(p);
    if (strip_trailing) {
        // "/dir//" becomes "/dir", while "/" stays as it is because len stops at 1.
        while (len > 1 && p[len - 1] == '/') {
            len--;
        }
    }
    *rest = nb_obj_new_str(p, len);
    return m;
}

nb_vfs_mount_t *nb_vfs_lookup_file(const char *path, nb_obj_t *rest) {
    return lookup(path, rest, false);
}

nb_vfs_mount_t *nb_vfs_lookup_dir(const char *path, nb_obj_t *rest) {
    return lookup(path, rest, true);
}

nb_obj_t nb_vfs_proxy_call(nb_vfs_mount_t *mount, qstr meth, size_t n_args, const nb_obj_t *args) {
    // Both sentinels must be caught before mount->obj is read: one is null and the other is
    // address 1.
    if (mount == NB_VFS_NONE) {
        nb_raise_OSError(NB_ENODEV);
    }
    if (mount == NB_VFS_ROOT) {
        nb_raise_OSError(NB_EPERM);
    }
    nb_obj_t call[2 + PROXY_MAX_ARGS];
    nb_load_method(mount->obj, meth, call);
    // Slots 0 and 1 hold the method and its self, so the array has room for PROXY_MAX_ARGS more;
    // the cap keeps the copy inside it.
    if (n_args > PROXY_MAX_ARGS) {
        n_args = PROXY_MAX_ARGS;
    }
    for (size_t i = 0; i < n_args; i++) {
        call[2 + i] = args[i];
    }
    return nb_call_method_n_kw(n_args, 0, call);
}

// Compares length and bytes without normalising: "/sd/" does not find "/sd".
nb_vfs_mount_t *nb_vfs_find_mount(const char *path) {
    size_t len = strlen(path);
    for (nb_vfs_mount_t *m = nb_vfs_mount_table(); m != nullptr; m = m->next) {
        if (m->len == len && memcmp(m->str, path, len) == 0) {
            return m;
        }
    }
    return nullptr;
}

const nb_vfs_proto_t *nb_vfs_get_proto(nb_obj_t o) {
    return static_cast<const nb_vfs_proto_t *>(nb_proto_get(NB_VFS_PROTOCOL, o));
}

// m must not be in the table already: linking the head a second time would make it point to
// itself, and walks over the table would not end.
void nb_vfs_link(nb_vfs_mount_t *m) {
    m->next = nb_vfs_mount_table();
    NB_STATE_VM(vfs_mount_table) = m;
}

nb_obj_t nb_vfs_umount(nb_obj_t mnt) {
    const char *path = nullptr;
    size_t len = 0;
    if (nb_obj_is_str(mnt)) {
        path = nb_obj_str_get_data(mnt, &len);
    }
    // Walks the address of each link rather than the records, so removing the head needs no
    // special case.
    nb_vfs_mount_t **link = reinterpret_cast<nb_vfs_mount_t **>(&NB_STATE_VM(vfs_mount_table));
    for (; *link != nullptr; link = &(*link)->next) {
        nb_vfs_mount_t *m = *link;
        bool match =
            path != nullptr ? (m->len == len && memcmp(m->str, path, len) == 0) : m->obj == mnt;
        if (!match) {
            continue;
        }
        *link = m->next;
        // Keeps vfs_cur from pointing at a record that has left the table.
        if (current_mount() == m) {
            NB_STATE_VM(vfs_cur) = nullptr;
        }
        nb_obj_t call[2];
        // Called last, so when it raises the record is already unlinked; nb_vfs_cleanup_after_run
        // needs this to make progress.
        nb_load_method(m->obj, NB_QSTR_umount, call);
        nb_call_method_n_kw(0, 0, call);
        return nb_const_none;
    }
    nb_raise_OSError(NB_EINVAL);
}

nb_import_stat_t nb_vfs_import_stat(const char *path) {
    const char *rest = "";
    nb_vfs_mount_t *m = nb_vfs_lookup_path(path, &rest);
    if (m == NB_VFS_ROOT || m == NB_VFS_NONE) {
        return NB_IMPORT_STAT_NO_EXIST;
    }
    const nb_vfs_proto_t *proto = nb_vfs_get_proto(m->obj);
    if (proto != nullptr && proto->import_stat != nullptr) {
        return proto->import_stat(m->obj, rest);
    }
    // A volume without its own answer: ask stat() and take any exception as "no such path".
    volatile nb_import_stat_t result = NB_IMPORT_STAT_NO_EXIST;
    nlr_buf_t nlr;
    // nlr_push returns 0 on the way in and non-zero when an exception jumps back, which skips the
    // block and leaves NB_IMPORT_STAT_NO_EXIST.
    if (nlr_push(&nlr) == 0) {
        nb_obj_t arg = nb_obj_new_str(rest, strlen(rest));
        nb_obj_t st = nb_vfs_proxy_call(m, NB_QSTR_stat, 1, &arg);
        size_t n;
        nb_obj_t *items;
        nb_obj_tuple_get(st, &n, &items);
        if (n > 0) {
            // The first item of the stat tuple is the mode: a FAT directory gives 0x4000, a file
            // 0x8000.
            result = (nb_obj_get_int(items[0]) & 0x4000) ? NB_IMPORT_STAT_DIR : NB_IMPORT_STAT_FILE;
        }
        nlr_pop();
    }
    return result;
}

nb_obj_t nb_vfs_open(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_file, ARG_mode, ARG_buffering, ARG_encoding };
    // The entries follow the ARG_ enum, which indexes vals; a new argument also changes the two
    // counts of 4 below.
    static const nb_arg_t allowed[] = {
        {NB_QSTR_file, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_mode, NB_ARG_OBJ, {.u_obj = nb_obj_new_qstr(NB_QSTR_r)}},
        {NB_QSTR_buffering, NB_ARG_INT, {.u_int = -1}},
        {NB_QSTR_encoding, NB_ARG_OBJ, {.u_obj = nb_const_none}},
    };
    nb_arg_val_t vals[4];
    nb_arg_parse_all(n_args, args, kw_args, 4, allowed, vals);
    const char *path = nb_vfs_path_str(vals[ARG_file].u_obj);
    nb_obj_t call_args[2];
    nb_vfs_mount_t *m = nb_vfs_lookup_file(path, &call_args[0]);
    call_args[1] = vals[ARG_mode].u_obj;
    return nb_vfs_proxy_call(m, NB_QSTR_open, 2, call_args);
}
NB_DEFINE_CONST_FUN_OBJ_KW(nb_builtin_open_obj, 1, nb_vfs_open);

void nb_vfs_cleanup_after_run(void) {
    // Files still open are closed (flushed) first, while the volumes and the devices under
    // them still work: the heap's final sweep would finalise them in memory order, possibly
    // after the device they write to.
    gc_finalise_matching(nb_vfs_fat_is_file);
    nb_vfs_mount_t *m = nb_vfs_mount_table();
    while (m != nullptr) {
        // Only heap records go; they would not outlive this run's heap. A record outside it is
        // stepped over and stays linked.
        if (gc_ptr_on_heap(m)) {
            nlr_buf_t nlr;
            if (nlr_push(&nlr) == 0) {
                nb_vfs_umount(m->obj);
                nlr_pop();
            } else {
                // The object's umount() failed after the record was unlinked: nothing to undo.
            }
            m = nb_vfs_mount_table(); // the walk starts again from the new head
        } else {
            m = m->next;
        }
    }
    // New records go in at the head, so the last one is the oldest still linked. An empty table
    // leaves vfs_cur null.
    nb_vfs_mount_t *last = nb_vfs_mount_table();
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    NB_STATE_VM(vfs_cur) = last;
}
