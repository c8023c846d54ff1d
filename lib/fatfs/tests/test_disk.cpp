#include "lib/fatfs/tests/test_disk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

namespace fsys = std::filesystem;

std::array<uint8_t, 512> TestDisk::sector(uint32_t lba) const {
    std::array<uint8_t, 512> s{};
    if (board && lba == 0) {
        uint32_t n = sectors - 1;
        s[446] = 0x00;
        s[447] = s[448] = s[449] = 0xFF;
        s[450] = 0x06;
        s[451] = s[452] = s[453] = 0xFF;
        s[454] = 1;
        for (int i = 0; i < 4; i++) {
            s[458 + i] = (uint8_t)(n >> (8 * i));
        }
        s[510] = 0x55;
        s[511] = 0xAA;
        return s;
    }
    auto it = data.find(lba);
    if (it != data.end()) {
        s = it->second;
    }
    return s;
}

void TestDisk::save(const std::string &path, uint32_t first, uint32_t count) const {
    if (count == 0) {
        count = sectors - first;
    }
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        auto put = [&](uint32_t lba) {
            auto s = sector(lba);
            f.seekp((std::streamoff)(lba - first) * 512);
            f.write((const char *)s.data(), 512);
        };
        if (board && first == 0) {
            put(0);
        }
        for (auto it = data.lower_bound(first); it != data.end() && it->first - first < count;
             ++it) {
            put(it->first);
        }
    }
    fsys::resize_file(path, (uintmax_t)count * 512); // the rest stays a hole of zeros
}

void TestDisk::load(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    ASSERT_TRUE(f.good()) << path;
    data.clear();
    std::array<uint8_t, 512> s{}, zero{};
    uint32_t n = 0;
    while (f.read((char *)s.data(), 512)) {
        if (s != zero) {
            data[n] = s;
        }
        n++;
    }
    sectors = n;
}

// Disk functions of the FAT module, over TestDisk.
DRESULT disk_read(void *drv, BYTE *buf, LBA_t sector, UINT count) {
    auto *d = static_cast<TestDisk *>(drv);
    if (sector >= d->sectors || count > d->sectors - sector) {
        return RES_PARERR;
    }
    d->reads++;
    d->read_sectors += count;
    for (UINT i = 0; i < count; i++) {
        auto s = d->sector(sector + i);
        std::memcpy(buf + 512 * i, s.data(), 512);
    }
    return RES_OK;
}

DRESULT disk_write(void *drv, const BYTE *buf, LBA_t sector, UINT count) {
    auto *d = static_cast<TestDisk *>(drv);
    if (d->protect) {
        return RES_WRPRT;
    }
    if (sector >= d->sectors || count > d->sectors - sector) {
        return RES_PARERR;
    }
    if (d->fail_writes_after >= 0 && (long)d->writes >= d->fail_writes_after) {
        return RES_ERROR;
    }
    d->writes++;
    d->written_sectors += count;
    if (d->board && sector == 0) {
        return count == 1 ? RES_OK : RES_ERROR;
    }
    static const std::array<uint8_t, 512> zero{};
    for (UINT i = 0; i < count; i++) {
        std::array<uint8_t, 512> s;
        std::memcpy(s.data(), buf + 512 * i, 512);
        if (s == zero) {
            d->data.erase(sector + i);
        } else {
            d->data[sector + i] = s;
        }
    }
    return RES_OK;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buf) {
    auto *d = static_cast<TestDisk *>(drv);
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
    return 0x49218571;
}

DWORD make_volid(void) {
    return 0x4B454C50;
}

std::string fat_work_dir(const std::string &name) {
    fsys::path p = fsys::path(FATFS_TEST_WORK_DIR) / name;
    fsys::remove_all(p);
    fsys::create_directories(p);
    return p.string();
}

int fat_run(const std::string &cmd, std::string *out) {
    std::string full = "LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null " + cmd + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    if (!p) {
        return -1;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        text.append(buf, n);
    }
    int st = pclose(p);
    if (out) {
        *out = text;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool fat_fsck_ok(const std::string &image, std::string *report) {
    std::string out;
    int st = fat_run("fsck.fat -n '" + image + "'", &out);
    if (report) {
        *report = out;
    }
    // A clean volume gives the version line and the summary line, nothing else.
    return st == 0 && std::count(out.begin(), out.end(), '\n') == 2;
}

std::string fat_mtools_image(const std::string &image, uint64_t offset) {
    return "-i '" + image + (offset ? "@@" + std::to_string(offset) : "") + "'";
}

std::string fat_read_file(FATFS *fs, const std::string &path) {
    FIL f;
    std::string s;
    FRESULT r = f_open(fs, &f, path.c_str(), FA_READ);
    EXPECT_EQ(r, FR_OK) << path;
    if (r != FR_OK) {
        return s;
    }
    char buf[1000];
    UINT br;
    do {
        r = f_read(&f, buf, sizeof buf, &br);
        EXPECT_EQ(r, FR_OK) << path;
        s.append(buf, br);
    } while (r == FR_OK && br == sizeof buf);
    EXPECT_EQ(f_close(&f), FR_OK);
    return s;
}

FRESULT fat_write_file(FATFS *fs, const std::string &path, const std::string &content) {
    FIL f;
    FRESULT r = f_open(fs, &f, path.c_str(), FA_WRITE | FA_CREATE_ALWAYS);
    if (r != FR_OK) {
        return r;
    }
    UINT bw = 0;
    r = f_write(&f, content.data(), (UINT)content.size(), &bw);
    FRESULT rc = f_close(&f);
    if (r == FR_OK && bw != content.size()) {
        r = FR_DENIED;
    }
    return r != FR_OK ? r : rc;
}

std::map<std::string, std::pair<bool, uint32_t>> fat_list(FATFS *fs, const std::string &path) {
    std::map<std::string, std::pair<bool, uint32_t>> m;
    DIR d;
    FRESULT r = f_opendir(fs, &d, path.c_str());
    EXPECT_EQ(r, FR_OK) << path;
    if (r != FR_OK) {
        return m;
    }
    FILINFO fi;
    while ((r = f_readdir(&d, &fi)) == FR_OK && fi.fname[0]) {
        EXPECT_EQ(m.count(fi.fname), 0u) << "duplicate " << fi.fname;
        m[fi.fname] = {(fi.fattrib & AM_DIR) != 0, fi.fsize};
    }
    EXPECT_EQ(r, FR_OK);
    f_closedir(&d);
    return m;
}

std::map<std::string, std::string> fat_tree(FATFS *fs) {
    std::map<std::string, std::string> t;
    std::function<void(const std::string &)> walk = [&](const std::string &dir) {
        for (auto &[name, info] : fat_list(fs, dir.empty() ? "/" : dir)) {
            std::string p = dir + "/" + name;
            if (info.first) {
                t[p] = "<dir>";
                walk(p);
            } else {
                t[p] = fat_read_file(fs, p);
                EXPECT_EQ(t[p].size(), info.second) << p;
            }
        }
    };
    walk("");
    return t;
}

std::map<std::string, std::string> host_tree(const std::string &dir) {
    std::map<std::string, std::string> t;
    for (auto &e : fsys::recursive_directory_iterator(dir)) {
        std::string rel = "/" + fsys::relative(e.path(), dir).string();
        if (e.is_directory()) {
            t[rel] = "<dir>";
        } else {
            std::ifstream f(e.path(), std::ios::binary);
            t[rel] = std::string(std::istreambuf_iterator<char>(f), {});
        }
    }
    return t;
}

std::string fat_pattern(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = (char)(x >> 24);
    }
    return s;
}
