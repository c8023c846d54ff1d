// Volumes made by f_mkfs pass fsck.fat and read back through mtools.
#include <filesystem>

#include <gtest/gtest.h>

#include "lib/fatfs/ff_impl.h"
#include "lib/fatfs/tests/test_disk.h"

namespace {

// One format request and its expected outcome. type and first are not looked at when result is an
// error, as the test returns before it mounts.
struct MkfsCase {
    const char *name;
    uint32_t sectors;
    bool board; // the board's drive: generated partition table at sector 0
    BYTE part;
    BYTE fmt;
    DWORD au;
    FRESULT result;
    BYTE type;      // expected FAT type
    uint32_t first; // expected first sector of the volume
};

// The sizes sit around the type limits. 4130 sectors in 512-byte clusters are just above 4085, so
// the space taken by the FATs and root directory tips the volume to FAT12. 20000 sectors make at
// most 2500 clusters of 4 KiB, also FAT12, and can't reach the 65525 clusters FAT32 needs. 4300000
// sectors would need more than 64 sectors per cluster to stay within FAT16.
const MkfsCase kCases[] = {
    {"board_drive", 13297, true, 1, FM_ANY, 0, FR_OK, FS_FAT16, 1},
    {"new_partition", 20000, false, 0, FM_ANY, 0, FR_OK, FS_FAT16, 63},
    {"floppy_sfd", 2880, false, 0, FM_FAT | FM_SFD, 0, FR_OK, FS_FAT12, 0},
    {"fat12_fat16_gap", 4130, false, 0, FM_FAT | FM_SFD, 512, FR_OK, FS_FAT12, 0},
    {"fat12_4k_clusters", 20000, false, 0, FM_FAT | FM_SFD, 4096, FR_OK, FS_FAT12, 0},
    {"fat16_sfd", 131072, false, 0, FM_FAT | FM_SFD, 0, FR_OK, FS_FAT16, 0},
    {"fat32_partition", 140000, false, 0, FM_FAT32, 0, FR_OK, FS_FAT32, 2048},
    {"fat32_sfd", 140000, false, 0, FM_FAT32 | FM_SFD, 0, FR_OK, FS_FAT32, 0},
    {"fat16_too_big", 4300000, false, 0, FM_FAT | FM_SFD, 0, FR_MKFS_ABORTED, 0, 0},
    {"fat32_too_small", 20000, false, 0, FM_FAT32, 0, FR_MKFS_ABORTED, 0, 0},
    {"bad_cluster_size", 20000, false, 0, FM_ANY, 3000, FR_INVALID_PARAMETER, 0, 0},
};

class MkfsTest : public ::testing::TestWithParam<MkfsCase> {};

// Formats, mounts and fills a volume through the module, then has outside tools judge the image,
// so that a mistake shared by f_mkfs and the module's own reading code still shows up.
TEST_P(MkfsTest, FormatsCheckableVolume) {
    const MkfsCase &c = GetParam();
    RamDisk disk(c.sectors, c.board);
    FATFS fs{};
    fs.drv = &disk;
    fs.part = c.part;
    BYTE work[512];
    ASSERT_EQ(f_mkfs(&fs, c.fmt, c.au, work, sizeof work), c.result);
    if (c.result != FR_OK) {
        EXPECT_EQ(disk.writes, 0u) << "a refused format must leave the disk alone";
        return;
    }
    ASSERT_EQ(f_mount(&fs), FR_OK);
    EXPECT_EQ(fs.fs_type, c.type);
    EXPECT_EQ(fs.volbase, c.first);
    // The boot sector's hidden-sector count (and the FAT32 backup's) is where the partition
    // table puts the volume: 0 without a table.
    EXPECT_EQ(ff_ld32(disk.sector(c.first).data() + 28), c.first);
    // FAT32 keeps a backup boot sector 6 sectors after the first; it has to carry the same count.
    if (c.type == FS_FAT32) {
        EXPECT_EQ(ff_ld32(disk.sector(c.first + 6).data() + 28), c.first);
    }

    // 70000 bytes take 137 clusters of 512 bytes, or 18 of 4 KiB, so the file needs a real chain
    // at each cluster size in the table.
    const std::string big = fat_pattern(70000, 1);
    const std::string mid = fat_pattern(5000, 2);
    ASSERT_EQ(f_setlabel(&fs, "TestVol"), FR_OK);
    ASSERT_EQ(fat_write_file(&fs, "/hello.txt", "hello\n"), FR_OK);
    ASSERT_EQ(fat_write_file(&fs, "/Long File Name.text", mid), FR_OK);
    ASSERT_EQ(f_mkdir(&fs, "/dir1"), FR_OK);
    ASSERT_EQ(f_mkdir(&fs, "/dir1/sub dir"), FR_OK);
    ASSERT_EQ(fat_write_file(&fs, "/dir1/sub dir/deep.bin", big), FR_OK);
    DWORD free_before = 0;
    ASSERT_EQ(f_getfree(&fs, &free_before), FR_OK);
    // n_fatent - 2 is the number of clusters, so this shows that the files were charged against
    // the free space.
    EXPECT_LT(free_before, fs.n_fatent - 2);
    // Unmounting writes the changed window and the free count to the disk; an image saved earlier
    // could lack them.
    ASSERT_EQ(f_unmount(&fs), FR_OK);

    std::string dir = fat_work_dir(std::string("mkfs_") + c.name);
    // fsck.fat gets the volume alone, with its boot sector at offset 0. mtools gets the whole disk
    // and the volume's byte offset, for example 2048 * 512 = 1048576.
    std::string vol = dir + "/volume.img", whole = dir + "/disk.img";
    fat_save_image(disk, vol, c.first);
    fat_save_image(disk, whole);
    std::string report;
    EXPECT_TRUE(fat_fsck_ok(vol, &report)) << report;

    std::string img = fat_mtools_image(whole, (uint64_t)c.first * 512);
    std::string out;
    std::filesystem::create_directory(dir + "/out");
    // Copies the whole tree out (-s) without asking before overwriting (-n), which would stall an
    // unattended run.
    ASSERT_EQ(fat_run("mcopy -s -n " + img + " '::/*' '" + dir + "/out'", &out), 0) << out;
    auto got = host_tree(dir + "/out");
    std::map<std::string, std::string> want = {
        {"/hello.txt", "hello\n"},  {"/Long File Name.text", mid},   {"/dir1", "<dir>"},
        {"/dir1/sub dir", "<dir>"}, {"/dir1/sub dir/deep.bin", big},
    };
    // Comparing whole maps also catches entries that should not be there, not just missing or
    // damaged ones.
    EXPECT_EQ(got, want);
    ASSERT_EQ(fat_run("mlabel -s " + img, &out), 0) << out;
    // The label was set in mixed case and is expected back in capitals.
    EXPECT_NE(out.find("TESTVOL"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Formats, MkfsTest, ::testing::ValuesIn(kCases),
                         [](const auto &p) { return std::string(p.param.name); });

// The board's drive (13,297 sectors, a generated partition table at sector 0), with the volume
// record of its partition 1.
struct BoardDrive {
    // fs.drv points at this member, so a copied BoardDrive would still work on the original's
    // disk; the tests use it in place.
    RamDisk disk{13297, true};
    FATFS fs{};
    BYTE work[512];
    BoardDrive() {
        fs.drv = &disk;
        fs.part = 1;
    }
};

// A later mount of the formatted board drive sees the free space mkfs left.
TEST(Mkfs, BoardDriveFreeSpaceAndLayout) {
    BoardDrive b;
    FATFS &fs = b.fs;
    BYTE *work = b.work;
    // The size is taken from b.work because the local work is a pointer, whose sizeof would be the
    // pointer's own size.
    ASSERT_EQ(f_mkfs(&fs, FM_ANY, 0, work, sizeof b.work), FR_OK);
    DWORD nfree = 0;
    ASSERT_EQ(f_getfree(&fs, &nfree), FR_OK); // mounts on demand
    // Nothing is allocated yet: this volume's root directory lies outside the data area, so each
    // cluster must be free.
    EXPECT_EQ(nfree, fs.n_fatent - 2);
    EXPECT_EQ(fs.csize, 1);
    // 6 MiB are 12288 of the drive's 13297 sectors, which bounds what the layout may use up. The
    // factor 512 relies on the one-sector clusters checked above.
    EXPECT_GT(nfree * 512u, 6u * 1024 * 1024);
    TCHAR label[12];
    DWORD serial = 0;
    ASSERT_EQ(f_getlabel(&fs, label, &serial), FR_OK);
    EXPECT_STREQ(label, "");
    // Holds only if make_volid gives the same value now as it did during the format.
    EXPECT_EQ(serial, make_volid());
}

// A board drive formatted by older firmware, with no hidden sectors in its boot sector although
// its partition starts at sector 1, mounts and reads as before; formatting it again in place
// writes the partition's start, and fsck.fat and mtools read both.
TEST(Mkfs, BoardDriveHiddenSectorsOldAndNew) {
    BoardDrive b;
    RamDisk &disk = b.disk;
    FATFS &fs = b.fs;
    BYTE *work = b.work;
    // Both passes use the same drive, so the second one formats over a volume that already holds a
    // file.
    for (bool old : {true, false}) {
        SCOPED_TRACE(old ? "old drive" : "formatted again");
        ASSERT_EQ(f_mkfs(&fs, FM_ANY, 0, work, sizeof b.work), FR_OK);
        ASSERT_EQ(ff_ld32(disk.sector(1).data() + 28), 1u);
        if (old) {
            Sector boot = disk.sector(1);
            // Offset 28 is the hidden-sector count. It is patched between formatting and mounting,
            // so the mount below meets the old layout.
            ff_st32(boot.data() + 28, 0);
            disk.put(1, boot);
        }
        ASSERT_EQ(f_mount(&fs), FR_OK);
        EXPECT_EQ(fs.volbase, 1u);
        ASSERT_EQ(fat_write_file(&fs, "/code.py", "print(1)\n"), FR_OK);
        // Mounting again before the read makes the data come from the disk rather than from a
        // window left over from the write.
        ASSERT_EQ(f_unmount(&fs), FR_OK);
        ASSERT_EQ(f_mount(&fs), FR_OK);
        EXPECT_EQ(fat_read_file(&fs, "/code.py"), "print(1)\n");
        ASSERT_EQ(f_unmount(&fs), FR_OK);
        // Mounting and writing files must leave the boot sector alone: the old drive keeps its 0.
        EXPECT_EQ(ff_ld32(disk.sector(1).data() + 28), old ? 0u : 1u);

        std::string dir = fat_work_dir(old ? "mkfs_hidden_old" : "mkfs_hidden_new");
        fat_save_image(disk, dir + "/disk.img");
        fat_save_image(disk, dir + "/volume.img", 1);
        std::string report, out;
        EXPECT_TRUE(fat_fsck_ok(dir + "/volume.img", &report)) << report;
        // The offset 512 is the partition's start, sector 1, in bytes.
        ASSERT_EQ(
            fat_run("mtype " + fat_mtools_image(dir + "/disk.img", 512) + " ::/code.py", &out), 0)
            << out;
        EXPECT_EQ(out, "print(1)\n");
    }
}

// The board's first start: format partition 1, label it and lay down the default files; a USB
// host (mtools here, through the generated partition table) sees exactly that.
TEST(Mkfs, BoardDriveDefaultFiles) {
    BoardDrive b;
    RamDisk &disk = b.disk;
    FATFS &fs = b.fs;
    BYTE *work = b.work;
    ASSERT_EQ(f_mkfs(&fs, FM_ANY, 0, work, sizeof b.work), FR_OK);
    ASSERT_EQ(f_setlabel(&fs, "SELKIE"), FR_OK);
    ASSERT_EQ(f_mkdir(&fs, "/.fseventsd"), FR_OK);
    for (const char *p : {"/.fseventsd/no_log", "/.metadata_never_index", "/.Trashes",
                          "/.Trash-1000", "/settings.toml"}) {
        ASSERT_EQ(fat_write_file(&fs, p, ""), FR_OK) << p;
    }
    ASSERT_EQ(f_mkdir(&fs, "/sd"), FR_OK);
    const std::string placeholder = "SD cards mounted at /sd will hide this file from Python.\n";
    ASSERT_EQ(fat_write_file(&fs, "/sd/placeholder.txt", placeholder), FR_OK);
    ASSERT_EQ(fat_write_file(&fs, "/code.py", "print(\"Hello World!\")\n"), FR_OK);
    ASSERT_EQ(f_mkdir(&fs, "/lib"), FR_OK);

    // On a fresh volume the listing follows the order of creation. The label set above must not
    // show up among the names.
    std::vector<std::string> names;
    DIR d;
    FILINFO fi;
    ASSERT_EQ(f_opendir(&fs, &d, "/"), FR_OK);
    while (f_readdir(&d, &fi) == FR_OK && fi.fname[0]) {
        names.push_back(fi.fname);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{".fseventsd", ".metadata_never_index", ".Trashes",
                                        ".Trash-1000", "settings.toml", "sd", "code.py", "lib"}));
    // The image is saved from the disk, so pending changes have to be written out first.
    ASSERT_EQ(f_unmount(&fs), FR_OK);

    std::string dir = fat_work_dir("mkfs_board_defaults");
    fat_save_image(disk, dir + "/disk.img");
    fat_save_image(disk, dir + "/volume.img", 1);
    std::string report;
    // fsck.fat reads the image that starts at sector 1; the mtools calls below go through the
    // whole disk at byte 512.
    EXPECT_TRUE(fat_fsck_ok(dir + "/volume.img", &report)) << report;
    std::string img = fat_mtools_image(dir + "/disk.img", 512), out;
    ASSERT_EQ(fat_run("mtype " + img + " ::/sd/placeholder.txt", &out), 0) << out;
    EXPECT_EQ(out, placeholder);
    ASSERT_EQ(fat_run("mtype " + img + " ::/code.py", &out), 0) << out;
    EXPECT_EQ(out, "print(\"Hello World!\")\n");
    ASSERT_EQ(fat_run("mlabel -s " + img, &out), 0) << out;
    EXPECT_NE(out.find("SELKIE"), std::string::npos) << out;
    // The -a option lists hidden files as well, so the check doesn't depend on the attributes of
    // the entry.
    ASSERT_EQ(fat_run("mdir -a " + img + " ::/.fseventsd", &out), 0) << out;
    EXPECT_NE(out.find("no_log"), std::string::npos) << out;
}

} // namespace
