/*
 * Links the RAM disk and the FAT module to host tools and holds the tests' file helpers. A disk is
 * saved as an image, which fsck.fat checks and mtools reads through shell commands. fat_tree() and
 * host_tree() turn a volume and a host directory into maps of the same form, so that tests can
 * compare them with ==. Helpers that touch a mounted volume report through gtest expectations or
 * an FRESULT, and the volume must be mountable through the FATFS they are given.
 */
#include "lib/fatfs/tests/test_disk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

namespace fsys = std::filesystem;

// Writes `count` sectors from `first` on; a count of 0 means up to the end of the disk. Only
// sectors with contents are written, each at its own offset.
void fat_save_image(const RamDisk &disk, const std::string &path, uint32_t first, uint32_t count) {
    if (count == 0) {
        count = disk.sectors - first;
    }
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        auto put = [&](uint32_t lba) {
            auto s = disk.sector(lba);
            f.seekp((std::streamoff)(lba - first) * 512);
            f.write((const char *)s.data(), 512);
        };
        // The board's partition table is generated on reading and not stored, so used() does not
        // list it.
        if (disk.board && first == 0) {
            put(0);
        }
        for (uint32_t lba : disk.used()) {
            if (lba >= first && lba - first < count) {
                put(lba);
            }
        }
    }
    // The stream's block has ended by now, so its data is flushed before the size is set. This
    // also gives an image without used sectors its full length.
    fsys::resize_file(path, (uintmax_t)count * 512); // the rest stays a hole of zeros
}

// Replaces the disk's contents and size with those of the image. A trailing piece shorter than 512
// bytes is dropped, and a file that cannot be opened leaves the disk as it was.
void fat_load_image(RamDisk *disk, const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    ASSERT_TRUE(f.good()) << path;
    disk->clear();
    Sector s{};
    uint32_t n = 0;
    while (f.read((char *)s.data(), 512)) {
        disk->put(n, s);
        n++;
    }
    disk->sectors = n;
}

// Deletes what an earlier run left under this name, so tests need different names to keep their
// results apart.
std::string fat_work_dir(const std::string &name) {
    fsys::path p = fsys::path(FATFS_TEST_WORK_DIR) / name;
    fsys::remove_all(p);
    fsys::create_directories(p);
    return p.string();
}

// Returns the exit status, or -1 if the command could not be started or did not exit normally.
// Error output is merged into `out`.
int fat_run(const std::string &cmd, std::string *out) {
    std::string full = "LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null " + cmd + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    if (!p) {
        return -1;
    }
    std::string text;
    char buf[4096];
    size_t n;
    // Reading to the end before pclose() keeps the command from blocking on a full pipe.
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
    // An offset of 32256 gives -i 'disk.img@@32256'. The path must not contain a single quote.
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
    // The file is closed even after a failed write. A write error is reported before a close
    // error, and a short write, as on a full volume, becomes FR_DENIED.
    FRESULT rc = f_close(&f);
    if (r == FR_OK && bw != content.size()) {
        r = FR_DENIED;
    }
    return r != FR_OK ? r : rc;
}

// Maps each name to whether it is a directory and its size.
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
        // The listing is finished and its directory closed before the walk descends, so nesting
        // does not hold several open.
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

// A xorshift generator: the same seed gives the same bytes, and a shorter result is the start of a
// longer one.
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
