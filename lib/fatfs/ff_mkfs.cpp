// Formatting: choose the FAT type and layout, write the partition table, boot sector, FATs
// and root directory.
#include <cstring>

#include "lib/fatfs/ff_impl.h"

namespace {

struct ff_layout {
    BYTE type;   // FS_FAT12/16/32
    BYTE lg;     // log2 of sectors per cluster
    WORD nroot;  // root entries (FAT12/16)
    DWORD rsv;   // reserved sectors
    DWORD fatsz; // sectors per FAT
    DWORD nclst; // clusters
    DWORD tot;   // sectors of the volume actually used
};

} // namespace

constexpr UINT FF_NFATS = 2;

// Default cluster size (log2 sectors) for FAT32 by volume size in sectors.
static UINT ff_default_lg32(DWORD sz) {
    return sz < 532480 ? 0 : sz < 16777216 ? 3 : sz < 33554432 ? 4 : sz < 67108864 ? 5 : 6;
}

// Lays out a FAT32 volume; lg = requested log2 cluster size or -1 for the default.
static bool ff_layout32(DWORD sz, int lg, ff_layout *l) {
    bool fixed = lg >= 0;
    UINT g = fixed ? (UINT)lg : ff_default_lg32(sz);
    for (;;) {
        l->rsv = 32;
        if (sz <= l->rsv + 64) {
            return false;
        }
        // Counting every sector as a cluster over-sizes the FAT slightly and keeps to shifts.
        DWORD est = (sz - l->rsv) >> g;
        l->fatsz = (DWORD)(((QWORD)est + 2) * 4 + FF_SS - 1) >> 9;
        if (sz <= l->rsv + FF_NFATS * l->fatsz) {
            return false;
        }
        l->nclst = (sz - l->rsv - FF_NFATS * l->fatsz) >> g;
        if (l->nclst < 65525) {
            if (fixed || g == 0) {
                return false;
            }
            g--;
            continue;
        }
        if (l->nclst > 0x0FFFFFF5) {
            if (fixed || g >= 7) {
                return false;
            }
            g++;
            continue;
        }
        break;
    }
    l->type = FS_FAT32;
    l->lg = (BYTE)g;
    l->nroot = 0;
    l->tot = l->rsv + FF_NFATS * l->fatsz + (l->nclst << g);
    return true;
}

// Lays out a FAT12 or FAT16 volume (the type follows from the cluster count).
static bool ff_layout16(DWORD sz, int lg, ff_layout *l) {
    bool fixed = lg >= 0;
    UINT g = 0;
    if (fixed) {
        g = (UINT)lg;
    } else {
        while (g < 6 && (sz >> g) > 32768) {
            g++;
        }
    }
    l->rsv = 1;
    l->nroot = sz <= 5760 ? 224 : 512;
    DWORD rootsz = l->nroot >> 4;
    for (;;) {
        if (sz <= l->rsv + rootsz + 2 * FF_NFATS) {
            return false;
        }
        DWORD avail = sz - l->rsv - rootsz;
        DWORD est = avail >> g;
        DWORD fat16 = ((est + 2) * 2 + FF_SS - 1) >> 9;
        DWORD n16 = avail > FF_NFATS * fat16 ? (avail - FF_NFATS * fat16) >> g : 0;
        if (n16 >= 4085 && n16 <= 65524) {
            l->type = FS_FAT16;
            l->fatsz = fat16;
            l->nclst = n16;
            break;
        }
        if (n16 > 65524) {
            if (fixed || g >= 6) {
                return false;
            }
            g++;
            continue;
        }
        DWORD fat12 = (((est + 2) * 3 + 1) / 2 + FF_SS - 1) >> 9;
        DWORD n12 = (avail - FF_NFATS * fat12) >> g;
        if (n12 == 0) {
            return false;
        }
        // Between the two ranges: stay FAT12 and leave the last few sectors unused.
        l->type = FS_FAT12;
        l->fatsz = fat12;
        l->nclst = n12 > 4084 ? 4084 : n12;
        break;
    }
    l->lg = (BYTE)g;
    l->tot = l->rsv + FF_NFATS * l->fatsz + rootsz + (l->nclst << g);
    return true;
}

// Writes `count` sectors from `first`: buf's first sector, then zeros (buf holds nsec sectors).
static FRESULT ff_write_run(void *drv, BYTE *buf, UINT nsec, LBA_t first, DWORD count) {
    bool head = true;
    while (count > 0) {
        UINT n = head ? 1 : (count < nsec ? (UINT)count : nsec);
        if (disk_write(drv, buf, first, n) != RES_OK) {
            return FR_DISK_ERR;
        }
        if (head) {
            std::memset(buf, 0, (size_t)nsec * FF_SS);
            head = false;
        }
        first += n;
        count -= n;
    }
    return FR_OK;
}

static void ff_put_chs(BYTE *p, LBA_t lba) {
    // 255 heads, 63 sectors; beyond CHS range the fields hold the largest value.
    DWORD cyl = lba / (255 * 63);
    if (cyl > 1023) {
        p[0] = 0xFE, p[1] = 0xFF, p[2] = 0xFF;
        return;
    }
    DWORD rem = lba % (255 * 63);
    p[0] = (BYTE)(rem / 63);
    p[1] = (BYTE)(((cyl >> 2) & 0xC0) | (rem % 63 + 1));
    p[2] = (BYTE)cyl;
}

static void ff_build_bpb(BYTE *b, const ff_layout *l, LBA_t hidden) {
    std::memset(b, 0, FF_SS);
    bool f32 = l->type == FS_FAT32;
    b[0] = 0xEB;
    b[1] = f32 ? 0x58 : 0x3C;
    b[2] = 0x90;
    std::memcpy(b + 3, "KELPIE  ", 8);
    ff_st16(b + 11, FF_SS);
    b[13] = (BYTE)(1u << l->lg);
    ff_st16(b + 14, (WORD)l->rsv);
    b[16] = FF_NFATS;
    ff_st16(b + 17, l->nroot);
    if (!f32 && l->tot < 0x10000) {
        ff_st16(b + 19, (WORD)l->tot);
    } else {
        ff_st32(b + 32, l->tot);
    }
    b[21] = 0xF8;
    ff_st16(b + 24, 63);
    ff_st16(b + 26, 255);
    ff_st32(b + 28, hidden);
    UINT ext = 36;
    if (f32) {
        ff_st32(b + 36, l->fatsz);
        ff_st32(b + 44, 2); // root directory cluster
        ff_st16(b + 48, 1); // FSINFO sector
        ff_st16(b + 50, 6); // backup boot sector
        ext = 64;
    } else {
        ff_st16(b + 22, (WORD)l->fatsz);
    }
    b[ext] = 0x80;
    b[ext + 2] = 0x29;
    ff_st32(b + ext + 3, make_volid());
    std::memcpy(b + ext + 7, "NO NAME    ", 11);
    std::memcpy(b + ext + 18, f32 ? "FAT32   " : l->type == FS_FAT16 ? "FAT16   " : "FAT12   ", 8);
    // Boot code for a machine that tries to start from the volume: ask for another device.
    BYTE *code = b + b[1] + 2;
    code[0] = 0xCD, code[1] = 0x18, code[2] = 0xEB, code[3] = 0xFE;
    ff_st16(b + 510, 0xAA55);
}

static void ff_build_fsinfo(BYTE *b, DWORD free_clst) {
    std::memset(b, 0, FF_SS);
    ff_st32(b + 0, 0x41615252);
    ff_st32(b + 484, 0x61417272);
    ff_st32(b + 488, free_clst);
    ff_st32(b + 492, 2);
    ff_st32(b + 508, 0xAA550000);
}

static FRESULT ff_mkfs(FATFS *fs, BYTE fmt, DWORD au, void *work, UINT len) {
    if (!fs || !fs->drv) {
        return FR_INVALID_DRIVE;
    }
    if (!work || len < FF_SS) {
        return FR_NOT_ENOUGH_CORE;
    }
    void *drv = fs->drv;
    BYTE stat = 0;
    if (disk_ioctl(drv, IOCTL_INIT, &stat) != RES_OK || (stat & STA_NOINIT)) {
        return FR_NOT_READY;
    }
    if (stat & STA_PROTECT) {
        return FR_WRITE_PROTECTED;
    }
    WORD ss = FF_SS;
    if (disk_ioctl(drv, GET_SECTOR_SIZE, &ss) == RES_OK && ss != FF_SS) {
        return FR_MKFS_ABORTED;
    }
    LBA_t sz_disk = 0;
    if (disk_ioctl(drv, GET_SECTOR_COUNT, &sz_disk) != RES_OK) {
        return FR_DISK_ERR;
    }
    int lg = -1;
    if (au != 0) {
        if (au < FF_SS || au > 0x10000 || (au & (au - 1)) != 0) {
            return FR_INVALID_PARAMETER;
        }
        for (lg = 0; (FF_SS << lg) < au; lg++) {
        }
    }
    if (!(fmt & (FM_FAT | FM_FAT32)) || fs->part > 4) {
        return FR_INVALID_PARAMETER;
    }
    BYTE *buf = (BYTE *)work;
    UINT nsec = len / FF_SS;
    if (nsec > 64) {
        nsec = 64;
    }

    // Where the volume goes: an existing partition, the whole disk, or a new partition 1.
    LBA_t b_vol = 0, sz_vol = sz_disk;
    bool make_mbr = false;
    if (fs->part != 0) {
        if (disk_read(drv, buf, 0, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        const BYTE *e = buf + 446 + 16 * (fs->part - 1);
        LBA_t start = ff_ld32(e + 8), size = ff_ld32(e + 12);
        if (ff_ld16(buf + 510) == 0xAA55 && e[4] != 0 && start != 0 && size != 0 &&
            start < sz_disk && size <= sz_disk - start) {
            b_vol = start;
            sz_vol = size;
        } else if (fs->part == 1) {
            make_mbr = true;
        } else {
            return FR_MKFS_ABORTED;
        }
    } else {
        make_mbr = !(fmt & FM_SFD);
    }
    if (make_mbr) {
        DWORD blk = 1;
        if (disk_ioctl(drv, GET_BLOCK_SIZE, &blk) != RES_OK || blk == 0 || blk > 0x8000 ||
            (blk & (blk - 1)) != 0) {
            blk = 1;
        }
        b_vol = sz_disk >= 131072 ? 2048 : 63;
        b_vol = (b_vol + blk - 1) & ~(blk - 1);
        if (sz_disk <= b_vol) {
            return FR_MKFS_ABORTED;
        }
        sz_vol = sz_disk - b_vol;
    }

    ff_layout l;
    bool ok = false;
    bool want32 = (fmt & FM_FAT32) && (!(fmt & FM_FAT) || sz_vol >= 1048576);
    if (want32) {
        ok = ff_layout32(sz_vol, lg, &l) || ((fmt & FM_FAT) && ff_layout16(sz_vol, lg, &l));
    } else {
        ok = ff_layout16(sz_vol, lg, &l) || ((fmt & FM_FAT32) && ff_layout32(sz_vol, lg, &l));
    }
    if (!ok) {
        return FR_MKFS_ABORTED;
    }

    // From here on the disk changes: the old mount and its records are gone.
    fs->fs_type = 0;
    fs->winsect = FF_NO_SECT;
    fs->wflag = 0;
    FRESULT res;
    if (make_mbr) {
        std::memset(buf, 0, FF_SS);
        BYTE *e = buf + 446;
        LBA_t end = b_vol + sz_vol - 1;
        ff_put_chs(e + 1, b_vol);
        e[4] = l.type == FS_FAT32 ? 0x0C : l.type == FS_FAT12 ? 0x01 : sz_vol < 65536 ? 0x04 : 0x06;
        ff_put_chs(e + 5, end);
        ff_st32(e + 8, b_vol);
        ff_st32(e + 12, sz_vol);
        ff_st16(buf + 510, 0xAA55);
        if (disk_write(drv, buf, 0, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }
    // Reserved area: boot sector, then zeros; FAT32 adds FSINFO and the backup copies.
    ff_build_bpb(buf, &l, b_vol);
    res = ff_write_run(drv, buf, nsec, b_vol, l.rsv);
    if (res != FR_OK) {
        return res;
    }
    if (l.type == FS_FAT32) {
        ff_build_bpb(buf, &l, b_vol);
        if (disk_write(drv, buf, b_vol + 6, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        ff_build_fsinfo(buf, l.nclst - 1);
        if (disk_write(drv, buf, b_vol + 1, 1) != RES_OK ||
            disk_write(drv, buf, b_vol + 7, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }
    for (UINT i = 0; i < FF_NFATS; i++) {
        std::memset(buf, 0, FF_SS);
        if (l.type == FS_FAT32) {
            ff_st32(buf + 0, 0x0FFFFFF8);
            ff_st32(buf + 4, 0x0FFFFFFF);
            ff_st32(buf + 8, 0x0FFFFFFF); // root directory
        } else {
            ff_st32(buf, l.type == FS_FAT12 ? 0x00FFFFF8 : 0xFFFFFFF8);
        }
        res = ff_write_run(drv, buf, nsec, b_vol + l.rsv + i * l.fatsz, l.fatsz);
        if (res != FR_OK) {
            return res;
        }
    }
    std::memset(buf, 0, FF_SS);
    DWORD dirsz = l.type == FS_FAT32 ? (1u << l.lg) : (DWORD)(l.nroot >> 4);
    res = ff_write_run(drv, buf, nsec, b_vol + l.rsv + FF_NFATS * l.fatsz, dirsz);
    if (res != FR_OK) {
        return res;
    }
    return disk_ioctl(drv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}

FRESULT f_mkfs(FATFS *fs, BYTE fmt, DWORD au, void *work, UINT len) {
    ff_lock(fs);
    return ff_unlock(fs, ff_mkfs(fs, fmt, au, work, len));
}
