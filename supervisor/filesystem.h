#pragma once
// The board's internal drive "SELKIE": mounting at start-up (formatting a blank drive with the
// default files), the write policy between Python and the USB host, and the deferred flush of
// buffered writes. The drive is the FAT volume in the flash area "selkie"; on the host board a
// host directory may stand in for it instead (the simulator's --drive).

#include <cstdint>

struct fs_user_mount_t;

// Mounts the internal drive, formatting it with the default files when it holds no file system
// and `create_allowed` (or always with `force_create`). False when there is no usable drive.
bool filesystem_init(bool create_allowed, bool force_create);
// True while the internal drive is mounted.
bool filesystem_present(void);
// The internal FAT volume, or null when it is absent (or a host directory stands in).
fs_user_mount_t *filesystem_selkie(void);
// True when a host directory stands in for the drive.
bool filesystem_is_host_directory(void);
// Makes the drive's mount record the whole mount table and the current mount of a new run
// (linked again at every start, also after a program unmounted it).
void filesystem_link_drive(void);
// Restarts the flush countdown and writes buffered data to the flash now, releasing the RAM
// cache. False when the flash failed (the data stays buffered and is tried again).
bool filesystem_flush(void);
// Every supervisor tick (interrupt context) and every background tick: the flush countdown.
void filesystem_tick(void);
void filesystem_background(void);

// Write policy of a FAT volume.
void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable);
void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool protect);
void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore);
bool filesystem_is_writable_by_python(fs_user_mount_t *vfs);
bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs);

// Write policy of the internal drive.
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
// Lets the supervisor write although the USB host owns writing ("/boot_out.txt").
void filesystem_set_internal_ignore_write_protection(bool ignore);
bool filesystem_internal_writable_by_python(void);
bool filesystem_internal_writable_by_usb(void);

// ---- The drive as a disk, for the USB mass-storage function
// ---------------------------------------

// 512-byte sectors of the internal drive's disk (partition table first); 0 when absent.
uint32_t filesystem_disk_sector_count(void);
// 0 on success. Writes are refused (non-zero) when the USB host may not write the drive.
uint32_t filesystem_disk_read(uint8_t *dest, uint32_t sector, uint32_t count);
uint32_t filesystem_disk_write(const uint8_t *src, uint32_t sector, uint32_t count);
// Writes buffered sectors to the flash; false on a flash failure.
bool filesystem_disk_sync(void);
