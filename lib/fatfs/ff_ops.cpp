// Operations on names: stat, unlink, rename, mkdir, current directory, time stamps,
// directory listing and the volume label.
#include <cstring>

#include "lib/fatfs/ff_impl.h"

// A null path fails before ff_check_volume, so it never triggers a mount. The result of
// ff_follow_path is passed on unchanged; ff_mkdir relies on FR_NO_FILE leaving dj at the parent
// directory.
FRESULT ff_look_up(FATFS *fs, DIR *dj, const TCHAR *path, bool write) {
    if (!path) {
        return FR_INVALID_NAME;
    }
    FRESULT res = ff_check_volume(fs, write);
    if (res != FR_OK) {
        return res;
    }
    dj->fs = fs;
    return ff_follow_path(dj, path);
}

FRESULT ff_find_entry(FATFS *fs, DIR *dj, const TCHAR *path, bool write) {
    FRESULT res = ff_look_up(fs, dj, path, write);
    // Callers go straight on to ff_dir_entry, which means something only when the path ended at a
    // real entry.
    if (res == FR_OK && (dj->fn[NSFLAG] & NS_NONAME)) {
        res = FR_INVALID_NAME;
    }
    return res;
}

// Fills fno for the entry dj was found at, with the long name as stored on the disk.
static FRESULT ff_entry_info(DIR *dj, FILINFO *fno) {
    FATFS *fs = dj->fs;
    FRESULT res = FR_OK;
    // The lookup left the name as the caller typed it in fs->lfnbuf. Clearing the length keeps it
    // from being reported for an entry that has no long name.
    fs->lfn_len = 0;
    // Any value but 0xFFFFFFFF is the offset where the entry set starts; reading again from there
    // gathers the stored long name.
    if (dj->blk_ofs != 0xFFFFFFFF) {
        res = ff_dir_sdi(dj, dj->blk_ofs);
        if (res == FR_OK) {
            res = ff_dir_read(dj, false);
        }
    } else {
        res = ff_move_window(fs, dj->sect);
    }
    if (res == FR_OK) {
        ff_get_fileinfo(dj, ff_dir_entry(dj), fno);
    }
    // The entry was found a moment ago, so meeting the end of the directory now means the
    // directory is inconsistent.
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// With a null fno this is a plain existence test.
static FRESULT ff_stat(FATFS *fs, const TCHAR *path, FILINFO *fno) {
    DIR dj;
    FRESULT res = ff_find_entry(fs, &dj, path, false);
    if (res == FR_OK && fno) {
        res = ff_entry_info(&dj, fno);
    }
    return res;
}

// The entry goes first and the chain after it, so no entry is left naming clusters that are
// already free.
static FRESULT ff_unlink(FATFS *fs, const TCHAR *path) {
    DIR dj;
    FRESULT res = ff_find_entry(fs, &dj, path, true);
    if (res != FR_OK) {
        return res;
    }
    const BYTE *d = ff_dir_entry(&dj);
    if (d[DIR_Attr] & AM_RDO) {
        return FR_DENIED;
    }
    // Taken now because d points into the window, which opening the subdirectory or removing the
    // entry may reload.
    DWORD cl = ff_ld_clust(fs, d);
    if (d[DIR_Attr] & AM_DIR) {
        cl = ff_dir_clust(fs, d);
        // Cluster 0 stands for the root in ff_dir_open_clust, so going on would examine the root
        // instead of the directory named.
        if (cl == 0) {
            return FR_INT_ERR;
        }
        // Removing the current directory would leave cdir on a freed cluster.
        if (cl == fs->cdir) {
            return FR_DENIED;
        }
        DIR sd;
        sd.fs = fs;
        res = ff_dir_open_clust(&sd, cl);
        if (res == FR_OK) {
            res = ff_dir_read(&sd, false);
            if (res == FR_OK) {
                return FR_DENIED; // not empty
            }
        }
        // Only reaching the end of the directory proves it empty; a disk error must not pass for
        // that.
        if (res != FR_NO_FILE) {
            return res;
        }
    }
    res = ff_dir_remove(&dj);
    // Start cluster 0 means the file owns no chain, so there is nothing to free.
    if (res == FR_OK && cl != 0) {
        res = ff_remove_chain(fs, cl, 0);
    }
    return res == FR_OK ? ff_sync_fs(fs) : res;
}

// Builds the new directory's cluster completely before registering its name in the parent. A full
// volume is therefore noticed while the parent is still untouched.
static FRESULT ff_mkdir(FATFS *fs, const TCHAR *path) {
    DIR dj;
    FRESULT res = ff_look_up(fs, &dj, path, true);
    if (res == FR_OK) {
        return FR_EXIST;
    }
    if (res != FR_NO_FILE) {
        return res;
    }
    DWORD dcl = ff_create_chain(fs, 0);
    if (dcl == 0) {
        return FR_DENIED;
    }
    if (dcl == 1) {
        return FR_INT_ERR;
    }
    if (dcl == FF_BAD) {
        return FR_DISK_ERR;
    }
    DWORD tm = get_fattime();
    res = ff_zero_cluster(fs, dcl);
    if (res == FR_OK) {
        // The disk holds zeros now, so the window may take the first sector's place.
        BYTE *d = fs->win;
        fs->winsect = ff_clst2sect(fs, dcl);
        std::memset(d, ' ', 11);
        d[DIR_Name] = '.';
        d[DIR_Attr] = AM_DIR;
        // The date is in the high half of tm, so one 32-bit store at offset 14 fills both the time
        // (14) and the date (16). The access field holds a date only, hence tm >> 16 below.
        ff_st32(d + DIR_CrtTime, tm);
        ff_st32(d + DIR_WrtTime, tm);
        ff_st16(d + DIR_LstAccDate, (WORD)(tm >> 16));
        ff_st_clust(fs, d, dcl);
        // The ".." entry is a copy of "." with a second dot and another start cluster. dj still
        // stands at the parent, so dj.sclust is the value it needs.
        std::memcpy(d + SZDIRE, d, SZDIRE);
        d[SZDIRE + 1] = '.';
        ff_st_clust(fs, d + SZDIRE, dj.sclust);
        // Must be set before ff_dir_register, which moves the window to the parent; that move then
        // writes the dot entries out.
        fs->wflag = 1;
        res = ff_dir_register(&dj);
    }
    if (res != FR_OK) {
        // Gives the unused cluster back. The results of the clean-up are dropped so that the
        // caller sees the error that caused it.
        ff_remove_chain(fs, dcl, 0);
        ff_sync_fs(fs);
        return res;
    }
    // The window now holds the parent's sector with the new 8.3 entry, so the remaining fields are
    // filled in there.
    BYTE *d = ff_dir_entry(&dj);
    d[DIR_Attr] = AM_DIR;
    ff_st32(d + DIR_CrtTime, tm);
    ff_st32(d + DIR_WrtTime, tm);
    ff_st16(d + DIR_LstAccDate, (WORD)(tm >> 16));
    ff_st_clust(fs, d, dcl);
    fs->wflag = 1;
    return ff_sync_fs(fs);
}

// Sets the ".." entry of directory clst to point at parent.
static FRESULT ff_set_dotdot(FATFS *fs, DWORD clst, DWORD parent) {
    DIR sd;
    sd.fs = fs;
    FRESULT res = ff_dir_open_clust(&sd, clst);
    if (res == FR_OK) {
        res = ff_dir_next(&sd, false);
    }
    if (res == FR_OK) {
        res = ff_move_window(fs, sd.sect);
    }
    if (res != FR_OK) {
        return res == FR_NO_FILE ? FR_INT_ERR : res;
    }
    BYTE *d = ff_dir_entry(&sd);
    // A damaged directory is refused rather than having some other entry's start cluster
    // overwritten.
    if (d[0] != '.' || d[1] != '.') {
        return FR_INT_ERR;
    }
    ff_st_clust(fs, d, parent);
    fs->wflag = 1;
    return FR_OK;
}

// FR_OK when directory dir is not clst itself nor one of its ancestors (dir moves into clst).
static FRESULT ff_check_not_inside(FATFS *fs, DWORD dir, DWORD clst) {
    DIR sd;
    sd.fs = fs;
    for (UINT depth = 0; clst != 0; depth++) {
        if (clst == dir) {
            return FR_INVALID_NAME;
        }
        // Ends the climb when damaged ".." entries form a loop that never reaches the root.
        if (depth > 4096) {
            return FR_INT_ERR;
        }
        FRESULT res = ff_dir_open_clust(&sd, clst);
        if (res == FR_OK) {
            res = ff_dir_next(&sd, false);
        }
        if (res == FR_OK) {
            res = ff_move_window(fs, sd.sect);
        }
        if (res != FR_OK) {
            return res == FR_NO_FILE ? FR_INT_ERR : res;
        }
        const BYTE *d = ff_dir_entry(&sd);
        if (d[0] != '.' || d[1] != '.') {
            return FR_INT_ERR;
        }
        clst = ff_dir_clust(fs, d);
    }
    return FR_OK;
}

// The new entry is registered and completed before the old one is removed, so the data has a name
// throughout.
static FRESULT ff_rename(FATFS *fs, const TCHAR *old_name, const TCHAR *new_name) {
    DIR djo, djn;
    FRESULT res = ff_find_entry(fs, &djo, old_name, true);
    if (res != FR_OK) {
        return res;
    }
    if (!new_name) {
        return FR_INVALID_NAME;
    }
    BYTE ent[SZDIRE];
    // Copied because following the new name reloads the window that ff_dir_entry points into.
    std::memcpy(ent, ff_dir_entry(&djo), SZDIRE);
    bool isdir = (ent[DIR_Attr] & AM_DIR) != 0;
    djn.fs = fs;
    res = ff_follow_path(&djn, new_name);
    if (res == FR_OK) {
        if (djn.fn[NSFLAG] & NS_NONAME) {
            return FR_INVALID_NAME;
        }
        // The new name may find the old entry itself (a change of case only).
        res = (djn.sclust == djo.sclust && djn.dptr == djo.dptr) ? FR_NO_FILE : FR_EXIST;
    }
    if (res != FR_NO_FILE) {
        return res;
    }
    DWORD dcl = isdir ? ff_dir_clust(fs, ent) : 0;
    // Within the same parent, a directory cannot end up inside itself and its ".." stays right, so
    // this check and ff_set_dotdot are needed only for a real move.
    if (isdir && djn.sclust != djo.sclust) {
        res = ff_check_not_inside(fs, dcl, djn.sclust);
        if (res != FR_OK) {
            return res;
        }
    }
    res = ff_dir_register(&djn);
    if (res != FR_OK) {
        return res;
    }
    BYTE *d = ff_dir_entry(&djn);
    // Copies 32 - 13 = 19 bytes, from offset 13 to the end: times, start cluster and size. The
    // name and the case flags at offset 12 stay as ff_dir_register set them, since they belong to
    // the new name.
    std::memcpy(d + DIR_CrtTime10, ent + DIR_CrtTime10, SZDIRE - DIR_CrtTime10);
    d[DIR_Attr] = isdir ? ent[DIR_Attr] : (BYTE)(ent[DIR_Attr] | AM_ARC);
    fs->wflag = 1;
    if (isdir && djn.sclust != djo.sclust && dcl != 0) {
        res = ff_set_dotdot(fs, dcl, djn.sclust);
    }
    if (res == FR_OK) {
        res = ff_dir_remove(&djo);
    }
    return res == FR_OK ? ff_sync_fs(fs) : res;
}

static FRESULT ff_chdir(FATFS *fs, const TCHAR *path) {
    DIR dj;
    FRESULT res = ff_look_up(fs, &dj, path, false);
    // A missing last component is reported as a bad path, as is one that names a file.
    if (res == FR_NO_FILE) {
        return FR_NO_PATH;
    }
    if (res != FR_OK) {
        return res;
    }
    // For the root and dot names there is no entry to read, and dj.sclust is already the directory
    // reached.
    DWORD cl = dj.sclust;
    if (!(dj.fn[NSFLAG] & NS_NONAME)) {
        const BYTE *d = ff_dir_entry(&dj);
        if (!(d[DIR_Attr] & AM_DIR)) {
            return FR_NO_PATH;
        }
        cl = ff_dir_clust(fs, d);
    }
    res = ff_dir_open_clust(&dj, cl); // checks the cluster
    if (res == FR_OK) {
        // Set only after the open succeeded, so a failed call keeps the old current directory.
        fs->cdir = cl;
    }
    return res;
}

// Builds the path backwards from the end of buff, then moves it to the front. For /a/bc with len
// 16 the zero goes to 15, "bc" to 13, '/' to 12, "a" to 11 and '/' to 10; the last step moves 6
// bytes from 10 to 0.
static FRESULT ff_getcwd(FATFS *fs, TCHAR *buff, UINT len) {
    FRESULT res = ff_check_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    if (!buff || len < 2) {
        return FR_NOT_ENOUGH_CORE;
    }
    UINT i = len;
    buff[--i] = 0;
    DWORD ccl = fs->cdir;
    DIR dj;
    dj.fs = fs;
    FILINFO fno;
    // Climb through the ".." entries, finding each directory's name in its parent. Every
    // level takes at least two bytes of the buffer, so a looping tree ends too.
    while (ccl != 0) {
        DWORD pcl;
        res = ff_dir_open_clust(&dj, ccl);
        if (res == FR_OK) {
            res = ff_dir_next(&dj, false);
        }
        if (res == FR_OK) {
            res = ff_move_window(fs, dj.sect);
        }
        if (res != FR_OK) {
            return res == FR_NO_FILE ? FR_INT_ERR : res;
        }
        pcl = ff_dir_clust(fs, ff_dir_entry(&dj));
        res = ff_dir_open_clust(&dj, pcl);
        while (res == FR_OK) {
            res = ff_dir_read(&dj, false);
            if (res != FR_OK) {
                break;
            }
            const BYTE *d = ff_dir_entry(&dj);
            // A directory does not store its own name, so the parent's entry is recognised by its
            // start cluster.
            if ((d[DIR_Attr] & AM_DIR) && ff_dir_clust(fs, d) == ccl) {
                break;
            }
            res = ff_dir_next(&dj, false);
        }
        if (res != FR_OK) {
            return res == FR_NO_FILE ? FR_INT_ERR : res;
        }
        ff_get_fileinfo(&dj, ff_dir_entry(&dj), &fno);
        UINT n = (UINT)std::strlen(fno.fname);
        // i is unsigned, so the room must be checked before the subtraction, which could otherwise
        // wrap.
        if (i < n + 2) {
            return FR_NOT_ENOUGH_CORE;
        }
        i -= n;
        std::memcpy(buff + i, fno.fname, n);
        buff[--i] = '/';
        ccl = pcl;
    }
    // Nothing was added, so the current directory is the root; len >= 2 guarantees room for the
    // slash.
    if (i == len - 1) {
        buff[--i] = '/';
    }
    // Source and destination can overlap, which rules out memcpy.
    std::memmove(buff, buff + i, len - i);
    return FR_OK;
}

static FRESULT ff_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno) {
    DIR dj;
    FRESULT res = ff_find_entry(fs, &dj, path, true);
    if (res != FR_OK) {
        return res;
    }
    BYTE *d = ff_dir_entry(&dj);
    ff_st16(d + DIR_WrtTime, fno->ftime);
    ff_st16(d + DIR_WrtDate, fno->fdate);
    fs->wflag = 1;
    return ff_sync_fs(fs);
}

static FRESULT ff_opendir(FATFS *fs, DIR *dp, const TCHAR *path) {
    if (!dp || !path) {
        return FR_INVALID_OBJECT;
    }
    // Cleared first so that after a failed open ff_readdir and f_closedir reject dp.
    dp->fs = nullptr;
    FRESULT res = ff_check_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    dp->fs = fs;
    res = ff_follow_path(dp, path);
    if (res == FR_OK) {
        DWORD cl = dp->sclust;
        if (!(dp->fn[NSFLAG] & NS_NONAME)) {
            const BYTE *d = ff_dir_entry(dp);
            // 0xFFFFFFFF marks a last component that is a file; it becomes FR_NO_PATH below.
            cl = (d[DIR_Attr] & AM_DIR) ? ff_dir_clust(fs, d) : 0xFFFFFFFF;
        }
        res = cl == 0xFFFFFFFF ? FR_NO_PATH : ff_dir_open_clust(dp, cl);
    } else if (res == FR_NO_FILE) {
        res = FR_NO_PATH;
    }
    if (res == FR_OK) {
        // ff_readdir accepts dp only while this still equals the volume's id.
        dp->id = fs->id;
    } else {
        dp->fs = nullptr;
    }
    return res;
}

static FRESULT ff_readdir(DIR *dp, FILINFO *fno) {
    if (!dp || !dp->fs || !dp->fs->fs_type || dp->id != dp->fs->id) {
        return FR_INVALID_OBJECT;
    }
    FATFS *fs = dp->fs;
    FRESULT res = ff_check_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    // Compared again because ff_check_volume may have mounted the volume anew.
    if (dp->id != fs->id) {
        return FR_INVALID_OBJECT;
    }
    // A null fno rewinds the directory to its start.
    if (!fno) {
        return ff_dir_open_clust(dp, dp->sclust);
    }
    res = ff_dir_read(dp, false);
    if (res == FR_NO_FILE) {
        // An empty name with FR_OK is how the caller learns that the listing is over.
        fno->fname[0] = 0;
        return FR_OK;
    }
    if (res != FR_OK) {
        return res;
    }
    ff_get_fileinfo(dp, ff_dir_entry(dp), fno);
    // Steps past the entry only after fno is filled, since the move may reload the window.
    // Reaching the end here is no error: this entry is valid, and the next call reports the end.
    res = ff_dir_next(dp, false);
    return res == FR_NO_FILE ? FR_OK : res;
}

// Takes no lock, as it touches nothing but dp; clearing fs makes later calls on dp fail.
FRESULT f_closedir(DIR *dp) {
    if (!dp || !dp->fs) {
        return FR_INVALID_OBJECT;
    }
    dp->fs = nullptr;
    return FR_OK;
}

static FRESULT ff_getlabel(FATFS *fs, TCHAR *label, DWORD *serial) {
    FRESULT res = ff_check_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    if (label) {
        DIR dj;
        dj.fs = fs;
        label[0] = 0;
        // The label is a volume entry in the root directory, so the search starts at cluster 0
        // whatever cdir is.
        res = ff_dir_open_clust(&dj, 0);
        if (res == FR_OK) {
            res = ff_dir_read(&dj, true);
        }
        if (res == FR_OK) {
            const BYTE *d = ff_dir_entry(&dj);
            UINT n = 11;
            while (n > 0 && d[n - 1] == ' ') {
                n--;
            }
            for (UINT i = 0; i < n; i++) {
                // A stored 0x05 stands for a first byte of 0xE5, which would otherwise mark the
                // entry as deleted. Being above 0x7F, it then comes out as '?'.
                BYTE c = (i == 0 && d[0] == 0x05) ? DDEM : d[i];
                label[i] = (TCHAR)(c < 0x80 ? c : '?');
            }
            label[n] = 0;
        } else if (res == FR_NO_FILE) {
            // A volume without a label is a success with an empty string.
            res = FR_OK;
        }
    }
    if (res == FR_OK && serial) {
        // The serial number follows 3 bytes into the extended fields: 64 + 3 = 67 on FAT32, 36 + 3
        // = 39 otherwise, where ff_build_bpb puts it.
        res = ff_move_window(fs, fs->volbase);
        if (res == FR_OK) {
            *serial = ff_ld32(fs->win + (fs->fs_type == FS_FAT32 ? 67 : 39));
        }
    }
    return res;
}

static FRESULT ff_setlabel(FATFS *fs, const TCHAR *label) {
    if (!label) {
        return FR_INVALID_NAME;
    }
    FRESULT res = ff_check_volume(fs, true);
    if (res != FR_OK) {
        return res;
    }
    BYTE lb[11];
    std::memset(lb, ' ', 11);
    UINT n = 0;
    // Read as unsigned bytes so that values from 0x80 up are caught by the range test instead of
    // turning negative.
    for (const BYTE *p = (const BYTE *)label; *p; p++) {
        BYTE c = *p;
        if (c >= 'a' && c <= 'z') {
            c = (BYTE)(c - 0x20);
        }
        if (c < 0x20 || c >= 0x7F || std::strchr("\"*+,./:;<=>?[\\]|", c) || n >= 11) {
            return FR_INVALID_NAME;
        }
        lb[n++] = c;
    }
    // Trailing spaces do not count. A label of spaces alone ends with n == 0 and, like an empty
    // one, removes the label.
    while (n > 0 && lb[n - 1] == ' ') {
        n--;
    }
    if (n > 0 && lb[0] == ' ') {
        return FR_INVALID_NAME;
    }
    DIR dj;
    dj.fs = fs;
    DWORD tm = get_fattime();
    res = ff_dir_open_clust(&dj, 0);
    if (res == FR_OK) {
        res = ff_dir_read(&dj, true);
    }
    if (res == FR_OK) {
        BYTE *d = ff_dir_entry(&dj);
        if (n == 0) {
            d[DIR_Name] = DDEM;
        } else {
            std::memcpy(d, lb, 11);
            ff_st32(d + DIR_WrtTime, tm);
        }
        fs->wflag = 1;
    } else if (res == FR_NO_FILE) {
        res = FR_OK;
        if (n > 0) {
            res = ff_dir_alloc(&dj, 1);
            if (res == FR_OK) {
                BYTE *d = ff_dir_entry(&dj);
                // A reused entry may still hold old data, so it is cleared before the label's
                // fields are set.
                std::memset(d, 0, SZDIRE);
                std::memcpy(d, lb, 11);
                d[DIR_Attr] = AM_VOL;
                ff_st32(d + DIR_WrtTime, tm);
                fs->wflag = 1;
            }
        }
    }
    if (res != FR_OK) {
        return res;
    }
    // Keep the boot sector's copy (and the FAT32 backup boot sector) in step.
    res = ff_move_window(fs, fs->volbase);
    if (res != FR_OK) {
        return res;
    }
    UINT ext = fs->fs_type == FS_FAT32 ? 64 : 36;
    // 0x29 tells that the serial number and label fields are present; without it these bytes are
    // left alone.
    if (fs->win[ext + 2] == 0x29) {
        std::memcpy(fs->win + ext + 7, n ? lb : (const BYTE *)"NO NAME    ", 11);
        fs->wflag = 1;
        res = ff_sync_window(fs);
        WORD bk = ff_ld16(fs->win + 50);
        // The backup must lie inside the reserved area, or the write would land on the FAT. With
        // the layout of f_mkfs this is sector 6 of 32.
        if (res == FR_OK && fs->fs_type == FS_FAT32 && bk != 0 && bk < fs->fatbase - fs->volbase) {
            // Writes the same window contents to a second place directly; winsect still names the
            // main boot sector.
            if (disk_write(fs->drv, fs->win, fs->volbase + bk, 1) != RES_OK) {
                res = FR_DISK_ERR;
            }
        }
    }
    return res == FR_OK ? ff_sync_fs(fs) : res;
}

// ---- Entry points: each holds the volume's lock while it works -------------------------------

FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno) {
    ff_lock(fs);
    // The argument is evaluated before ff_unlock runs, so the whole operation happens under the
    // lock. The other entry points use the same form.
    return ff_unlock(fs, ff_stat(fs, path, fno));
}

FRESULT f_unlink(FATFS *fs, const TCHAR *path) {
    ff_lock(fs);
    return ff_unlock(fs, ff_unlink(fs, path));
}

FRESULT f_mkdir(FATFS *fs, const TCHAR *path) {
    ff_lock(fs);
    return ff_unlock(fs, ff_mkdir(fs, path));
}

FRESULT f_rename(FATFS *fs, const TCHAR *old_name, const TCHAR *new_name) {
    ff_lock(fs);
    return ff_unlock(fs, ff_rename(fs, old_name, new_name));
}

FRESULT f_chdir(FATFS *fs, const TCHAR *path) {
    ff_lock(fs);
    return ff_unlock(fs, ff_chdir(fs, path));
}

FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len) {
    ff_lock(fs);
    return ff_unlock(fs, ff_getcwd(fs, buff, len));
}

FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno) {
    ff_lock(fs);
    return ff_unlock(fs, ff_utime(fs, path, fno));
}

FRESULT f_opendir(FATFS *fs, DIR *dp, const TCHAR *path) {
    ff_lock(fs);
    return ff_unlock(fs, ff_opendir(fs, dp, path));
}

FRESULT f_readdir(DIR *dp, FILINFO *fno) {
    // A null or closed dp gives a null fs, for which locking does nothing; ff_readdir then returns
    // FR_INVALID_OBJECT.
    FATFS *fs = dp ? dp->fs : nullptr;
    ff_lock(fs);
    return ff_unlock(fs, ff_readdir(dp, fno));
}

FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *serial) {
    ff_lock(fs);
    return ff_unlock(fs, ff_getlabel(fs, label, serial));
}

FRESULT f_setlabel(FATFS *fs, const TCHAR *label) {
    ff_lock(fs);
    return ff_unlock(fs, ff_setlabel(fs, label));
}
