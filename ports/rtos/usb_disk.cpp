// The disk driver "SELKIE" through which the mass-storage function reaches the internal drive,
// called on the USB stack's thread. Every write asks the drive's write policy first, a range
// outside the drive or a failing flash is reported as an error (the host sees a medium error),
// and the FAT module forgets its window when a host write covers its sector, so the main thread
// reads the host's data next. A write into the FAT or the data area asks for an auto-reload once
// the host's command is complete.
//
// The volume is shared with the main thread from registration on: it gets a lock that every FAT
// operation holds, and this thread takes it only to drop the window, never across a transfer,
// so the main thread waits for it no longer than that.

#include "ports/rtos/usb.h"

#include "extmod/vfs_fat.h"
#include "rtos/rtos.h"
#include "rtos/usb/disk_access.h"
#include "supervisor/filesystem.h"
#include "supervisor/reload.h"

#include <cerrno>

static constexpr uint32_t SECTOR = 512;

// Drive claimed for the host; host content written since the last sync. USB thread only.
static bool locked, content_write;

// The internal volume's lock (made once, on the main thread, before the USB thread starts).
static rtos_mutex_t drive_mutex;

static void drive_take(void *arg) {
    (void)rtos_mutex_lock(static_cast<rtos_mutex_t>(arg), RTOS_FOREVER);
}

static void drive_give(void *arg) {
    rtos_mutex_unlock(static_cast<rtos_mutex_t>(arg));
}

static ff_lock_t drive_lock = {drive_take, drive_give, nullptr};

static int disk_init(void) {
    printk("Initializing disk\n");
    return 0;
}

static int disk_status(void) {
    fs_user_mount_t *vfs = filesystem_selkie();
    if (vfs == nullptr) {
        printk("Status: No media\n");
        return DISK_STATUS_NOMEDIA;
    }
    if (filesystem_is_writable_by_usb(vfs)) {
        if (locked || blockdev_lock(vfs)) {
            locked = true;
            return DISK_STATUS_OK;
        }
        printk("Status: Locked\n");
        return DISK_STATUS_WR_PROTECT;
    }
    printk("Status: Read-only\n");
    return DISK_STATUS_WR_PROTECT;
}

static bool in_range(uint32_t start, uint32_t count) {
    uint32_t sectors = filesystem_disk_sector_count();
    return start <= sectors && count <= sectors - start;
}

static int disk_read(uint8_t *buffer, uint32_t start, uint32_t count) {
    if (!in_range(start, count) || filesystem_disk_read(buffer, start, count) != 0) {
        return -EIO;
    }
    return 0;
}

static int disk_write(const uint8_t *buffer, uint32_t start, uint32_t count) {
    fs_user_mount_t *vfs = filesystem_selkie();
    if (vfs == nullptr || !in_range(start, count)) {
        return -EIO;
    }
    if (!filesystem_is_writable_by_usb(vfs)) {
        return -EROFS; // Python owns writing now
    }
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    if (filesystem_disk_write(buffer, start, count) != 0) {
        return -EIO;
    }
    if (f_external_write(&vfs->fatfs, start, count)) {
        content_write = true;
    }
    return 0;
}

static int disk_ioctl(uint8_t command, void *buffer) {
    switch (command) {
    case DISK_IOCTL_GET_SECTOR_COUNT:
        *static_cast<uint32_t *>(buffer) = filesystem_disk_sector_count();
        return 0;
    case DISK_IOCTL_GET_SECTOR_SIZE:
        *static_cast<uint32_t *>(buffer) = SECTOR;
        return 0;
    case DISK_IOCTL_CTRL_SYNC: {
        bool ok = filesystem_disk_sync();
        autoreload_resume(AUTORELOAD_SUSPEND_USB);
        if (content_write) {
            content_write = false;
            autoreload_trigger();
        }
        return ok ? 0 : -EIO;
    }
    default:
        printk("Unsupported disk ioctl %02x\n", command);
        return -ENOTSUP;
    }
}

static const disk_operations selkie_ops = {disk_init, disk_status, disk_read, disk_write,
                                           disk_ioctl};
static const disk_info selkie_disk = {"SELKIE", &selkie_ops};

void usb_disk_reset(void) {
    locked = content_write = false;
}

// Gives the internal volume its lock before the USB thread can reach it. Without memory for the
// mutex the volume stays unlocked (as before USB) and says so.
static void share_drive(void) {
    fs_user_mount_t *vfs = filesystem_selkie();
    if (vfs == nullptr || vfs->fatfs.lock != nullptr) {
        return;
    }
    if (drive_mutex == nullptr) {
        drive_mutex = rtos_mutex_create();
    }
    if (drive_mutex == nullptr) {
        printk("No lock for the drive\n");
        return;
    }
    drive_lock.arg = drive_mutex;
    vfs->fatfs.lock = &drive_lock;
}

int usb_disk_register(void) {
    share_drive();
    int err = disk_access_register(&selkie_disk);
    return err == -EALREADY ? 0 : err;
}
