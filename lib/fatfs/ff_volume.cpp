// Volume layer: the sector window, mounting, FAT entries and cluster chains.
#include <cstring>

#include "lib/fatfs/ff_impl.h"

// Distinguishes records opened under different mounts of one volume record.
static WORD ff_mount_serial;

// Writes the window back only if wflag marks it as changed. The flag is cleared after the first
// copy is on the disk, so a failed write leaves the window dirty and the next call tries again.
FRESULT ff_sync_window(FATFS *fs) {
    if (!fs->wflag) {
        return FR_OK;
    }
    LBA_t s = fs->winsect;
    if (disk_write(fs->drv, fs->win, s, 1) != RES_OK) {
        return FR_DISK_ERR;
    }
    fs->wflag = 0;
    // A FAT sector goes to the mirror copy too; a failure there leaves the first copy valid.
    if (fs->n_fats == 2 && s >= fs->fatbase && s - fs->fatbase < fs->fsize) {
        disk_write(fs->drv, fs->win, s + fs->fsize, 1);
    }
    return FR_OK;
}

// Makes the window hold the given sector. FAT, boot and FSINFO sectors share this one buffer, so a
// pointer into fs->win is good only until the next move, and code that changes the buffer has to
// set wflag itself.
FRESULT ff_move_window(FATFS *fs, LBA_t sector) {
    if (sector == fs->winsect) {
        return FR_OK;
    }
    // Changes must go out before the read overwrites them. If that write fails, the window keeps
    // its old sector and stays dirty.
    FRESULT res = ff_sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    if (disk_read(fs->drv, fs->win, sector, 1) != RES_OK) {
        // The failed read may have overwritten part of the buffer, so it must not pass for the old
        // sector any more.
        fs->winsect = FF_NO_SECT;
        return FR_DISK_ERR;
    }
    fs->winsect = sector;
    return FR_OK;
}

FRESULT ff_sync_fs(FATFS *fs) {
    // The window goes out first because the FSINFO sector is built in the same buffer below.
    FRESULT res = ff_sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    if (fs->fs_type == FS_FAT32 && fs->fsi_flag && fs->fsi_sect) {
        std::memset(fs->win, 0, FF_SS);
        ff_st32(fs->win + 0, 0x41615252);
        ff_st32(fs->win + 484, 0x61417272);
        ff_st32(fs->win + 488, fs->free_clst);
        ff_st32(fs->win + 492, fs->last_clst);
        ff_st32(fs->win + 508, 0xAA550000);
        // The buffer now holds the FSINFO sector, and winsect has to say so, or a later move to
        // the previous sector would find these bytes in its place.
        fs->winsect = fs->fsi_sect;
        if (disk_write(fs->drv, fs->win, fs->fsi_sect, 1) != RES_OK) {
            fs->winsect = FF_NO_SECT;
            return FR_DISK_ERR;
        }
        // Cleared only after the write succeeded, so that a failed sync leaves the counts marked
        // for the next one.
        fs->fsi_flag = 0;
    }
    return disk_ioctl(fs->drv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}

// Cluster numbers start at 2, the first cluster of the data area. With 4 sectors per cluster
// (csize_log2 = 2), cluster 5 starts at database + (3 << 2) = database + 12. The result 0 means
// out of range; it can't be a real answer, as at least one reserved sector precedes the data area.
LBA_t ff_clst2sect(const FATFS *fs, DWORD clst) {
    if (clst < 2 || clst >= fs->n_fatent) {
        return 0;
    }
    return fs->database + ((clst - 2) << fs->csize_log2);
}

DWORD ff_ld_clust(const FATFS *fs, const BYTE *dir) {
    DWORD c = ff_ld16(dir + DIR_FstClusLO);
    // The high word counts on FAT32 only; on FAT12/16 that directory field is ignored here and
    // left as it is by ff_st_clust.
    if (fs->fs_type == FS_FAT32) {
        c |= (DWORD)ff_ld16(dir + DIR_FstClusHI) << 16;
    }
    return c;
}

void ff_st_clust(const FATFS *fs, BYTE *dir, DWORD clst) {
    ff_st16(dir + DIR_FstClusLO, (WORD)clst);
    if (fs->fs_type == FS_FAT32) {
        ff_st16(dir + DIR_FstClusHI, (WORD)(clst >> 16));
    }
}

// Returns the FAT entry of a cluster, 1 for a cluster number out of range, or FF_BAD on a disk
// error. Callers can tell 1 apart because no valid link points below cluster 2.
DWORD ff_get_fat(FATFS *fs, DWORD clst) {
    if (clst < 2 || clst >= fs->n_fatent) {
        return 1;
    }
    switch (fs->fs_type) {
    case FS_FAT12: {
        // Entries take one and a half bytes, so an entry can straddle two sectors: cluster 341
        // starts at byte 341 + 170 = 511 and ends in byte 0 of the next FAT sector. The first byte
        // is saved in w because the second move may replace the window.
        UINT bc = clst + (clst >> 1);
        if (ff_move_window(fs, fs->fatbase + (bc >> 9)) != FR_OK) {
            return FF_BAD;
        }
        UINT w = fs->win[bc & 511];
        bc++;
        if (ff_move_window(fs, fs->fatbase + (bc >> 9)) != FR_OK) {
            return FF_BAD;
        }
        w |= (UINT)fs->win[bc & 511] << 8;
        // An odd cluster owns the upper 12 bits of the two bytes, an even one the lower 12.
        return (clst & 1) ? w >> 4 : w & 0xFFF;
    }
    case FS_FAT16:
        if (ff_move_window(fs, fs->fatbase + (clst >> 8)) != FR_OK) {
            return FF_BAD;
        }
        // A sector holds 256 two-byte entries: cluster 300 is in FAT sector 1 at offset 44 * 2 =
        // 88.
        return ff_ld16(fs->win + ((clst & 255) << 1));
    default:
        if (ff_move_window(fs, fs->fatbase + (clst >> 7)) != FR_OK) {
            return FF_BAD;
        }
        return ff_ld32(fs->win + ((clst & 127) << 2)) & 0x0FFFFFFF;
    }
}

// Changes the entry in the window and marks it dirty; the disk sees it at the next move to another
// sector or the next sync. The end mark 0x0FFFFFFF suits each FAT type, since it is cut down to
// 0xFFF or 0xFFFF where entries are narrower.
FRESULT ff_put_fat(FATFS *fs, DWORD clst, DWORD val) {
    if (clst < 2 || clst >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
    case FS_FAT12: {
        UINT bc = clst + (clst >> 1);
        res = ff_move_window(fs, fs->fatbase + (bc >> 9));
        if (res != FR_OK) {
            return res;
        }
        // The neighbouring entry shares one of the two bytes and keeps its half. Storing 0xABC for
        // cluster 3 puts C in the high half of byte 4 and 0xAB in byte 5.
        BYTE *p = fs->win + (bc & 511);
        *p = (clst & 1) ? (BYTE)((*p & 0x0F) | ((val << 4) & 0xF0)) : (BYTE)val;
        // Set before the second move: if the entry straddles two sectors, that move must write
        // this half out first.
        fs->wflag = 1;
        bc++;
        res = ff_move_window(fs, fs->fatbase + (bc >> 9));
        if (res != FR_OK) {
            return res;
        }
        p = fs->win + (bc & 511);
        *p = (clst & 1) ? (BYTE)(val >> 4) : (BYTE)((*p & 0xF0) | ((val >> 8) & 0x0F));
        break;
    }
    case FS_FAT16:
        res = ff_move_window(fs, fs->fatbase + (clst >> 8));
        if (res != FR_OK) {
            return res;
        }
        ff_st16(fs->win + ((clst & 255) << 1), (WORD)val);
        break;
    default: {
        res = ff_move_window(fs, fs->fatbase + (clst >> 7));
        if (res != FR_OK) {
            return res;
        }
        BYTE *p = fs->win + ((clst & 127) << 2);
        // The top four bits are reserved and keep their value.
        ff_st32(p, (val & 0x0FFFFFFF) | (ff_ld32(p) & 0xF0000000));
        break;
    }
    }
    fs->wflag = 1;
    return FR_OK;
}

// Follows one link where the chain has to go on: an end mark lies beyond n_fatent and gives
// FR_INT_ERR, as do a free entry and the value 1. On failure next is left untouched.
FRESULT ff_next_cluster(FATFS *fs, DWORD clst, DWORD *next) {
    DWORD v = ff_get_fat(fs, clst);
    if (v == FF_BAD) {
        return FR_DISK_ERR;
    }
    if (v < 2 || v >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    *next = v;
    return FR_OK;
}

static void ff_count_freed(FATFS *fs) {
    // A count above n_fatent - 2 means unknown and must stay so; a count equal to it is already at
    // its maximum.
    if (fs->free_clst < fs->n_fatent - 2) {
        fs->free_clst++;
        fs->fsi_flag = 1;
    }
}

// Frees the chain from clst on. A nonzero pclst is the last cluster to keep; it gets the end mark
// first, so the kept part is properly closed even if a later step fails.
FRESULT ff_remove_chain(FATFS *fs, DWORD clst, DWORD pclst) {
    if (clst < 2 || clst >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    FRESULT res;
    if (pclst != 0) {
        res = ff_put_fat(fs, pclst, 0x0FFFFFFF);
        if (res != FR_OK) {
            return res;
        }
    }
    // Each step frees one cluster, so a looping chain meets a free entry and ends.
    for (DWORD n = 0; clst >= 2 && clst < fs->n_fatent; n++) {
        // The link must be read before the entry is cleared, or the rest of the chain would be
        // lost. An end mark is carried into clst too, which frees the last cluster and then ends
        // the loop.
        DWORD nxt = ff_get_fat(fs, clst);
        if (nxt == FF_BAD) {
            return FR_DISK_ERR;
        }
        if (nxt == 0 || n >= fs->n_fatent) {
            break;
        }
        if (nxt == 1) {
            return FR_INT_ERR;
        }
        res = ff_put_fat(fs, clst, 0);
        if (res != FR_OK) {
            return res;
        }
        ff_count_freed(fs);
        clst = nxt;
    }
    return FR_OK;
}

// Starts a new chain when clst is 0, otherwise extends the one whose last cluster is clst. Returns
// the cluster, 0 if the drive is full, 1 for a broken chain or FF_BAD on a disk error. If clst
// already has a successor, that is returned and nothing is allocated.
DWORD ff_create_chain(FATFS *fs, DWORD clst) {
    DWORD scl;
    if (clst == 0) {
        scl = fs->last_clst;
        if (scl < 2 || scl >= fs->n_fatent) {
            // The search increments before it looks, so 1 makes it begin at cluster 2.
            scl = 1;
        }
    } else {
        DWORD cs = ff_get_fat(fs, clst);
        if (cs < 2) {
            return 1;
        }
        if (cs == FF_BAD || cs < fs->n_fatent) {
            return cs; // error, or the chain goes on already
        }
        scl = clst;
    }
    // FAT12/16 drives are small and may be changed by a USB host behind our back, so a count
    // of 0 is only trusted on FAT32, where a scan of a full card would be slow.
    if (fs->free_clst == 0 && fs->fs_type == FS_FAT32) {
        return 0;
    }
    DWORD ncl = scl;
    // Limits the search to one lap that looks at each cluster once. With n_fatent = 100 and scl =
    // 97 it tries 98, 99, then 2 to 97: 98 clusters, ending with the starting point.
    DWORD left = fs->n_fatent - 2;
    for (;;) {
        if (left-- == 0) {
            return 0;
        }
        if (++ncl >= fs->n_fatent) {
            ncl = 2;
        }
        DWORD v = ff_get_fat(fs, ncl);
        if (v == 0) {
            break;
        }
        if (v == FF_BAD) {
            return v;
        }
    }
    // The new cluster gets its end mark before the old tail links to it. If the second step fails,
    // a cluster is lost, but the chain doesn't run into a free entry.
    if (ff_put_fat(fs, ncl, 0x0FFFFFFF) != FR_OK || (clst && ff_put_fat(fs, clst, ncl) != FR_OK)) {
        return FF_BAD;
    }
    fs->last_clst = ncl;
    // An unknown count stays unknown. A count of 0 is possible here on FAT12/16, and decrementing
    // it would wrap around.
    if (fs->free_clst != 0 && fs->free_clst <= fs->n_fatent - 2) {
        fs->free_clst--;
    }
    fs->fsi_flag = 1;
    return ncl;
}

// Uses the window as the block of zeros, hence the sync first. winsect follows each write, so
// afterwards the window truthfully holds the cluster's last sector.
FRESULT ff_zero_cluster(FATFS *fs, DWORD clst) {
    FRESULT res = ff_sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    LBA_t s = ff_clst2sect(fs, clst);
    if (s == 0) {
        return FR_INT_ERR;
    }
    std::memset(fs->win, 0, FF_SS);
    for (UINT i = 0; i < fs->csize; i++) {
        fs->winsect = s + i;
        if (disk_write(fs->drv, fs->win, s + i, 1) != RES_OK) {
            fs->winsect = FF_NO_SECT;
            return FR_DISK_ERR;
        }
    }
    return FR_OK;
}

// Checks a boot sector in the window; on success fills the volume fields and returns true.
static bool ff_load_bpb(FATFS *fs, LBA_t base) {
    const BYTE *b = fs->win;
    if (ff_ld16(b + 510) != 0xAA55 || (b[0] != 0xEB && b[0] != 0xE9 && b[0] != 0xE8)) {
        return false;
    }
    if (ff_ld16(b + 11) != FF_SS) {
        return false;
    }
    UINT csize = b[13];
    // The size must be a power of two, since clusters are turned into sectors by shifting: 8 & 7
    // is 0, but 6 & 5 is 4 and is refused.
    if (csize == 0 || (csize & (csize - 1)) != 0) {
        return false;
    }
    DWORD rsvd = ff_ld16(b + 14);
    UINT nfats = b[16];
    UINT nroot = ff_ld16(b + 17);
    DWORD tot = ff_ld16(b + 19);
    if (tot == 0) {
        tot = ff_ld32(b + 32);
    }
    DWORD fsz = ff_ld16(b + 22);
    if (fsz == 0) {
        fsz = ff_ld32(b + 36);
    }
    // Root entries come 16 to a sector, so the root must fill whole sectors. The limits on fsz and
    // tot keep the 32-bit sums below from overflowing.
    if (rsvd == 0 || (nfats != 1 && nfats != 2) || (nroot & 15) != 0 || fsz == 0 ||
        fsz > 0x800000 || tot > 0xFFFFFFFFu - base) {
        return false;
    }
    // Sectors ahead of the data area. For 2880 sectors with 1 reserved, two FATs of 9 and 224 root
    // entries this is 1 + 18 + 14 = 33, which leaves 2847 clusters of one sector: FAT12.
    DWORD sysect = rsvd + nfats * fsz + (nroot >> 4);
    if (tot <= sysect) {
        return false;
    }
    UINT lg = 0;
    while ((1u << lg) < csize) {
        lg++;
    }
    DWORD nclst = (tot - sysect) >> lg;
    if (nclst == 0 || nclst > 0x0FFFFFF5) {
        return false;
    }
    // The cluster count alone decides the type: 4084 clusters are FAT12, 4085 are FAT16, and FAT32
    // starts at 65525.
    BYTE type = nclst < 4085 ? FS_FAT12 : nclst < 65525 ? FS_FAT16 : FS_FAT32;
    DWORD need = type == FS_FAT12   ? ((nclst + 2) * 3 + 1) / 2
                 : type == FS_FAT16 ? (nclst + 2) * 2
                                    : (nclst + 2) * 4;
    // The FAT must have room for all entries, or lookups would run into what follows it. The
    // 64-bit product matters, as 0x800000 sectors of 512 bytes no longer fit in 32 bits.
    if ((QWORD)fsz * FF_SS < need) {
        return false;
    }
    if (type == FS_FAT32) {
        if (nroot != 0 || ff_ld16(b + 22) != 0 || ff_ld16(b + 42) != 0) {
            return false;
        }
        // On FAT32 dirbase is the root directory's first cluster; on FAT12/16 it is a sector
        // number.
        fs->dirbase = ff_ld32(b + 44);
        if (fs->dirbase < 2 || fs->dirbase >= nclst + 2) {
            return false;
        }
        DWORD fsi = ff_ld16(b + 48);
        // An FSINFO sector outside the reserved area is treated as absent; 0 makes mounting and
        // ff_sync_fs skip it.
        fs->fsi_sect = (fsi >= 1 && fsi < rsvd) ? base + fsi : 0;
    } else {
        if (nroot == 0) {
            return false;
        }
        fs->dirbase = base + rsvd + nfats * fsz;
        fs->fsi_sect = 0;
    }
    fs->fs_type = type;
    fs->n_fats = (BYTE)nfats;
    fs->csize = (WORD)csize;
    fs->csize_log2 = (BYTE)lg;
    fs->n_rootdir = (WORD)nroot;
    fs->n_fatent = nclst + 2;
    fs->fsize = fsz;
    fs->volbase = base;
    fs->fatbase = base + rsvd;
    fs->database = base + sysect;
    return true;
}

// Reads sector s into the window; false on a disk error.
static bool ff_try_load(FATFS *fs, LBA_t s) {
    // Forgetting the held sector forces a real read, even if the window already claims to hold s.
    fs->winsect = FF_NO_SECT;
    return ff_move_window(fs, s) == FR_OK;
}

static FRESULT ff_find_volume(FATFS *fs) {
    if (!ff_try_load(fs, 0)) {
        return FR_DISK_ERR;
    }
    // Partition 0 accepts a volume that starts at sector 0, then falls back to the first usable
    // table entry. Partitions 1 to 4 look at their own entry alone.
    if (fs->part == 0 && ff_load_bpb(fs, 0)) {
        return FR_OK;
    }
    if (fs->part > 4 || ff_ld16(fs->win + 510) != 0xAA55) {
        return FR_NO_FILESYSTEM;
    }
    // All four starts are copied out first, because trying a partition replaces the table in the
    // window.
    LBA_t starts[4];
    for (UINT i = 0; i < 4; i++) {
        const BYTE *e = fs->win + 446 + 16 * i;
        starts[i] = e[4] != 0 && e[4] != 0xEE ? ff_ld32(e + 8) : 0;
    }
    for (UINT i = 0; i < 4; i++) {
        if (fs->part != 0 && i != (UINT)fs->part - 1) {
            continue;
        }
        if (starts[i] != 0 && ff_try_load(fs, starts[i]) && ff_load_bpb(fs, starts[i])) {
            return FR_OK;
        }
    }
    return FR_NO_FILESYSTEM;
}

static FRESULT ff_mount(FATFS *fs) {
    if (!fs) {
        return FR_INVALID_OBJECT;
    }
    // Cleared first, so that each early return below leaves the record unmounted.
    fs->fs_type = 0;
    if (!fs->drv) {
        return FR_INVALID_DRIVE;
    }
    BYTE stat = 0;
    if (disk_ioctl(fs->drv, IOCTL_INIT, &stat) != RES_OK || (stat & STA_NOINIT)) {
        return FR_NOT_READY;
    }
    WORD ss = FF_SS;
    if (disk_ioctl(fs->drv, GET_SECTOR_SIZE, &ss) == RES_OK && ss != FF_SS) {
        return FR_NO_FILESYSTEM;
    }
    // Changes left from an earlier mount are dropped here; otherwise the first window move would
    // write them to the disk.
    fs->wflag = 0;
    fs->fsi_flag = 0;
    FRESULT res = ff_find_volume(fs);
    if (res != FR_OK) {
        fs->fs_type = 0;
        fs->winsect = FF_NO_SECT;
        return res;
    }
    // FSINFO is just a hint: if it can't be read or its values are out of range, the volume still
    // mounts, with an unknown count and a search from the start.
    fs->free_clst = FF_FREE_UNKNOWN;
    fs->last_clst = 1;
    if (fs->fsi_sect && ff_move_window(fs, fs->fsi_sect) == FR_OK &&
        ff_ld32(fs->win) == 0x41615252 && ff_ld32(fs->win + 484) == 0x61417272 &&
        ff_ld32(fs->win + 508) == 0xAA550000) {
        DWORD fre = ff_ld32(fs->win + 488);
        DWORD nxt = ff_ld32(fs->win + 492);
        if (fre <= fs->n_fatent - 2) {
            fs->free_clst = fre;
        }
        if (nxt >= 2 && nxt < fs->n_fatent) {
            fs->last_clst = nxt;
        }
    }
    fs->cdir = 0;
    fs->lfn_len = 0;
    fs->id = ++ff_mount_serial;
    return FR_OK;
}

static FRESULT ff_unmount(FATFS *fs) {
    if (!fs) {
        return FR_INVALID_OBJECT;
    }
    // The record is unmounted even if the sync fails; the caller learns of that from the result.
    FRESULT res = fs->fs_type ? ff_sync_fs(fs) : FR_OK;
    fs->fs_type = 0;
    fs->winsect = FF_NO_SECT;
    return res;
}

// Mounts on demand, or again if the drive reports that it is not initialised. The status is read
// once more after a mount, because the write protection tested below must be the current one.
FRESULT ff_check_volume(FATFS *fs, bool write) {
    if (!fs) {
        return FR_INVALID_OBJECT;
    }
    if (!fs->drv) {
        return FR_INVALID_DRIVE;
    }
    BYTE stat = 0;
    if (disk_ioctl(fs->drv, IOCTL_STATUS, &stat) != RES_OK) {
        stat = 0;
    }
    if (fs->fs_type == 0 || (stat & STA_NOINIT)) {
        FRESULT res = ff_mount(fs);
        if (res != FR_OK) {
            return res;
        }
        if (disk_ioctl(fs->drv, IOCTL_STATUS, &stat) != RES_OK) {
            stat = 0;
        }
    }
    if (write && (stat & STA_PROTECT)) {
        return FR_WRITE_PROTECTED;
    }
    return FR_OK;
}

static FRESULT ff_getfree(FATFS *fs, DWORD *nclst) {
    FRESULT res = ff_check_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    // FAT12/16: always count (see ff_create_chain); FAT32: FSINFO or our own count.
    if (fs->free_clst > fs->n_fatent - 2 || fs->fs_type != FS_FAT32) {
        DWORD n = 0;
        if (fs->fs_type == FS_FAT12) {
            // FAT12 entries can straddle sectors, so they go through ff_get_fat one at a time.
            for (DWORD c = 2; c < fs->n_fatent; c++) {
                DWORD v = ff_get_fat(fs, c);
                if (v == FF_BAD) {
                    return FR_DISK_ERR;
                }
                n += v == 0;
            }
        } else {
            // Scan the FAT sector by sector; entries 0 and 1 are reserved.
            UINT shift = fs->fs_type == FS_FAT16 ? 1 : 2;
            // 256 entries per sector on FAT16, 128 on FAT32. The inner loop also stops at
            // n_fatent, because the last FAT sector may be partly unused.
            DWORD per = FF_SS >> shift;
            for (DWORD c = 0; c < fs->n_fatent; c += per) {
                res = ff_move_window(fs, fs->fatbase + (c >> (9 - shift)));
                if (res != FR_OK) {
                    return res;
                }
                for (DWORD i = 0; i < per && c + i < fs->n_fatent; i++) {
                    const BYTE *p = fs->win + (i << shift);
                    DWORD v = shift == 1 ? ff_ld16(p) : ff_ld32(p) & 0x0FFFFFFF;
                    n += (v == 0 && c + i >= 2);
                }
            }
        }
        fs->free_clst = n;
        fs->fsi_flag = 1;
    }
    *nclst = fs->free_clst;
    return FR_OK;
}

// ---- Entry points: each holds the volume's lock while it works -------------------------------

void ff_lock(FATFS *fs) {
    if (fs && fs->lock) {
        fs->lock->take(fs->lock->arg);
    }
}

// Passes res through, so an entry point can do its work in the argument: the argument is evaluated
// before the lock is given back.
FRESULT ff_unlock(FATFS *fs, FRESULT res) {
    if (fs && fs->lock) {
        fs->lock->give(fs->lock->arg);
    }
    return res;
}

FRESULT f_mount(FATFS *fs) {
    ff_lock(fs);
    return ff_unlock(fs, ff_mount(fs));
}

FRESULT f_unmount(FATFS *fs) {
    ff_lock(fs);
    return ff_unlock(fs, ff_unmount(fs));
}

FRESULT f_getfree(FATFS *fs, DWORD *nclst) {
    ff_lock(fs);
    return ff_unlock(fs, ff_getfree(fs, nclst));
}

// Reports sectors written by someone else. Returns true if the write reaches the first FAT or
// anything after it on a mounted volume; with fatbase = 2, sectors 0 and 1 give false, sectors 0
// to 2 true.
bool f_external_write(FATFS *fs, LBA_t sector, UINT count) {
    if (!fs || count == 0) {
        return false;
    }
    ff_lock(fs);
    // A window with unwritten changes is the module's to write (the write policy keeps a host
    // from writing while the module does).
    LBA_t held = fs->winsect;
    // Comparing the distance with count avoids the sum sector + count, which could overflow near
    // the end of the sector range.
    if (!fs->wflag && held != FF_NO_SECT && held >= sector && held - sector < count) {
        fs->winsect = FF_NO_SECT;
    }
    bool content = fs->fs_type != 0 && (sector >= fs->fatbase || count > fs->fatbase - sector);
    // A host that wrote the FATs may have taken or freed clusters: the free count is counted
    // again when it is next asked for.
    LBA_t fat_end = fs->fatbase + fs->n_fats * fs->fsize;
    if (content && sector < fat_end) {
        fs->free_clst = FF_FREE_UNKNOWN;
    }
    ff_unlock(fs, FR_OK);
    return content;
}
