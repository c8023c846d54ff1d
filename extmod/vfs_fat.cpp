// VfsFat: the FAT volume object the virtual file system forwards to.

#include "extmod/vfs_fat.h"

#include <cstring>

#include "extmod/vfs.h"
#include "py/errno_values.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstaticmethod.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "shared/timeutils/timeutils.h"

// Wraps a FatFs volume as the Python type VfsFat: method calls become FatFs calls, and their
// result codes become OSError. new_volume joins a block device and the FatFs state in one
// fs_user_mount_t. The constructor then tries to mount it and records a missing file system in a
// flag, which mount() clears after formatting. Methods that change entries ask the write policy
// first; that policy lives in the block device flags, set by mount() or through the protocol
// table. The same table answers import lookups without raising.
static constexpr uint32_t MODE_DIR = 0x4000;
// These two are the file-type bits of a Unix st_mode; nb_vfs_import_stat tests 0x4000 in the same
// way.
static constexpr uint32_t MODE_FILE = 0x8000;
// stat() of the root: a directory dated 2000-01-01 00:00:00.
static constexpr uint32_t ROOT_DIR_TIME = 946684800;
// Formats of volumes made by Python: FAT12/16 without partition table, else FAT32.
static constexpr BYTE PY_FORMAT = FM_FAT | FM_SFD;
// Stops the build if the FatFs flag values differ from those expected: 9 is FM_FAT (1) plus FM_SFD
// (8).
static_assert(PY_FORMAT == 9 && FM_FAT32 == 2);

// The table is indexed by FRESULT, so its order must follow that enum: FR_NO_FILE is 4 and gives
// ENOENT, FR_NO_FILESYSTEM is 13 and gives ENODEV.
int nb_vfs_fat_errno(FRESULT res) {
    static constexpr uint8_t table[] = {
        0,         NB_EIO,    NB_EIO,    NB_EBUSY,  NB_ENOENT, NB_ENOENT, NB_EINVAL,
        NB_EACCES, NB_EEXIST, NB_EINVAL, NB_EROFS,  NB_ENODEV, NB_ENODEV, NB_ENODEV,
        NB_EIO,    NB_EIO,    NB_EIO,    NB_ENOMEM, NB_EMFILE, NB_EINVAL,
    };
    // Catches a missing or surplus entry, but not two entries in the wrong order.
    static_assert(sizeof table == FR_INVALID_PARAMETER + 1);
    return res < sizeof table ? int(table[res]) : int(NB_EIO);
}

// Does not return on an error, so the code after a call may rely on the FatFs operation having
// succeeded. Anything that must be released has to be released before it.
void nb_vfs_fat_check(FRESULT res) {
    if (res != FR_OK) {
        nb_raise_OSError(nb_vfs_fat_errno(res));
    }
}

// FAT packs the date as 7 bits of years since 1980, 4 of month and 5 of day, and the time as 5
// bits of hours, 6 of minutes and 5 of two-second units. Example: 0x5821 and 0x6C8F give
// 2024-01-01 13:36:30. The month field can hold 0 or 13 to 15 and the day field 0, so both are
// clamped; an all-zero stamp reads as 1980-01-01 00:00:00.
uint32_t nb_vfs_fat_stamp_seconds(uint16_t fdate, uint16_t ftime) {
    uint32_t month = (fdate >> 5) & 0x0F, day = fdate & 0x1F;
    return timeutils_seconds_since_1970(1980 + (fdate >> 9),
                                        month < 1    ? 1
                                        : month > 12 ? 12
                                                     : month,
                                        day < 1 ? 1 : day, ftime >> 11, (ftime >> 5) & 0x3F,
                                        2 * (ftime & 0x1F));
}

static fs_user_mount_t *vfs_self(nb_obj_t o) {
    return nb_obj_to_ptr<fs_user_mount_t>(o);
}

// Called before the FatFs operation, so a refused call leaves the volume untouched and raises
// EROFS.
static void require_writable(fs_user_mount_t *vfs) {
    if (!nb_vfs_fat_writable_by_python(vfs)) {
        nb_raise_OSError(NB_EROFS);
    }
}

static const char *path_text(nb_obj_t path) {
    return nb_vfs_path_str(path);
}

// ---- Making and formatting
// ------------------------------------------------------------------------

static fs_user_mount_t *new_volume(nb_obj_t bdev) {
    fs_user_mount_t *vfs = nb_obj_malloc<fs_user_mount_t>(&nb_fat_vfs_type);
    vfs->blockdev.flags = BLOCKDEV_FREE_OBJ;
    // The same sector size is assumed by the work buffer in format_python_volume and by the block
    // size in vfs_fat_statvfs.
    vfs->blockdev.block_size = 512;
    // A device whose type offers the readblocks protocol is driven through its C functions; any
    // other object goes to the general nb_vfs_blockdev_init.
    auto native = static_cast<const nb_vfs_blockdev_p_t *>(nb_proto_get(NB_QSTR_readblocks, bdev));
    if (native != nullptr) {
        nb_vfs_blockdev_init_native(&vfs->blockdev, bdev, native->read, native->write,
                                    native->ioctl);
    } else {
        nb_vfs_blockdev_init(&vfs->blockdev, bdev);
    }
    // FatFs hands drv back to the disk functions, which therefore receive the whole volume object;
    // vfs_fat_sync passes disk_ioctl the same pointer. Part 0 lets FatFs look for the volume
    // itself, with or without a partition table.
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 0;
    return vfs;
}

// With only FAT12/16 allowed, f_mkfs aborts when the volume's size does not suit those formats.
// That one result leads to the FAT32 attempt; other errors are returned at once, since a different
// format would not cure them.
static FRESULT format_python_volume(fs_user_mount_t *vfs) {
    // One sector, the least working space f_mkfs accepts.
    uint8_t work[512];
    FRESULT res = f_mkfs(&vfs->fatfs, PY_FORMAT, 0, work, sizeof work);
    if (res == FR_MKFS_ABORTED) {
        res = f_mkfs(&vfs->fatfs, FM_FAT32, 0, work, sizeof work);
    }
    return res;
}

static nb_obj_t vfs_fat_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                 const nb_obj_t *args) {
    (void)type;
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(1, 1, false));
    fs_user_mount_t *vfs = new_volume(args[0]);
    FRESULT res = f_mount(&vfs->fatfs);
    // An unformatted device still yields an object, so that mount() can format it later. Other
    // failures raise here.
    if (res == FR_NO_FILESYSTEM) {
        vfs->blockdev.flags |= BLOCKDEV_NO_FILESYSTEM;
    } else {
        nb_vfs_fat_check(res);
    }
    return NB_OBJ_FROM_PTR(vfs);
}

// The volume object serves only for this call: the device is formatted but not mounted, and Python
// constructs a VfsFat afterwards to use it.
static nb_obj_t vfs_fat_mkfs(nb_obj_t bdev) {
    fs_user_mount_t *vfs = new_volume(bdev);
    nb_vfs_fat_check(format_python_volume(vfs));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(vfs_fat_mkfs_fun_obj, vfs_fat_mkfs);
static const nb_obj_static_class_method_t vfs_fat_mkfs_obj = {{&nb_type_staticmethod},
                                                              NB_ROM_PTR(&vfs_fat_mkfs_fun_obj)};

static nb_obj_t vfs_fat_mount(nb_obj_t self, nb_obj_t readonly, nb_obj_t mkfs) {
    fs_user_mount_t *vfs = vfs_self(self);
    // Read-only for Python is stored as "writable by USB", the same flag that
    // vfs_fat_set_write_policy sets, so the later of the two calls decides.
    nb_vfs_fat_set_flag(vfs, BLOCKDEV_USB_WRITABLE, nb_obj_is_true(readonly));
    if (vfs->blockdev.flags & BLOCKDEV_NO_FILESYSTEM) {
        if (!nb_obj_is_true(mkfs)) {
            // Always raises here, with ENODEV, because the code passed is not FR_OK.
            nb_vfs_fat_check(FR_NO_FILESYSTEM);
        }
        nb_vfs_fat_check(format_python_volume(vfs));
        // The constructor's f_mount found no file system, so the new one must be mounted before
        // use. The flag is cleared only after both steps succeed; after a failure, another mount()
        // call can try again.
        nb_vfs_fat_check(f_mount(&vfs->fatfs));
        vfs->blockdev.flags &= uint16_t(~BLOCKDEV_NO_FILESYSTEM);
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_3(vfs_fat_mount_obj, vfs_fat_mount);

// Has nothing to do but must exist: nb_vfs_umount calls a umount method on each object it unlinks.
static nb_obj_t vfs_fat_umount(nb_obj_t self) {
    (void)self;
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(vfs_fat_umount_obj, vfs_fat_umount);

// ---- Files and directories
// ------------------------------------------------------------------------

static nb_obj_t vfs_fat_open(nb_obj_t self, nb_obj_t path, nb_obj_t mode) {
    return nb_vfs_fat_file_open(self, path, mode);
}
static NB_DEFINE_CONST_FUN_OBJ_3(vfs_fat_open_obj, vfs_fat_open);

// The iterator behind ilistdir(). open is true only while dir holds a directory that FatFs has
// opened; ilistdir_close and ilistdir_next both depend on it.
struct vfs_fat_ilistdir_t {
    nb_obj_base_t base;
    bool open;
    bool names_are_bytes;
    DIR dir;
};

// Reached from the end of the listing, from a read error and from the finaliser. The flag ensures
// that f_closedir runs at most once.
static void ilistdir_close(vfs_fat_ilistdir_t *it) {
    if (it->open) {
        it->open = false;
        f_closedir(&it->dir);
    }
}

// Returning NB_OBJ_NULL ends the iteration. Once the directory is closed, further calls keep
// returning it instead of reading again.
static nb_obj_t ilistdir_next(nb_obj_t self) {
    vfs_fat_ilistdir_t *it = nb_obj_to_ptr<vfs_fat_ilistdir_t>(self);
    if (!it->open) {
        return NB_OBJ_NULL;
    }
    FILINFO info;
    FRESULT res = f_readdir(&it->dir, &info);
    // FatFs marks the end of a directory with FR_OK and an empty name. The directory is closed
    // before the check, which raises on a read error and passes at the normal end.
    if (res != FR_OK || info.fname[0] == '\0') {
        ilistdir_close(it);
        nb_vfs_fat_check(res);
        return NB_OBJ_NULL;
    }
    size_t len = strlen(info.fname);
    // Each entry is (name, type, inode, size). FAT has no inode numbers, so that item is 0; a
    // 12-byte file a.txt gives ('a.txt', 0x8000, 0, 12).
    nb_obj_t items[4];
    items[0] = it->names_are_bytes
                   ? nb_obj_new_bytes(reinterpret_cast<const uint8_t *>(info.fname), len)
                   : nb_obj_new_str(info.fname, len);
    items[1] = nb_obj_new_small_int((info.fattrib & AM_DIR) ? MODE_DIR : MODE_FILE);
    items[2] = nb_obj_new_small_int(0);
    items[3] = nb_obj_new_int_from_uint(info.fsize);
    return nb_obj_new_tuple(4, items);
}

// Closes a directory whose listing was dropped before its end; after a full listing it does
// nothing.
static nb_obj_t ilistdir_del(nb_obj_t self) {
    ilistdir_close(nb_obj_to_ptr<vfs_fat_ilistdir_t>(self));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(ilistdir_del_obj, ilistdir_del);

static const nb_rom_map_elem_t ilistdir_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___del__), NB_ROM_PTR(&ilistdir_del_obj)},
};
static NB_DEFINE_CONST_DICT(ilistdir_locals_dict, ilistdir_locals_table);

// The flag makes the object its own iterator, and 2 is the number of slots that follow.
static NB_DEFINE_TYPE(vfs_fat_type_ilistdir, 2, NB_QSTR_iterator, NB_TYPE_FLAG_ITER_IS_ITERNEXT,
                      nb_slot_iternext(ilistdir_next), nb_slot_locals_dict(&ilistdir_locals_dict));

static nb_obj_t vfs_fat_ilistdir(size_t n_args, const nb_obj_t *args) {
    fs_user_mount_t *vfs = vfs_self(args[0]);
    nb_obj_t path = n_args > 1 ? args[1] : nb_obj_new_qstr(NB_QSTR_);
    vfs_fat_ilistdir_t *it = static_cast<vfs_fat_ilistdir_t *>(
        nb_obj_malloc_with_finaliser_helper(sizeof(vfs_fat_ilistdir_t), &vfs_fat_type_ilistdir));
    // Must be false before f_opendir: if that or the path check raises, the finaliser may still
    // run on this object and must not close a directory that was never opened.
    it->open = false;
    it->names_are_bytes = nb_obj_is_exact_type(path, &nb_type_bytes);
    nb_vfs_fat_check(f_opendir(&vfs->fatfs, &it->dir, path_text(path)));
    it->open = true;
    return NB_OBJ_FROM_PTR(it);
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vfs_fat_ilistdir_obj, 1, 2, vfs_fat_ilistdir);

static nb_obj_t vfs_fat_mkdir(nb_obj_t self, nb_obj_t path) {
    fs_user_mount_t *vfs = vfs_self(self);
    require_writable(vfs);
    nb_vfs_fat_check(f_mkdir(&vfs->fatfs, path_text(path)));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(vfs_fat_mkdir_obj, vfs_fat_mkdir);

// remove() takes files only, rmdir() directories only.
static nb_obj_t remove_entry(nb_obj_t self, nb_obj_t path, bool want_dir) {
    fs_user_mount_t *vfs = vfs_self(self);
    require_writable(vfs);
    const char *p = path_text(path);
    FILINFO info;
    // f_unlink deletes files and empty directories alike, so the kind has to be read first to keep
    // remove() and rmdir() apart.
    nb_vfs_fat_check(f_stat(&vfs->fatfs, p, &info));
    bool is_dir = (info.fattrib & AM_DIR) != 0;
    if (is_dir != want_dir) {
        // remove() on a directory gives EISDIR, rmdir() on a file ENOTDIR.
        nb_raise_OSError(is_dir ? NB_EISDIR : NB_ENOTDIR);
    }
    nb_vfs_fat_check(f_unlink(&vfs->fatfs, p));
    return nb_const_none;
}

static nb_obj_t vfs_fat_remove(nb_obj_t self, nb_obj_t path) {
    return remove_entry(self, path, false);
}
static NB_DEFINE_CONST_FUN_OBJ_2(vfs_fat_remove_obj, vfs_fat_remove);

static nb_obj_t vfs_fat_rmdir(nb_obj_t self, nb_obj_t path) {
    return remove_entry(self, path, true);
}
static NB_DEFINE_CONST_FUN_OBJ_2(vfs_fat_rmdir_obj, vfs_fat_rmdir);

static nb_obj_t vfs_fat_rename(nb_obj_t self, nb_obj_t old_path, nb_obj_t new_path) {
    fs_user_mount_t *vfs = vfs_self(self);
    require_writable(vfs);
    const char *from = path_text(old_path), *to = path_text(new_path);
    // f_rename does not overwrite: an existing target gives FR_EXIST, and the block below clears
    // the way for a second attempt.
    FRESULT res = f_rename(&vfs->fatfs, from, to);
    if (res == FR_EXIST) {
        // The target is replaced, as os.rename does, when it is a file.
        FILINFO info;
        nb_vfs_fat_check(f_stat(&vfs->fatfs, to, &info));
        // Only files are replaced; a directory at the target is left alone and reported as EEXIST.
        if (info.fattrib & AM_DIR) {
            nb_raise_OSError(NB_EEXIST);
        }
        nb_vfs_fat_check(f_unlink(&vfs->fatfs, to));
        res = f_rename(&vfs->fatfs, from, to);
    }
    nb_vfs_fat_check(res);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_3(vfs_fat_rename_obj, vfs_fat_rename);

static nb_obj_t vfs_fat_chdir(nb_obj_t self, nb_obj_t path) {
    // The current directory belongs to this volume's FatFs state, not to the mount table. That is
    // why nb_vfs_lookup_path can hand relative paths over unchanged.
    nb_vfs_fat_check(f_chdir(&vfs_self(self)->fatfs, path_text(path)));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(vfs_fat_chdir_obj, vfs_fat_chdir);

static nb_obj_t vfs_fat_getcwd(nb_obj_t self) {
    // Room for 96 characters and the terminator. A longer path makes f_getcwd return
    // FR_NOT_ENOUGH_CORE, which is raised as ENOMEM.
    char buf[97];
    nb_vfs_fat_check(f_getcwd(&vfs_self(self)->fatfs, buf, sizeof buf));
    return nb_obj_new_str(buf, strlen(buf));
}
static NB_DEFINE_CONST_FUN_OBJ_1(vfs_fat_getcwd_obj, vfs_fat_getcwd);

// The root has no directory entry on a FAT volume, so f_stat cannot describe it. stat and
// import_stat recognise it here first and answer by themselves.
static bool is_root(const char *p) {
    return p[0] == '\0' || (p[0] == '/' && p[1] == '\0');
}

static nb_obj_t vfs_fat_stat(nb_obj_t self, nb_obj_t path) {
    fs_user_mount_t *vfs = vfs_self(self);
    const char *p = path_text(path);
    uint32_t mode, size, t;
    if (is_root(p)) {
        mode = MODE_DIR;
        size = 0;
        t = ROOT_DIR_TIME;
    } else {
        FILINFO info;
        FRESULT res = f_stat(&vfs->fatfs, p, &info);
        if (res != FR_OK) {
            nb_vfs_fat_check(res);
        }
        mode = (info.fattrib & AM_DIR) ? MODE_DIR : MODE_FILE;
        size = info.fsize;
        t = nb_vfs_fat_stamp_seconds(info.fdate, info.ftime);
    }
    // One time object fills the last three items, access, modification and change time, because
    // only the modification stamp is read.
    nb_obj_t tt = nb_obj_new_int_from_uint(t);
    // The order is that of os.stat_result: mode, inode, device, links, uid, gid, size, then the
    // times. Fields with no FAT counterpart are 0.
    nb_obj_t items[10] = {nb_obj_new_small_int(nb_int_t(mode)),
                          nb_obj_new_small_int(0),
                          nb_obj_new_small_int(0),
                          nb_obj_new_small_int(0),
                          nb_obj_new_small_int(0),
                          nb_obj_new_small_int(0),
                          nb_obj_new_int_from_uint(size),
                          tt,
                          tt,
                          tt};
    return nb_obj_new_tuple(10, items);
}
static NB_DEFINE_CONST_FUN_OBJ_2(vfs_fat_stat_obj, vfs_fat_stat);

static nb_obj_t vfs_fat_statvfs(nb_obj_t self, nb_obj_t path) {
    (void)path;
    fs_user_mount_t *vfs = vfs_self(self);
    DWORD free_clusters;
    nb_vfs_fat_check(f_getfree(&vfs->fatfs, &free_clusters));
    // The block size reported is the cluster, the unit of allocation: 8 sectors per cluster give
    // 4096 bytes.
    uint32_t bsize = uint32_t(vfs->fatfs.csize) * 512;
    // The FAT's first two entries are reserved, so n_fatent 1002 means 1000 clusters. The free
    // count appears twice, as blocks free and as blocks available, and 255 is the longest file
    // name.
    nb_obj_t items[10] = {nb_obj_new_int_from_uint(bsize),
                          nb_obj_new_int_from_uint(bsize),
                          nb_obj_new_int_from_uint(vfs->fatfs.n_fatent - 2),
                          nb_obj_new_int_from_uint(free_clusters),
                          nb_obj_new_int_from_uint(free_clusters),
                          nb_obj_new_small_int(0),
                          nb_obj_new_small_int(0),
                          nb_obj_new_small_int(0),
                          nb_obj_new_small_int(0),
                          nb_obj_new_small_int(255)};
    return nb_obj_new_tuple(10, items);
}
static NB_DEFINE_CONST_FUN_OBJ_2(vfs_fat_statvfs_obj, vfs_fat_statvfs);

static nb_obj_t vfs_fat_utime(nb_obj_t self, nb_obj_t path, nb_obj_t times) {
    fs_user_mount_t *vfs = vfs_self(self);
    size_t n = 0;
    nb_obj_t *items = nullptr;
    if (nb_obj_is_exact_type(times, &nb_type_tuple)) {
        nb_obj_tuple_get(times, &n, &items);
    }
    nb_int_t mtime, unused;
    // The length is tested first, so items is read only when it holds two elements; for anything
    // but an exact tuple n is still 0.
    if (n != 2 || !nb_obj_get_int_maybe(items[0], &mtime) ||
        !nb_obj_get_int_maybe(items[1], &unused)) {
        nb_raise_TypeError(NB_ERROR_TEXT("Tuple or struct_time argument required"));
    }
    // Comes after the argument check, so a malformed tuple raises TypeError even on a read-only
    // volume.
    require_writable(vfs);
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(uint32_t(mtime), &tm);
    FILINFO info;
    // The reverse of nb_vfs_fat_stamp_seconds. Seconds are halved to fit 5 bits, so 13:36:31 is
    // stored as 13:36:30.
    info.fdate = uint16_t(((tm.tm_year - 1980) << 9) | (tm.tm_mon << 5) | tm.tm_mday);
    info.ftime = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    nb_vfs_fat_check(f_utime(&vfs->fatfs, path_text(path), &info));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_3(vfs_fat_utime_obj, vfs_fat_utime);

// ---- The type -----------------------------------------------------------------------------------

static nb_import_stat_t vfs_fat_import_stat(nb_obj_t self, const char *path) {
    if (is_root(path)) {
        return NB_IMPORT_STAT_DIR;
    }
    FILINFO info;
    // Every f_stat error counts as "no such path", since the protocol asks for an answer without
    // an exception.
    if (f_stat(&vfs_self(self)->fatfs, path, &info) != FR_OK) {
        return NB_IMPORT_STAT_NO_EXIST;
    }
    return (info.fattrib & AM_DIR) ? NB_IMPORT_STAT_DIR : NB_IMPORT_STAT_FILE;
}

// Both flags are in place before the lock is released, so whoever takes it next meets the new
// policy.
static void vfs_fat_set_write_policy(nb_obj_t self, bool usb_writable, bool protect) {
    fs_user_mount_t *vfs = vfs_self(self);
    nb_vfs_fat_set_flag(vfs, BLOCKDEV_USB_WRITABLE, usb_writable);
    nb_vfs_fat_set_flag(vfs, BLOCKDEV_CONCURRENT_WRITE_PROTECTED, protect);
    blockdev_unlock(vfs);
}

static bool vfs_fat_readonly(nb_obj_t self) {
    return !nb_vfs_fat_writable_by_python(vfs_self(self));
}

static void vfs_fat_sync(nb_obj_t self) {
    (void)disk_ioctl(vfs_self(self), CTRL_SYNC, nullptr);
}

// The values are matched to nb_vfs_proto_t by position. Because import_stat is set,
// nb_vfs_import_stat does not fall back to calling stat() on FAT volumes.
static const nb_vfs_proto_t vfs_fat_proto = {
    NB_VFS_PROTOCOL, vfs_fat_import_stat, vfs_fat_set_write_policy, vfs_fat_readonly, vfs_fat_sync,
};

// One handler serves both directions: dest[0] is null for a load; otherwise dest[1] holds the
// value to store, or null for a delete.
static void vfs_fat_attr(nb_obj_t self, qstr attr, nb_obj_t *dest) {
    fs_user_mount_t *vfs = vfs_self(self);
    if (dest[0] == NB_OBJ_NULL) {
        if (attr == NB_QSTR_label) {
            // A FAT label has at most 11 characters, plus the terminator.
            char label[12];
            nb_vfs_fat_check(f_getlabel(&vfs->fatfs, label, nullptr));
            dest[0] = nb_obj_new_str(label, strlen(label));
        } else if (attr == NB_QSTR_readonly) {
            dest[0] = nb_obj_new_bool(!nb_vfs_fat_writable_by_python(vfs));
        } else {
            // Sends the lookup on to the locals dict; without it, methods such as open and stat
            // would not be found on the object.
            dest[1] = NB_OBJ_SENTINEL;
        }
        return;
    }
    if (attr != NB_QSTR_label || dest[1] == NB_OBJ_NULL) {
        return; // not handled: the store fails
    }
    const char *label = nb_obj_str_get_str(dest[1]);
    // A refusal by the write policy is given the code FatFs uses for a protected device, so both
    // cases raise the same message below.
    FRESULT res =
        nb_vfs_fat_writable_by_python(vfs) ? f_setlabel(&vfs->fatfs, label) : FR_WRITE_PROTECTED;
    if (res == FR_WRITE_PROTECTED) {
        nb_raise_OSError_msg(NB_ERROR_TEXT("Read-only filesystem"));
    }
    nb_vfs_fat_check(res);
    // Tells the runtime that the store was handled; left unchanged, dest[0] would mean failure.
    dest[0] = NB_OBJ_NULL;
}

static void vfs_fat_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    nb_printf(print, "<VfsFat %p>", nb_obj_to_ptr<void>(o));
}

// nb_vfs_proxy_call and nb_vfs_umount find these methods by name, so an entry renamed or removed
// here breaks the matching path operation.
static const nb_rom_map_elem_t vfs_fat_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_mkfs), NB_ROM_PTR(&vfs_fat_mkfs_obj)},
    {NB_ROM_QSTR(NB_QSTR_open), NB_ROM_PTR(&vfs_fat_open_obj)},
    {NB_ROM_QSTR(NB_QSTR_ilistdir), NB_ROM_PTR(&vfs_fat_ilistdir_obj)},
    {NB_ROM_QSTR(NB_QSTR_mkdir), NB_ROM_PTR(&vfs_fat_mkdir_obj)},
    {NB_ROM_QSTR(NB_QSTR_rmdir), NB_ROM_PTR(&vfs_fat_rmdir_obj)},
    {NB_ROM_QSTR(NB_QSTR_chdir), NB_ROM_PTR(&vfs_fat_chdir_obj)},
    {NB_ROM_QSTR(NB_QSTR_getcwd), NB_ROM_PTR(&vfs_fat_getcwd_obj)},
    {NB_ROM_QSTR(NB_QSTR_remove), NB_ROM_PTR(&vfs_fat_remove_obj)},
    {NB_ROM_QSTR(NB_QSTR_rename), NB_ROM_PTR(&vfs_fat_rename_obj)},
    {NB_ROM_QSTR(NB_QSTR_stat), NB_ROM_PTR(&vfs_fat_stat_obj)},
    {NB_ROM_QSTR(NB_QSTR_statvfs), NB_ROM_PTR(&vfs_fat_statvfs_obj)},
    {NB_ROM_QSTR(NB_QSTR_mount), NB_ROM_PTR(&vfs_fat_mount_obj)},
    {NB_ROM_QSTR(NB_QSTR_umount), NB_ROM_PTR(&vfs_fat_umount_obj)},
    {NB_ROM_QSTR(NB_QSTR_utime), NB_ROM_PTR(&vfs_fat_utime_obj)},
};
static NB_DEFINE_CONST_DICT(vfs_fat_locals_dict, vfs_fat_locals_table);

// 5 is the number of slots listed and must change with them.
NB_DEFINE_TYPE(nb_fat_vfs_type, 5, NB_QSTR_VfsFat, NB_TYPE_FLAG_NONE,
               nb_slot_make_new(vfs_fat_make_new), nb_slot_print(vfs_fat_print),
               nb_slot_attr(vfs_fat_attr), nb_slot_protocol(&vfs_fat_proto),
               nb_slot_locals_dict(&vfs_fat_locals_dict));
