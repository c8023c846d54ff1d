// FAT12/16/32 file system with long names (UTF-8 paths), on 512-byte sectors.
//
// Volumes are passed explicitly; any number may be mounted at once. Paths are '/'-separated,
// absolute or relative to the volume's current directory, with "." and ".." components.
// The module allocates nothing: the caller owns every record, work buffer and seek map.
// Every number read from the disk is range-checked, so a corrupt volume gives FR_INT_ERR or
// FR_NO_FILESYSTEM, never a crash or a hang. A volume is used by one thread at a time: with a
// lock (ff_lock_t) set, every operation holds it, so other threads may call in too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/fatfs/diskio.h"

typedef char TCHAR;
typedef DWORD FSIZE_t;

// Result codes (their values are part of the interface).
typedef enum : BYTE {
    FR_OK = 0,
    FR_DISK_ERR,            // the disk functions failed
    FR_INT_ERR,             // the volume's structures are inconsistent
    FR_NOT_READY,           // the drive reports not initialised
    FR_NO_FILE,             // no such file
    FR_NO_PATH,             // a directory on the path does not exist
    FR_INVALID_NAME,        // malformed name or path
    FR_DENIED,              // no room, read-only entry, non-empty directory...
    FR_EXIST,               // the name exists already
    FR_INVALID_OBJECT,      // file or directory record not open or stale
    FR_WRITE_PROTECTED,     // the drive reports write protection
    FR_INVALID_DRIVE,       // no drive handle
    FR_NOT_ENABLED,         // volume record not usable
    FR_NO_FILESYSTEM,       // no FAT volume found
    FR_MKFS_ABORTED,        // format impossible with these parameters
    FR_TIMEOUT,             // (not produced)
    FR_LOCKED,              // (not produced)
    FR_NOT_ENOUGH_CORE,     // caller's buffer too small
    FR_TOO_MANY_OPEN_FILES, // (not produced)
    FR_INVALID_PARAMETER,   // bad argument
} FRESULT;

enum : BYTE { FS_FAT12 = 1, FS_FAT16 = 2, FS_FAT32 = 3 };

// f_open modes.
enum : BYTE {
    FA_READ = 0x01,
    FA_WRITE = 0x02,
    FA_OPEN_EXISTING = 0x00,
    FA_CREATE_NEW = 0x04,
    FA_CREATE_ALWAYS = 0x08,
    FA_OPEN_ALWAYS = 0x10,
    FA_OPEN_APPEND = 0x30,
};

// f_mkfs formats: FM_FAT (12/16) and FM_FAT32 may be combined; FM_ANY allows any type.
// FM_SFD: no partition table, the volume starts at sector 0.
enum : BYTE { FM_FAT = 0x01, FM_FAT32 = 0x02, FM_ANY = 0x07, FM_SFD = 0x08 };

// Attribute bits of FILINFO::fattrib.
enum : BYTE { AM_RDO = 0x01, AM_HID = 0x02, AM_SYS = 0x04, AM_DIR = 0x10, AM_ARC = 0x20 };

// f_lseek offset that builds the fast-seek cluster map (see f_lseek).
constexpr FSIZE_t CREATE_LINKMAP = 0xFFFFFFFFu;

// A volume's lock, for a volume that another thread reaches too (f_external_write). Every
// operation that touches the volume record or its drive (all but f_closedir, f_tell, f_size)
// takes it on entry and gives it back before it returns, never nesting; take waits as long as it
// must. The functions get `arg`. Set it while no other thread can reach the volume.
struct ff_lock_t {
    void (*take)(void *arg);
    void (*give)(void *arg);
    void *arg;
};

// Volume record. The caller sets `drv`, `part` and `lock` before f_mount or f_mkfs; the rest
// belongs to the module.
struct FATFS {
    const ff_lock_t *lock; // null: one thread only uses the volume

    void *drv;        // handle passed to the disk functions
    BYTE part;        // 0: volume at sector 0 or first FAT partition; N: MBR partition N (1-4)
    BYTE fs_type;     // 0 = not mounted, else FS_FAT12/16/32
    BYTE n_fats;      // number of FAT copies (1 or 2)
    BYTE wflag;       // win holds changes not yet written
    BYTE fsi_flag;    // FAT32 free-cluster information changed
    BYTE csize_log2;  // log2 of csize
    WORD id;          // mount serial; records opened under another mount are stale
    WORD csize;       // sectors per cluster
    WORD n_rootdir;   // FAT12/16 root directory entries
    WORD lfn_len;     // units in lfnbuf
    DWORD last_clst;  // allocation hint
    DWORD free_clst;  // free clusters, 0xFFFFFFFF when unknown
    DWORD cdir;       // start cluster of the current directory, 0 = root
    DWORD n_fatent;   // number of FAT entries: clusters + 2
    DWORD fsize;      // sectors per FAT
    LBA_t volbase;    // first sector of the volume
    LBA_t fsi_sect;   // FAT32 FSINFO sector (0 = none)
    LBA_t fatbase;    // first sector of the first FAT
    LBA_t dirbase;    // FAT12/16: first root sector; FAT32: root cluster
    LBA_t database;   // first sector of cluster 2
    LBA_t winsect;    // sector held in win, 0xFFFFFFFF = none
    BYTE win[512];    // one-sector window over FAT and directory sectors
    WORD lfnbuf[256]; // long name of the current path component (UTF-16)
};

// Open file record (owned by the caller, valid from f_open to f_close).
struct FIL {
    FATFS *fs;      // volume, null when closed
    WORD id;        // fs->id at open time
    BYTE flag;      // access mode and state bits
    BYTE err;       // sticky error: after a failure every call returns it
    DWORD sclust;   // first cluster, 0 when the file has none
    FSIZE_t fsize;  // file size in bytes
    FSIZE_t fptr;   // read/write position
    DWORD clust;    // cluster holding byte fptr-1 (or sclust at fptr 0)
    LBA_t sect;     // sector held in buf, 0 = none
    LBA_t dir_sect; // sector of the directory entry
    WORD dir_ofs;   // byte offset of the entry in that sector
    DWORD *cltbl;   // fast-seek map (see f_lseek) or null
    BYTE buf[512];  // data sector buffer
};

// Open directory record.
struct DIR {
    FATFS *fs;     // volume, null when closed
    WORD id;       // fs->id at open time
    BYTE fn[12];   // 8.3 name being looked up (11 bytes) and name flags
    DWORD sclust;  // first cluster, 0 = root directory
    DWORD dptr;    // byte offset of the current entry
    DWORD clust;   // cluster of the current entry
    LBA_t sect;    // sector of the current entry, 0 = end reached
    DWORD blk_ofs; // offset of the first entry of the current name's set, 0xFFFFFFFF = none
};

// Information about one directory entry.
struct FILINFO {
    FSIZE_t fsize;     // size in bytes
    WORD fdate;        // bits 15-9 year-1980, 8-5 month, 4-0 day
    WORD ftime;        // bits 15-11 hour, 10-5 minute, 4-0 seconds/2
    BYTE fattrib;      // AM_* bits
    TCHAR altname[37]; // 8.3 name in UTF-8 (code page 437 above 0x7F)
    TCHAR fname[256];  // long name in UTF-8 (the 8.3 name when it has none or it does not fit)
};

// Mounts the volume described by fs->drv and fs->part; records of an earlier mount go stale.
// FR_NO_FILESYSTEM when there is no valid FAT volume; FR_NOT_READY when the drive is not ready.
FRESULT f_mount(FATFS *fs);

// Writes pending changes and forgets the volume (fs_type becomes 0).
FRESULT f_unmount(FATFS *fs);

// Formats the volume of fs->drv/fs->part (see FM_*); au = cluster size in bytes, 0 = default.
// work: scratch buffer of len >= 512 bytes. With fs->part = N and an MBR listing partition N,
// formats that partition in place. The record is left unmounted.
FRESULT f_mkfs(FATFS *fs, BYTE fmt, DWORD au, void *work, UINT len);

// Sets the volume label (up to 11 characters of the 8.3 set; "" removes it).
FRESULT f_setlabel(FATFS *fs, const TCHAR *label);

// Gets the label (label: at least 12 bytes, or null) and the serial number (or null).
FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *serial);

// Opens or creates a file (FA_* mode). On failure fp stays closed.
FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode);

// Writes pending data and the directory entry, then closes fp (also when that fails).
FRESULT f_close(FIL *fp);

// Reads up to btr bytes at the position; *br is the count read (short at end of file).
FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br);

// Writes btw bytes at the position; *bw short (FR_OK) when the volume is full.
FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw);

// Moves the position. In write mode a position past the end extends the file with zeros
// (fptr stays short when the volume fills). With fp->cltbl set: ofs = CREATE_LINKMAP builds
// the cluster map into cltbl (cltbl[0] = its size in DWORDs; FR_NOT_ENOUGH_CORE with the needed
// size in cltbl[0] when it is too small); after that, seeks use the map.
FRESULT f_lseek(FIL *fp, FSIZE_t ofs);

// Cuts the file at the position.
FRESULT f_truncate(FIL *fp);

// Writes pending data, the directory entry and the volume's changes to the disk.
FRESULT f_sync(FIL *fp);

// Position and size of an open file.
inline FSIZE_t f_tell(const FIL *fp) {
    return fp->fptr;
}
inline FSIZE_t f_size(const FIL *fp) {
    return fp->fsize;
}

// Information about the file or directory at path (not the root itself).
FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno);

// Removes a file or an empty directory.
FRESULT f_unlink(FATFS *fs, const TCHAR *path);

// Renames or moves a file or directory; FR_EXIST when new_name exists.
FRESULT f_rename(FATFS *fs, const TCHAR *old_name, const TCHAR *new_name);

// Creates a directory.
FRESULT f_mkdir(FATFS *fs, const TCHAR *path);

// Opens a directory for f_readdir ("" or "." = current directory).
FRESULT f_opendir(FATFS *fs, DIR *dp, const TCHAR *path);

// Reads the next entry ("." and ".." are skipped); at the end fno->fname[0] is 0.
// fno null rewinds the directory.
FRESULT f_readdir(DIR *dp, FILINFO *fno);

// Closes a directory record.
FRESULT f_closedir(DIR *dp);

// Changes the volume's current directory.
FRESULT f_chdir(FATFS *fs, const TCHAR *path);

// Stores the current directory's absolute path ("/" for the root) in buff of len bytes.
FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len);

// Number of free clusters.
FRESULT f_getfree(FATFS *fs, DWORD *nclst);

// Sets the modification stamp of path from fno->fdate and fno->ftime.
FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno);

// Sectors [sector, sector + count) of the volume's drive were written past the module (by a USB
// host): under the lock, the window is emptied when it holds one of them and none of the
// module's own changes, so the next access reads the drive; a range reaching the FATs makes the
// free count unknown. True when the range reaches past the mounted volume's boot sectors (its
// FATs, directories or data).
bool f_external_write(FATFS *fs, LBA_t sector, UINT count);
