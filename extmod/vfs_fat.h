#pragma once
// VfsFat: a FAT volume over a block device, mountable in the virtual file system, with its file
// objects; the block-device adapter that reads and writes sectors of a native device (the
// internal flash) or of a Python object with block methods; the write policy between Python and
// the USB host.
//
// FAT results become OSError numbers (FR_NO_FILE gives 2, FR_DENIED 13, FR_WRITE_PROTECTED 30,
// …); a writing operation on a volume that Python may not write raises OSError 30 first.

#include <cstddef>
#include <cstdint>

#include "lib/fatfs/ff.h"
#include "py/obj.h"

// Flag bits of nb_vfs_blockdev_t::flags.
enum : uint16_t {
    BLOCKDEV_NATIVE = 0x01,        // read, write and control are native functions of the device
    BLOCKDEV_FREE_OBJ = 0x02,      // the volume object was made by Python
    BLOCKDEV_HAVE_IOCTL = 0x04,    // the device offers the control interface
    BLOCKDEV_NO_FILESYSTEM = 0x08, // mounting found no FAT file system
    BLOCKDEV_USB_WRITABLE = 0x10,  // the USB host owns writing
    BLOCKDEV_CONCURRENT_WRITE_PROTECTED = 0x20, // only one side may write
    BLOCKDEV_LOCKED = 0x40,                     // the USB side holds the volume
    BLOCKDEV_IGNORE_WRITE_PROTECTION = 0x80,    // both sides may write
};

// Control operations of a block device.
enum : uint8_t {
    BLOCKDEV_IOCTL_INIT = 1,
    BLOCKDEV_IOCTL_DEINIT = 2,
    BLOCKDEV_IOCTL_SYNC = 3,
    BLOCKDEV_IOCTL_BLOCK_COUNT = 4,
    BLOCKDEV_IOCTL_BLOCK_SIZE = 5,
};

// Native device functions: 0 on success; control answers into *out and returns false when the
// device has no answer (or the operation failed).
typedef uint32_t (*nb_vfs_native_read_t)(nb_obj_t self, uint8_t *buf, uint32_t block,
                                         uint32_t count);
typedef uint32_t (*nb_vfs_native_write_t)(nb_obj_t self, const uint8_t *buf, uint32_t block,
                                          uint32_t count);
typedef bool (*nb_vfs_native_ioctl_t)(nb_obj_t self, uint32_t op, uint32_t arg, uint32_t *out);

// The protocol record of a device type whose blocks FAT reaches natively (name
// NB_QSTR_readblocks); volumes on such a device skip the Python methods.
struct nb_vfs_blockdev_p_t {
    uint16_t name;
    nb_vfs_native_read_t read;
    nb_vfs_native_write_t write;
    nb_vfs_native_ioctl_t ioctl;
};

struct nb_vfs_blockdev_t {
    uint16_t flags;
    size_t block_size;
    // Bound method and two argument slots; native: None, the device, the read function.
    nb_obj_t readblocks[5];
    // Likewise for writing; readblocks[0] null: the device cannot write.
    nb_obj_t writeblocks[5];
    // The bound ioctl (or the old interface's sync and count); native: the device and function.
    nb_obj_t u[5];
};

// A FAT volume; also the drive handle the FAT module passes to the disk functions.
struct fs_user_mount_t {
    nb_obj_base_t base;
    nb_vfs_blockdev_t blockdev;
    FATFS fatfs;
    int8_t lock_count; // reserved
};

extern const nb_obj_type_def_t<5> nb_fat_vfs_type;
extern const nb_obj_type_def_t<5> nb_type_vfs_fat_fileio;
extern const nb_obj_type_def_t<5> nb_type_vfs_fat_textio;

// ---- Block-device adapter -----------------------------------------------------------------------

// Binds readblocks (required), writeblocks and ioctl (or sync and count) of a Python device.
// Raises AttributeError when a required method is missing.
void nb_vfs_blockdev_init(nb_vfs_blockdev_t *self, nb_obj_t bdev);
// Makes the adapter native over a device's functions (flags native and control).
void nb_vfs_blockdev_init_native(nb_vfs_blockdev_t *self, nb_obj_t device,
                                 nb_vfs_native_read_t read, nb_vfs_native_write_t write,
                                 nb_vfs_native_ioctl_t ioctl);
// 0 or a negative error number. A Python device's exception propagates.
int nb_vfs_blockdev_read(nb_vfs_blockdev_t *self, size_t block, size_t count, uint8_t *buf);
int nb_vfs_blockdev_write(nb_vfs_blockdev_t *self, size_t block, size_t count, const uint8_t *buf);
// The device's answer to control `op`: an integer, or None when it has none.
nb_obj_t nb_vfs_blockdev_ioctl(nb_vfs_blockdev_t *self, uintptr_t op, uintptr_t arg);

// ---- Write policy
// ---------------------------------------------------------------------------------

bool nb_vfs_fat_writable_by_python(const fs_user_mount_t *vfs);
bool nb_vfs_fat_writable_by_usb(const fs_user_mount_t *vfs);
// Sets or clears one BLOCKDEV_* policy bit.
void nb_vfs_fat_set_flag(fs_user_mount_t *vfs, uint16_t flag, bool on);
// The USB side takes the volume: false when it holds it already.
bool blockdev_lock(fs_user_mount_t *vfs);
void blockdev_unlock(fs_user_mount_t *vfs);

// True for a FAT file object (binary or text).
bool nb_vfs_fat_is_file(const void *obj);

// ---- Volume helpers
// -------------------------------------------------------------------------------

// The OSError number of a FAT result.
int nb_vfs_fat_errno(FRESULT res);
// Raises OSError for a failed result; returns for FR_OK.
void nb_vfs_fat_check(FRESULT res);
// Seconds since 1970 of a FAT date and time stamp.
uint32_t nb_vfs_fat_stamp_seconds(uint16_t fdate, uint16_t ftime);
// open(path, mode) on a volume: a FileIO or TextIOWrapper. Raises ValueError for a bad mode,
// OSError 30 for writing on a read-only volume, OSError with the path when the file cannot open.
nb_obj_t nb_vfs_fat_file_open(nb_obj_t vfs, nb_obj_t path, nb_obj_t mode);
