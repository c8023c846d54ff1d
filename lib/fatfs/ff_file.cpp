// Files: open, read, write, seek (with the fast-seek cluster map), truncate, sync, close.
#include <cstring>

#include "lib/fatfs/ff_impl.h"

// Moves bytes between callers and disk sectors through one 512-byte buffer per open file, finding
// clusters by following the FAT chain or a map the caller supplies. The f_ functions take the
// volume's lock and hand over to static ff_ functions, which call one another directly because the
// lock must not nest. Two rules tie reads, writes and seeks together: past offset 0, fp->clust is
// the cluster of byte fptr-1, and when fptr lies inside a sector, buf already holds that sector. A
// changed size or first cluster lives in the record until ff_sync copies it to the directory
// entry.
constexpr BYTE FA_MAPPED = 0x20; // cltbl holds a valid cluster map

// Declared ahead because ff_open seeks to the end for append mode.
static FRESULT ff_lseek(FIL *fp, FSIZE_t ofs);

// Checks that fp is open under the volume's current mount and that the drive is usable.
static FRESULT ff_validate_file(FIL *fp, bool write) {
    // The id is compared before the drive is touched, so a record left over from an earlier mount
    // is refused at once.
    if (!fp || !fp->fs || !fp->fs->fs_type || fp->id != fp->fs->id) {
        return FR_INVALID_OBJECT;
    }
    FRESULT res = ff_check_volume(fp->fs, write);
    if (res != FR_OK) {
        return res;
    }
    if (fp->id != fp->fs->id) {
        return FR_INVALID_OBJECT; // the drive was re-initialised and remounted
    }
    // The stored error comes last, so a stale record reports FR_INVALID_OBJECT rather than its old
    // failure.
    return (FRESULT)fp->err;
}

// Makes a failure sticky: ff_validate_file returns the stored code on later calls, so no further
// transfer runs on a position or cluster that may be half updated. Failures returned without this
// helper leave the record usable.
static FRESULT ff_abort(FIL *fp, FRESULT res) {
    fp->err = (BYTE)res;
    return res;
}

// Writes the buffer back if it holds changes. The dirty flag is cleared only after the write
// succeeds, so a failed write does not pass for a finished one.
static FRESULT ff_sync_buf(FIL *fp) {
    if (fp->flag & FA_DIRTY) {
        if (disk_write(fp->fs->drv, fp->buf, fp->sect, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        fp->flag &= (BYTE)~FA_DIRTY;
    }
    return FR_OK;
}

// Loads sector sect into the file buffer (zeros when it lies wholly past the end of file).
static FRESULT ff_load_buf(FIL *fp, LBA_t sect, bool past_end) {
    if (fp->sect == sect) {
        return FR_OK;
    }
    // The buffer is about to be reused, so its pending bytes must reach their own sector first,
    // while fp->sect still names it.
    FRESULT res = ff_sync_buf(fp);
    if (res != FR_OK) {
        return res;
    }
    // A sector with no file data yet is zeroed in memory, which saves a read and keeps old disk
    // content out of the file.
    if (past_end) {
        std::memset(fp->buf, 0, FF_SS);
    } else if (disk_read(fp->fs->drv, fp->buf, sect, 1) != RES_OK) {
        // After a failed read the buffer content is undefined; sector 0 means none, so a later
        // load cannot mistake it for a hit.
        fp->sect = 0;
        return FR_DISK_ERR;
    }
    fp->sect = sect;
    return FR_OK;
}

// True while the caller's map is set and was built for this file.
static bool ff_mapped(const FIL *fp) {
    return fp->cltbl && (fp->flag & FA_MAPPED);
}

// Cluster holding byte ofs from the cluster map, 0 when the map does not cover it.
static DWORD ff_clmt_clust(const FIL *fp, FSIZE_t ofs) {
    const DWORD *t = fp->cltbl + 1;
    DWORD cl = ofs >> (9 + fp->fs->csize_log2);
    for (;;) {
        DWORD n = *t++;
        if (n == 0) {
            return 0;
        }
        if (cl < n) {
            return *t + cl;
        }
        cl -= n;
        t++;
    }
}

static FRESULT ff_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode) {
    if (!fp || !path) {
        return FR_INVALID_OBJECT;
    }
    // Cleared before anything can fail, so an early return leaves the record closed.
    fp->fs = nullptr;
    mode &= FA_READ | FA_WRITE | FA_CREATE_NEW | FA_CREATE_ALWAYS | FA_OPEN_APPEND;
    DIR dj;
    // Any mode bit besides FA_READ makes this a lookup for writing, so the creating modes count as
    // writes even without FA_WRITE.
    FRESULT res = ff_find_entry(fs, &dj, path, (mode & (BYTE)~FA_READ) != 0);
    BYTE *d = nullptr;
    if (mode & (FA_CREATE_NEW | FA_CREATE_ALWAYS | FA_OPEN_ALWAYS)) {
        if (res == FR_NO_FILE) {
            res = ff_dir_register(&dj);
            if (res == FR_OK) {
                d = ff_dir_entry(&dj);
                DWORD tm = get_fattime();
                d[DIR_Attr] = AM_ARC;
                ff_st32(d + DIR_CrtTime, tm);
                ff_st32(d + DIR_WrtTime, tm);
                ff_st16(d + DIR_LstAccDate, (WORD)(tm >> 16));
                fs->wflag = 1;
            }
        } else if (res == FR_OK) {
            d = ff_dir_entry(&dj);
            // Tested before FA_CREATE_NEW, so an existing directory or read-only file gives
            // FR_DENIED in the creating modes, not FR_EXIST.
            if (d[DIR_Attr] & (AM_RDO | AM_DIR)) {
                res = FR_DENIED;
            } else if (mode & FA_CREATE_NEW) {
                res = FR_EXIST;
            } else if (mode & FA_CREATE_ALWAYS) {
                // The old first cluster is read before the entry is reset; afterwards nothing else
                // would name the chain to be freed.
                DWORD cl = ff_ld_clust(fs, d);
                DWORD tm = get_fattime();
                d[DIR_Attr] = AM_ARC;
                ff_st_clust(fs, d, 0);
                ff_st32(d + DIR_FileSize, 0);
                ff_st32(d + DIR_WrtTime, tm);
                fs->wflag = 1;
                if (cl != 0) {
                    // Freeing the chain works on FAT sectors through the same one-sector window,
                    // so the entry's sector is remembered here and brought back afterwards. The
                    // code below takes dir_sect from fs->winsect and would otherwise record a FAT
                    // sector.
                    LBA_t ds = fs->winsect;
                    res = ff_remove_chain(fs, cl, 0);
                    if (res == FR_OK) {
                        fs->last_clst = cl - 1; // reuse the freed space first
                        res = ff_move_window(fs, ds);
                    }
                }
            }
        }
    } else if (res == FR_OK) {
        d = ff_dir_entry(&dj);
        if (d[DIR_Attr] & AM_DIR) {
            res = FR_NO_FILE;
        } else if ((mode & FA_WRITE) && (d[DIR_Attr] & AM_RDO)) {
            res = FR_DENIED;
        }
    }
    if (res != FR_OK) {
        return res;
    }
    fp->dir_sect = fs->winsect;
    fp->dir_ofs = (WORD)(dj.dptr & (FF_SS - 1));
    d = fs->win + fp->dir_ofs;
    fp->sclust = ff_ld_clust(fs, d);
    fp->fsize = ff_ld32(d + DIR_FileSize);
    // Cluster numbers run from 2 to n_fatent - 1. 0 is accepted as well and means that the file
    // has no cluster yet.
    if (fp->sclust == 1 || fp->sclust >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    fp->fs = fs;
    fp->id = fs->id;
    // Only the access bits are kept. The append mode contains bit 0x20, which in fp->flag would
    // read as FA_MAPPED.
    fp->flag = mode & (FA_READ | FA_WRITE);
    fp->err = 0;
    fp->fptr = 0;
    fp->clust = fp->sclust;
    fp->sect = 0;
    fp->cltbl = nullptr;
    // Both bits of FA_OPEN_APPEND must be present, since FA_OPEN_ALWAYS is one of them. The seek
    // comes last because ff_lseek validates the record and so needs fs, id and err filled in.
    if ((mode & FA_OPEN_APPEND) == FA_OPEN_APPEND && fp->fsize > 0) {
        res = ff_lseek(fp, fp->fsize);
        if (res != FR_OK) {
            fp->fs = nullptr;
        }
    }
    return res;
}

static FRESULT ff_read(FIL *fp, void *buff, UINT btr, UINT *br) {
    *br = 0;
    FRESULT res = ff_validate_file(fp, false);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flag & FA_READ)) {
        return FR_DENIED;
    }
    FATFS *fs = fp->fs;
    FSIZE_t remain = fp->fsize - fp->fptr;
    // The subtraction above wraps when the position is past the end; such a read returns no bytes.
    if (fp->fptr > fp->fsize) {
        remain = 0;
    }
    if (btr > remain) {
        btr = remain;
    }
    BYTE *rbuf = (BYTE *)buff;
    while (btr > 0) {
        UINT rcnt;
        if ((fp->fptr & (FF_SS - 1)) == 0) {
            // Sector index within the cluster: with 4 sectors per cluster, fptr 5120 is sector 10
            // of the file and 10 & 3 = 2. Only index 0 needs a new cluster; otherwise fp->clust is
            // still right.
            UINT csect = (fp->fptr >> 9) & (fs->csize - 1);
            if (csect == 0) {
                DWORD clst = 0;
                if (fp->fptr == 0) {
                    clst = fp->sclust;
                } else if (ff_mapped(fp)) {
                    clst = ff_clmt_clust(fp, fp->fptr);
                }
                // Reached without a map, or when the map does not cover this offset; the chain is
                // then followed from fp->clust, the cluster just finished.
                if (clst == 0 && fp->fptr != 0) {
                    res = ff_next_cluster(fs, fp->clust, &clst);
                    if (res != FR_OK) {
                        return ff_abort(fp, res);
                    }
                }
                if (clst < 2 || clst >= fs->n_fatent) {
                    return ff_abort(fp, FR_INT_ERR);
                }
                fp->clust = clst;
            }
            LBA_t sect = ff_clst2sect(fs, fp->clust);
            if (sect == 0) {
                return ff_abort(fp, FR_INT_ERR);
            }
            sect += csect;
            UINT want = btr >> 9;
            if (want > 0) {
                // Whole sectors go straight to the caller, across contiguous clusters.
                UINT cc = fs->csize - csect;
                if (cc > want) {
                    cc = want;
                }
                // Adjacent clusters are joined into one disk_read. With 4 sectors per cluster,
                // csect 2 and 9 sectors wanted, cc grows 2, 6, 9. A gap, the chain's end or a FAT
                // error just stops the joining, and the next round looks the link up again and
                // reports any error.
                while (cc < want) {
                    DWORD nx = ff_get_fat(fs, fp->clust);
                    if (nx != fp->clust + 1 || nx >= fs->n_fatent) {
                        break;
                    }
                    fp->clust = nx;
                    cc += (want - cc < fs->csize) ? want - cc : fs->csize;
                }
                if (disk_read(fs->drv, rbuf, sect, cc) != RES_OK) {
                    return ff_abort(fp, FR_DISK_ERR);
                }
                // The direct read bypassed the buffer, so if the buffer holds newer bytes for one
                // of these sectors they are laid over the result. The subtraction is unsigned: a
                // buffered sector below sect wraps to a huge value and fails the same single test.
                if ((fp->flag & FA_DIRTY) && fp->sect - sect < cc) {
                    std::memcpy(rbuf + ((fp->sect - sect) << 9), fp->buf, FF_SS);
                }
                rcnt = cc << 9;
                fp->fptr += rcnt;
                rbuf += rcnt;
                *br += rcnt;
                btr -= rcnt;
                continue;
            }
            res = ff_load_buf(fp, sect, false);
            if (res != FR_OK) {
                return ff_abort(fp, res);
            }
        }
        // What is left of the current sector: at fptr 700 the offset is 188, so at most 324 bytes
        // are copied. When fptr began inside a sector, the buffer was filled by an earlier call.
        rcnt = FF_SS - (fp->fptr & (FF_SS - 1));
        if (rcnt > btr) {
            rcnt = btr;
        }
        std::memcpy(rbuf, fp->buf + (fp->fptr & (FF_SS - 1)), rcnt);
        fp->fptr += rcnt;
        rbuf += rcnt;
        *br += rcnt;
        btr -= rcnt;
    }
    return FR_OK;
}

// Writes btw bytes from src (zeros when src is null) at the position.
static FRESULT ff_write_core(FIL *fp, const BYTE *src, UINT btw, UINT *bw) {
    FATFS *fs = fp->fs;
    FRESULT res;
    *bw = 0;
    if (fp->fptr + btw < fp->fptr) {
        // The 32-bit sum wrapped. For fptr 0xFFFFFF00 and 0x200 bytes the count becomes 0xFF, so
        // the file ends at 0xFFFFFFFF at most.
        btw = 0xFFFFFFFF - fp->fptr; // files end below 4 GiB
    }
    while (btw > 0) {
        UINT wcnt;
        if ((fp->fptr & (FF_SS - 1)) == 0) {
            UINT csect = (fp->fptr >> 9) & (fs->csize - 1);
            if (csect == 0) {
                DWORD clst;
                if (fp->fptr == 0) {
                    // An existing first cluster is reused, so overwriting from the start keeps the
                    // chain; only a file without one begins a new chain.
                    clst = fp->sclust ? fp->sclust : ff_create_chain(fs, 0);
                } else {
                    clst = ff_create_chain(fs, fp->clust);
                }
                if (clst == 0) {
                    break; // volume full: the write comes back short
                }
                if (clst == 1) {
                    return ff_abort(fp, FR_INT_ERR);
                }
                if (clst == FF_BAD) {
                    return ff_abort(fp, FR_DISK_ERR);
                }
                fp->clust = clst;
                if (fp->sclust == 0) {
                    fp->sclust = clst;
                    // The new first cluster has to reach the directory entry, or the chain would
                    // belong to no file.
                    fp->flag |= FA_MODIFIED;
                }
            }
            // Pending bytes go out before the buffer is refilled below, either with zeros or with
            // a copy of the caller's data.
            res = ff_sync_buf(fp);
            if (res != FR_OK) {
                return ff_abort(fp, res);
            }
            LBA_t sect = ff_clst2sect(fs, fp->clust);
            if (sect == 0) {
                return ff_abort(fp, FR_INT_ERR);
            }
            sect += csect;
            UINT want = btw >> 9;
            if (want > 0) {
                UINT cc = fs->csize - csect;
                if (cc > want) {
                    cc = want;
                }
                // Extend over clusters that come out adjacent. A cluster that does not (or an
                // error) is left linked; the next round picks it up through the chain.
                while (src && cc < want) {
                    DWORD nx = ff_create_chain(fs, fp->clust);
                    if (nx != fp->clust + 1 || nx >= fs->n_fatent) {
                        break;
                    }
                    fp->clust = nx;
                    cc += (want - cc < fs->csize) ? want - cc : fs->csize;
                }
                if (src) {
                    if (disk_write(fs->drv, src, sect, cc) != RES_OK) {
                        return ff_abort(fp, FR_DISK_ERR);
                    }
                    // The disk copy of the buffered sector was just overwritten directly, so the
                    // buffer is refreshed; otherwise a later read would serve the old bytes from
                    // it.
                    if (fp->sect - sect < cc) {
                        std::memcpy(fp->buf, src + ((fp->sect - sect) << 9), FF_SS);
                    }
                } else {
                    // Zeros have no source memory, so the buffer itself is written once per
                    // sector, at most one cluster each round. It then matches the last sector
                    // written, which fp->sect records.
                    std::memset(fp->buf, 0, FF_SS);
                    for (UINT i = 0; i < cc; i++) {
                        if (disk_write(fs->drv, fp->buf, sect + i, 1) != RES_OK) {
                            return ff_abort(fp, FR_DISK_ERR);
                        }
                    }
                    fp->sect = sect + cc - 1;
                }
                wcnt = cc << 9;
                goto advance;
            }
            // A sector that starts at or past the end of the file holds nothing to preserve, so it
            // is zeroed instead of read.
            res = ff_load_buf(fp, sect, fp->fptr >= fp->fsize);
            if (res != FR_OK) {
                return ff_abort(fp, res);
            }
        }
        wcnt = FF_SS - (fp->fptr & (FF_SS - 1));
        if (wcnt > btw) {
            wcnt = btw;
        }
        if (src) {
            std::memcpy(fp->buf + (fp->fptr & (FF_SS - 1)), src, wcnt);
        } else {
            std::memset(fp->buf + (fp->fptr & (FF_SS - 1)), 0, wcnt);
        }
        // The bytes stay in the buffer until another sector is needed or the file is synced, so
        // small sequential writes share one disk write.
        fp->flag |= FA_DIRTY;
    advance:
        fp->fptr += wcnt;
        if (src) {
            src += wcnt;
        }
        *bw += wcnt;
        btw -= wcnt;
        // Overwriting inside the file leaves its size alone. The modified flag below is set either
        // way, so the next sync renews the time stamp too.
        if (fp->fptr > fp->fsize) {
            fp->fsize = fp->fptr;
        }
        fp->flag |= FA_MODIFIED;
    }
    return FR_OK;
}

static FRESULT ff_write(FIL *fp, const void *buff, UINT btw, UINT *bw) {
    *bw = 0;
    FRESULT res = ff_validate_file(fp, true);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flag & FA_WRITE)) {
        return FR_DENIED;
    }
    return btw ? ff_write_core(fp, (const BYTE *)buff, btw, bw) : FR_OK;
}

// Builds the cluster map: pairs (run length, first cluster) ending with 0.
static FRESULT ff_build_map(FIL *fp) {
    FATFS *fs = fp->fs;
    DWORD *tbl = fp->cltbl;
    DWORD tlen = tbl[0];
    DWORD ulen = 2; // size word and terminator
    DWORD cl = fp->sclust;
    DWORD steps = 0;
    // Dropped first, so after a failed build reads and seeks follow the FAT chain and ignore a
    // half-written table.
    fp->flag &= (BYTE)~FA_MAPPED;
    if (cl != 0) {
        do {
            DWORD first = cl, run = 0, pcl;
            do {
                pcl = cl;
                run++;
                DWORD v = ff_get_fat(fs, cl);
                if (v == FF_BAD) {
                    return FR_DISK_ERR;
                }
                // A link below 2 cannot occur inside a chain, and more links than the FAT has
                // entries means the chain loops; the count ends the walk.
                if (v < 2 || ++steps > fs->n_fatent) {
                    return FR_INT_ERR;
                }
                cl = v;
            } while (cl == pcl + 1 && cl < fs->n_fatent);
            // A pair is stored only if the terminator will still fit after it. The count grows
            // regardless, so the full size needed is known at the end.
            if (ulen + 2 <= tlen) {
                tbl[ulen - 1] = run;
                tbl[ulen] = first;
            }
            ulen += 2;
        } while (cl < fs->n_fatent);
    }
    tbl[0] = ulen;
    if (ulen > tlen) {
        return FR_NOT_ENOUGH_CORE;
    }
    tbl[ulen - 1] = 0;
    fp->flag |= FA_MAPPED;
    return FR_OK;
}

static FRESULT ff_lseek(FIL *fp, FSIZE_t ofs) {
    FRESULT res = ff_validate_file(fp, false);
    if (res != FR_OK) {
        return res;
    }
    FATFS *fs = fp->fs;
    // Without a map table, CREATE_LINKMAP is treated as an ordinary offset.
    if (fp->cltbl && ofs == CREATE_LINKMAP) {
        return ff_build_map(fp);
    }
    bool expand = false;
    if (ofs > fp->fsize) {
        if (fp->flag & FA_WRITE) {
            expand = true;
        } else {
            ofs = fp->fsize;
        }
    }
    // An extending seek first goes to the current end; the gap is then written as zeros from
    // there.
    FSIZE_t target = expand ? fp->fsize : ofs;
    const UINT shift = 9 + fs->csize_log2;
    DWORD clst = 0;
    if (target > 0 && ff_mapped(fp)) {
        clst = ff_clmt_clust(fp, target - 1);
    }
    if (target == 0) {
        clst = fp->sclust;
    } else if (clst == 0) {
        // The index is that of byte target-1, in keeping with fp->clust. With 2048-byte clusters,
        // target 4096 gives index 1, the second cluster, although byte 4096 itself would be in the
        // third.
        DWORD idx = (target - 1) >> shift;
        DWORD steps;
        // FAT links lead forward only, so the walk starts at the current cluster when the target
        // is in it or beyond, and at the first cluster otherwise. With 2048-byte clusters, going
        // from 5000 to 9000 takes 4 - 2 = 2 steps.
        if (fp->fptr > 0 && idx >= ((fp->fptr - 1) >> shift)) {
            clst = fp->clust;
            steps = idx - ((fp->fptr - 1) >> shift);
        } else {
            clst = fp->sclust;
            steps = idx;
        }
        if (clst == 0) {
            return ff_abort(fp, FR_INT_ERR);
        }
        while (steps--) {
            res = ff_next_cluster(fs, clst, &clst);
            if (res != FR_OK) {
                return ff_abort(fp, res);
            }
        }
    }
    fp->clust = clst;
    fp->fptr = target;
    // Reads and writes that start inside a sector use the buffer without loading it, so it must be
    // filled here. At a sector boundary they load it themselves.
    if (target & (FF_SS - 1)) {
        LBA_t sect = ff_clst2sect(fs, clst);
        if (sect == 0) {
            return ff_abort(fp, FR_INT_ERR);
        }
        res = ff_load_buf(fp, sect + ((target >> 9) & (fs->csize - 1)), false);
        if (res != FR_OK) {
            return ff_abort(fp, res);
        }
    }
    if (expand) {
        // The check at the top did not ask for write access, because a plain seek works on a
        // protected medium; extending the file does need it.
        res = ff_check_volume(fs, true);
        if (res != FR_OK) {
            return res;
        }
        UINT bw;
        // A full volume returns FR_OK here with fptr short of ofs, so callers compare f_tell with
        // the offset they asked for.
        res = ff_write_core(fp, nullptr, ofs - target, &bw);
    }
    return res;
}

static FRESULT ff_truncate(FIL *fp) {
    FRESULT res = ff_validate_file(fp, true);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flag & FA_WRITE)) {
        return FR_DENIED;
    }
    if (fp->fptr >= fp->fsize) {
        return FR_OK;
    }
    FATFS *fs = fp->fs;
    // The buffered sector may lie in a cluster about to be freed. Written later, it could land in
    // a cluster that by then belongs to another file.
    res = ff_sync_buf(fp);
    if (res == FR_OK) {
        if (fp->fptr == 0) {
            if (fp->sclust) {
                res = ff_remove_chain(fs, fp->sclust, 0);
            }
            fp->sclust = 0;
        } else {
            // fp->clust holds the last byte to keep, so its link is the first cluster to free.
            // With 2048-byte clusters and fptr 2048, the first cluster stays and the rest of the
            // chain goes. A link at or above n_fatent means nothing follows.
            DWORD nx = ff_get_fat(fs, fp->clust);
            if (nx == FF_BAD) {
                res = FR_DISK_ERR;
            } else if (nx < 2) {
                res = FR_INT_ERR;
            } else if (nx < fs->n_fatent) {
                res = ff_remove_chain(fs, nx, fp->clust);
            }
        }
    }
    if (res != FR_OK) {
        return ff_abort(fp, res);
    }
    // The size shrinks only once the chain has been cut; ff_sync carries it to the directory
    // entry.
    fp->fsize = fp->fptr;
    fp->flag |= FA_MODIFIED;
    return FR_OK;
}

static FRESULT ff_sync(FIL *fp) {
    FRESULT res = ff_validate_file(fp, false);
    if (res != FR_OK) {
        return res;
    }
    // A file that was only read returns here, before the write check below, so closing it works on
    // a write-protected medium.
    if (!(fp->flag & (FA_MODIFIED | FA_DIRTY))) {
        return FR_OK;
    }
    FATFS *fs = fp->fs;
    res = ff_check_volume(fs, true);
    if (res == FR_OK) {
        // File data goes out first, then the directory entry, then the volume's own changes, so
        // the new size is not recorded before the buffered bytes are on the disk.
        res = ff_sync_buf(fp);
    }
    if (res == FR_OK && (fp->flag & FA_MODIFIED)) {
        // The window is shared by the whole volume and may hold another sector by now, so the
        // entry is found again by the sector and offset saved at open.
        res = ff_move_window(fs, fp->dir_sect);
        if (res == FR_OK) {
            BYTE *d = fs->win + fp->dir_ofs;
            DWORD tm = get_fattime();
            d[DIR_Attr] |= AM_ARC;
            ff_st_clust(fs, d, fp->sclust);
            ff_st32(d + DIR_FileSize, fp->fsize);
            ff_st32(d + DIR_WrtTime, tm);
            ff_st16(d + DIR_LstAccDate, (WORD)(tm >> 16));
            fs->wflag = 1;
            fp->flag &= (BYTE)~FA_MODIFIED;
        }
    }
    if (res == FR_OK) {
        res = ff_sync_fs(fs);
    }
    return res;
}

static FRESULT ff_close(FIL *fp) {
    // A null fp is turned away inside ff_sync, which is why the pointer is tested only afterwards.
    FRESULT res = ff_sync(fp);
    if (fp) {
        fp->fs = nullptr; // closed even when the data could not be written
    }
    return res;
}

// ---- Entry points: each holds the volume's lock while it works -------------------------------

// The volume an open (or stale) file record names, for its lock.
static FATFS *ff_file_volume(const FIL *fp) {
    // Null for a missing or closed record; ff_validate_file then answers FR_INVALID_OBJECT.
    return fp ? fp->fs : nullptr;
}

FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode) {
    ff_lock(fs);
    // The inner call is an argument of ff_unlock, so it finishes while the lock is still held, and
    // its result is passed back after the release. The entry points below work the same way.
    return ff_unlock(fs, ff_open(fs, fp, path, mode));
}

FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br) {
    FATFS *fs = ff_file_volume(fp);
    ff_lock(fs);
    return ff_unlock(fs, ff_read(fp, buff, btr, br));
}

FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw) {
    FATFS *fs = ff_file_volume(fp);
    ff_lock(fs);
    return ff_unlock(fs, ff_write(fp, buff, btw, bw));
}

FRESULT f_lseek(FIL *fp, FSIZE_t ofs) {
    FATFS *fs = ff_file_volume(fp);
    ff_lock(fs);
    return ff_unlock(fs, ff_lseek(fp, ofs));
}

FRESULT f_truncate(FIL *fp) {
    FATFS *fs = ff_file_volume(fp);
    ff_lock(fs);
    return ff_unlock(fs, ff_truncate(fp));
}

FRESULT f_sync(FIL *fp) {
    FATFS *fs = ff_file_volume(fp);
    ff_lock(fs);
    return ff_unlock(fs, ff_sync(fp));
}

FRESULT f_close(FIL *fp) {
    FATFS *fs = ff_file_volume(fp); // before closing forgets it
    ff_lock(fs);
    return ff_unlock(fs, ff_close(fp));
}
