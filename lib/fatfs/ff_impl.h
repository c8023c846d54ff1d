// Internals shared by the FAT module's source files. Not part of the interface.
#pragma once

#include "lib/fatfs/ff.h"

constexpr UINT FF_SS = 512;               // sector size
constexpr DWORD FF_MAX_DIR = 0x200000;    // directory size limit in bytes (65536 entries)
constexpr DWORD FF_NO_SECT = 0xFFFFFFFFu; // winsect: window empty
constexpr DWORD FF_FREE_UNKNOWN = 0xFFFFFFFFu;
constexpr DWORD FF_BAD = 0xFFFFFFFFu; // ff_get_fat: disk error

// Directory entry layout.
enum : UINT {
    DIR_Name = 0,
    DIR_Attr = 11,
    DIR_NTres = 12,
    DIR_CrtTime10 = 13,
    DIR_CrtTime = 14,
    DIR_CrtDate = 16,
    DIR_LstAccDate = 18,
    DIR_FstClusHI = 20,
    DIR_WrtTime = 22,
    DIR_WrtDate = 24,
    DIR_FstClusLO = 26,
    DIR_FileSize = 28,
    SZDIRE = 32,
    LDIR_Ord = 0,
    LDIR_Attr = 11,
    LDIR_Type = 12,
    LDIR_Chksum = 13,
    LDIR_FstClusLO = 26,
};
constexpr BYTE AM_VOL = 0x08;
constexpr BYTE AM_LFN = 0x0F; // attribute of a long-name entry
constexpr BYTE AM_MASK = 0x3F;
constexpr BYTE DDEM = 0xE5;                         // deleted entry mark
constexpr BYTE LLEF = 0x40;                         // last long-name entry flag
constexpr BYTE NTRES_BODY = 0x08, NTRES_EXT = 0x10; // lower-case body/extension

// Name flags in DIR::fn[11].
enum : BYTE {
    NS_LOSS = 0x01,   // 8.3 form is lossy: needs a numbered tail
    NS_LFN = 0x02,    // needs long-name entries
    NS_LAST = 0x04,   // last component of the path
    NS_BODY = 0x08,   // body is lower case (NT flag)
    NS_EXT = 0x10,    // extension is lower case (NT flag)
    NS_DOT = 0x20,    // "." or ".."
    NS_NONAME = 0x80, // the path names a directory without an entry (root, dot component)
};
constexpr UINT NSFLAG = 11;

// FIL::flag bits above the FA_* access bits.
constexpr BYTE FA_MODIFIED = 0x40; // entry needs updating
constexpr BYTE FA_DIRTY = 0x80;    // buf holds unwritten data

// Little-endian access, byte by byte (no unaligned loads on the board).
inline WORD ff_ld16(const BYTE *p) {
    return (WORD)(p[0] | (p[1] << 8));
}
inline DWORD ff_ld32(const BYTE *p) {
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}
inline void ff_st16(BYTE *p, WORD v) {
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
}
inline void ff_st32(BYTE *p, DWORD v) {
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
    p[2] = (BYTE)(v >> 16);
    p[3] = (BYTE)(v >> 24);
}

// The volume lock around an operation: ff_lock on entry, ff_unlock with its result (which it
// returns). Both do nothing for a null fs or a volume without a lock.
void ff_lock(FATFS *fs);
FRESULT ff_unlock(FATFS *fs, FRESULT res);

// --- volume (ff_volume.cpp) ---

// Writes the window back if it changed (both FAT copies for a FAT sector).
FRESULT ff_sync_window(FATFS *fs);
// Loads sector into the window (writing back the old content first).
FRESULT ff_move_window(FATFS *fs, LBA_t sector);
// Writes everything pending, FSINFO included, and asks the drive to sync.
FRESULT ff_sync_fs(FATFS *fs);
// Mounts on demand and checks the drive: FR_OK when fs can be used (for writing if `write`).
FRESULT ff_check_volume(FATFS *fs, bool write);
// First sector of cluster clst, 0 when clst is out of range.
LBA_t ff_clst2sect(const FATFS *fs, DWORD clst);
// FAT entry of clst: the value, 1 on an invalid cluster, FF_BAD on a disk error.
DWORD ff_get_fat(FATFS *fs, DWORD clst);
// Sets the FAT entry of clst (2 <= clst < n_fatent).
FRESULT ff_put_fat(FATFS *fs, DWORD clst, DWORD val);
// Frees the chain from clst; pclst (if non-zero) becomes its end of chain.
FRESULT ff_remove_chain(FATFS *fs, DWORD clst, DWORD pclst);
// Appends a free cluster to clst (0 = new chain): the new cluster, 0 when the volume is full,
// 1 on an inconsistency, FF_BAD on a disk error.
DWORD ff_create_chain(FATFS *fs, DWORD clst);
// Next cluster of a chain for a reader: sets *next, or returns the error (end = FR_INT_ERR).
FRESULT ff_next_cluster(FATFS *fs, DWORD clst, DWORD *next);
// Fills the sectors of cluster clst with zeros through the window.
FRESULT ff_zero_cluster(FATFS *fs, DWORD clst);
// Start cluster stored in a directory entry.
DWORD ff_ld_clust(const FATFS *fs, const BYTE *dir);
// Stores the start cluster into a directory entry.
void ff_st_clust(const FATFS *fs, BYTE *dir, DWORD clst);

// --- names (ff_name.cpp) ---

// Parses the next path component at *path into fs->lfnbuf and dp->fn; advances *path.
FRESULT ff_create_name(DIR *dp, const TCHAR **path);
// Checksum of an 8.3 name, stored in its long-name entries.
BYTE ff_sum_sfn(const BYTE *sfn);
// True when long-name entry `dir` holds the matching part of fs->lfnbuf (case-insensitive).
bool ff_cmp_lfn(const WORD *lfn, UINT len, const BYTE *dir);
// Stores the part of a long name that entry `dir` holds; false on a malformed entry.
bool ff_pick_lfn(WORD *lfn, const BYTE *dir);
// Builds long-name entry number ord (1-based) of lfn[len] into dir.
void ff_put_lfn(const WORD *lfn, UINT len, BYTE *dir, BYTE ord, BYTE sum);
// Builds an 8.3 name with numbered tail seq from the base name dst (in place).
void ff_gen_numname(BYTE *dst, const BYTE *src, const WORD *lfn, UINT len, UINT seq);
// True when the 8.3 name of `dir`, read as text (code page 437), equals lfn[len] ignoring case.
bool ff_cmp_sfn_text(const BYTE *dir, const WORD *lfn, UINT len);
// Fills fno from the entry at dp (long name in fs->lfnbuf when lfn_len > 0).
void ff_get_fileinfo(DIR *dp, const BYTE *dir, FILINFO *fno);
// Folds a UTF-16 unit to upper case (ASCII, Latin-1, Latin Ext-A, Greek, Cyrillic).
WORD ff_wtoupper(WORD c);

// --- directories (ff_dir.cpp) ---

// Positions dp at byte offset ofs of its directory.
FRESULT ff_dir_sdi(DIR *dp, DWORD ofs);
// Moves to the next entry; with stretch, grows the directory. FR_NO_FILE at the end,
// FR_DENIED when it cannot grow.
FRESULT ff_dir_next(DIR *dp, bool stretch);
// Pointer to the current entry in the window (call after ff_dir_sdi/ff_dir_next succeeded).
BYTE *ff_dir_entry(DIR *dp);
// Finds n consecutive free entries from the start, growing the directory; dp ends at the
// last of them. FR_DENIED when the directory cannot grow.
FRESULT ff_dir_alloc(DIR *dp, UINT n);
// Reads the next used entry (long name gathered into fs->lfnbuf); FR_NO_FILE at the end.
// vol: return volume-label entries instead of files.
FRESULT ff_dir_read(DIR *dp, bool vol);
// Finds dp->fn / fs->lfnbuf in the directory; FR_NO_FILE when absent.
FRESULT ff_dir_find(DIR *dp);
// Creates the entries for dp->fn / fs->lfnbuf; dp is left at the 8.3 entry.
FRESULT ff_dir_register(DIR *dp);
// Deletes the entry set dp is at.
FRESULT ff_dir_remove(DIR *dp);
// Follows path from the root or current directory. At FR_OK dp is at the last component's
// entry (or fn[NSFLAG] has NS_NONAME and dp->sclust is the directory reached). FR_NO_FILE:
// last component missing, dp at its directory ready for ff_dir_register.
FRESULT ff_follow_path(DIR *dp, const TCHAR *path);
// Checks the volume (for writing when `write`) and follows path from it; dj->fs is set. A null
// path is FR_INVALID_NAME.
FRESULT ff_look_up(FATFS *fs, DIR *dj, const TCHAR *path, bool write);
// ff_look_up for an existing named entry: the root and dot names are FR_INVALID_NAME.
FRESULT ff_find_entry(FATFS *fs, DIR *dj, const TCHAR *path, bool write);
// Opens dp on the directory cluster clst (0 = root), positioned at its start.
FRESULT ff_dir_open_clust(DIR *dp, DWORD clst);
// Start cluster of the directory entry, normalised (root = 0).
DWORD ff_dir_clust(const FATFS *fs, const BYTE *dir);
