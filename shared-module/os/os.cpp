// The os module's portable implementation over the mount table.

#include "shared-bindings/os/os.h"

#include <cstring>

#include "extmod/vfs.h"
#include "py/errno_values.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/port_hooks.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vstr.h"
#include "shared-module/os/os_deps.h"
#include "supervisor/settings.h"

// Initial capacity of the builder getenv reads a value into.
static constexpr size_t GETENV_CAPACITY = 64;
// The last statvfs field, reported when no filesystem is mounted at "/".
static constexpr nb_int_t STATVFS_NAMEMAX_UNMOUNTED = 96;

// True when text contains a ".." component: "/.." followed by "/" or the end.
static bool has_dotdot(const char *text) {
    // The search goes on after a hit that is only the start of a longer name. In "/a/..b/.." the
    // first hit is followed by "b" and is passed over; the second is followed by the end and
    // counts.
    for (const char *p = strstr(text, "/.."); p != nullptr; p = strstr(p + 1, "/..")) {
        if (p[3] == '/' || p[3] == '\0') {
            return true;
        }
    }
    return false;
}

// Rebuilds an absolute path in place: "." components go, ".." removes the component before it
// (never the leading "/"), the others stay with their separators.
static void resolve_dots(char *s) {
    size_t len = strlen(s);
    // i reads and w writes, both starting after the leading "/". Before each component s[w - 1] is
    // a "/", and w never passes i, so the rebuild fits in the same buffer. For "/a/b/../c", w goes
    // 3, 5, back to 3, and the result is "/a/c".
    size_t w = 1;
    size_t i = 1;
    while (i <= len) {
        size_t j = i;
        while (j < len && s[j] != '/') {
            j++;
        }
        size_t n = j - i;
        bool slash = j < len;
        if (n == 1 && s[i] == '.') {
            // dropped
        } else if (n == 2 && s[i] == '.' && s[i + 1] == '.') {
            // At w == 1 only the leading "/" is left, so a further ".." has no effect: "/../x"
            // becomes "/x".
            if (w > 1) {
                w--; // the separator after the previous component
                while (w > 1 && s[w - 1] != '/') {
                    w--;
                }
            }
        } else if (n > 0) {
            memmove(s + w, s + i, n);
            w += n;
            if (slash) {
                s[w++] = '/';
            }
        }
        i = j + 1;
    }
    s[w] = '\0';
}

// Returns a new garbage-collected string: an absolute path is copied, a relative one is joined to
// the current directory. Dots are resolved only when a ".." component is present, so "/a/./b"
// comes back unchanged. The other path functions here and in storage mostly pass their argument
// through this first.
const char *common_hal_os_path_abspath(const char *path) {
    const char *base = "";
    if (path[0] != '/') {
        if (NB_STATE_VM(cwd_path) == nullptr) {
            char *root = static_cast<char *>(gc_alloc(2, GC_ALLOC_FLAG_NO_AUTO_COLLECT));
            if (root == nullptr) {
                m_malloc_fail(2);
            }
            root[0] = '/';
            NB_STATE_VM(cwd_path) = root;
        }
        base = NB_STATE_VM(cwd_path);
    }
    size_t base_len = strlen(base);
    size_t path_len = strlen(path);
    // A current directory of "/" already ends in a separator, while "/lib" needs one added. For
    // "/lib" and "a.py" the total is 4 + 4 + 2 = 10: nine characters and the terminator.
    bool sep = base_len > 0 && base[base_len - 1] != '/';
    size_t total = m_size_add(m_size_add(base_len, path_len), sep ? 2 : 1);
    char *out = static_cast<char *>(gc_alloc(total, GC_ALLOC_FLAG_NO_AUTO_COLLECT));
    if (out == nullptr) {
        m_malloc_fail(total);
    }
    memcpy(out, base, base_len);
    size_t n = base_len;
    if (sep) {
        out[n++] = '/';
    }
    // The extra byte copies the path's terminator, which the two scans below depend on.
    memcpy(out + n, path, path_len + 1);
    if (has_dotdot(out)) {
        resolve_dots(out);
    }
    return out;
}

// The mount at "/", or null.
static nb_vfs_mount_t *root_mount(void) {
    // Mount paths are absolute, so a length of 1 can only be "/".
    for (nb_vfs_mount_t *m = nb_vfs_mount_table(); m != nullptr; m = m->next) {
        if (m->len == 1) {
            return m;
        }
    }
    return nullptr;
}

void common_hal_os_chdir(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    NB_STATE_VM(cwd_path) = abs;
    nb_obj_t rest;
    nb_vfs_mount_t *m = nb_vfs_lookup_dir(abs, &rest);
    NB_STATE_VM(vfs_cur) = m;
    // The path is "/" itself rather than a place inside a mount. A filesystem mounted there is
    // sent to its own root directory as well; without one there is nothing to tell.
    if (m == NB_VFS_ROOT) {
        nb_vfs_mount_t *root = root_mount();
        if (root != nullptr) {
            nb_obj_t slash = nb_obj_new_str("/", 1);
            nb_vfs_proxy_call(root, NB_QSTR_chdir, 1, &slash);
        }
        return;
    }
    nb_vfs_proxy_call(m, NB_QSTR_chdir, 1, &rest);
}

// A null cwd_path means that no directory has been set, which is reported as "/" without storing
// it.
nb_obj_t common_hal_os_getcwd(void) {
    const char *cwd = NB_STATE_VM(cwd_path);
    if (cwd == nullptr) {
        cwd = "/";
    }
    return nb_obj_new_str(cwd, strlen(cwd));
}

nb_obj_t common_hal_os_listdir(const char *path) {
    nb_obj_t rest;
    nb_vfs_mount_t *m = nb_vfs_lookup_dir(common_hal_os_path_abspath(path), &rest);
    // "/" is listed through the filesystem mounted there, if there is one, under that filesystem's
    // own root path.
    if (m == NB_VFS_ROOT) {
        nb_vfs_mount_t *root = root_mount();
        if (root != nullptr) {
            m = root;
            rest = nb_obj_new_str("/", 1);
        }
    }
    nb_obj_t it = nb_vfs_proxy_call(m, NB_QSTR_ilistdir, 1, &rest);
    nb_obj_t names = nb_obj_new_list(0, nullptr);
    for (nb_obj_t entry = nb_iternext(it); entry != NB_OBJ_NULL; entry = nb_iternext(it)) {
        nb_obj_t *items;
        // Each entry must have exactly four items; only the first, the name, goes into the list.
        nb_obj_get_array_fixed_n(entry, 4, &items);
        nb_obj_list_append(names, items[0]);
        background_callback_run_all(); // a long listing must not starve background work
    }
    return names;
}

void common_hal_os_mkdir(const char *path) {
    nb_obj_t rest;
    nb_vfs_mount_t *m = nb_vfs_lookup_dir(common_hal_os_path_abspath(path), &rest);
    // rest is read only after a real mount was found. A rest of "/" means that the path is the
    // mount point itself: with a mount at "/sd", making "/sd" gives EEXIST.
    if (m == NB_VFS_ROOT || (m != NB_VFS_NONE && strcmp(nb_obj_str_get_str(rest), "/") == 0)) {
        nb_raise_OSError(NB_EEXIST); // "/" and mount points exist already
    }
    nb_vfs_proxy_call(m, NB_QSTR_mkdir, 1, &rest);
}

void common_hal_os_rmdir(const char *path) {
    nb_obj_t rest;
    nb_vfs_mount_t *m = nb_vfs_lookup_dir(common_hal_os_path_abspath(path), &rest);
    nb_vfs_proxy_call(m, NB_QSTR_rmdir, 1, &rest);
}

void common_hal_os_remove(const char *path) {
    nb_obj_t rest;
    nb_vfs_mount_t *m = nb_vfs_lookup_file(common_hal_os_path_abspath(path), &rest);
    nb_vfs_proxy_call(m, NB_QSTR_remove, 1, &rest);
}

void common_hal_os_rename(const char *old_path, const char *new_path) {
    nb_obj_t args[2];
    nb_vfs_mount_t *m_old = nb_vfs_lookup_file(old_path, &args[0]);
    nb_vfs_mount_t *m_new = nb_vfs_lookup_file(new_path, &args[1]);
    // One filesystem's rename method receives both names, so a move from one mount to another is
    // refused with EPERM.
    if (m_old != m_new) {
        nb_raise_OSError(NB_EPERM);
    }
    nb_vfs_proxy_call(m_old, NB_QSTR_rename, 2, args);
}

nb_obj_t common_hal_os_stat(const char *path) {
    nb_obj_t rest;
    nb_vfs_mount_t *m = nb_vfs_lookup_file(common_hal_os_path_abspath(path), &rest);
    // "/" can be queried even with nothing mounted there. 0x4000 is the directory type in the mode
    // field, and the other nine fields are 0.
    if (m == NB_VFS_ROOT) {
        nb_obj_t items[10];
        items[0] = nb_obj_new_small_int(0x4000);
        for (size_t i = 1; i < 10; i++) {
            items[i] = nb_obj_new_small_int(0);
        }
        return nb_obj_new_tuple(10, items);
    }
    return nb_vfs_proxy_call(m, NB_QSTR_stat, 1, &rest);
}

nb_obj_t common_hal_os_statvfs(const char *path) {
    nb_obj_t rest;
    nb_vfs_mount_t *m = nb_vfs_lookup_file(common_hal_os_path_abspath(path), &rest);
    // Unlike stat, this asks the filesystem at "/" when there is one, and makes up figures only
    // when there is none: nine zeros and the name length.
    if (m == NB_VFS_ROOT) {
        nb_vfs_mount_t *root = root_mount();
        if (root == nullptr) {
            nb_obj_t items[10];
            for (size_t i = 0; i < 9; i++) {
                items[i] = nb_obj_new_small_int(0);
            }
            items[9] = nb_obj_new_small_int(STATVFS_NAMEMAX_UNMOUNTED);
            return nb_obj_new_tuple(10, items);
        }
        m = root;
        rest = nb_obj_new_str("/", 1);
    }
    return nb_vfs_proxy_call(m, NB_QSTR_statvfs, 1, &rest);
}

void common_hal_os_utime(const char *path, nb_obj_t times) {
    nb_obj_t args[2];
    nb_vfs_mount_t *m = nb_vfs_lookup_file(common_hal_os_path_abspath(path), &args[0]);
    args[1] = times;
    nb_vfs_proxy_call(m, NB_QSTR_utime, 2, args);
}

void common_hal_os_sync(void) {
    for (nb_vfs_mount_t *m = nb_vfs_mount_table(); m != nullptr; m = m->next) {
        const nb_vfs_proto_t *proto = nb_vfs_get_proto(m->obj);
        // Filesystems without a native protocol, or whose protocol has no sync entry, are skipped
        // without an error.
        if (proto != nullptr && proto->sync != nullptr) {
            proto->sync(m->obj);
        }
    }
}

nb_obj_t common_hal_os_getenv(const char *key, nb_obj_t default_value) {
    vstr_t vstr;
    vstr_init(&vstr, GETENV_CAPACITY);
    bool quoted;
    // Every failure, not just a missing key, gives the default, and the builder must be released
    // on that path. quoted is filled in but not used: a value comes back as a str with or without
    // quotes.
    if (settings_get_vstr(key, &vstr, &quoted) != SETTINGS_OK) {
        vstr_clear(&vstr);
        return default_value;
    }
    return nb_obj_new_str_from_vstr(&vstr);
}

nb_obj_t common_hal_os_uname(void) {
    static const qstr fields[5] = {NB_QSTR_sysname, NB_QSTR_nodename, NB_QSTR_release,
                                   NB_QSTR_version, NB_QSTR_machine};
    // The pieces are joined at compile time, so both macros must be string literals.
    static const char version[] = KELPIE_VERSION " on " KELPIE_BUILD_DATE;
    static const char machine[] = "Sprig RP2040 with rp2040";
    nb_obj_t items[5] = {
        nb_obj_new_qstr(NB_QSTR_rp2040),
        nb_obj_new_qstr(NB_QSTR_rp2040),
        nb_obj_new_str(KELPIE_VERSION, strlen(KELPIE_VERSION)),
        nb_obj_new_str(version, strlen(version)),
        nb_obj_new_str(machine, strlen(machine)),
    };
    // The function is declared weak, so its address is null when nothing defines it, and calling
    // it then would crash. fields is static because the attribute tuple keeps referring to it.
    if (&nb_obj_new_attrtuple == nullptr) {
        return nb_obj_new_tuple(5, items); // until attribute tuples exist: the plain fields
    }
    return nb_obj_new_attrtuple(fields, 5, items);
}

void common_hal_os_urandom(size_t n) {
    (void)n;
    nb_raise_NotImplementedError(NB_ERROR_TEXT("No hardware random available"));
}
