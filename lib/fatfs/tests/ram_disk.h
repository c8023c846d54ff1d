// A drive in memory behind the FAT module's disk functions (diskio.h): the one the module's
// tests, its benchmark and its fuzz target run on. Sparse, so that large volumes cost only the
// sectors written; it can play the board's drive, refuse writes, fail after a number of writes,
// and counts what it is asked for.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// The contents of one sector.
using Sector = std::array<uint8_t, 512>;

// The drive; the FAT module's `drv` handle points to one.
struct RamDisk {
    uint32_t sectors = 0;
    bool protect = false; // status reports STA_PROTECT; every write is refused
    // The board's drive: sector 0 is a partition table generated on every read (partition 1
    // from sector 1 to the end); a write of sector 0 alone is ignored.
    bool board = false;
    long fail_writes_after = -1; // >= 0: writes fail once `writes` has reached it
    uint64_t reads = 0, writes = 0, read_sectors = 0, written_sectors = 0;
    // Called by every read once the sectors are in the caller's buffer (first sector, count).
    std::function<void(uint32_t, uint32_t)> after_read;
    // When set, held around every transfer of the disk functions and of put (as a drive's own
    // lock serialises the sector accesses of two threads).
    std::mutex *access = nullptr;
    // Groups of sectors, each empty until something but zeros is written into it.
    std::vector<std::vector<uint8_t>> chunks;

    explicit RamDisk(uint32_t n = 0, bool is_board = false) : sectors(n), board(is_board) {}

    // Sector contents as the drive presents them (never written: zeros).
    Sector sector(uint32_t lba) const;
    // Stores 512 bytes as sector lba, past the drive's rules (protection, failures, sector 0).
    void put(uint32_t lba, const uint8_t *bytes);
    void put(uint32_t lba, const Sector &s) { put(lba, s.data()); }
    // The sectors that hold anything but zeros, in order.
    std::vector<uint32_t> used() const;
    // Forgets every sector written.
    void clear() { chunks.clear(); }
};
