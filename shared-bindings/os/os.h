#pragma once
// The os module: paths made absolute against the current directory and routed through the mount
// table (extmod/vfs.h), the environment from the settings file, the system name.
//
// The common_hal_os_ functions raise what the mounted volumes raise (OSError) and the routing
// errors of the mount table; each may collect.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/runtime_deps.h"

// The os module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_os;

// A new absolute path text for path (interpreter heap, allocated without a collection): joined to
// the current directory unless absolute; ".." components resolved when there are any. Raises
// MemoryError.
const char *common_hal_os_path_abspath(const char *path);
// Makes path the current directory (recorded before the mount is asked) and tells the owning
// mount. Raises the mount's OSError.
void common_hal_os_chdir(const char *path);
// The current directory as a str ("/" before the first chdir).
nb_obj_t common_hal_os_getcwd(void);
// The names in the directory path (a list of str).
nb_obj_t common_hal_os_listdir(const char *path);
void common_hal_os_mkdir(const char *path);
void common_hal_os_rmdir(const char *path);
void common_hal_os_remove(const char *path);
// Raises OSError 1 (EPERM) when the two paths lie on different mounts.
void common_hal_os_rename(const char *old_path, const char *new_path);
// The 10-tuple (mode, ino, dev, nlink, uid, gid, size, atime, mtime, ctime).
nb_obj_t common_hal_os_stat(const char *path);
// The 10-tuple (bsize, frsize, blocks, bfree, bavail, files, ffree, favail, flag, namemax).
nb_obj_t common_hal_os_statvfs(const char *path);
void common_hal_os_utime(const char *path, nb_obj_t times);
// Every mounted volume writes its buffered data.
void common_hal_os_sync(void);
// The raw value text of key in the settings file, or default_value when it cannot be read.
nb_obj_t common_hal_os_getenv(const char *key, nb_obj_t default_value);
// The system name record (sysname, nodename, release, version, machine).
nb_obj_t common_hal_os_uname(void);
// Raises NotImplementedError "No hardware random available" (no source on this board).
[[noreturn]] void common_hal_os_urandom(size_t n);
