#pragma once
// VfsHost: a volume over a directory of the host board's drive (the rtos_hostfs_* functions),
// with the FAT volume's method set, so that os, open and import behave on it as they will on the
// FAT drive. The volume that stands in for the drive covers the whole drive directory; Python may
// make further volumes over subdirectories (VfsHost("/sub")) and mount them.
//
// Paths given to a volume are absolute inside it or relative to its own current directory; "."
// and ".." are resolved inside the volume, so no path leaves it, and the host layer confines
// every drive path to the drive directory. Host error numbers become the FAT volume's (for
// example a non-empty directory gives EACCES).

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// Longest path inside a volume, and longest drive path of a volume's root, with terminator.
constexpr size_t NB_VFS_HOST_PATH_MAX = 256;
// Longest volume label, with terminator.
constexpr size_t NB_VFS_HOST_LABEL_MAX = 12;

// Write-policy bits (the FAT volume's meanings).
enum : uint16_t {
    NB_VFS_HOST_USB_WRITABLE = 0x10,               // the USB host owns writing
    NB_VFS_HOST_CONCURRENT_WRITE_PROTECTED = 0x20, // only one side may write
    NB_VFS_HOST_IGNORE_WRITE_PROTECTION = 0x80,    // both sides may write
};

struct nb_obj_vfs_host_t {
    nb_obj_base_t base;
    uint16_t flags; // NB_VFS_HOST_* bits
    // The drive's policy (asked before every write) instead of flags; null for other volumes.
    bool (*writable_by_python)(void);
    char root[NB_VFS_HOST_PATH_MAX]; // drive path of the volume's root, "" for the whole drive
    char cwd[NB_VFS_HOST_PATH_MAX];  // current directory inside the volume
    char label[NB_VFS_HOST_LABEL_MAX];
};

// VfsHost: make_new, print, attr (label, readonly), protocol (file system), locals_dict.
extern const nb_obj_type_def_t<5> nb_type_vfs_host;
// Its file types: FileIO (binary) and TextIOWrapper (text), with the stream methods.
extern const nb_obj_type_def_t<5> nb_type_vfs_host_fileio;
extern const nb_obj_type_def_t<5> nb_type_vfs_host_textio;

// A new volume over the drive directory `root` (an absolute drive path, made canonical). Raises
// OSError 2 (ENOENT) when it is not a directory, 22 when too long; MemoryError.
nb_obj_t nb_vfs_host_new(const char *root);
// The volume that stands in for the drive (static storage, outside the heap).
nb_obj_vfs_host_t *nb_vfs_host_drive(void);
// True when Python may write the volume now.
bool nb_vfs_host_writable_by_python(const nb_obj_vfs_host_t *vfs);
