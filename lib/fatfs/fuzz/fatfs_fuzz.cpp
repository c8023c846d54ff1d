// Fuzz target: mounts, lists, reads and then modifies damaged FAT volumes.
//
// Input: byte 0 picks the volume (0: the rest of the input is a raw disk image; 1-3: a FAT12,
// partitioned FAT16 or FAT32 base volume made at start-up), byte 1 holds option bits, and for
// base volumes the rest is a list of patches (sector selector, offset, length, bytes) that land
// mostly on the sectors the base volume uses. No seed corpus is needed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lib/fatfs/ff.h"
#include "lib/fatfs/tests/ram_disk.h"

namespace {

// Builds three filled volumes once at start-up, then turns each input into a damaged disk in
// memory and drives the FAT module over it. A run mounts the disk, walks and reads its tree,
// modifies it, then mounts and walks it again. Runs copy a base volume and patch the copy, so the
// arrays here do not change after start-up; slot 0 stays empty because raw images do not use it.
// Most result codes are ignored, since errors are normal on damaged volumes.
RamDisk g_base[4];
std::vector<uint32_t> g_used[4]; // sectors holding data in each base volume

void write_file(FATFS *fs, const char *path, size_t n, char fill) {
    FIL f;
    if (f_open(fs, &f, path, FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) {
        return;
    }
    std::string s(n, fill);
    UINT bw;
    f_write(&f, s.data(), (UINT)n, &bw);
    f_close(&f);
}

// The used-sector list is taken after the unmount, so it describes the finished volume that later
// runs copy.
void build_base(int kind, uint32_t sectors, BYTE fmt, DWORD au) {
    RamDisk &d = g_base[kind];
    d.sectors = sectors;
    FATFS fs{};
    fs.drv = &d;
    BYTE work[512];
    if (f_mkfs(&fs, fmt, au, work, sizeof work) != FR_OK || f_mount(&fs) != FR_OK) {
        __builtin_trap();
    }
    f_setlabel(&fs, "FUZZ");
    f_mkdir(&fs, "/dir");
    f_mkdir(&fs, "/dir/Sub Directory");
    write_file(&fs, "/small.txt", 10, 's');
    write_file(&fs, "/A long file name.data", 3000, 'l');
    write_file(&fs, "/dir/Sub Directory/deep.bin", 5000, 'd');
    // Sizes run from 0 to 1900 bytes, so entry 0 is an empty file and entry 7 holds 700 bytes of
    // 'h'.
    for (int i = 0; i < 20; i++) {
        std::string p = "/dir/entry number " + std::to_string(i);
        write_file(&fs, p.c_str(), (size_t)i * 100, (char)('a' + i));
    }
    f_unmount(&fs);
    g_used[kind] = d.used();
}

uint32_t get16(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}

// A damaged directory can lead back to itself, so the walk is bounded by depth, by 200 names a
// directory and by a budget shared through the pointer across all recursion levels.
void list_and_read(FATFS *fs, const std::string &dir, int depth, int *budget) {
    DIR d;
    if (depth > 6 || f_opendir(fs, &d, dir.c_str()) != FR_OK) {
        return;
    }
    FILINFO fi;
    std::vector<std::pair<std::string, bool>> names;
    for (int n = 0; n < 200 && f_readdir(&d, &fi) == FR_OK && fi.fname[0]; n++) {
        names.emplace_back(fi.fname, (fi.fattrib & AM_DIR) != 0);
    }
    f_closedir(&d);
    for (auto &[name, is_dir] : names) {
        if (--*budget < 0) {
            return;
        }
        std::string p = dir + (dir == "/" ? "" : "/") + name;
        f_stat(fs, p.c_str(), &fi);
        if (is_dir) {
            if (f_chdir(fs, p.c_str()) == FR_OK) {
                TCHAR cwd[128];
                f_getcwd(fs, cwd, sizeof cwd);
                f_chdir(fs, "..");
                // Returns to the root wherever a damaged ".." entry led.
                f_chdir(fs, "/");
            }
            list_and_read(fs, p, depth + 1, budget);
            continue;
        }
        FIL f;
        if (f_open(fs, &f, p.c_str(), FA_READ) != FR_OK) {
            continue;
        }
        static BYTE buf[4096];
        UINT br;
        // Sixteen reads of 4096 bytes cap the work at 64 KiB a file, however large its damaged
        // size field is.
        for (int i = 0; i < 16 && f_read(&f, buf, sizeof buf, &br) == FR_OK && br; i++) {
        }
        // Element 0 gives the table's capacity. A map takes two elements plus two for each
        // fragment, so 16 hold up to 7 fragments; with more, the build fails and the mapped read
        // is skipped.
        DWORD map[16] = {16};
        f.cltbl = map;
        if (f_lseek(&f, CREATE_LINKMAP) == FR_OK) {
            f_lseek(&f, f_size(&f) / 2);
            f_read(&f, buf, 700, &br);
        }
        f.cltbl = nullptr;
        f_lseek(&f, 1);
        f_read(&f, buf, 1000, &br);
        f_close(&f);
    }
}

// The paths are those made by build_base. "/made" has to exist before a directory is moved into
// it, and the final unmount is why the caller mounts again.
void modify(FATFS *fs) {
    write_file(fs, "/new file.txt", 3000, 'n');
    write_file(fs, "/dir/entry number 3", 7000, 'x');
    f_mkdir(fs, "/made");
    f_mkdir(fs, "/dir/Sub Directory/made too");
    f_rename(fs, "/small.txt", "/dir/moved.txt");
    f_rename(fs, "/dir/Sub Directory", "/made/sub");
    f_unlink(fs, "/A long file name.data");
    f_unlink(fs, "/dir/entry number 5");
    f_setlabel(fs, "CHANGED");
    FIL f;
    if (f_open(fs, &f, "/dir/entry number 7", FA_READ | FA_WRITE) == FR_OK) {
        // Entry 7 has 700 bytes, so this seek grows it; the truncation at 300 then gives clusters
        // back.
        f_lseek(&f, 5000);
        f_lseek(&f, 300);
        f_truncate(&f);
        f_close(&f);
    }
    DWORD nfree;
    f_getfree(fs, &nfree);
    f_unmount(fs);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    build_base(1, 2880, FM_FAT | FM_SFD, 0);
    build_base(2, 9000, FM_FAT, 0);
    build_base(3, 70000, FM_FAT32 | FM_SFD, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) {
        return 0;
    }
    int kind = data[0] % 4;
    uint8_t opts = data[1];
    RamDisk disk;
    if (kind == 0) {
        size_t n = size - 2;
        // Rounds up: 513 image bytes make two sectors, the second holding one byte and then zeros.
        disk.sectors = (uint32_t)((n + 511) / 512);
        for (uint32_t s = 0; s < disk.sectors; s++) {
            Sector sec{};
            std::memcpy(sec.data(), data + 2 + 512 * s, std::min<size_t>(512, n - 512 * s));
            disk.put(s, sec);
        }
    } else {
        disk = g_base[kind];
        const std::vector<uint32_t> &used = g_used[kind];
        // Patch: 2 bytes sector selector, 2 bytes offset, 1 byte length, then the bytes.
        for (size_t i = 2; i + 5 <= size;) {
            uint32_t sel = get16(data + i), ofs = get16(data + i + 2) & 511;
            size_t len = data[i + 4] % 33;
            i += 5;
            uint32_t sect =
                (sel & 0x8000) ? (sel & 0x7FFF) % disk.sectors : used[(sel & 0x7FFF) % used.size()];
            Sector s = disk.sector(sect);
            // Stops at the sector's end. With offset 510 and length 4, two bytes are stored and
            // the other two begin the next patch header.
            for (size_t k = 0; k < len && i < size && ofs + k < 512; k++) {
                s[ofs + k] = data[i++];
            }
            disk.put(sect, s);
        }
    }
    disk.protect = (opts & 0x10) != 0;
    if (opts & 0x20) {
        // The copied disk brings its write count from start-up along, so the limit is set relative
        // to it.
        disk.fail_writes_after = (long)disk.writes + (opts & 0x0F); // that many writes succeed
    }
    FATFS fs{};
    fs.drv = &disk;
    fs.part = (BYTE)((opts >> 6) & 3);
    if (f_mount(&fs) != FR_OK) {
        return 0;
    }
    TCHAR label[12];
    DWORD serial, nfree;
    f_getlabel(&fs, label, &serial);
    f_getfree(&fs, &nfree);
    int budget = 120;
    list_and_read(&fs, "/", 0, &budget);
    modify(&fs);
    if (f_mount(&fs) == FR_OK) {
        budget = 60;
        list_and_read(&fs, "/", 0, &budget);
    }
    return 0;
}
