// Directory layer: walking entries, finding, creating and deleting names, following paths.
#include <cstring>

#include "lib/fatfs/ff_impl.h"

// Reports the FAT32 root as 0 instead of its real cluster number, so a start cluster of 0 means
// the root whatever the FAT type. ff_dir_sdi does the reverse when it starts a walk.
DWORD ff_dir_clust(const FATFS *fs, const BYTE *dir) {
    DWORD c = ff_ld_clust(fs, dir);
    return (fs->fs_type == FS_FAT32 && c == fs->dirbase) ? 0 : c;
}

// Places dp on byte offset ofs of the directory starting at dp->sclust, keeping dptr, clust and
// sect in step. The offset must be a multiple of the entry size and below FF_MAX_DIR. The sector
// is not loaded here: ff_move_window has to run before ff_dir_entry is used.
FRESULT ff_dir_sdi(DIR *dp, DWORD ofs) {
    FATFS *fs = dp->fs;
    if (ofs >= FF_MAX_DIR || (ofs & (SZDIRE - 1))) {
        return FR_INT_ERR;
    }
    dp->dptr = ofs;
    DWORD clst = dp->sclust;
    if (clst == 0 && fs->fs_type == FS_FAT32) {
        clst = fs->dirbase;
    }
    if (clst == 0) {
        // FAT12/16 root: a fixed run of sectors.
        if ((ofs >> 5) >= fs->n_rootdir) {
            return FR_INT_ERR;
        }
        // Cluster 0 tells ff_dir_next that this is the fixed root, which advances by sector number
        // and cannot be stretched.
        dp->clust = 0;
        dp->sect = fs->dirbase + (ofs >> 9);
        return FR_OK;
    }
    // With 8 sectors per cluster csz is 4096, so offset 4992 takes one step along the chain,
    // leaves 896, and 896 >> 9 picks sector 1 of the second cluster.
    DWORD csz = (DWORD)FF_SS << fs->csize_log2;
    while (ofs >= csz) {
        FRESULT res = ff_next_cluster(fs, clst, &clst);
        if (res != FR_OK) {
            return res;
        }
        ofs -= csz;
    }
    dp->clust = clst;
    dp->sect = ff_clst2sect(fs, clst);
    if (dp->sect == 0) {
        return FR_INT_ERR;
    }
    dp->sect += ofs >> 9;
    return FR_OK;
}

FRESULT ff_dir_open_clust(DIR *dp, DWORD clst) {
    dp->sclust = clst;
    // All ones means no long-name entries are known; ff_dir_remove then deletes a single entry.
    dp->blk_ofs = 0xFFFFFFFF;
    return ff_dir_sdi(dp, 0);
}

// Advances by one entry. A sect of 0 marks a finished walk, and calling again gives FR_NO_FILE.
// With stretch set, a clustered directory that runs out gets another cluster, and one that cannot
// grow gives FR_DENIED. dptr changes only on success.
FRESULT ff_dir_next(DIR *dp, bool stretch) {
    FATFS *fs = dp->fs;
    if (dp->sect == 0) {
        return FR_NO_FILE;
    }
    DWORD ofs = dp->dptr + SZDIRE;
    if (ofs >= FF_MAX_DIR) {
        dp->sect = 0;
        return stretch ? FR_DENIED : FR_NO_FILE;
    }
    if ((ofs & (FF_SS - 1)) == 0) {
        if (dp->clust == 0) {
            if ((ofs >> 5) >= fs->n_rootdir) {
                dp->sect = 0;
                return stretch ? FR_DENIED : FR_NO_FILE;
            }
            dp->sect++;
        } else if (((ofs >> 9) & (fs->csize - 1)) == 0) {
            DWORD c = ff_get_fat(fs, dp->clust);
            if (c == FF_BAD) {
                return FR_DISK_ERR;
            }
            if (c < 2) {
                return FR_INT_ERR;
            }
            if (c >= fs->n_fatent) {
                if (!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                c = ff_create_chain(fs, dp->clust);
                if (c == 0) {
                    return FR_DENIED;
                }
                if (c == 1) {
                    return FR_INT_ERR;
                }
                if (c == FF_BAD) {
                    return FR_DISK_ERR;
                }
                // The scans in this layer stop at a zero first byte, so leftover data in the new
                // cluster would be taken for entries if it were not cleared first.
                FRESULT res = ff_zero_cluster(fs, c);
                if (res != FR_OK) {
                    return res;
                }
            }
            dp->clust = c;
            dp->sect = ff_clst2sect(fs, c);
        } else {
            dp->sect++;
        }
    }
    dp->dptr = ofs;
    return FR_OK;
}

BYTE *ff_dir_entry(DIR *dp) {
    return dp->fs->win + (dp->dptr & (FF_SS - 1));
}

// Finds n adjacent free entries, growing the directory if needed, and leaves dp on the last of
// them, where ff_dir_register puts the 8.3 entry. An occupied entry restarts the count.
FRESULT ff_dir_alloc(DIR *dp, UINT n) {
    FATFS *fs = dp->fs;
    FRESULT res = ff_dir_sdi(dp, 0);
    UINT count = 0;
    while (res == FR_OK) {
        res = ff_move_window(fs, dp->sect);
        if (res != FR_OK) {
            break;
        }
        BYTE c = ff_dir_entry(dp)[DIR_Name];
        if (c == DDEM || c == 0) {
            if (++count == n) {
                break;
            }
        } else {
            count = 0;
        }
        res = ff_dir_next(dp, true);
    }
    return res == FR_NO_FILE ? FR_DENIED : res;
}

// Finds the next entry from the current position and leaves dp and the window on its 8.3 entry,
// with the long name in lfnbuf, or lfn_len 0 if it has none. It does not step past that entry, so
// the caller must use ff_dir_next before reading again. vol selects volume labels instead of files
// and directories.
FRESULT ff_dir_read(DIR *dp, bool vol) {
    FATFS *fs = dp->fs;
    FRESULT res = FR_NO_FILE;
    BYTE ord = 0xFF, sum = 0xFF;
    fs->lfn_len = 0;
    while (dp->sect) {
        res = ff_move_window(fs, dp->sect);
        if (res != FR_OK) {
            break;
        }
        const BYTE *d = ff_dir_entry(dp);
        BYTE c = d[DIR_Name];
        if (c == 0) {
            res = FR_NO_FILE;
            break;
        }
        BYTE a = d[DIR_Attr] & AM_MASK;
        if (a == AM_LFN && c != DDEM) {
            // A long name is stored tail first, its pieces numbered down to 1, with LLEF on the
            // first one met. ord is the number expected next and must be 0 on reaching the 8.3
            // entry; 0xFF means no set is being followed.
            if (c & LLEF) {
                c &= (BYTE)~LLEF;
                ord = c;
                sum = d[LDIR_Chksum];
                dp->blk_ofs = dp->dptr;
            }
            if (c == ord && sum == d[LDIR_Chksum] && ff_pick_lfn(fs->lfnbuf, d)) {
                if (d[LDIR_Ord] & LLEF) {
                    // The first piece holds the end of the name, so it gives the length: for 30
                    // characters c is 3, the count starts at 26 and runs on to the zero at 30.
                    UINT len = (UINT)(c - 1) * 13;
                    while (len < 255 && fs->lfnbuf[len]) {
                        len++;
                    }
                    fs->lfn_len = (WORD)len;
                }
                ord--;
            } else {
                ord = 0xFF;
            }
        } else if (c == DDEM || c == '.' || (a == AM_LFN) || (((a & AM_VOL) != 0) != vol)) {
            ord = 0xFF;
        } else {
            // A long name with missing pieces or another entry's checksum does not belong to this
            // file, so the entry is reported by its 8.3 name alone.
            if (ord != 0 || sum != ff_sum_sfn(d)) {
                fs->lfn_len = 0;
                dp->blk_ofs = 0xFFFFFFFF;
            }
            return FR_OK;
        }
        res = ff_dir_next(dp, false);
        if (res != FR_OK) {
            break;
        }
    }
    fs->lfn_len = 0;
    dp->sect = 0;
    return res;
}

static bool ff_has_high_byte(const BYTE *d) {
    for (UINT i = 0; i < 11; i++) {
        if (d[i] >= 0x80) {
            return true;
        }
    }
    return false;
}

// Searches from the start of the directory for the name in dp->fn and lfnbuf. On FR_OK dp and the
// window rest on the 8.3 entry, and blk_ofs gives its first long-name entry or all ones.
FRESULT ff_dir_find(DIR *dp) {
    FATFS *fs = dp->fs;
    FRESULT res = ff_dir_sdi(dp, 0);
    const UINT len = fs->lfn_len;
    const BYTE flags = dp->fn[NSFLAG];
    BYTE ord = 0xFF, sum = 0xFF;
    bool match = false;
    dp->blk_ofs = 0xFFFFFFFF;
    while (res == FR_OK) {
        res = ff_move_window(fs, dp->sect);
        if (res != FR_OK) {
            break;
        }
        const BYTE *d = ff_dir_entry(dp);
        BYTE c = d[DIR_Name];
        if (c == 0) {
            res = FR_NO_FILE;
            break;
        }
        BYTE a = d[DIR_Attr] & AM_MASK;
        if (c == DDEM || (a != AM_LFN && (a & AM_VOL))) {
            ord = 0xFF;
        } else if (a == AM_LFN) {
            // Track the entry set even when it does not match, so that a match through the
            // 8.3 name still knows where its long-name entries start.
            if (c & LLEF) {
                c &= (BYTE)~LLEF;
                ord = c;
                sum = d[LDIR_Chksum];
                dp->blk_ofs = dp->dptr;
                // Later pieces can only clear match, so it survives to the 8.3 entry just when
                // none of them differed. With lfn_len 0 it stays false, which ff_dir_register uses
                // to search by 8.3 name alone.
                match = len > 0;
            }
            if (c == ord && sum == d[LDIR_Chksum] && ord != 0) {
                if (match && !ff_cmp_lfn(fs->lfnbuf, len, d)) {
                    match = false;
                }
                ord--;
            } else {
                ord = 0xFF;
            }
        } else {
            bool set_ok = ord == 0 && sum == ff_sum_sfn(d);
            if (!set_ok) {
                dp->blk_ofs = 0xFFFFFFFF;
            }
            // The byte comparison is skipped under NS_LOSS because a shortened name can equal that
            // of a different file.
            if ((set_ok && match) || (!(flags & NS_LOSS) && std::memcmp(d, dp->fn, 11) == 0) ||
                (len && ff_has_high_byte(d) && ff_cmp_sfn_text(d, fs->lfnbuf, len))) {
                return FR_OK;
            }
            ord = 0xFF;
        }
        res = ff_dir_next(dp, false);
    }
    return res;
}

FRESULT ff_dir_register(DIR *dp) {
    FATFS *fs = dp->fs;
    BYTE flags = dp->fn[NSFLAG];
    const UINT len = fs->lfn_len;
    FRESULT res;
    if (flags & (NS_DOT | NS_NONAME)) {
        return FR_INVALID_NAME;
    }
    if (flags & NS_LOSS) {
        BYTE base[11];
        std::memcpy(base, dp->fn, 11);
        UINT seq;
        for (seq = 1; seq < 100; seq++) {
            ff_gen_numname(dp->fn, base, fs->lfnbuf, len, seq);
            // NS_LOSS would turn off the byte comparison in ff_dir_find that this search depends
            // on.
            dp->fn[NSFLAG] = 0;
            fs->lfn_len = 0; // look for the 8.3 name alone
            res = ff_dir_find(dp);
            fs->lfn_len = (WORD)len;
            if (res != FR_OK) {
                break;
            }
        }
        if (seq == 100) {
            return FR_DENIED;
        }
        if (res != FR_NO_FILE) {
            return res;
        }
        dp->fn[NSFLAG] = flags;
    }
    // A long-name entry holds 13 characters: 13 need one entry, 14 need two. The extra one
    // allocated below is for the 8.3 name.
    UINT n_lfn = (flags & NS_LFN) ? (len + 12) / 13 : 0;
    res = ff_dir_alloc(dp, n_lfn + 1);
    if (res != FR_OK) {
        return res;
    }
    if (n_lfn) {
        DWORD sfn_ofs = dp->dptr;
        // Goes back to the first entry of the run. With two long-name entries and the 8.3 entry at
        // 160, piece 2 goes to 96 and piece 1 to 128, and the loop ends on 160.
        res = ff_dir_sdi(dp, sfn_ofs - n_lfn * SZDIRE);
        BYTE sum = ff_sum_sfn(dp->fn);
        for (UINT k = n_lfn; res == FR_OK && k > 0; k--) {
            res = ff_move_window(fs, dp->sect);
            if (res != FR_OK) {
                break;
            }
            ff_put_lfn(fs->lfnbuf, len, ff_dir_entry(dp), (BYTE)k, sum);
            fs->wflag = 1;
            res = ff_dir_next(dp, false);
        }
        if (res != FR_OK) {
            return res == FR_NO_FILE ? FR_INT_ERR : res;
        }
    }
    res = ff_move_window(fs, dp->sect);
    if (res != FR_OK) {
        return res;
    }
    BYTE *d = ff_dir_entry(dp);
    std::memset(d, 0, SZDIRE);
    std::memcpy(d, dp->fn, 11);
    d[DIR_NTres] = flags & (NS_BODY | NS_EXT);
    fs->wflag = 1;
    return FR_OK;
}

// Marks the entry under dp and its long-name entries as deleted, without freeing any clusters.
// dptr and blk_ofs must both come from the same successful find or read. With blk_ofs 64 and dptr
// 128, the entries at 64, 96 and 128 are marked.
FRESULT ff_dir_remove(DIR *dp) {
    FATFS *fs = dp->fs;
    DWORD last = dp->dptr;
    FRESULT res = FR_OK;
    if (dp->blk_ofs < last) {
        res = ff_dir_sdi(dp, dp->blk_ofs);
    }
    while (res == FR_OK) {
        res = ff_move_window(fs, dp->sect);
        if (res != FR_OK) {
            break;
        }
        ff_dir_entry(dp)[DIR_Name] = DDEM;
        fs->wflag = 1;
        if (dp->dptr >= last) {
            break;
        }
        res = ff_dir_next(dp, false);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// Start cluster of the parent of directory clst, from its ".." entry.
static FRESULT ff_parent_clust(DIR *dp, DWORD clst, DWORD *parent) {
    // This moves dp onto directory clst, so the caller has to set sclust afterwards. The ".."
    // entry is the second one, hence a single step.
    FRESULT res = ff_dir_open_clust(dp, clst);
    if (res == FR_OK) {
        res = ff_dir_next(dp, false);
    }
    if (res == FR_OK) {
        res = ff_move_window(dp->fs, dp->sect);
    }
    if (res != FR_OK) {
        return res == FR_NO_FILE ? FR_INT_ERR : res;
    }
    const BYTE *d = ff_dir_entry(dp);
    if (d[0] != '.' || d[1] != '.' || !(d[DIR_Attr] & AM_DIR)) {
        return FR_INT_ERR;
    }
    *parent = ff_dir_clust(dp->fs, d);
    return FR_OK;
}

// Resolves path from the root or, without a leading slash, from cdir. FR_NO_FILE means that just
// the last name is missing: sclust then holds its parent and fn the name, ready for
// ff_dir_register. A name missing earlier gives FR_NO_PATH.
FRESULT ff_follow_path(DIR *dp, const TCHAR *path) {
    FATFS *fs = dp->fs;
    if (*path == '/') {
        dp->sclust = 0;
    } else {
        dp->sclust = fs->cdir;
    }
    while (*path == '/') {
        path++;
    }
    dp->blk_ofs = 0xFFFFFFFF;
    if (*path == 0) {
        // NS_NONAME says that dp stands for the directory itself and no entry was looked up.
        dp->fn[NSFLAG] = NS_NONAME | NS_LAST;
        return ff_dir_sdi(dp, 0);
    }
    for (;;) {
        FRESULT res = ff_create_name(dp, &path);
        if (res != FR_OK) {
            return res;
        }
        BYTE ns = dp->fn[NSFLAG];
        if (ns & NS_DOT) {
            // The second character tells ".." from "."; at the root ".." stays where it is.
            if (dp->fn[1] == '.' && dp->sclust != 0) {
                DWORD parent;
                res = ff_parent_clust(dp, dp->sclust, &parent);
                if (res != FR_OK) {
                    return res;
                }
                dp->sclust = parent;
            }
            if (ns & NS_LAST) {
                dp->fn[NSFLAG] = NS_NONAME | NS_LAST;
                return ff_dir_open_clust(dp, dp->sclust);
            }
            continue;
        }
        res = ff_dir_find(dp);
        if (res != FR_OK) {
            return (res == FR_NO_FILE && !(ns & NS_LAST)) ? FR_NO_PATH : res;
        }
        if (ns & NS_LAST) {
            return FR_OK;
        }
        const BYTE *d = ff_dir_entry(dp); // the window still holds the entry
        if (!(d[DIR_Attr] & AM_DIR)) {
            return FR_NO_PATH;
        }
        dp->sclust = ff_dir_clust(fs, d);
    }
}
