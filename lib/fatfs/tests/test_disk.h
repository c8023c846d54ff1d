// Test drive for the FAT module: a sparse in-memory disk behind the disk functions, plus
// helpers that hand images to the Debian FAT tools (fsck.fat, mtools).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "lib/fatfs/ff.h"

// gtest output: result codes as numbers.
inline void PrintTo(FRESULT r, std::ostream *os) {
    *os << "FRESULT " << (int)r;
}

struct TestDisk {
    uint32_t sectors = 0;
    // Sectors never written read as zeros.
    std::map<uint32_t, std::array<uint8_t, 512>> data;
    bool protect = false; // status reports STA_PROTECT
    // The board's drive: sector 0 is a partition table generated on every read (partition 1
    // from sector 1 to the end); a write of sector 0 alone is ignored.
    bool board = false;
    long fail_writes_after = -1; // >= 0: that many writes succeed, then every write fails
    uint64_t reads = 0, writes = 0, read_sectors = 0, written_sectors = 0;

    explicit TestDisk(uint32_t n = 0, bool is_board = false) : sectors(n), board(is_board) {}

    // Sector contents as the drive presents them.
    std::array<uint8_t, 512> sector(uint32_t lba) const;
    // Saves sectors [first, first+count) (all when count is 0) to a sparse image file.
    void save(const std::string &path, uint32_t first = 0, uint32_t count = 0) const;
    // Loads an image file; the sector count becomes the file size / 512.
    void load(const std::string &path);
};

// A per-test work folder in the build tree (created empty).
std::string fat_work_dir(const std::string &name);

// Runs a shell command; returns its exit status and stores its output (stdout and stderr).
int fat_run(const std::string &cmd, std::string *out = nullptr);

// fsck.fat -n over an image file: true when it finds nothing to repair; *report gets its output.
bool fat_fsck_ok(const std::string &image, std::string *report);

// mtools image argument with a byte offset ("-i 'img@@off'").
std::string fat_mtools_image(const std::string &image, uint64_t offset = 0);

// Reads a whole file through the FAT module; fails the current test on an error.
std::string fat_read_file(FATFS *fs, const std::string &path);

// Creates or replaces a file through the FAT module.
FRESULT fat_write_file(FATFS *fs, const std::string &path, const std::string &content);

// Lists a directory through the FAT module: name -> (is directory, size).
std::map<std::string, std::pair<bool, uint32_t>> fat_list(FATFS *fs, const std::string &path);

// Recursively reads every file of the volume: path (with leading '/') -> content; directories
// appear with the content "<dir>".
std::map<std::string, std::string> fat_tree(FATFS *fs);

// The same for a host directory.
std::map<std::string, std::string> host_tree(const std::string &dir);

// Deterministic test bytes.
std::string fat_pattern(size_t n, uint32_t seed);
