// The disk-access registry: a few named disks in a fixed table.

#include "rtos/usb/disk_access.h"

#include <cerrno>
#include <cstring>

static const disk_info *disks[4];

int disk_access_register(const disk_info *disk) {
    if (disk == nullptr || disk->name == nullptr || disk->ops == nullptr) {
        return -EINVAL;
    }
    // The name is checked before a slot is looked for, so a taken name answers -EALREADY even when
    // all four slots are filled.
    if (disk_access_find(disk->name) != nullptr) {
        return -EALREADY;
    }
    // The loop variable is a reference to the slot, so the assignment changes the table itself; a
    // fifth disk finds no null slot.
    for (const disk_info *&slot : disks) {
        if (slot == nullptr) {
            slot = disk;
            return 0;
        }
    }
    return -ENOSPC;
}

const disk_info *disk_access_find(const char *name) {
    for (const disk_info *d : disks) {
        if (d != nullptr && strcmp(d->name, name) == 0) {
            return d;
        }
    }
    return nullptr;
}

void disk_access_reset(void) {
    for (const disk_info *&slot : disks) {
        slot = nullptr;
    }
}
