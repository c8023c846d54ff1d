// The internal drive. Until the FAT volume is built in, the host board's drive directory stands in
// for it: it counts as formatted, and the policy bits are kept for the Python side to consult.

#include "supervisor/filesystem.h"

#include "rtos/rtos.h"
#include "supervisor/drive_file.h"


static bool drive_present;
static bool usb_writable, concurrent_write_protection, ignore_write_protection;
// Flush countdown in supervisor ticks (0 = idle) and the request to the background tick.
static volatile uint32_t filesystem_flush_interval_ms;
static volatile bool filesystem_flush_requested;

bool filesystem_init(bool create_allowed, bool force_create) {
    drive_present = false;
    usb_writable = concurrent_write_protection = ignore_write_protection = false;
    if (!rtos_hostfs_available() || drive_file_stat("/") != DRIVE_FILE_DIR) {
        return false;
    }
    // A host directory is always "formatted": it is the user's own folder, never filled in.
    (void)create_allowed;
    (void)force_create;
    drive_present = true;
    return true;
}

bool filesystem_present(void) {
    return drive_present;
}

void filesystem_flush(void) {
    filesystem_flush_interval_ms = 1000;
}

void filesystem_tick(void) {
    if (filesystem_flush_interval_ms == 0) {
        return;
    }
    if (filesystem_flush_interval_ms == 1) {
        filesystem_flush_requested = true;
        filesystem_flush_interval_ms = 1000;
    } else {
        filesystem_flush_interval_ms = filesystem_flush_interval_ms - 1;
    }
}

void filesystem_background(void) {
    if (filesystem_flush_requested) {
        filesystem_flush_interval_ms = 1000;
        filesystem_flush_requested = false;
    }
}

void filesystem_set_internal_writable_by_usb(bool writable) {
    usb_writable = writable;
}

void filesystem_set_internal_concurrent_write_protection(bool protect) {
    concurrent_write_protection = protect;
}

void filesystem_set_internal_ignore_write_protection(bool ignore) {
    ignore_write_protection = ignore;
}

bool filesystem_internal_writable_by_python(void) {
    return ignore_write_protection || !concurrent_write_protection || !usb_writable;
}

bool filesystem_internal_writable_by_usb(void) {
    return ignore_write_protection || !concurrent_write_protection || usb_writable;
}

drive_file_kind drive_file_stat(const char *path) {
    rtos_hostfs_stat_t st;
    if (rtos_hostfs_stat(path, &st) != 0) {
        return DRIVE_FILE_NONE;
    }
    return st.kind == RTOS_HOSTFS_DIR ? DRIVE_FILE_DIR : DRIVE_FILE_REGULAR;
}

int drive_file_open(const char *path, bool write) {
    if (write && !filesystem_internal_writable_by_python()) {
        return -30; // EROFS
    }
    return rtos_hostfs_open(path, write ? RTOS_HOSTFS_WRITE | RTOS_HOSTFS_CREATE |
                                              RTOS_HOSTFS_TRUNCATE
                                        : RTOS_HOSTFS_READ);
}

int drive_file_read(int handle, void *buffer, size_t len) {
    return rtos_hostfs_read(handle, buffer, len);
}

int drive_file_write(int handle, const void *buffer, size_t len) {
    return rtos_hostfs_write(handle, buffer, len);
}

void drive_file_close(int handle) {
    rtos_hostfs_close(handle);
}
