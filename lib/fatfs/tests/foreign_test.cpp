// Volumes made by mkfs.fat and filled by mtools read back correctly through the FAT module.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "lib/fatfs/tests/test_disk.h"

namespace fsys = std::filesystem;

namespace {

// Checks the FAT module against volumes it did not make. For each FAT type a test writes a file
// tree on the host, has mkfs.fat create an image and mcopy fill it, then loads the image into
// memory and compares the tree the module sees with the host's. Label, name lookups and free space
// are checked on the same mount. The tools must be installed, and the tree must be complete before
// mcopy runs.
struct ForeignCase {
    const char *name;
    int fat_bits;
    int size_kib;
    int cluster_sectors;
    BYTE type;
};

// The cluster count decides the FAT type, so size and cluster size must fit together: about 2048,
// 32768 and 132000 clusters here, either side of the limits at 4085 and 65525.
const ForeignCase kCases[] = {
    {"fat12", 12, 4096, 4, FS_FAT12},
    {"fat16", 16, 32768, 2, FS_FAT16},
    {"fat32", 32, 66000, 1, FS_FAT32},
};

void put_host_file(const std::string &path, const std::string &content) {
    fsys::create_directories(fsys::path(path).parent_path());
    // The temporary stream closes at the end of the statement, so the content is written out
    // before a tool reads it.
    std::ofstream(path, std::ios::binary) << content;
}

// A tree that exercises long names, 8.3 names, case, code points beyond ASCII, large
// directories, deep nesting and multi-cluster files.
void make_host_tree(const std::string &root) {
    put_host_file(root + "/readme.txt", "lower-case 8.3 name\n");
    put_host_file(root + "/MixedCase.Txt", "mixed");
    put_host_file(root + "/archive.tar.gz", fat_pattern(3000, 7));
    put_host_file(root + "/empty", "");
    put_host_file(root + "/exactly13char", "13"); // one long-name entry, no terminator
    put_host_file(root + "/exactly26chars-long-name.x", "26");
    put_host_file(root + "/caf\xc3\xa9 cr\xc3\xa8me.txt", "accents");
    put_host_file(root + "/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "cjk");
    put_host_file(root + "/" + std::string(200, 'L') + ".dat", "long");
    put_host_file(root + "/big.bin", fat_pattern(300000, 8));
    // Each name takes two long-name entries and a short one, so 40 files need 3840 bytes and the
    // directory spans several clusters in every case.
    for (int i = 0; i < 40; i++) {
        put_host_file(root + "/many/file number " + std::to_string(i) + ".txt",
                      fat_pattern(100 + i * 37, 100 + i));
    }
    put_host_file(root + "/a/b b/c.d/Deep Dir/leaf.txt", "leaf");
    fsys::create_directories(root + "/empty dir");
}

class ForeignTest : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignTest, ReadsToolMadeVolume) {
    const ForeignCase &c = GetParam();
    std::string dir = fat_work_dir(std::string("foreign_") + c.name);
    std::string img = dir + "/disk.img", src = dir + "/src";
    make_host_tree(src);
    std::string out;
    ASSERT_EQ(fat_run("mkfs.fat -C -F " + std::to_string(c.fat_bits) + " -s " +
                          std::to_string(c.cluster_sectors) + " -n HOSTVOL '" + img + "' " +
                          std::to_string(c.size_kib),
                      &out),
              0)
        << out;
    // The shell expands the star, which skips names starting with a dot; a top-level one in the
    // tree would never reach the image.
    ASSERT_EQ(fat_run("cd '" + src + "' && mcopy -s -i '" + img + "' * ::/", &out), 0) << out;

    RamDisk disk;
    fat_load_image(&disk, img);
    FATFS fs{};
    fs.drv = &disk;
    ASSERT_EQ(f_mount(&fs), FR_OK);
    EXPECT_EQ(fs.fs_type, c.type);
    EXPECT_EQ(fat_tree(&fs), host_tree(src));

    TCHAR label[12];
    DWORD serial;
    ASSERT_EQ(f_getlabel(&fs, label, &serial), FR_OK);
    EXPECT_STREQ(label, "HOSTVOL");

    // Lookups ignore case and also accept the 8.3 alias.
    FILINFO fi;
    ASSERT_EQ(f_stat(&fs, "/A/B B/C.D/deep dir/LEAF.TXT", &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "leaf.txt");
    EXPECT_EQ(fi.fsize, 4u);
    ASSERT_EQ(f_stat(&fs, "/CAF\xc3\x89 CR\xc3\x88ME.TXT", &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "caf\xc3\xa9 cr\xc3\xa8me.txt");
    // Copied out before the next f_stat overwrites fi.
    std::string alias = std::string("/") + fi.altname;
    ASSERT_EQ(f_stat(&fs, alias.c_str(), &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "caf\xc3\xa9 cr\xc3\xa8me.txt");
    ASSERT_EQ(f_stat(&fs, "/readme.txt", &fi), FR_OK);
    EXPECT_STREQ(fi.altname, "README.TXT");

    DWORD nfree = 0;
    ASSERT_EQ(f_getfree(&fs, &nfree), FR_OK);
    ASSERT_EQ(fat_run("minfo -i '" + img + "' ::", &out), 0);
    ASSERT_EQ(fat_run("mdir -i '" + img + "' ::/", &out), 0);
    size_t pos = out.find("bytes free");
    ASSERT_NE(pos, std::string::npos) << out;
    std::string num;
    // Collects only the digits on the "bytes free" line, so a number printed in groups, like "1
    // 234 567", becomes 1234567.
    for (size_t i = out.rfind('\n', pos) + 1; i < pos; i++) {
        if (isdigit((unsigned char)out[i])) {
            num += out[i];
        }
    }
    EXPECT_EQ((uint64_t)nfree * fs.csize * 512, std::stoull(num));
}

INSTANTIATE_TEST_SUITE_P(Tools, ForeignTest, ::testing::ValuesIn(kCases),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
