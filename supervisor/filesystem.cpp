// The internal drive: the FAT volume over the flash layers, or on the host board a host
// directory standing in for it, and the supervisor's own file access to it.

#include "supervisor/filesystem.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/state.h"
#include "rtos/rtos.h"
#include "supervisor/drive_file.h"
#include "supervisor/flash.h"

// Outside the interpreter heap: the volume and its mount record survive every run.
static fs_user_mount_t _selkie_usermount;
// Its len doubles as the mounted flag: 0 means no drive, 1 means mounted at "/". For a host
// directory only len is set, so str and obj must not be relied on there.
static nb_vfs_mount_t _selkie_vfs;
static bool host_directory;
// Policy of a host-directory drive (a FAT drive keeps it in its volume's flags).
static uint16_t host_policy;
// Flush countdown in supervisor ticks (0 = idle) and the request to the background tick.
static volatile uint32_t filesystem_flush_interval_ms;
// Set by the tick and cleared by the background pass, so that the slow flash write never runs
// inside the tick interrupt.
static volatile bool filesystem_flush_requested;

static constexpr char SD_PLACEHOLDER[] =
    "SD cards mounted at /sd will hide this file from Python.\n";
static constexpr char DEFAULT_CODE[] = "print(\"Hello World!\")\n";
// The lengths exclude the terminating NUL, just as the make_file calls below pass sizeof - 1, so
// no zero byte ends up in the files.
static_assert(sizeof SD_PLACEHOLDER - 1 == 57 && sizeof DEFAULT_CODE - 1 == 22);

// ---- The flash as the volume's native block device
// ------------------------------------------------

static uint32_t native_read(nb_obj_t self, uint8_t *buf, uint32_t block, uint32_t count) {
    (void)self;
    return flash_read_blocks(buf, block, count);
}

static uint32_t native_write(nb_obj_t self, const uint8_t *buf, uint32_t block, uint32_t count) {
    (void)self;
    return flash_write_blocks(buf, block, count);
}

static bool native_ioctl(nb_obj_t self, uint32_t op, uint32_t arg, uint32_t *out) {
    (void)self;
    (void)arg;
    return flash_ioctl(uint8_t(op), out);
}

// Ties the volume to the flash callbacks above, which ignore their self argument because there is
// just one flash behind them. This must run before f_mount or f_mkfs touches the volume.
static void supervisor_flash_init_vfs(fs_user_mount_t *vfs) {
    vfs->base.type = &nb_fat_vfs_type;
    nb_vfs_blockdev_init_native(&vfs->blockdev, NB_OBJ_FROM_PTR(vfs), native_read, native_write,
                                native_ioctl);
    vfs->fatfs.drv = vfs;
    // Selects the first partition, because the disk begins with a partition table and not with the
    // volume itself.
    vfs->fatfs.part = 1;
}

// ---- Start-up -----------------------------------------------------------------------------------

static bool make_file(FATFS *fs, const char *path, const char *data, size_t len) {
    FIL fp;
    if (f_open(fs, &fp, path, FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) {
        return false;
    }
    UINT put = 0;
    // An empty file skips f_write, which is why callers may pass a null data pointer with length
    // 0.
    FRESULT res = len > 0 ? f_write(&fp, data, UINT(len), &put) : FR_OK;
    FRESULT closed = f_close(&fp);
    // f_write reports FR_OK even when the volume fills up, so the byte count must be compared as
    // well. The close result counts too, because closing writes out the remaining data and the
    // directory entry.
    return res == FR_OK && closed == FR_OK && put == len;
}

static bool format_drive(fs_user_mount_t *vfs) {
    FATFS *fs = &vfs->fatfs;
    uint8_t work[512];
    if (f_mkfs(fs, FM_ANY, 0, work, sizeof work) != FR_OK) {
        return false;
    }
    // f_mkfs leaves the volume unmounted, so it has to be mounted again before the label and file
    // calls below can work on it.
    if (!supervisor_flash_flush() || f_mount(fs) != FR_OK) {
        return false;
    }
    if (f_setlabel(fs, "SELKIE") != FR_OK || f_mkdir(fs, "/.fseventsd") != FR_OK) {
        return false;
    }
    // Files that keep desktop systems from indexing the drive or keeping a trash on it.
    make_file(fs, "/.fseventsd/no_log", nullptr, 0);
    make_file(fs, "/.metadata_never_index", nullptr, 0);
    make_file(fs, "/.Trashes", nullptr, 0);
    make_file(fs, "/.Trash-1000", nullptr, 0);
    if (f_mkdir(fs, "/sd") == FR_OK) {
        make_file(fs, "/sd/placeholder.txt", SD_PLACEHOLDER, sizeof SD_PLACEHOLDER - 1);
    }
    make_file(fs, "/settings.toml", nullptr, 0);
    make_file(fs, "/code.py", DEFAULT_CODE, sizeof DEFAULT_CODE - 1);
    if (f_mkdir(fs, "/lib") != FR_OK) {
        return false;
    }
    // Flushes at once, because the countdown may still be idle at start-up and would then not
    // write the new files out.
    return supervisor_flash_flush();
}

bool filesystem_init(bool create_allowed, bool force_create) {
    // Cleared first, so that every failing return below leaves filesystem_present() false.
    _selkie_vfs.len = 0;
    host_policy = 0;
    if (rtos_hostfs_available()) {
        // A host directory is always "formatted": it is the user's own folder, never filled in.
        host_directory = true;
        if (drive_file_stat("/") != DRIVE_FILE_DIR) {
            return false;
        }
        _selkie_vfs.len = 1;
        return true;
    }
    fs_user_mount_t *vfs = &_selkie_usermount;
    // With all policy bits clear, both Python and the USB host may write until the setters below
    // say otherwise.
    vfs->blockdev.flags = 0;
    supervisor_flash_init_vfs(vfs);
    FRESULT res = f_mount(&vfs->fatfs);
    if (res == FR_NO_FILESYSTEM && !create_allowed && !force_create) {
        return false;
    }
    // An error other than a missing file system does not lead to a format unless it is forced, so
    // a failed read cannot wipe the drive. With create_allowed alone, FR_NO_FILESYSTEM goes on to
    // format_drive, while a disk error returns false here.
    if (res != FR_OK && res != FR_NO_FILESYSTEM && !force_create) {
        return false;
    }
    if (res != FR_OK || force_create) {
        if (!format_drive(vfs)) {
            return false;
        }
    }
    _selkie_vfs.str = "/";
    _selkie_vfs.len = 1;
    _selkie_vfs.obj = NB_OBJ_FROM_PTR(vfs);
    _selkie_vfs.next = nullptr;
    return true;
}

bool filesystem_present(void) {
    return _selkie_vfs.len == 1;
}

bool filesystem_is_host_directory(void) {
    return host_directory;
}

fs_user_mount_t *filesystem_selkie(void) {
    return filesystem_present() && !host_directory ? &_selkie_usermount : nullptr;
}

void filesystem_link_drive(void) {
    if (host_directory) {
        // Passes the policy function itself and not its current result, so the policy can be asked
        // again after it changes.
        nb_vfs_host_mount_drive(filesystem_internal_writable_by_python);
        return;
    }
    if (!filesystem_present()) {
        return;
    }
    // The record outlives the run, so a link to mounts made by the previous program has to be cut
    // here.
    _selkie_vfs.next = nullptr;
    // The volume keeps its current directory across runs; without this a new program would start
    // wherever the last one changed to.
    f_chdir(&_selkie_usermount.fatfs, "/");
    NB_STATE_VM(vfs_mount_table) = &_selkie_vfs;
    NB_STATE_VM(vfs_cur) = &_selkie_vfs;
}

// ---- Flushing -----------------------------------------------------------------------------------

bool filesystem_flush(void) {
    filesystem_flush_interval_ms = 1000;
    if (host_directory) {
        return true;
    }
    bool ok = supervisor_flash_flush();
    // The release stands first so that it is called even when the flush failed; the result is true
    // only when both succeeded.
    return supervisor_flash_release_cache() && ok;
}

void filesystem_tick(void) {
    if (filesystem_flush_interval_ms == 0) {
        return;
    }
    // The countdown stops at 1 because 0 means idle. From 1000, 999 ticks bring it down to 1 and
    // the thousandth raises the request and reloads it, so once started it repeats without new
    // writes.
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
        if (!host_directory) {
            (void)supervisor_flash_flush(); // a failure keeps the data; the next countdown retries
        }
        filesystem_flush_requested = false;
    }
}

// ---- Write policy
// ---------------------------------------------------------------------------------

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable) {
    nb_vfs_fat_set_flag(vfs, BLOCKDEV_USB_WRITABLE, usb_writable);
}

void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool protect) {
    nb_vfs_fat_set_flag(vfs, BLOCKDEV_CONCURRENT_WRITE_PROTECTED, protect);
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore) {
    nb_vfs_fat_set_flag(vfs, BLOCKDEV_IGNORE_WRITE_PROTECTION, ignore);
}

bool filesystem_is_writable_by_python(fs_user_mount_t *vfs) {
    return nb_vfs_fat_writable_by_python(vfs);
}

bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs) {
    return nb_vfs_fat_writable_by_usb(vfs);
}

// The internal drive's policy bits: the FAT volume's flags, or the host directory's copy.
static uint16_t *internal_flags(void) {
    // Returning a pointer lets the setters and the two queries below share one code path for both
    // kinds of drive.
    return host_directory ? &host_policy : &_selkie_usermount.blockdev.flags;
}

static void set_internal(uint16_t flag, bool on) {
    uint16_t *f = internal_flags();
    *f = on ? uint16_t(*f | flag) : uint16_t(*f & ~flag);
}

void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    set_internal(BLOCKDEV_USB_WRITABLE, usb_writable);
}

void filesystem_set_internal_concurrent_write_protection(bool protect) {
    set_internal(BLOCKDEV_CONCURRENT_WRITE_PROTECTED, protect);
}

void filesystem_set_internal_ignore_write_protection(bool ignore) {
    set_internal(BLOCKDEV_IGNORE_WRITE_PROTECTION, ignore);
}

bool filesystem_internal_writable_by_python(void) {
    uint16_t f = *internal_flags();
    // With protection on, exactly one side may write: if the USB bit is set, Python is refused and
    // the host allowed, and the reverse if it is clear. Clearing protection or setting the ignore
    // bit opens the drive to both sides. The USB query below must stay the mirror image of this
    // one.
    return (f & BLOCKDEV_IGNORE_WRITE_PROTECTION) || !(f & BLOCKDEV_CONCURRENT_WRITE_PROTECTED) ||
           !(f & BLOCKDEV_USB_WRITABLE);
}

bool filesystem_internal_writable_by_usb(void) {
    uint16_t f = *internal_flags();
    return (f & BLOCKDEV_IGNORE_WRITE_PROTECTION) || !(f & BLOCKDEV_CONCURRENT_WRITE_PROTECTED) ||
           (f & BLOCKDEV_USB_WRITABLE);
}

// ---- The disk for USB
// -----------------------------------------------------------------------------

uint32_t filesystem_disk_sector_count(void) {
    return filesystem_selkie() != nullptr ? flash_sector_count() : 0;
}

uint32_t filesystem_disk_read(uint8_t *dest, uint32_t sector, uint32_t count) {
    return filesystem_selkie() != nullptr ? flash_read_blocks(dest, sector, count) : 1;
}

uint32_t filesystem_disk_write(const uint8_t *src, uint32_t sector, uint32_t count) {
    // The policy is read on every write, so a change takes effect at the next sector the host
    // sends, even if it saw the drive as writable before.
    if (filesystem_selkie() == nullptr || !filesystem_internal_writable_by_usb()) {
        return 1;
    }
    return flash_write_blocks(src, sector, count);
}

bool filesystem_disk_sync(void) {
    // Without a FAT volume there is nothing to write out, so this counts as success.
    return filesystem_selkie() == nullptr || supervisor_flash_flush();
}

// ---- The supervisor's own file access
// --------------------------------------------------------------

// Files the supervisor has open at once: the settings file, the boot output and the console
// terminal's font at most.
static constexpr int DRIVE_FILES = 3;
static FIL drive_files[DRIVE_FILES];
// The index of a slot is the handle given to the caller. A slot is marked only after f_open
// succeeds, so a failed open leaves it free.
static bool drive_file_used[DRIVE_FILES];

drive_file_kind drive_file_stat(const char *path) {
    if (host_directory) {
        rtos_hostfs_stat_t st;
        if (rtos_hostfs_stat(path, &st) != 0) {
            return DRIVE_FILE_NONE;
        }
        return st.kind == RTOS_HOSTFS_DIR ? DRIVE_FILE_DIR : DRIVE_FILE_REGULAR;
    }
    if (!filesystem_present()) {
        return DRIVE_FILE_NONE;
    }
    // The root has no directory entry for f_stat to report, so it is answered here.
    if (path[0] == '/' && path[1] == '\0') {
        return DRIVE_FILE_DIR;
    }
    FILINFO info;
    if (f_stat(&_selkie_usermount.fatfs, path, &info) != FR_OK) {
        return DRIVE_FILE_NONE;
    }
    return (info.fattrib & AM_DIR) ? DRIVE_FILE_DIR : DRIVE_FILE_REGULAR;
}

int drive_file_open(const char *path, bool write) {
    // Checked before the kind of drive, so a host directory obeys the same policy. Reading is not
    // restricted.
    if (write && !filesystem_internal_writable_by_python()) {
        return -30; // EROFS
    }
    if (host_directory) {
        return rtos_hostfs_open(path, write ? RTOS_HOSTFS_WRITE | RTOS_HOSTFS_CREATE |
                                                  RTOS_HOSTFS_TRUNCATE
                                            : RTOS_HOSTFS_READ);
    }
    if (!filesystem_present()) {
        return -19; // ENODEV
    }
    for (int i = 0; i < DRIVE_FILES; i++) {
        if (!drive_file_used[i]) {
            BYTE mode = write ? BYTE(FA_WRITE | FA_CREATE_ALWAYS) : BYTE(FA_READ);
            FRESULT res = f_open(&_selkie_usermount.fatfs, &drive_files[i], path, mode);
            if (res != FR_OK) {
                return -nb_vfs_fat_errno(res);
            }
            drive_file_used[i] = true;
            return i;
        }
    }
    return -24; // EMFILE
}

// Gives null for a negative, too large or closed handle, so on the FAT drive the error value of a
// failed open can reach read, write, seek or close without touching a slot.
static FIL *drive_fil(int handle) {
    return handle >= 0 && handle < DRIVE_FILES && drive_file_used[handle] ? &drive_files[handle]
                                                                          : nullptr;
}

int drive_file_read(int handle, void *buffer, size_t len) {
    if (host_directory) {
        return rtos_hostfs_read(handle, buffer, len);
    }
    FIL *fp = drive_fil(handle);
    UINT got = 0;
    if (fp == nullptr || f_read(fp, buffer, UINT(len), &got) != FR_OK) {
        return -5;
    }
    // May be less than len near the end of the file, and is 0 at the end; neither is an error.
    return int(got);
}

int drive_file_write(int handle, const void *buffer, size_t len) {
    if (host_directory) {
        return rtos_hostfs_write(handle, buffer, len);
    }
    FIL *fp = drive_fil(handle);
    UINT put = 0;
    if (fp == nullptr || f_write(fp, buffer, UINT(len), &put) != FR_OK) {
        return -5;
    }
    // A full volume gives a short count and no error, so callers must compare the result with len.
    return int(put);
}

bool drive_file_seek(int handle, uint32_t offset) {
    if (host_directory) {
        // The host seek takes a signed 32-bit offset. Without the check 3000000000 would turn into
        // a negative position; the largest offset accepted is 2147483647.
        return offset <= uint32_t(INT32_MAX) && rtos_hostfs_seek(handle, int32_t(offset), 0) >= 0;
    }
    FIL *fp = drive_fil(handle);
    // FatFs limits a seek past the end to the file size when the file is open for reading only,
    // and enlarges a file open for writing.
    return fp != nullptr && f_lseek(fp, offset) == FR_OK;
}

void drive_file_close(int handle) {
    if (host_directory) {
        rtos_hostfs_close(handle);
        return;
    }
    FIL *fp = drive_fil(handle);
    if (fp != nullptr) {
        f_close(fp);
        drive_file_used[handle] = false;
    }
}
