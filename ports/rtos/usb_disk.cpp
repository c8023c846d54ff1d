// The disk driver "SELKIE" through which the mass-storage function reaches the internal drive.
// Called on the USB stack's thread.

#include "ports/rtos/usb.h"

#include "rtos/rtos.h"
#include "rtos/usb/disk_access.h"

#include <cerrno>

static int disk_init(void) {
    printk("Initializing disk\n");
    return 0;
}

static int disk_status(void) {
    printk("Status: No media\n");
    return DISK_STATUS_NOMEDIA;
}

static int disk_read(uint8_t *, uint32_t, uint32_t) {
    return -EIO;
}

static int disk_write(const uint8_t *, uint32_t, uint32_t) {
    return -EIO;
}

static int disk_ioctl(uint8_t command, void *) {
    printk("Unsupported disk ioctl %02x\n", command);
    return -ENOTSUP;
}

static const disk_operations selkie_ops = {disk_init, disk_status, disk_read, disk_write,
                                           disk_ioctl};
static const disk_info selkie_disk = {"SELKIE", &selkie_ops};

int usb_disk_register(void) {
    int err = disk_access_register(&selkie_disk);
    return err == -EALREADY ? 0 : err;
}
