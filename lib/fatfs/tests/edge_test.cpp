// Edge cases: full volume, write protection, fast seek, names, directories, stale records,
// disk errors and corrupt volumes.
#include <cstring>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "lib/fatfs/ff_impl.h"
#include "lib/fatfs/tests/test_disk.h"

namespace {

// A freshly formatted volume on a test disk.
struct Volume {
    RamDisk disk;
    FATFS fs{};
    // The driver pointer must be set before formatting, as both calls reach the disk through it.
    // It points at this object's own disk member, so a Volume must not be copied or moved. The
    // checks are EXPECT because gtest's ASSERT macros cannot be used in a constructor; a failed
    // format is reported, but the test goes on.
    Volume(uint32_t sectors, BYTE fmt = FM_FAT | FM_SFD, DWORD au = 512) : disk(sectors) {
        fs.drv = &disk;
        BYTE work[512];
        EXPECT_EQ(f_mkfs(&fs, fmt, au, work, sizeof work), FR_OK);
        EXPECT_EQ(f_mount(&fs), FR_OK);
    }
    // Unmounts before saving so that the image is taken from a volume no longer in use, then
    // mounts again so that the test can carry on. The new mount makes open file records stale, so
    // close files before calling this and open them again afterwards. The name picks the work
    // directory, so it should differ between tests.
    bool fsck(std::string *report, const std::string &name) {
        EXPECT_EQ(f_unmount(&fs), FR_OK);
        std::string img = fat_work_dir("edge_" + name) + "/volume.img";
        fat_save_image(disk, img);
        bool ok = fat_fsck_ok(img, report);
        EXPECT_EQ(f_mount(&fs), FR_OK);
        return ok;
    }
};

TEST(FullVolume, ShortWriteAndDeniedCreationKeepData) {
    Volume v(600);
    const std::string keep = fat_pattern(10000, 3);
    ASSERT_EQ(fat_write_file(&v.fs, "/keep.bin", keep), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/sub"), FR_OK);
    DWORD nfree = 0;
    ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);

    FIL f;
    // Clusters are one sector here, so free clusters times 512 is the free space in bytes; the
    // extra 5000 bytes cannot fit.
    const std::string big = fat_pattern(nfree * 512 + 5000, 4);
    ASSERT_EQ(f_open(&v.fs, &f, "/big.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    UINT bw = 0;
    // A full volume is not an error for f_write: it returns FR_OK with a short count, so callers
    // have to compare bw with the length they asked for.
    ASSERT_EQ(f_write(&f, big.data(), (UINT)big.size(), &bw), FR_OK);
    EXPECT_EQ(bw, nfree * 512) << "the write stops exactly at the last free cluster";
    ASSERT_EQ(f_write(&f, big.data(), 100, &bw), FR_OK);
    EXPECT_EQ(bw, 0u);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
    EXPECT_EQ(nfree, 0u);

    // A new directory needs a cluster of its own, so it is refused even if the root still has a
    // free entry.
    EXPECT_EQ(f_mkdir(&v.fs, "/newdir"), FR_DENIED);
    // The directory's only cluster holds ".", ".." and 14 more entries; then it must grow.
    FRESULT r = FR_OK;
    int made = 0;
    while (r == FR_OK && made < 100) {
        // The files stay empty and need no data cluster, and short upper-case names take one entry
        // each. A 512-byte cluster holds 16 entries of 32 bytes; less the two dot entries that
        // leaves 14, so the fifteenth creation needs a new cluster and fails.
        r = f_open(&v.fs, &f, ("/sub/F" + std::to_string(made)).c_str(), FA_WRITE | FA_CREATE_NEW);
        if (r == FR_OK) {
            made++;
            ASSERT_EQ(f_close(&f), FR_OK);
        }
    }
    EXPECT_EQ(r, FR_DENIED);
    EXPECT_EQ(made, 14);
    EXPECT_EQ(f_mkdir(&v.fs, "/sub/d"), FR_DENIED);

    EXPECT_EQ(fat_read_file(&v.fs, "/keep.bin"), keep);
    std::string got = fat_read_file(&v.fs, "/big.bin");
    EXPECT_EQ(got, big.substr(0, got.size()));
    std::string report;
    EXPECT_TRUE(v.fsck(&report, "full")) << report;

    // Deleting the big file gives its clusters back, so the directory refused above can now be
    // made.
    ASSERT_EQ(f_unlink(&v.fs, "/big.bin"), FR_OK);
    EXPECT_EQ(f_mkdir(&v.fs, "/newdir"), FR_OK);
    EXPECT_TRUE(v.fsck(&report, "full_after")) << report;
}

// A USB host writes the drive while the module keeps it mounted; the USB glue refreshes the
// window. Free space and allocation follow the host's changes.
TEST(FullVolume, HostChangesBehindTheMount) {
    Volume v(600);
    // A second, independent mount of the same disk plays the host, with its own cached sector and
    // its own idea of free space.
    FATFS host{};
    host.drv = &v.disk;
    // The host is unmounted first, then the sector cached by the module's mount is read again from
    // the disk. Without the reload, that mount would go on using its old copy of a sector the host
    // may have changed.
    auto host_done = [&] {
        ASSERT_EQ(f_unmount(&host), FR_OK);
        auto s = v.disk.sector(v.fs.winsect);
        std::memcpy(v.fs.win, s.data(), 512);
    };
    DWORD before = 0, after = 0;
    ASSERT_EQ(f_getfree(&v.fs, &before), FR_OK);
    ASSERT_EQ(f_mount(&host), FR_OK);
    // Fills exactly the free clusters counted before, so the module's mount must now find none
    // although it wrote nothing itself.
    ASSERT_EQ(fat_write_file(&host, "/host.bin", fat_pattern(before * 512, 1)), FR_OK);
    host_done();
    ASSERT_EQ(f_getfree(&v.fs, &after), FR_OK);
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(f_mkdir(&v.fs, "/d"), FR_DENIED);
    ASSERT_EQ(f_mount(&host), FR_OK);
    ASSERT_EQ(f_unlink(&host, "/host.bin"), FR_OK);
    host_done();
    EXPECT_EQ(f_mkdir(&v.fs, "/d"), FR_OK) << "space freed by the host is found again";
    ASSERT_EQ(f_getfree(&v.fs, &after), FR_OK);
    // The new directory takes one cluster; all the others the host used are free again.
    EXPECT_EQ(after, before - 1);
}

TEST(WriteProtect, EveryWriteIsRefused) {
    Volume v(4000);
    ASSERT_EQ(fat_write_file(&v.fs, "/a.txt", "content"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/d"), FR_OK);
    FIL open_rw;
    // Opened before the protection is switched on, because opening for writing is refused
    // afterwards. The write and truncate cases need a file that is already open.
    ASSERT_EQ(f_open(&v.fs, &open_rw, "/a.txt", FA_READ | FA_WRITE), FR_OK);
    v.disk.protect = true;
    // Taken after the set-up, so the later comparison shows that no refused call reached the disk
    // with a write.
    uint64_t writes = v.disk.writes;

    FILINFO fi{};
    BYTE work[512];
    FIL f;
    UINT bw;
    // The calls run in this order on one volume. Each must be refused and leave things unchanged,
    // or a later one would meet a different state, such as a missing "/a.txt" after the unlink.
    const std::pair<const char *, std::function<FRESULT()>> ops[] = {
        {"open write", [&] { return f_open(&v.fs, &f, "/b.txt", FA_WRITE | FA_CREATE_ALWAYS); }},
        {"open rw existing", [&] { return f_open(&v.fs, &f, "/a.txt", FA_READ | FA_WRITE); }},
        {"write", [&] { return f_write(&open_rw, "x", 1, &bw); }},
        {"truncate", [&] { return f_truncate(&open_rw); }},
        {"mkdir", [&] { return f_mkdir(&v.fs, "/e"); }},
        {"unlink", [&] { return f_unlink(&v.fs, "/a.txt"); }},
        {"rmdir", [&] { return f_unlink(&v.fs, "/d"); }},
        {"rename", [&] { return f_rename(&v.fs, "/a.txt", "/c.txt"); }},
        {"setlabel", [&] { return f_setlabel(&v.fs, "X"); }},
        {"utime", [&] { return f_utime(&v.fs, "/a.txt", &fi); }},
        {"mkfs", [&] { return f_mkfs(&v.fs, FM_ANY, 0, work, sizeof work); }},
    };
    for (auto &[name, op] : ops) {
        EXPECT_EQ(op(), FR_WRITE_PROTECTED) << name;
    }
    EXPECT_EQ(v.disk.writes, writes);
    EXPECT_EQ(fat_read_file(&v.fs, "/a.txt"), "content");
    EXPECT_EQ(fat_list(&v.fs, "/").size(), 2u);
    v.disk.protect = false;
    // The refused write and truncate left the open file usable and its position at 0, so "X"
    // replaces the first letter of "content".
    EXPECT_EQ(f_write(&open_rw, "X", 1, &bw), FR_OK);
    EXPECT_EQ(f_close(&open_rw), FR_OK);
    EXPECT_EQ(fat_read_file(&v.fs, "/a.txt"), "Xontent");
}

TEST(FastSeek, MapOfFragmentedFile) {
    Volume v(4000);
    // Alternate cluster-sized writes of two files so that every cluster is its own run.
    FIL a, b;
    ASSERT_EQ(f_open(&v.fs, &a, "/a.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    ASSERT_EQ(f_open(&v.fs, &b, "/b.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    // 40 * 512 + 100 is 20580 bytes, which needs 41 clusters, the last only partly filled.
    const std::string content = fat_pattern(40 * 512 + 100, 9);
    const std::string other(512, 'b');
    UINT bw;
    for (size_t pos = 0; pos < content.size(); pos += 512) {
        UINT n = (UINT)std::min<size_t>(512, content.size() - pos);
        ASSERT_EQ(f_write(&a, content.data() + pos, n, &bw), FR_OK);
        // The second file always writes a full cluster, which takes the one after the cluster just
        // given to the first file.
        ASSERT_EQ(f_write(&b, other.data(), 512, &bw), FR_OK);
    }
    ASSERT_EQ(f_close(&a), FR_OK);
    ASSERT_EQ(f_close(&b), FR_OK);

    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/a.bin", FA_READ), FR_OK);
    // Element 0 holds the table's size going in. When the table is too small, the call fails but
    // leaves the size it needs in that same element.
    DWORD small[4] = {4};
    f.cltbl = small;
    ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
    DWORD need = small[0];
    // Each run takes two elements, and the size and the closing zero take one each, so 41 runs
    // need 2 + 82 = 84.
    EXPECT_EQ(need, 2u + 2 * 41) << "41 clusters, none adjacent";
    std::vector<DWORD> map(need);
    map[0] = need;
    f.cltbl = map.data();
    ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_OK);
    EXPECT_EQ(map[need - 1], 0u);

    // Jumps forwards and backwards, around cluster edges (511, 512, 1023) and the end of the file.
    // From 20579 one byte can be read, from 20580 none, and 99999 is cut back to 20580 because the
    // file is open for reading only.
    const FSIZE_t offsets[] = {20000, 5, 512, 511, 1023, 0, 20579, 20580, 99999, 7000, 100};
    for (FSIZE_t ofs : offsets) {
        ASSERT_EQ(f_lseek(&f, ofs), FR_OK);
        FSIZE_t at = std::min<FSIZE_t>(ofs, (FSIZE_t)content.size());
        EXPECT_EQ(f_tell(&f), at);
        char buf[700];
        UINT br;
        ASSERT_EQ(f_read(&f, buf, sizeof buf, &br), FR_OK);
        // substr shortens at the end just as the read does, so from 20000 both sides hold 580
        // bytes.
        ASSERT_EQ(std::string(buf, br), content.substr(at, sizeof buf)) << ofs;
    }
    ASSERT_EQ(f_close(&f), FR_OK);
}

// The name as passed in, the expected result of creating it, and the long name and 8.3 alias a
// listing must then show. The last two are null for refused names, where the test returns before
// using them.
struct NameCase {
    const char *given;
    FRESULT result;
    const char *listed;
    const char *alt;
};

// A name that fits 8.3 apart from case gets a plain upper-case alias. Others lose spaces and extra
// dots, are cut to make room for "~1" and keep three extension letters: "long file name.text"
// becomes "LONGFI~1.TEX". Characters not allowed in an alias turn into "_"; the fish needs two
// UTF-16 units and so gives two.
const NameCase kNames[] = {
    {"readme.txt", FR_OK, "readme.txt", "README.TXT"},
    {"README.TXT", FR_OK, "README.TXT", "README.TXT"},
    {"ReadMe.txt", FR_OK, "ReadMe.txt", "README.TXT"},
    {"long file name.text", FR_OK, "long file name.text", "LONGFI~1.TEX"},
    {".hidden", FR_OK, ".hidden", "HIDDEN~1"},
    {"a+b.c", FR_OK, "a+b.c", "A_B~1.C"},
    {"trailing.", FR_OK, "trailing", "TRAILING"},
    {"x.tar.gz", FR_OK, "x.tar.gz", "XTAR~1.GZ"},
    {"caf\xc3\xa9.txt", FR_OK, "caf\xc3\xa9.txt", "CAF_~1.TXT"},
    {"\xf0\x9f\x90\x9f fish", FR_OK, "\xf0\x9f\x90\x9f fish", "__FISH~1"},
    {"bad:name", FR_INVALID_NAME, nullptr, nullptr},
    {"star*", FR_INVALID_NAME, nullptr, nullptr},
    {"what?", FR_INVALID_NAME, nullptr, nullptr},
    {"pipe|", FR_INVALID_NAME, nullptr, nullptr},
    {"back\\slash", FR_INVALID_NAME, nullptr, nullptr},
    {"quote\"", FR_INVALID_NAME, nullptr, nullptr},
    {"ctl\x01", FR_INVALID_NAME, nullptr, nullptr},
    {"bad\xff utf8", FR_INVALID_NAME, nullptr, nullptr},
    {"   ", FR_INVALID_NAME, nullptr, nullptr},
    {"..", FR_INVALID_NAME, nullptr, nullptr},
};

class NameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameTest, CreatesListsAndFinds) {
    const NameCase &c = GetParam();
    // A new volume for each case, so no earlier name can take "~1" and change the expected alias.
    Volume v(4000);
    ASSERT_EQ(f_mkdir(&v.fs, "/d"), FR_OK);
    std::string path = std::string("/d/") + c.given;
    ASSERT_EQ(fat_write_file(&v.fs, path, "x"), c.result);
    if (c.result != FR_OK) {
        return;
    }
    DIR d;
    FILINFO fi;
    ASSERT_EQ(f_opendir(&v.fs, &d, "/d"), FR_OK);
    ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
    EXPECT_STREQ(fi.fname, c.listed);
    EXPECT_STREQ(fi.altname, c.alt);
    // The end of a directory is not an error: the call returns FR_OK with an empty name.
    ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
    EXPECT_EQ(fi.fname[0], 0) << "one entry only (no dot entries)";
    ASSERT_EQ(f_stat(&v.fs, (std::string("/d/") + c.alt).c_str(), &fi), FR_OK);
    EXPECT_STREQ(fi.fname, c.listed);
    FIL f;
    // Uses the name as it was given, so "trailing." must be recognised as the existing "trailing".
    EXPECT_EQ(f_open(&v.fs, &f, path.c_str(), FA_WRITE | FA_CREATE_NEW), FR_EXIST);
    std::string report;
    EXPECT_TRUE(v.fsck(&report, "name")) << report;
}

INSTANTIATE_TEST_SUITE_P(Names, NameTest, ::testing::ValuesIn(kNames));

TEST(Names, LengthLimitsAndNumberedAliases) {
    Volume v(8000, FM_FAT | FM_SFD, 2048);
    EXPECT_EQ(fat_write_file(&v.fs, "/" + std::string(255, 'n'), "max"), FR_OK);
    EXPECT_EQ(fat_write_file(&v.fs, "/" + std::string(256, 'n'), "x"), FR_INVALID_NAME);
    // The longest name is looked up in the other case, so matching has to work across its whole
    // length.
    EXPECT_EQ(fat_read_file(&v.fs, "/" + std::string(255, 'N')), "max");
    // Many names with one 8.3 stem: all get distinct aliases and stay reachable.
    std::set<std::string> alts;
    for (int i = 0; i < 30; i++) {
        std::string p = "/Common Prefix " + std::to_string(i) + ".data";
        ASSERT_EQ(fat_write_file(&v.fs, p, std::to_string(i)), FR_OK);
        FILINFO fi;
        ASSERT_EQ(f_stat(&v.fs, p.c_str(), &fi), FR_OK);
        // A set drops duplicates, so 30 elements at the end mean 30 different aliases. Only the
        // first and fourth numbers are checked by their text; the form of the later ones is left
        // open.
        alts.insert(fi.altname);
    }
    EXPECT_EQ(alts.size(), 30u);
    EXPECT_TRUE(alts.count("COMMON~1.DAT") && alts.count("COMMON~4.DAT"));
    for (int i = 0; i < 30; i++) {
        // Each file contains its own number, so a lookup that ends at a neighbour's entry shows up
        // as wrong content.
        EXPECT_EQ(fat_read_file(&v.fs, "/COMMON PREFIX " + std::to_string(i) + ".DATA"),
                  std::to_string(i));
    }
    std::string report;
    EXPECT_TRUE(v.fsck(&report, "aliases")) << report;
}

TEST(Directories, NavigationRenameAndRemoval) {
    Volume v(8000);
    FATFS &fs = v.fs;
    ASSERT_EQ(f_mkdir(&fs, "/a"), FR_OK);
    ASSERT_EQ(f_mkdir(&fs, "/a/b"), FR_OK);
    ASSERT_EQ(f_mkdir(&fs, "a/b/c"), FR_OK); // relative to the root
    ASSERT_EQ(fat_write_file(&fs, "/a/b/c/f.txt", "deep"), FR_OK);
    EXPECT_EQ(f_mkdir(&fs, "/a/b"), FR_EXIST);
    // A missing parent gives FR_NO_PATH; parents are not created on the way.
    EXPECT_EQ(f_mkdir(&fs, "/x/y"), FR_NO_PATH);

    ASSERT_EQ(f_chdir(&fs, "/a/b/c"), FR_OK);
    TCHAR cwd[32];
    ASSERT_EQ(f_getcwd(&fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/a/b/c");
    // "/a/b/c" has six characters and needs a seventh for the terminator, so a size of 6 is one
    // too few.
    EXPECT_EQ(f_getcwd(&fs, cwd, 6), FR_NOT_ENOUGH_CORE);
    EXPECT_EQ(fat_read_file(&fs, "f.txt"), "deep");
    EXPECT_EQ(fat_read_file(&fs, "../c/./f.txt"), "deep");
    ASSERT_EQ(f_chdir(&fs, "../.."), FR_OK);
    ASSERT_EQ(f_getcwd(&fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/a");
    ASSERT_EQ(f_chdir(&fs, "../../.."), FR_OK); // the root's parent is the root
    ASSERT_EQ(f_getcwd(&fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");

    FIL f;
    FILINFO fi;
    DIR d;
    // The last part of a path and the parts before it fail differently: a directory opened as a
    // file is FR_NO_FILE, while a missing or non-directory part on the way is FR_NO_PATH.
    EXPECT_EQ(f_open(&fs, &f, "/a", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(&fs, &f, "/nope/f", FA_READ), FR_NO_PATH);
    EXPECT_EQ(f_open(&fs, &f, "/a/b/c/f.txt/x", FA_READ), FR_NO_PATH);
    EXPECT_EQ(f_opendir(&fs, &d, "/a/b/c/f.txt"), FR_NO_PATH);
    // The root has no directory entry of its own, so there is nothing to report about it.
    EXPECT_EQ(f_stat(&fs, "/", &fi), FR_INVALID_NAME);
    ASSERT_EQ(f_stat(&fs, "/a/b/", &fi), FR_OK);
    EXPECT_EQ(fi.fattrib & AM_DIR, AM_DIR);

    EXPECT_EQ(f_unlink(&fs, "/a/b"), FR_DENIED) << "not empty";
    ASSERT_EQ(f_chdir(&fs, "/a/b/c"), FR_OK);
    // Emptied first, so the refusal that follows can only come from "/a/b/c" being the current
    // directory.
    ASSERT_EQ(f_unlink(&fs, "/a/b/c/f.txt"), FR_OK);
    EXPECT_EQ(f_unlink(&fs, "/a/b/c"), FR_DENIED) << "current directory";
    ASSERT_EQ(f_chdir(&fs, "/"), FR_OK);

    // Moving a directory re-points its ".." entry.
    EXPECT_EQ(f_rename(&fs, "/a", "/a/b/c/a2"), FR_INVALID_NAME) << "into itself";
    ASSERT_EQ(f_rename(&fs, "/a/b/c", "/c moved"), FR_OK);
    // Goes through the moved directory's own ".." entry, so the resulting path tells whether it
    // names the new parent.
    ASSERT_EQ(f_chdir(&fs, "/c moved/.."), FR_OK);
    ASSERT_EQ(f_getcwd(&fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    ASSERT_EQ(f_rename(&fs, "/c moved", "/a/c"), FR_OK);
    ASSERT_EQ(f_chdir(&fs, "/a/c/.."), FR_OK);
    ASSERT_EQ(f_getcwd(&fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/a");
    ASSERT_EQ(f_chdir(&fs, "/"), FR_OK);

    ASSERT_EQ(fat_write_file(&fs, "/one", "1"), FR_OK);
    ASSERT_EQ(fat_write_file(&fs, "/two", "2"), FR_OK);
    // Names are compared without case, so "/TWO" clashes with "/two".
    EXPECT_EQ(f_rename(&fs, "/one", "/TWO"), FR_EXIST);
    EXPECT_EQ(f_rename(&fs, "/missing", "/x"), FR_NO_FILE);
    // The new name matches the file being renamed itself, which must not count as a clash.
    ASSERT_EQ(f_rename(&fs, "/one", "/One"), FR_OK) << "change of case only";
    ASSERT_EQ(f_rename(&fs, "/One", "/a/b/one moved"), FR_OK);
    EXPECT_EQ(fat_read_file(&fs, "/a/b/one moved"), "1");
    auto root = fat_list(&fs, "/");
    EXPECT_EQ(root.size(), 2u);
    EXPECT_TRUE(root.count("two") && root.count("a"));

    std::string report;
    EXPECT_TRUE(v.fsck(&report, "dirs")) << report;
}

TEST(Files, SeekPastEndTimeStampsLabelAndStaleRecords) {
    Volume v(8000);
    FATFS &fs = v.fs;
    FIL f;
    UINT bw, br;
    ASSERT_EQ(f_open(&fs, &f, "/gap.bin", FA_READ | FA_WRITE | FA_CREATE_NEW), FR_OK);
    ASSERT_EQ(f_write(&f, "head", 4, &bw), FR_OK);
    ASSERT_EQ(f_lseek(&f, 3000), FR_OK); // write mode: extends with zeros
    EXPECT_EQ(f_size(&f), 3000u);
    ASSERT_EQ(f_write(&f, "tail", 4, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    // Four bytes, 2996 zeros up to offset 3000 and four more make 3004 bytes. The gap must read as
    // zeros, not as whatever the clusters held before.
    EXPECT_EQ(fat_read_file(&fs, "/gap.bin"), "head" + std::string(2996, '\0') + "tail");
    ASSERT_EQ(f_open(&fs, &f, "/gap.bin", FA_READ), FR_OK);
    ASSERT_EQ(f_lseek(&f, 100000), FR_OK); // read mode: stops at the end
    EXPECT_EQ(f_tell(&f), 3004u);
    char c;
    ASSERT_EQ(f_read(&f, &c, 1, &br), FR_OK);
    EXPECT_EQ(br, 0u);
    // The file is open for reading only. It is left open on purpose, as the next step needs a
    // record from before the new mount.
    EXPECT_EQ(f_write(&f, "x", 1, &bw), FR_DENIED);

    // A new mount makes older records stale.
    ASSERT_EQ(f_mount(&fs), FR_OK);
    EXPECT_EQ(f_read(&f, &c, 1, &br), FR_INVALID_OBJECT);
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);

    FILINFO fi{};
    ASSERT_EQ(f_stat(&fs, "/gap.bin", &fi), FR_OK);
    // Exact values, so the module's clock has to give a fixed time in the test build.
    EXPECT_EQ(fi.fdate, 0x4921);
    EXPECT_EQ(fi.ftime, 0x8571);
    // Packed as years since 1980, month and day in 7, 4 and 5 bits: 21, 2 and 3 give 0x2A43.
    fi.fdate = (WORD)((2001 - 1980) << 9 | 2 << 5 | 3);
    // Hours, minutes and seconds take 5, 6 and 5 bits, with seconds stored halved: the last 3
    // means 6 seconds.
    fi.ftime = (WORD)(4 << 11 | 5 << 5 | 3);
    ASSERT_EQ(f_utime(&fs, "/gap.bin", &fi), FR_OK);
    FILINFO back{};
    ASSERT_EQ(f_stat(&fs, "/GAP.BIN", &back), FR_OK);
    EXPECT_EQ(back.fdate, fi.fdate);
    EXPECT_EQ(back.ftime, fi.ftime);

    TCHAR label[12];
    ASSERT_EQ(f_setlabel(&fs, "selkie"), FR_OK);
    ASSERT_EQ(f_getlabel(&fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "SELKIE");
    EXPECT_EQ(f_setlabel(&fs, "a.b"), FR_INVALID_NAME);
    // Twelve characters, one more than a label can hold; the 12-element buffer above is 11 plus
    // the terminator.
    EXPECT_EQ(f_setlabel(&fs, "TWELVE CHARS"), FR_INVALID_NAME);
    ASSERT_EQ(f_setlabel(&fs, "MY DISK"), FR_OK);
    ASSERT_EQ(f_getlabel(&fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "MY DISK");
    EXPECT_EQ(fat_list(&fs, "/").size(), 1u) << "the label is not listed";
    std::string report;
    EXPECT_TRUE(v.fsck(&report, "label")) << report;
    ASSERT_EQ(f_setlabel(&fs, ""), FR_OK);
    ASSERT_EQ(f_getlabel(&fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "");
    EXPECT_TRUE(v.fsck(&report, "nolabel")) << report;
}

TEST(DiskErrors, FailuresAreReportedAndSticky) {
    Volume v(8000);
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/f.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    // The limit is a total count of writes, so setting it to the current count makes the very next
    // write fail.
    v.disk.fail_writes_after = (long)v.disk.writes;
    std::string s = fat_pattern(5000, 5);
    UINT bw;
    EXPECT_EQ(f_write(&f, s.data(), (UINT)s.size(), &bw), FR_DISK_ERR);
    EXPECT_EQ(f_write(&f, s.data(), 1, &bw), FR_DISK_ERR) << "sticky";
    // The close must report the error too, since a caller that checks only the close would
    // otherwise take the file as stored.
    EXPECT_EQ(f_close(&f), FR_DISK_ERR);
    EXPECT_EQ(f_mkdir(&v.fs, "/d"), FR_DISK_ERR);
    // Lifts the failure; a new mount then has to work, so the error must not outlast the old one.
    v.disk.fail_writes_after = -1;
    EXPECT_EQ(f_mount(&v.fs), FR_OK);
}

// Corruptions applied to a small formatted volume (FAT16, 512-byte clusters) holding
// "/f.bin" (3 clusters) and "/d" with "/d/g.txt".
struct Corruption {
    const char *name;
    // Gets the first cluster of "/f.bin" and of "/d", and changes the disk while the volume is
    // unmounted.
    std::function<void(Volume &, DWORD fcl, DWORD dcl)> apply;
    // Expected results in the order the test checks them. After a failed mount the open fails with
    // the same code and the listing is skipped; after a failed open nothing is read. The FR_OK in
    // those places is never compared.
    FRESULT mount, open, read, list;
};

// Stores the low byte first, as FAT does. Both bytes must lie in one sector, so ofs can be at most
// 510.
void put16(RamDisk &d, uint32_t lba, uint32_t ofs, uint16_t v) {
    auto s = d.sector(lba);
    s[ofs] = (uint8_t)v;
    s[ofs + 1] = (uint8_t)(v >> 8);
    d.put(lba, s);
}

void put8(RamDisk &d, uint32_t lba, uint32_t ofs, uint8_t v) {
    auto s = d.sector(lba);
    s[ofs] = v;
    d.put(lba, s);
}

// Entries are two bytes, 256 to a sector: cluster 300 is in the second FAT sector, at byte 88.
uint16_t get_fat(Volume &v, DWORD c) {
    auto s = v.disk.sector(v.fs.fatbase + c / 256);
    return (uint16_t)(s[(c % 256) * 2] | s[(c % 256) * 2 + 1] << 8);
}

// FAT16 entry of cluster c (first FAT copy).
void set_fat(Volume &v, DWORD c, uint16_t val) {
    put16(v.disk, v.fs.fatbase + c / 256, (c % 256) * 2, val);
}

// Sector 0 offsets are boot sector fields, and 26 is the first-cluster field of a 32-byte
// directory entry. The table relies on "/f.bin" and "/d" being the first two root entries, and on
// the file's clusters being adjacent. A looping chain still reads with FR_OK, because each link is
// a valid cluster and the file size ends the read.
const Corruption kCorruptions[] = {
    {"sector_size", [](Volume &v, DWORD, DWORD) { put16(v.disk, 0, 11, 1024); }, FR_NO_FILESYSTEM,
     FR_NO_FILESYSTEM, FR_OK, FR_OK},
    {"cluster_size", [](Volume &v, DWORD, DWORD) { put8(v.disk, 0, 13, 3); }, FR_NO_FILESYSTEM,
     FR_NO_FILESYSTEM, FR_OK, FR_OK},
    {"no_fats", [](Volume &v, DWORD, DWORD) { put8(v.disk, 0, 16, 0); }, FR_NO_FILESYSTEM,
     FR_NO_FILESYSTEM, FR_OK, FR_OK},
    {"fat_too_small", [](Volume &v, DWORD, DWORD) { put16(v.disk, 0, 22, 2); }, FR_NO_FILESYSTEM,
     FR_NO_FILESYSTEM, FR_OK, FR_OK},
    {"signature", [](Volume &v, DWORD, DWORD) { put16(v.disk, 0, 510, 0); }, FR_NO_FILESYSTEM,
     FR_NO_FILESYSTEM, FR_OK, FR_OK},
    {"chain_loops", [](Volume &v, DWORD fcl, DWORD) { set_fat(v, fcl + 1, (uint16_t)fcl); }, FR_OK,
     FR_OK, FR_OK, FR_OK},
    {"chain_hits_free", [](Volume &v, DWORD fcl, DWORD) { set_fat(v, fcl, 0); }, FR_OK, FR_OK,
     FR_INT_ERR, FR_OK},
    {"chain_out_of_range", [](Volume &v, DWORD fcl, DWORD) { set_fat(v, fcl, 0xFF00); }, FR_OK,
     FR_OK, FR_INT_ERR, FR_OK},
    {"start_out_of_range", [](Volume &v, DWORD, DWORD) { put16(v.disk, v.fs.dirbase, 26, 0xFFF0); },
     FR_OK, FR_INT_ERR, FR_OK, FR_OK},
    {"dir_loops", [](Volume &v, DWORD, DWORD dcl) { set_fat(v, get_fat(v, dcl), (uint16_t)dcl); },
     FR_OK, FR_OK, FR_OK, FR_OK},
    {"dir_out_of_range", [](Volume &v, DWORD, DWORD) { put16(v.disk, v.fs.dirbase, 32 + 26, 1); },
     FR_OK, FR_OK, FR_OK, FR_INT_ERR},
};

class CorruptTest : public ::testing::TestWithParam<Corruption> {};

TEST_P(CorruptTest, ReportsWithoutCrashOrHang) {
    const Corruption &c = GetParam();
    Volume v(8000);
    ASSERT_EQ(fat_write_file(&v.fs, "/f.bin", fat_pattern(1500, 1)), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/d"), FR_OK);
    ASSERT_EQ(fat_write_file(&v.fs, "/d/g.txt", "g"), FR_OK);
    // With the two dot entries and "g.txt" these make 33 entries; 16 fit in a cluster, so the last
    // one starts the third.
    for (int i = 0; i < 30; i++) { // three directory clusters
        ASSERT_EQ(fat_write_file(&v.fs, "/d/e" + std::to_string(i), ""), FR_OK);
    }
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/f.bin", FA_READ), FR_OK);
    DWORD fcl = f.sclust;
    ASSERT_EQ(f_close(&f), FR_OK);
    DIR d;
    ASSERT_EQ(f_opendir(&v.fs, &d, "/d"), FR_OK);
    DWORD dcl = d.sclust;
    // Unmounted before the damage, so that no cached sector hides or overwrites it. The helpers
    // still use fatbase and dirbase from v.fs afterwards, so the unmount has to leave those values
    // in place.
    ASSERT_EQ(f_unmount(&v.fs), FR_OK);

    c.apply(v, fcl, dcl);
    EXPECT_EQ(f_mount(&v.fs), c.mount);
    FRESULT r = f_open(&v.fs, &f, "/f.bin", FA_READ);
    EXPECT_EQ(r, c.open);
    if (r == FR_OK) {
        // Larger than the 1500-byte file, so one read follows the chain through all three
        // clusters.
        char buf[2000];
        UINT br;
        EXPECT_EQ(f_read(&f, buf, sizeof buf, &br), c.read);
        f_close(&f);
    }
    if (c.mount == FR_OK) {
        r = f_opendir(&v.fs, &d, "/d");
        FILINFO fi;
        int n = 0;
        // Stops at the first error or at the empty name that marks the end. For a directory that
        // loops, f_readdir itself has to bring the listing to an end.
        while (r == FR_OK && (r = f_readdir(&d, &fi)) == FR_OK && fi.fname[0]) {
            n++;
        }
        EXPECT_EQ(r, c.list);
        EXPECT_LT(n, 70000);
        // Writing over the damage must not crash or hang either.
        f_unlink(&v.fs, "/f.bin");
        f_unlink(&v.fs, "/d/g.txt");
        fat_write_file(&v.fs, "/new.bin", fat_pattern(5000, 2));
        f_mkdir(&v.fs, "/d/e");
    }
}

// gtest allows only letters, digits and underscores in these names and needs them unique, which
// new table entries must respect.
INSTANTIATE_TEST_SUITE_P(Corrupt, CorruptTest, ::testing::ValuesIn(kCorruptions),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
