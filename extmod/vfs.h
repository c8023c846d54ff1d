#pragma once
// The virtual file system: a table of mounted file-system objects joined into one name space.
//
// Every path operation finds the mount that owns the path and calls the same-named method of the
// mounted object with the path made relative to the mount ("/sd/a.txt" reaches the volume at
// "/sd" as "/a.txt"). The table lives in the interpreter state and is rebuilt for every run; the
// drive's record is kept outside the heap so that it survives runs. Errors are OSError: 19
// (ENODEV) when no mount owns a path, 1 (EPERM) for operations on "/" itself, 22 (EINVAL) for
// paths or objects that are not mounted; errors of the mounted objects pass through unchanged.

#include <cstddef>
#include <cstdint>

#include "py/builtin.h" // nb_import_stat_t
#include "py/map.h"
#include "py/obj.h"
#include "py/state.h"

struct nb_obj_fun_builtin_var_t;

// A mount-table record (heap, except the drive's).
struct nb_vfs_mount_t {
    const char *str; // absolute mount path: "/" or "/sd"
    size_t len;      // length of str; 1 for the mount at "/"
    nb_obj_t obj;    // the mounted file-system object
    nb_vfs_mount_t *next;
};

// Lookup results besides a real mount: the path "/" itself, and a path no mount owns.
#define NB_VFS_ROOT (static_cast<nb_vfs_mount_t *>(nullptr))
#define NB_VFS_NONE (reinterpret_cast<nb_vfs_mount_t *>(uintptr_t(1)))

// The file-system protocol a mountable volume type offers in its protocol slot.
struct nb_vfs_proto_t {
    uint16_t name; // NB_VFS_PROTOCOL
    // The kind of path (relative to the volume) without raising; null: stat() is asked.
    nb_import_stat_t (*import_stat)(nb_obj_t self, const char *path);
    // Sets the write policy: usb_writable (the USB host owns writing) and concurrent-write
    // protection (only one side may write); releases a lock the USB side holds.
    void (*set_write_policy)(nb_obj_t self, bool usb_writable, bool concurrent_write_protection);
    // True when Python may not write the volume now.
    bool (*readonly)(nb_obj_t self);
    // Writes buffered data to the device (os.sync); null when nothing is buffered.
    void (*sync)(nb_obj_t self);
};
constexpr uint16_t NB_VFS_PROTOCOL = NB_QSTR_vfs;

// The mount table of the current run.
inline nb_vfs_mount_t *nb_vfs_mount_table(void) {
    return static_cast<nb_vfs_mount_t *>(NB_STATE_VM(vfs_mount_table));
}

// ---- Core operations --------------------------------------------------------------------------

// The text of a path argument (a str, else TypeError); ValueError "embedded null byte" when it
// holds a NUL, which would cut the path short.
const char *nb_vfs_path_str(nb_obj_t path);

// The mount owning path, NB_VFS_ROOT for "/" (and ""), or NB_VFS_NONE; *rest points into path
// (or to "/") at the part the mount sees. A relative path goes unchanged to the current mount.
nb_vfs_mount_t *nb_vfs_lookup_path(const char *path, const char **rest);
// As nb_vfs_lookup_path with *rest a new str object; the directory form also strips trailing
// "/" characters (keeping at least one). Raise MemoryError.
nb_vfs_mount_t *nb_vfs_lookup_file(const char *path, nb_obj_t *rest);
nb_vfs_mount_t *nb_vfs_lookup_dir(const char *path, nb_obj_t *rest);
// The mounted object's method `meth` called with args[0 .. n_args) (at most 2). Raises OSError
// 19 for NB_VFS_NONE and 1 for NB_VFS_ROOT, and whatever the method raises.
nb_obj_t nb_vfs_proxy_call(nb_vfs_mount_t *mount, qstr meth, size_t n_args, const nb_obj_t *args);
// The record mounted at exactly the absolute path `path`, or null.
nb_vfs_mount_t *nb_vfs_find_mount(const char *path);
// The protocol of a mountable volume, or null when o is none.
const nb_vfs_proto_t *nb_vfs_get_proto(nb_obj_t o);
// Links m at the head of the table (deeper mounts are found before "/").
void nb_vfs_link(nb_vfs_mount_t *m);
// Unlinks the mount named by mnt (its path text, exactly, or its object) and calls the object's
// umount(); clears the current mount when it was that one. Returns None; raises OSError 22 when
// nothing matches.
nb_obj_t nb_vfs_umount(nb_obj_t mnt);
// The kind of path, never raising: NB_IMPORT_STAT_FILE, _DIR or _NO_EXIST.
nb_import_stat_t nb_vfs_import_stat(const char *path);
// The built-in open(file, mode='r', buffering=-1, encoding=None): the owning mount's
// open(path_in_mount, mode); buffering and encoding are ignored. Raises as the mount does.
nb_obj_t nb_vfs_open(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args);
// End of a run: unmounts every mount whose record is in the heap and makes the last remaining
// record (the drive) the current mount. Calls the unmounted objects' umount().
void nb_vfs_cleanup_after_run(void);

// ---- The host-directory drive -------------------------------------------------------------------

// Called by the supervisor at every interpreter start (after nb_init): mounts the host board's
// drive directory at "/" as the whole mount table and the current mount, with the current
// directory "/". writable_by_python is the drive's write policy, asked before every write (null:
// always writable). Does nothing when no host directory stands in for the drive.
void nb_vfs_host_mount_drive(bool (*writable_by_python)(void));
