// The internal drive's figures: the FAT module over the drive's own flash layers (page cache,
// scratch page, partition table) over the flash model, as the board formats and uses it. Reports
// sequential write and read rates and the flash pages erased per KiB written, for large and small
// writes, with the RAM cache and in scratch mode (no RAM for a cache).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lib/fatfs/diskio.h"
#include "lib/fatfs/ff.h"
#include "supervisor/flash.h"
#include "tests/support/test_port.h"
#include "tests/unit/flash/flash_model.h"

namespace {

// Formats a FAT volume on a simulated flash, then writes, rewrites and reads back a 1 MiB file,
// taking both times and erase counts. The FAT module reaches the flash layers through disk_read,
// disk_write and disk_ioctl, and the erase counts come from the model beneath them. Each run
// resets the model first; main varies the write size and the memory budget. A failing FAT call
// ends the program.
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

// chunk should divide 1 MiB, since the loops always pass whole chunks: 4096 takes 256 calls and
// 512 takes 2048.
void run(const char *name, UINT chunk, bool scratch) {
    flash_model_reset();
    FATFS fs{};
    // The disk functions below ignore their first argument, so the volume's own address will do as
    // the drive handle.
    fs.drv = &fs;
    fs.part = 1;
    BYTE work[512];
    test_port_set_budget(1 << 20);
    check(f_mkfs(&fs, FM_ANY, 0, work, sizeof work), "mkfs");
    check(f_mount(&fs), "mount");
    (void)supervisor_flash_release_cache();
    // In scratch mode the budget equals what is already in use, which leaves no room for a cache.
    // The release just before matters: a cache kept from formatting would still serve the writes.
    test_port_set_budget(scratch ? test_port_in_use() : 1 << 20);
    const UINT file_size = 1u << 20;
    std::vector<BYTE> buf(chunk);
    for (UINT i = 0; i < chunk; i++) {
        buf[i] = (BYTE)(i * 7 + 1);
    }
    int erases0 = flash_model().erases;
    double t0 = now_s();
    FIL f;
    check(f_open(&fs, &f, "/seq.bin", FA_WRITE | FA_CREATE_ALWAYS), "open");
    for (UINT done = 0; done < file_size; done += chunk) {
        UINT bw;
        check(f_write(&f, buf.data(), chunk, &bw), "write");
    }
    check(f_close(&f), "close");
    (void)supervisor_flash_release_cache();
    // The clock stops after the close and the cache release, so the work they do counts as write
    // time.
    double tw = now_s() - t0;
    int fresh_erases = flash_model().erases - erases0;

    // The same file written again: now every page holds data and needs a page cycle.
    erases0 = flash_model().erases;
    // FA_OPEN_EXISTING keeps the file's clusters, so the second pass writes to the same sectors;
    // FA_CREATE_ALWAYS would free them first.
    check(f_open(&fs, &f, "/seq.bin", FA_WRITE | FA_OPEN_EXISTING), "open");
    for (UINT done = 0; done < file_size; done += chunk) {
        UINT bw;
        check(f_write(&f, buf.data(), chunk, &bw), "rewrite");
    }
    check(f_close(&f), "close");
    (void)supervisor_flash_release_cache();
    int rewrite_erases = flash_model().erases - erases0;

    t0 = now_s();
    check(f_open(&fs, &f, "/seq.bin", FA_READ), "open");
    for (UINT done = 0; done < file_size; done += chunk) {
        UINT br;
        check(f_read(&f, buf.data(), chunk, &br), "read");
    }
    check(f_close(&f), "close");
    double tr = now_s() - t0;
    // The file is 1 MiB, so 1 / seconds is already MiB/s. It is also 1024 KiB, so 256 erases would
    // print as 0.250 per KiB.
    std::printf("%-26s write %7.1f MiB/s  read %7.1f MiB/s  pages erased per KiB: new file "
                "%.3f, rewritten %.3f%s\n",
                name, 1.0 / tw, 1.0 / tr, fresh_erases / 1024.0, rewrite_erases / 1024.0,
                flash_model().overprograms ? "  (PROGRAMMED OVER DATA)" : "");
    // Lifts the scratch-mode limit again before the next run.
    test_port_set_budget(1 << 20);
}

} // namespace

DRESULT disk_read(void *, BYTE *buf, LBA_t sector, UINT count) {
    return flash_read_blocks(buf, sector, count) == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *, const BYTE *buf, LBA_t sector, UINT count) {
    return flash_write_blocks(buf, sector, count) == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_ioctl(void *, BYTE cmd, void *buf) {
    uint32_t v = 0;
    switch (cmd) {
    case CTRL_SYNC:
        // The flush reports success as true, unlike the block calls above, which return 0 for
        // success.
        return supervisor_flash_flush() ? RES_OK : RES_ERROR;
    case GET_SECTOR_COUNT:
        *static_cast<LBA_t *>(buf) = flash_sector_count();
        return RES_OK;
    case GET_SECTOR_SIZE:
        *static_cast<WORD *>(buf) = 512;
        return RES_OK;
    // A block of one sector asks f_mkfs for no alignment of the data area.
    case GET_BLOCK_SIZE:
        *static_cast<DWORD *>(buf) = 1;
        return RES_OK;
    // The status byte 0 has no flag set, which tells the FAT module that the drive is ready and
    // writable.
    case IOCTL_INIT:
        flash_ioctl(FLASH_IOCTL_INIT, &v);
        *static_cast<BYTE *>(buf) = 0;
        return RES_OK;
    case IOCTL_STATUS:
        *static_cast<BYTE *>(buf) = 0;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

// The timestamp is constant, as is the volume ID below, so the metadata written does not vary with
// the clock.
DWORD get_fattime(void) {
    return 0x49218571;
}

DWORD make_volid(void) {
    return 0x12345678;
}

int main() {
    std::printf("Internal drive (13,297 sectors, FAT module over the flash layers over the flash "
                "model), 1 MiB file\n");
    run("4 KiB writes, RAM cache", 4096, false);
    run("512 B writes, RAM cache", 512, false);
    run("4 KiB writes, scratch page", 4096, true);
    run("512 B writes, scratch page", 512, true);
    return 0;
}
