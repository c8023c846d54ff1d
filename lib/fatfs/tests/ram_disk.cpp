// The RAM disk of ram_disk.h and the FAT module's disk functions over it, with the board's
// fixed time stamp and volume serial number.

#include "lib/fatfs/tests/ram_disk.h"

#include <cstring>

#include "lib/fatfs/ff.h"

// Sectors per chunk: small enough that a copy of a sparse disk stays cheap. Transfers go a
// chunk's run of sectors at a time, so that the figures of the benchmark are the module's.
constexpr uint32_t CHUNK_SECTORS = 8;
// The run of sectors passed to all_zero never exceeds this, since for_runs stops at chunk
// boundaries.
constexpr size_t CHUNK_BYTES = CHUNK_SECTORS * 512;

// n must not exceed CHUNK_BYTES, the length of the zero block compared against.
static bool all_zero(const uint8_t *p, size_t n) {
    static const uint8_t zero[CHUNK_BYTES] = {};
    return memcmp(p, zero, n) == 0;
}

// Partition 1 of type 0x06 from sector 1 to the end, as the board generates it.
static void board_partition_table(const RamDisk &d, uint8_t *s) {
    memset(s, 0, 512);
    uint32_t n = d.sectors - 1;
    // The CHS start and end are only filled in with 0xFF; the LBA fields at 454 and 458 give the
    // partition's position.
    s[447] = s[448] = s[449] = 0xFF;
    s[450] = 0x06;
    s[451] = s[452] = s[453] = 0xFF;
    s[454] = 1;
    for (int i = 0; i < 4; i++) {
        // Little-endian whatever the host's order: 65537 sectors give n = 65536, stored as 00 00
        // 01 00.
        s[458 + i] = (uint8_t)(n >> (8 * i));
    }
    s[510] = 0x55;
    s[511] = 0xAA;
}

// Calls fn(chunk index, first sector within it, sectors) for the runs [lba, lba + count) spans.
template <typename Fn> static void for_runs(uint32_t lba, uint32_t count, Fn fn) {
    // For example, lba 6 and count 12 give the calls (0, 6, 2), (1, 0, 8) and (2, 0, 2).
    while (count > 0) {
        uint32_t first = lba % CHUNK_SECTORS;
        uint32_t n = CHUNK_SECTORS - first < count ? CHUNK_SECTORS - first : count;
        fn(lba / CHUNK_SECTORS, first, n);
        lba += n;
        count -= n;
    }
}

static void copy_out(const RamDisk &d, uint32_t lba, uint32_t count, uint8_t *out) {
    // The generated table hides anything put() stored in sector 0; the rest of the transfer
    // continues from sector 1.
    if (d.board && lba == 0 && count > 0) {
        board_partition_table(d, out);
        lba++;
        count--;
        out += 512;
    }
    for_runs(lba, count, [&](size_t c, uint32_t first, uint32_t n) {
        // chunks reaches only as far as the highest chunk written, so an index past its end means
        // zeros, just like an empty chunk.
        if (c < d.chunks.size() && !d.chunks[c].empty()) {
            memcpy(out, d.chunks[c].data() + size_t(first) * 512, size_t(n) * 512);
        } else {
            memset(out, 0, size_t(n) * 512);
        }
        out += size_t(n) * 512;
    });
}

static void copy_in(RamDisk &d, uint32_t lba, uint32_t count, const uint8_t *in) {
    for_runs(lba, count, [&](size_t c, uint32_t first, uint32_t n) {
        size_t bytes = size_t(n) * 512;
        if (c >= d.chunks.size() || d.chunks[c].empty()) {
            if (all_zero(in, bytes)) {
                in += bytes; // reads as zeros already
                return;
            }
            if (c >= d.chunks.size()) {
                d.chunks.resize(c + 1);
            }
            // The whole chunk is zeroed first because its other sectors become readable too:
            // writing only sector 10 fills bytes 1024 to 1535 of chunk 1, and sectors 8, 9 and 11
            // to 15 must still read as zeros.
            d.chunks[c].assign(CHUNK_BYTES, 0);
        }
        memcpy(d.chunks[c].data() + size_t(first) * 512, in, bytes);
        in += bytes;
    });
}

// Takes no lock, counts nothing and doesn't call after_read, unlike disk_read.
Sector RamDisk::sector(uint32_t lba) const {
    Sector s;
    copy_out(*this, lba, 1, s.data());
    return s;
}

void RamDisk::put(uint32_t lba, const uint8_t *bytes) {
    std::unique_lock<std::mutex> hold;
    if (access != nullptr) {
        hold = std::unique_lock<std::mutex>(*access);
    }
    copy_in(*this, lba, 1, bytes);
}

// Looks at stored data only, so the board's generated sector 0 isn't listed. Each sector is tested
// because a chunk stays allocated even when zeros overwrite it.
std::vector<uint32_t> RamDisk::used() const {
    std::vector<uint32_t> out;
    for (size_t c = 0; c < chunks.size(); ++c) {
        for (uint32_t i = 0; i < CHUNK_SECTORS && !chunks[c].empty(); ++i) {
            if (!all_zero(chunks[c].data() + size_t(i) * 512, 512)) {
                out.push_back(uint32_t(c * CHUNK_SECTORS + i));
            }
        }
    }
    return out;
}

DRESULT disk_read(void *drv, BYTE *buf, LBA_t sector, UINT count) {
    auto *d = static_cast<RamDisk *>(drv);
    // Subtracting avoids the overflow that sector + count could have; the first test keeps the
    // difference positive. With 100 sectors, 3 from sector 98 are refused as 3 > 2.
    if (sector >= d->sectors || count > d->sectors - sector) {
        return RES_PARERR;
    }
    {
        std::unique_lock<std::mutex> hold;
        if (d->access != nullptr) {
            hold = std::unique_lock<std::mutex>(*d->access);
        }
        d->reads++;
        d->read_sectors += count;
        copy_out(*d, sector, count, buf);
    }
    // Called after the lock is released, so the callback can itself use put() or the disk
    // functions, which lock the same mutex.
    if (d->after_read) {
        d->after_read(sector, count);
    }
    return RES_OK;
}

DRESULT disk_write(void *drv, const BYTE *buf, LBA_t sector, UINT count) {
    auto *d = static_cast<RamDisk *>(drv);
    if (d->protect) {
        return RES_WRPRT;
    }
    if (sector >= d->sectors || count > d->sectors - sector) {
        return RES_PARERR;
    }
    // With a limit of 2, two calls succeed and the third fails. Failed calls aren't counted, so
    // later ones fail as well until the limit or the counter is changed.
    if (d->fail_writes_after >= 0 && (long)d->writes >= d->fail_writes_after) {
        return RES_ERROR;
    }
    std::unique_lock<std::mutex> hold;
    if (d->access != nullptr) {
        hold = std::unique_lock<std::mutex>(*d->access);
    }
    d->writes++;
    d->written_sectors += count;
    // Already counted above, so an ignored write also uses up fail_writes_after. A longer write
    // starting here fails with nothing stored.
    if (d->board && sector == 0) {
        return count == 1 ? RES_OK : RES_ERROR;
    }
    copy_in(*d, sector, count, buf);
    return RES_OK;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buf) {
    auto *d = static_cast<RamDisk *>(drv);
    switch (cmd) {
    case CTRL_SYNC:
        return RES_OK;
    case GET_SECTOR_COUNT:
        *static_cast<LBA_t *>(buf) = d->sectors;
        return RES_OK;
    case GET_SECTOR_SIZE:
        *static_cast<WORD *>(buf) = 512;
        return RES_OK;
    case GET_BLOCK_SIZE:
        *static_cast<DWORD *>(buf) = 1;
        return RES_OK;
    // There is nothing to initialise, so both report the current value of protect.
    case IOCTL_INIT:
    case IOCTL_STATUS:
        *static_cast<BYTE *>(buf) = d->protect ? STA_PROTECT : 0;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

// The board's fixed time stamp: 2016-09-01 16:43:34.
DWORD get_fattime(void) {
    // Packed as a FAT date and time: years since 1980 (36), month 9, day 1, hour 16, minute 43,
    // and seconds halved (17).
    return 0x49218571;
}

DWORD make_volid(void) {
    return 0x4B454C50;
}
