#pragma once
// The storage module: mounting volumes into the mount table, the write policy between Python and
// the USB host, and reformatting the internal drive.
//
// Paths are made absolute first. Errors: RuntimeError "Mount point directory missing", OSError 1
// (EPERM) for a mount over an existing mount, OSError 22 (EINVAL) for paths and objects that are
// not mounted; the mounted object's own errors pass through.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/runtime_deps.h"

// The storage module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_storage;

// Mounts the volume vfs (a mountable volume: the caller checked it) at mount_path; the volume is
// told mount(readonly, False) and Python may write it unless readonly.
void common_hal_storage_mount(nb_obj_t vfs, const char *mount_path, bool readonly);
// Unmounts the mount at exactly mount_path.
void common_hal_storage_umount_path(const char *mount_path);
// Unmounts the mounted volume vfs.
void common_hal_storage_umount_object(nb_obj_t vfs);
// The volume mounted at exactly mount_path.
nb_obj_t common_hal_storage_getmount(const char *mount_path);
// Sets the write policy of the volume mounted at exactly mount_path (or "/"): readonly hands
// writing to the USB host; concurrent-write protection unless disabled.
void common_hal_storage_remount(const char *mount_path, bool readonly,
                                bool disable_concurrent_write_protection);
// Reformats the internal drive and resets the board; does not return. Raises
// NotImplementedError for extended.
[[noreturn]] void common_hal_storage_erase_filesystem(bool extended);
// The USB drive cannot be switched on this port: RuntimeError "Cannot change USB devices now".
[[noreturn]] void common_hal_storage_usb_drive_unchangeable(void);
