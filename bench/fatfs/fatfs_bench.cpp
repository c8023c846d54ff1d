// FAT module figures: sequential write and read throughput, and the time to open a file in a
// directory of 500 entries. The disk is the unit tests' RAM disk, so the figures are the
// module's own cost; the disk-call counts show what a real drive would be asked for.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/fatfs/ff.h"
#include "lib/fatfs/tests/ram_disk.h"

namespace {

// Disk calls (reads and writes) so far.
uint64_t disk_calls(const RamDisk &d) {
    return d.reads + d.writes;
}

// Seconds on the steady clock. The starting point is arbitrary, so just differences between two
// calls mean anything.
double now_s() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

void check(FRESULT r, const char *what) {
    if (r != FR_OK) {
        std::fprintf(stderr, "%s failed: %d\n", what, (int)r);
        std::exit(1);
    }
}

// One disk to measure: its size in 512-byte sectors, whether it is laid out like the board's
// drive, and the format type and cluster size handed to f_mkfs.
struct Setup {
    const char *name;
    uint32_t sectors;
    bool board;
    BYTE fmt;
    DWORD au;
};

void run(const Setup &s) {
    RamDisk disk(s.sectors, s.board);
    FATFS fs{};
    fs.drv = &disk;
    // On the board layout the volume is looked up in partition 1; 0 is used for the plain card.
    fs.part = s.board ? 1 : 0;
    BYTE work[4096];
    // Formatting has to come before the mount, which fills in the cluster size and FAT type
    // printed below.
    check(f_mkfs(&fs, s.fmt, s.au, work, sizeof work), "mkfs");
    check(f_mount(&fs), "mount");
    const UINT file_size = 4u << 20;
    const UINT chunk = 4096;
    std::vector<BYTE> buf(chunk);
    for (UINT i = 0; i < chunk; i++) {
        buf[i] = (BYTE)(i * 7);
    }
    std::printf("%s (%u sectors, %u-byte clusters, FAT%s)\n", s.name, s.sectors, fs.csize * 512u,
                fs.fs_type == FS_FAT12   ? "12"
                : fs.fs_type == FS_FAT16 ? "16"
                                         : "32");

    const int rounds = 5;
    // Times keep the best of the rounds, which drops rounds disturbed by other load. The call
    // counts are overwritten each round, so the last round's are printed.
    double wbest = 1e9, rbest = 1e9;
    uint64_t wcalls = 0, rcalls = 0;
    for (int r = 0; r < rounds; r++) {
        FIL f;
        UINT n;
        uint64_t calls0 = disk_calls(disk);
        double t0 = now_s();
        check(f_open(&fs, &f, "/seq.bin", FA_WRITE | FA_CREATE_ALWAYS), "open w");
        // 4 MiB in 4096-byte pieces is 1024 calls.
        for (UINT done = 0; done < file_size; done += chunk) {
            check(f_write(&f, buf.data(), chunk, &n), "write");
        }
        check(f_close(&f), "close w");
        // The close is inside the timed span, so whatever it still has to write counts towards the
        // write figure.
        double t1 = now_s();
        wcalls = disk_calls(disk) - calls0;
        calls0 = disk_calls(disk);
        check(f_open(&fs, &f, "/seq.bin", FA_READ), "open r");
        for (UINT done = 0; done < file_size; done += chunk) {
            check(f_read(&f, buf.data(), chunk, &n), "read");
        }
        check(f_close(&f), "close r");
        double t2 = now_s();
        rcalls = disk_calls(disk) - calls0;
        wbest = std::min(wbest, t1 - t0);
        rbest = std::min(rbest, t2 - t1);
    }
    const double mib = file_size / 1048576.0;
    std::printf("  sequential write: %8.1f MiB/s  (%llu disk calls for 4 MiB in 4 KiB writes)\n",
                mib / wbest, (unsigned long long)wcalls);
    std::printf("  sequential read:  %8.1f MiB/s  (%llu disk calls)\n", mib / rbest,
                (unsigned long long)rcalls);

    check(f_unlink(&fs, "/seq.bin"), "unlink");
    check(f_mkdir(&fs, "/many"), "mkdir");
    char path[64];
    for (int i = 0; i < 500; i++) {
        // The names are too long for the 8.3 form, so each file also takes long-name entries in
        // the directory.
        std::snprintf(path, sizeof path, "/many/sensor log %04d.csv", i);
        FIL f;
        check(f_open(&fs, &f, path, FA_WRITE | FA_CREATE_NEW), "create");
        check(f_close(&f), "close");
    }
    const int opens = 2000;
    uint64_t calls0 = disk_calls(disk);
    double t0 = now_s();
    for (int i = 0; i < opens; i++) {
        // 37 and 500 share no factor, so the order jumps about (0, 37, 74, ... and 18 at i = 14)
        // yet visits all 500 files before repeating. 2000 opens reach each file four times.
        std::snprintf(path, sizeof path, "/many/sensor log %04d.csv", (i * 37) % 500);
        FIL f;
        check(f_open(&fs, &f, path, FA_READ), "open");
        check(f_close(&f), "close");
    }
    double t1 = now_s();
    std::printf("  open in a 500-entry directory: %8.1f us  (%.1f disk calls per open)\n",
                (t1 - t0) / opens * 1e6, (double)(disk_calls(disk) - calls0) / opens);
    FIL f;
    t0 = now_s();
    for (int i = 0; i < opens / 10; i++) {
        // Here FR_NO_FILE is the expected answer and is turned into FR_OK for check(); anything
        // else, a successful open included, ends the program.
        check(f_open(&fs, &f, "/many/missing name.csv", FA_READ) == FR_NO_FILE ? FR_OK : FR_INT_ERR,
              "miss");
    }
    t1 = now_s();
    std::printf("  failed lookup in that directory:  %8.1f us\n", (t1 - t0) / (opens / 10) * 1e6);
    check(f_unmount(&fs), "unmount");
}

} // namespace

int main() {
    // 13297 sectors are about 6.5 MiB and 262144 are 128 MiB.
    const Setup setups[] = {
        {"board drive", 13297, true, FM_ANY, 0},
        {"FAT32 card", 262144, false, FM_FAT32, 0},
    };
    for (const Setup &s : setups) {
        run(s);
    }
    return 0;
}
