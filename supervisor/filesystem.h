#pragma once
// The board's internal drive "SELKIE": mounting at start-up, the write policy between Python and
// the USB host, and the deferred flush of buffered writes.

#include <cstdint>

// Mounts the internal drive, formatting it with the default files when it holds no file system
// and `create_allowed` (or always with `force_create`). False when there is no usable drive.
bool filesystem_init(bool create_allowed, bool force_create);
// True while the internal drive is mounted.
bool filesystem_present(void);
// Writes buffered data to the flash now.
void filesystem_flush(void);
// Every supervisor tick (interrupt context) and every background tick: the flush countdown.
void filesystem_tick(void);
void filesystem_background(void);

// Write policy of the internal drive.
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
// Lets the supervisor write although the USB host owns writing ("/boot_out.txt").
void filesystem_set_internal_ignore_write_protection(bool ignore);
bool filesystem_internal_writable_by_python(void);
bool filesystem_internal_writable_by_usb(void);
