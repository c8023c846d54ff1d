#pragma once
// Direct file access to the internal drive for the supervisor itself ("/boot_out.txt",
// "/settings.toml", finding the program file). Works without the interpreter and allocates
// nothing. Paths are absolute.

#include <cstddef>
#include <cstdint>

enum drive_file_kind : uint8_t { DRIVE_FILE_NONE = 0, DRIVE_FILE_DIR = 1, DRIVE_FILE_REGULAR = 2 };

// What `path` names on the drive.
drive_file_kind drive_file_stat(const char *path);
// Opens for reading, or for writing with create-always (truncate). A handle ≥ 0, or negative.
int drive_file_open(const char *path, bool write);
// Byte counts, or negative on error.
int drive_file_read(int handle, void *buffer, size_t len);
int drive_file_write(int handle, const void *buffer, size_t len);
// Moves to the absolute offset; false on error. Past the end is allowed (reads give 0 bytes).
bool drive_file_seek(int handle, uint32_t offset);
void drive_file_close(int handle);
