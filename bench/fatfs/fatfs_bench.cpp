// FAT module figures: sequential write and read throughput, and the time to open a file in a
// directory of 500 entries. The disk is RAM, so the figures are the module's own cost; the
// disk-call counts show what a real drive would be asked for.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/fatfs/ff.h"

namespace {

struct RamDisk {
    std::vector<BYTE> bytes;
    bool board = false; // sector 0 generated, as on the board's drive
    uint64_t calls = 0, sectors = 0;
};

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

struct Setup {
    const char *name;
    uint32_t sectors;
    bool board;
    BYTE fmt;
    DWORD au;
};

void run(const Setup &s) {
    RamDisk disk;
    disk.bytes.assign((size_t)s.sectors * 512, 0);
    disk.board = s.board;
    FATFS fs{};
    fs.drv = &disk;
    fs.part = s.board ? 1 : 0;
    BYTE work[4096];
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
    double wbest = 1e9, rbest = 1e9;
    uint64_t wcalls = 0, rcalls = 0;
    for (int r = 0; r < rounds; r++) {
        FIL f;
        UINT n;
        disk.calls = 0;
        double t0 = now_s();
        check(f_open(&fs, &f, "/seq.bin", FA_WRITE | FA_CREATE_ALWAYS), "open w");
        for (UINT done = 0; done < file_size; done += chunk) {
            check(f_write(&f, buf.data(), chunk, &n), "write");
        }
        check(f_close(&f), "close w");
        double t1 = now_s();
        wcalls = disk.calls;
        disk.calls = 0;
        check(f_open(&fs, &f, "/seq.bin", FA_READ), "open r");
        for (UINT done = 0; done < file_size; done += chunk) {
            check(f_read(&f, buf.data(), chunk, &n), "read");
        }
        check(f_close(&f), "close r");
        double t2 = now_s();
        rcalls = disk.calls;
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
        std::snprintf(path, sizeof path, "/many/sensor log %04d.csv", i);
        FIL f;
        check(f_open(&fs, &f, path, FA_WRITE | FA_CREATE_NEW), "create");
        check(f_close(&f), "close");
    }
    const int opens = 2000;
    disk.calls = 0;
    double t0 = now_s();
    for (int i = 0; i < opens; i++) {
        std::snprintf(path, sizeof path, "/many/sensor log %04d.csv", (i * 37) % 500);
        FIL f;
        check(f_open(&fs, &f, path, FA_READ), "open");
        check(f_close(&f), "close");
    }
    double t1 = now_s();
    std::printf("  open in a 500-entry directory: %8.1f us  (%.1f disk calls per open)\n",
                (t1 - t0) / opens * 1e6, (double)disk.calls / opens);
    FIL f;
    disk.calls = 0;
    t0 = now_s();
    for (int i = 0; i < opens / 10; i++) {
        check(f_open(&fs, &f, "/many/missing name.csv", FA_READ) == FR_NO_FILE ? FR_OK : FR_INT_ERR,
              "miss");
    }
    t1 = now_s();
    std::printf("  failed lookup in that directory:  %8.1f us\n", (t1 - t0) / (opens / 10) * 1e6);
    check(f_unmount(&fs), "unmount");
}

} // namespace

DRESULT disk_read(void *drv, BYTE *buf, LBA_t sector, UINT count) {
    auto *d = static_cast<RamDisk *>(drv);
    d->calls++;
    d->sectors += count;
    if ((uint64_t)(sector + count) * 512 > d->bytes.size()) {
        return RES_PARERR;
    }
    std::memcpy(buf, d->bytes.data() + (size_t)sector * 512, (size_t)count * 512);
    if (d->board && sector == 0) {
        BYTE *p = buf;
        std::memset(p, 0, 512);
        p[450] = 0x06;
        uint32_t n = (uint32_t)(d->bytes.size() / 512 - 1);
        p[454] = 1;
        for (int i = 0; i < 4; i++) {
            p[458 + i] = (BYTE)(n >> (8 * i));
        }
        p[510] = 0x55;
        p[511] = 0xAA;
    }
    return RES_OK;
}

DRESULT disk_write(void *drv, const BYTE *buf, LBA_t sector, UINT count) {
    auto *d = static_cast<RamDisk *>(drv);
    d->calls++;
    d->sectors += count;
    if ((uint64_t)(sector + count) * 512 > d->bytes.size()) {
        return RES_PARERR;
    }
    if (!(d->board && sector == 0)) {
        std::memcpy(d->bytes.data() + (size_t)sector * 512, buf, (size_t)count * 512);
    }
    return RES_OK;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buf) {
    auto *d = static_cast<RamDisk *>(drv);
    switch (cmd) {
    case CTRL_SYNC:
        return RES_OK;
    case GET_SECTOR_COUNT:
        *static_cast<LBA_t *>(buf) = (LBA_t)(d->bytes.size() / 512);
        return RES_OK;
    case GET_SECTOR_SIZE:
        *static_cast<WORD *>(buf) = 512;
        return RES_OK;
    case GET_BLOCK_SIZE:
        *static_cast<DWORD *>(buf) = 1;
        return RES_OK;
    case IOCTL_INIT:
    case IOCTL_STATUS:
        *static_cast<BYTE *>(buf) = 0;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

DWORD get_fattime(void) {
    return 0x49218571;
}
DWORD make_volid(void) {
    return 1;
}

int main() {
    const Setup setups[] = {
        {"board drive", 13297, true, FM_ANY, 0},
        {"FAT32 card", 262144, false, FM_FAT32, 0},
    };
    for (const Setup &s : setups) {
        run(s);
    }
    return 0;
}
