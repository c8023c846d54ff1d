// The storage module's portable implementation.

#include "shared-bindings/storage/storage.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "extmod/vfs_hostdir.h"
#include "py/errno_values.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/microcontroller.h"
#include "shared-bindings/os/os.h"
#include "supervisor/filesystem.h"
#include "supervisor/tick.h"

// How long erase_filesystem waits for a USB host to let go of the drive.
static constexpr uint32_t ERASE_SETTLE_MS = 1000;

// The checks come first, then the file system's own mount method, and the link into the mount
// table last. An exception on the way therefore leaves the table as it was.
void common_hal_storage_mount(nb_obj_t vfs, const char *mount_path, bool readonly) {
    const char *abs = common_hal_os_path_abspath(mount_path);
    nb_vfs_mount_t *record = m_new<nb_vfs_mount_t>(1);
    record->str = abs;
    record->len = strlen(abs);
    record->obj = vfs;
    record->next = nullptr;
    bool at_root = strcmp(abs, "/") == 0;
    // The root needs no directory to stand on; any other mount point must already exist as one.
    if (!at_root && nb_vfs_import_stat(abs) != NB_IMPORT_STAT_DIR) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("Mount point directory missing"));
    }
    const char *rest;
    nb_vfs_mount_t *owner = nb_vfs_lookup_path(abs, &rest);
    // Only a mount at "/" (length 1) may already cover the path, and only when the new mount is
    // not itself at the root. With "/" mounted, "/sd" is accepted, but a second mount at "/" is
    // refused.
    if (owner != NB_VFS_ROOT && owner != NB_VFS_NONE && !(owner->len == 1 && !at_root)) {
        nb_raise_OSError(NB_EPERM);
    }
    // The first two slots are filled by the method lookup, and the two positional arguments follow
    // them.
    nb_obj_t call[4];
    nb_load_method(vfs, NB_QSTR_mount, call);
    call[2] = nb_obj_new_bool(readonly);
    call[3] = nb_const_false;
    nb_call_method_n_kw(2, 0, call);
    const nb_vfs_proto_t *proto = nb_vfs_get_proto(vfs);
    // The write policy is optional, so objects without this table are mounted without one. A fresh
    // mount starts with concurrent write protection on.
    if (proto != nullptr && proto->set_write_policy != nullptr) {
        proto->set_write_policy(vfs, readonly, true);
    }
    nb_vfs_link(record);
}

void common_hal_storage_umount_path(const char *mount_path) {
    const char *abs = common_hal_os_path_abspath(mount_path);
    // The path goes in as a string object, through the same call that takes a file system object.
    nb_vfs_umount(nb_obj_new_str(abs, strlen(abs)));
}

void common_hal_storage_umount_object(nb_obj_t vfs) {
    nb_vfs_umount(vfs);
}

nb_obj_t common_hal_storage_getmount(const char *mount_path) {
    nb_vfs_mount_t *m = nb_vfs_find_mount(common_hal_os_path_abspath(mount_path));
    // A path with no mount record of its own is an error, not an empty result.
    if (m == nullptr) {
        nb_raise_OSError(NB_EINVAL);
    }
    return m->obj;
}

void common_hal_storage_remount(const char *mount_path, bool readonly,
                                bool disable_concurrent_write_protection) {
    const char *abs = common_hal_os_path_abspath(mount_path);
    nb_vfs_mount_t *m = nb_vfs_find_mount(abs);
    if (m == nullptr) {
        nb_raise_OSError(NB_EINVAL); // only a mount point itself can be remounted
    }
    // The caller passes a flag to disable protection, while the setters below take one to enable
    // it.
    bool protect = !disable_concurrent_write_protection;
    fs_user_mount_t *selkie = filesystem_selkie();
    // The drive is recognised by object identity, in either of its two forms; `selkie` may be
    // null.
    if (m->obj == NB_OBJ_FROM_PTR(nb_vfs_host_drive()) ||
        (selkie != nullptr && m->obj == NB_OBJ_FROM_PTR(selkie))) {
        // The drive's policy is the supervisor's: it outlives this run and governs USB too.
        filesystem_set_internal_writable_by_usb(readonly);
        filesystem_set_internal_concurrent_write_protection(protect);
        if (selkie != nullptr) {
            blockdev_unlock(selkie);
        }
        return;
    }
    const nb_vfs_proto_t *proto = nb_vfs_get_proto(m->obj);
    // A file system without a policy setter is left unchanged, and no error is raised.
    if (proto != nullptr && proto->set_write_policy != nullptr) {
        proto->set_write_policy(m->obj, readonly, protect);
    }
}

void common_hal_storage_erase_filesystem(bool extended) {
    // Both refusals come before the delay and the format, so a rejected call leaves the drive
    // untouched.
    if (extended) {
        nb_raise_NotImplementedError_varg(NB_ERROR_TEXT("%q=%q"), unsigned(NB_QSTR_extended),
                                          unsigned(NB_QSTR_True));
    }
    if (filesystem_is_host_directory()) {
        // The host directory is the user's own folder: never wiped from the board's side.
        nb_raise_OSError_msg(NB_ERROR_TEXT("Cannot erase a host directory drive"));
    }
    // No USB disconnect exists on this port; give a host time to finish with the drive.
    nb_hal_delay_ms(ERASE_SETTLE_MS);
    (void)filesystem_init(true, true);
    // Has to be set before the reset, which ends the running program. The result of the format is
    // not examined, so the board restarts either way.
    common_hal_mcu_on_next_reset(RUNMODE_NORMAL);
    common_hal_mcu_reset();
}

// Raises on every call, whatever the state of the drive.
void common_hal_storage_usb_drive_unchangeable(void) {
    nb_raise_RuntimeError(NB_ERROR_TEXT("Cannot change USB devices now"));
}
