// The block-device adapter under FAT volumes and the disk functions the FAT module calls, with
// the volume object as the drive handle.

#include <cstring>

#include "extmod/vfs_fat.h"
#include "lib/fatfs/diskio.h"
#include "py/errno_values.h"
#include "py/objarray.h"
#include "py/runtime.h"
#include "rtos/rtos.h"

// Every time stamp written: 2016-09-01 16:43:34 (the board has no clock).
static constexpr DWORD FIXED_FAT_TIME = 0x49218571;
static_assert(FIXED_FAT_TIME == ((DWORD(2016 - 1980) << 25) | (9u << 21) | (1u << 16) |
                                 (16u << 11) | (43u << 5) | (34u / 2)));

// ---- The adapter --------------------------------------------------------------------------------

void nb_vfs_blockdev_init_native(nb_vfs_blockdev_t *self, nb_obj_t device,
                                 nb_vfs_native_read_t read, nb_vfs_native_write_t write,
                                 nb_vfs_native_ioctl_t ioctl) {
    self->flags |= BLOCKDEV_NATIVE | BLOCKDEV_HAVE_IOCTL;
    self->block_size = 512;
    self->readblocks[0] = nb_const_none;
    self->readblocks[1] = device;
    self->readblocks[2] = reinterpret_cast<nb_obj_t>(read);
    self->writeblocks[0] = write != nullptr ? nb_const_none : NB_OBJ_NULL;
    self->writeblocks[1] = device;
    self->writeblocks[2] = reinterpret_cast<nb_obj_t>(write);
    self->u[0] = device;
    self->u[1] = reinterpret_cast<nb_obj_t>(ioctl);
}

void nb_vfs_blockdev_init(nb_vfs_blockdev_t *self, nb_obj_t bdev) {
    nb_load_method(bdev, NB_QSTR_readblocks, self->readblocks);
    nb_load_method_maybe(bdev, NB_QSTR_writeblocks, self->writeblocks);
    nb_load_method_maybe(bdev, NB_QSTR_ioctl, self->u);
    if (self->u[0] != NB_OBJ_NULL) {
        self->flags |= BLOCKDEV_HAVE_IOCTL;
    } else {
        // The old interface: sync() (optional) and count() (required).
        nb_load_method_maybe(bdev, NB_QSTR_sync, self->u);
        nb_load_method(bdev, NB_QSTR_count, self->u + 2);
    }
}

// A device method's answer as an error number: None or True is success, False EIO, a positive
// integer EINVAL, any other integer itself.
static int call_result(nb_obj_t ret) {
    if (ret == nb_const_none || ret == nb_const_true) {
        return 0;
    }
    if (ret == nb_const_false) {
        return -NB_EIO;
    }
    nb_int_t v = nb_obj_get_int(ret);
    return v > 0 ? -NB_EINVAL : int(v);
}

static int call_blocks(nb_obj_t *method, size_t block, size_t bytes, uint8_t *buf) {
    method[2] = nb_obj_new_small_int(nb_int_t(block));
    method[3] = nb_obj_new_bytearray_by_ref(bytes, buf);
    nb_obj_t ret = nb_call_method_n_kw(2, 0, method);
    method[3] = NB_OBJ_NULL; // the view must not outlive the buffer
    return call_result(ret);
}

int nb_vfs_blockdev_read(nb_vfs_blockdev_t *self, size_t block, size_t count, uint8_t *buf) {
    if (self->flags & BLOCKDEV_NATIVE) {
        auto f = reinterpret_cast<nb_vfs_native_read_t>(self->readblocks[2]);
        return f(self->readblocks[1], buf, uint32_t(block), uint32_t(count)) == 0 ? 0 : -NB_EIO;
    }
    return call_blocks(self->readblocks, block, count * self->block_size, buf);
}

int nb_vfs_blockdev_write(nb_vfs_blockdev_t *self, size_t block, size_t count, const uint8_t *buf) {
    if (self->writeblocks[0] == NB_OBJ_NULL) {
        return -NB_EROFS;
    }
    if (self->flags & BLOCKDEV_NATIVE) {
        auto f = reinterpret_cast<nb_vfs_native_write_t>(self->writeblocks[2]);
        return f(self->writeblocks[1], buf, uint32_t(block), uint32_t(count)) == 0 ? 0 : -NB_EIO;
    }
    return call_blocks(self->writeblocks, block, count * self->block_size,
                       const_cast<uint8_t *>(buf));
}

nb_obj_t nb_vfs_blockdev_ioctl(nb_vfs_blockdev_t *self, uintptr_t op, uintptr_t arg) {
    if (self->flags & BLOCKDEV_HAVE_IOCTL) {
        if (self->flags & BLOCKDEV_NATIVE) {
            auto f = reinterpret_cast<nb_vfs_native_ioctl_t>(self->u[1]);
            uint32_t out = 0;
            if (!f(self->u[0], uint32_t(op), uint32_t(arg), &out)) {
                return nb_const_none;
            }
            return nb_obj_new_int_from_uint(out);
        }
        self->u[2] = nb_obj_new_small_int(nb_int_t(op));
        self->u[3] = nb_obj_new_small_int(nb_int_t(arg));
        return nb_call_method_n_kw(2, 0, self->u);
    }
    switch (op) {
    case BLOCKDEV_IOCTL_SYNC:
        if (self->u[0] != NB_OBJ_NULL) {
            nb_call_method_n_kw(0, 0, self->u);
        }
        return nb_const_none;
    case BLOCKDEV_IOCTL_BLOCK_COUNT:
        return nb_call_method_n_kw(0, 0, self->u + 2);
    default:
        return nb_const_none;
    }
}

// ---- Write policy
// ---------------------------------------------------------------------------------

bool nb_vfs_fat_writable_by_python(const fs_user_mount_t *vfs) {
    uint16_t f = vfs->blockdev.flags;
    return (f & BLOCKDEV_IGNORE_WRITE_PROTECTION) || !(f & BLOCKDEV_CONCURRENT_WRITE_PROTECTED) ||
           !(f & BLOCKDEV_USB_WRITABLE);
}

bool nb_vfs_fat_writable_by_usb(const fs_user_mount_t *vfs) {
    uint16_t f = vfs->blockdev.flags;
    return (f & BLOCKDEV_IGNORE_WRITE_PROTECTION) || !(f & BLOCKDEV_CONCURRENT_WRITE_PROTECTED) ||
           (f & BLOCKDEV_USB_WRITABLE);
}

void nb_vfs_fat_set_flag(fs_user_mount_t *vfs, uint16_t flag, bool on) {
    if (on) {
        vfs->blockdev.flags |= flag;
    } else {
        vfs->blockdev.flags &= uint16_t(~flag);
    }
}

bool blockdev_lock(fs_user_mount_t *vfs) {
    if (vfs->blockdev.flags & BLOCKDEV_LOCKED) {
        return false;
    }
    vfs->blockdev.flags |= BLOCKDEV_LOCKED;
    return true;
}

void blockdev_unlock(fs_user_mount_t *vfs) {
    vfs->blockdev.flags &= uint16_t(~BLOCKDEV_LOCKED);
}

// ---- Disk functions
// -------------------------------------------------------------------------------

static fs_user_mount_t *disk(void *drv) {
    return static_cast<fs_user_mount_t *>(drv);
}

DRESULT disk_read(void *drv, BYTE *buf, LBA_t sector, UINT count) {
    if (drv == nullptr) {
        return RES_PARERR;
    }
    return nb_vfs_blockdev_read(&disk(drv)->blockdev, sector, count, buf) == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *drv, const BYTE *buf, LBA_t sector, UINT count) {
    if (drv == nullptr) {
        return RES_PARERR;
    }
    int r = nb_vfs_blockdev_write(&disk(drv)->blockdev, sector, count, buf);
    return r == 0 ? RES_OK : r == -NB_EROFS ? RES_WRPRT : RES_ERROR;
}

static nb_int_t answer_int(nb_obj_t o, nb_int_t fallback) {
    nb_int_t v;
    return o != nb_const_none && nb_obj_get_int_maybe(o, &v) ? v : fallback;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buf) {
    if (drv == nullptr) {
        return RES_PARERR;
    }
    fs_user_mount_t *vfs = disk(drv);
    nb_vfs_blockdev_t *bdev = &vfs->blockdev;
    switch (cmd) {
    case CTRL_SYNC: {
        // A native device that could not write its buffered data says so: a disk error.
        nb_obj_t r = nb_vfs_blockdev_ioctl(bdev, BLOCKDEV_IOCTL_SYNC, 0);
        if ((bdev->flags & BLOCKDEV_NATIVE) && r == nb_const_none) {
            return RES_ERROR;
        }
        return RES_OK;
    }
    case GET_SECTOR_COUNT: {
        nb_obj_t r = nb_vfs_blockdev_ioctl(bdev, BLOCKDEV_IOCTL_BLOCK_COUNT, 0);
        *static_cast<LBA_t *>(buf) = LBA_t(answer_int(r, 0));
        return RES_OK;
    }
    case GET_SECTOR_SIZE: {
        nb_obj_t r = nb_vfs_blockdev_ioctl(bdev, BLOCKDEV_IOCTL_BLOCK_SIZE, 0);
        nb_int_t size = answer_int(r, 512);
        if (size == 0) {
            size = 512;
        }
        *static_cast<WORD *>(buf) = WORD(size);
        bdev->block_size = size_t(size);
        return RES_OK;
    }
    case GET_BLOCK_SIZE:
        *static_cast<DWORD *>(buf) = 1;
        return RES_OK;
    case IOCTL_INIT:
    case IOCTL_STATUS: {
        BYTE stat = 0;
        if (cmd == IOCTL_INIT) {
            nb_obj_t r = nb_vfs_blockdev_ioctl(bdev, BLOCKDEV_IOCTL_INIT, 0);
            if (r != nb_const_none && answer_int(r, 1) != 0) {
                stat = STA_NOINIT;
            }
        }
        if (stat == 0 && !nb_vfs_fat_writable_by_python(vfs)) {
            stat = STA_PROTECT;
        }
        *static_cast<BYTE *>(buf) = stat;
        return RES_OK;
    }
    default:
        return RES_PARERR;
    }
}

DWORD get_fattime(void) {
    return FIXED_FAT_TIME;
}

DWORD make_volid(void) {
    uint8_t id[8] = {};
    if (rtos_hwinfo_get_device_id(id, sizeof id) < 4) {
        return 0;
    }
    return DWORD(id[0]) | (DWORD(id[1]) << 8) | (DWORD(id[2]) << 16) | (DWORD(id[3]) << 24);
}
