// Test helpers for the FAT module over the RAM disk (ram_disk.h): images saved for and loaded
// from the Debian FAT tools (fsck.fat, mtools), and files and trees read and written through the
// module.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "lib/fatfs/ff.h"
#include "lib/fatfs/tests/ram_disk.h"

// gtest output: result codes as numbers.
inline void PrintTo(FRESULT r, std::ostream *os) {
    *os << "FRESULT " << (int)r;
}

// Saves sectors [first, first+count) of disk (all when count is 0) to a sparse image file.
void fat_save_image(const RamDisk &disk, const std::string &path, uint32_t first = 0,
                    uint32_t count = 0);
// Loads an image file into disk; its sector count becomes the file size / 512.
void fat_load_image(RamDisk *disk, const std::string &path);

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
