#pragma once
// The disk-access registry: named disks with init, status, read, write and control operations,
// through which the USB mass-storage function reaches a drive. Portable code.

#include <cstddef>
#include <cstdint>

// Status bits answered by a disk's status operation.
enum : int {
    DISK_STATUS_OK = 0x00,
    DISK_STATUS_UNINIT = 0x01,
    DISK_STATUS_NOMEDIA = 0x02,
    DISK_STATUS_WR_PROTECT = 0x04,
};
// Control requests: sector count and sector size into a uint32_t, sync with no argument.
enum : uint8_t {
    DISK_IOCTL_GET_SECTOR_COUNT = 1,
    DISK_IOCTL_GET_SECTOR_SIZE = 2,
    DISK_IOCTL_CTRL_SYNC = 5,
};

struct disk_operations {
    int (*init)(void);
    int (*status)(void);
    // Sector transfers; 0 or a negative errno (-EIO: the medium failed or the range is outside
    // it; -EROFS: the disk is write-protected).
    int (*read)(uint8_t *buffer, uint32_t start_sector, uint32_t count);
    int (*write)(const uint8_t *buffer, uint32_t start_sector, uint32_t count);
    int (*ioctl)(uint8_t command, void *buffer);
};

struct disk_info {
    const char *name;
    const disk_operations *ops;
};

// Registers a disk under its name (the record must outlive the registry). 0, -EINVAL for a
// record without a name or operations, -EALREADY for a taken name, -ENOSPC when full.
int disk_access_register(const disk_info *disk);
// The disk of that name, or null.
const disk_info *disk_access_find(const char *name);
// Forgets every disk (tests).
void disk_access_reset(void);
