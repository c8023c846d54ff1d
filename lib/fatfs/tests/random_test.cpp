// A randomized run of file operations mirrored on a host directory: afterwards the volume passes
// fsck.fat and holds exactly the mirror's tree (read back both by mtools and by the module).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "lib/fatfs/tests/test_disk.h"

namespace fsys = std::filesystem;

namespace {

struct RandomCase {
    const char *name;
    uint32_t sectors;
    bool board;
    BYTE fmt;
    DWORD au;
    int ops;
};

// 12000 sectors in 2048-byte clusters make at most 3000 clusters, which keeps the first volume
// FAT12.
const RandomCase kCases[] = {
    {"fat12", 12000, false, FM_FAT | FM_SFD, 2048, 2000},
    {"board_fat16", 13297, true, FM_ANY, 0, 3000},
    {"fat32", 140000, false, FM_FAT32, 0, 2000},
};

// Folds ASCII letters only and leaves UTF-8 bytes alone. That is enough here, as the one accented
// letter in the generated names occurs in lower case only.
std::string lower_ascii(std::string s) {
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = (char)(c - 'A' + 'a');
        }
    }
    return s;
}

// Applies random operations to the FAT volume and, once the module's result is as expected, to the
// host mirror. `dirs_` and `files_` hold paths such as "/a/b" that serve both sides, so each
// successful change must update volume, mirror and lists together. dirs_[0] is the root, stored as
// "" so that dir + "/" + name works for it too; it must stay at index 0 and is not picked for
// rename or removal.
class Runner {
  public:
    // `capacity` is in bytes. Half of it is the budget, leaving room for cluster rounding,
    // directories and the growth of an operation that starts just below the limit.
    Runner(FATFS *fs, std::string mirror, uint32_t seed, uint64_t capacity)
        : fs_(fs), root_(std::move(mirror)), rng_(seed), budget_(capacity / 2) {
        dirs_.push_back("");
    }

    void step(int i);
    // Calls per kind of operation, in the order of the branches in step(). A call that returns
    // early for lack of a file or directory counts as well.
    uint64_t counts[11] = {};

  private:
    // Uniform in 0 to n - 1. `n` must not be 0, since n - 1 would wrap round to the full 32-bit
    // range; callers check for empty lists first.
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
    std::string host(const std::string &p) const { return root_ + p; }
    std::string name();
    bool exists_ci(const std::string &dir, const std::string &n) const;
    std::string data(size_t max);
    uint64_t used() const;
    void write_all(FIL *f, const std::string &s);
    std::string host_read(const std::string &p) const;
    void host_write(const std::string &p, const std::string &s) const;
    void op_create(), op_append(), op_seek_write(), op_rewrite(), op_truncate(), op_rename(),
        op_delete(), op_mkdir(), op_rmdir(), op_verify();

    FATFS *fs_;
    std::string root_;
    std::mt19937 rng_;
    uint64_t budget_;
    std::vector<std::string> dirs_, files_;
};

// Builds stem, optional run of 1 to 40 equal letters, number below 60 and extension. The small
// pools make clashes likely, including ones that differ only in case such as ".txt" and ".TXT",
// while the long forms need long file name entries.
std::string Runner::name() {
    static const char *const stems[] = {"a",     "data",    "Log",     "notes file", "caf\xc3\xa9",
                                        "x.y.z", "READ ME", "archive", "Mixed.Case", "q"};
    static const char *const exts[] = {"", ".txt", ".TXT", ".bin", ".longextension", ".c"};
    std::string n = stems[pick(10)];
    if (pick(4) == 0) {
        n += std::string(pick(40) + 1, "klmnop"[pick(6)]);
    }
    n += std::to_string(pick(60));
    return n + exts[pick(6)];
}

// FAT names clash regardless of case, while a host file system may tell them apart, so the
// directory is scanned and compared folded.
bool Runner::exists_ci(const std::string &dir, const std::string &n) const {
    for (auto &e : fsys::directory_iterator(host(dir))) {
        if (lower_ascii(e.path().filename().string()) == lower_ascii(n)) {
            return true;
        }
    }
    return false;
}

// One time in eight the length is anything from 0 to max, otherwise below 3000, so empty data is
// possible.
std::string Runner::data(size_t max) {
    size_t n = pick(8) == 0 ? pick((uint32_t)max + 1) : pick(3000);
    return fat_pattern(n, (uint32_t)rng_());
}

// Sums the mirror's file sizes; directories, cluster slack and the sentinel file are not counted.
uint64_t Runner::used() const {
    uint64_t n = 0;
    for (auto &f : files_) {
        n += fsys::file_size(host(f));
    }
    return n;
}

// Splits the data into pieces of 4096 bytes or, one time in three, 1 to 700 bytes, so that writes
// start and end at varied offsets within a sector. A failed assertion leaves only this function;
// the test's loop notices it after the step.
void Runner::write_all(FIL *f, const std::string &s) {
    size_t pos = 0;
    while (pos < s.size()) {
        UINT chunk = std::min<UINT>((UINT)(s.size() - pos), pick(3) == 0 ? 1 + pick(700) : 4096);
        UINT bw = 0;
        ASSERT_EQ(f_write(f, s.data() + pos, chunk, &bw), FR_OK);
        ASSERT_EQ(bw, chunk) << "volume unexpectedly full";
        pos += chunk;
    }
}

std::string Runner::host_read(const std::string &p) const {
    std::ifstream f(host(p), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void Runner::host_write(const std::string &p, const std::string &s) const {
    // The temporary stream is closed at the end of the statement, so the file is complete for the
    // next read or size query.
    std::ofstream(host(p), std::ios::binary | std::ios::trunc) << s;
}

void Runner::op_create() {
    std::string dir = dirs_[pick((uint32_t)dirs_.size())], n = name();
    std::string p = dir + "/" + n;
    FIL f;
    // A file or a directory of that name both count as a clash, and the refused call must leave
    // the lists and the mirror as they were.
    if (exists_ci(dir, n)) {
        ASSERT_EQ(f_open(fs_, &f, p.c_str(), FA_WRITE | FA_CREATE_NEW), FR_EXIST) << p;
        return;
    }
    ASSERT_EQ(f_open(fs_, &f, p.c_str(), FA_WRITE | FA_CREATE_NEW), FR_OK) << p;
    std::string s = data(60000);
    write_all(&f, s);
    ASSERT_EQ(f_close(&f), FR_OK);
    host_write(p, s);
    files_.push_back(p);
}

void Runner::op_append() {
    if (files_.empty()) {
        return;
    }
    std::string p = files_[pick((uint32_t)files_.size())];
    FIL f;
    ASSERT_EQ(f_open(fs_, &f, p.c_str(), FA_WRITE | FA_OPEN_APPEND), FR_OK) << p;
    std::string s = data(20000);
    write_all(&f, s);
    ASSERT_EQ(f_close(&f), FR_OK);
    host_write(p, host_read(p) + s);
}

void Runner::op_seek_write() {
    if (files_.empty()) {
        return;
    }
    std::string p = files_[pick((uint32_t)files_.size())];
    std::string cur = host_read(p);
    FIL f;
    ASSERT_EQ(f_open(fs_, &f, p.c_str(), FA_READ | FA_WRITE), FR_OK) << p;
    ASSERT_EQ(f_size(&f), cur.size());
    // The position ranges from 0 to size + 2999.
    size_t pos = pick((uint32_t)cur.size() + 3000); // sometimes past the end: zeros between
    ASSERT_EQ(f_lseek(&f, (FSIZE_t)pos), FR_OK);
    ASSERT_EQ(f_tell(&f), pos);
    std::string s = data(8000);
    write_all(&f, s);
    // Read back a stretch around the write through the same handle.
    if (cur.size() < pos) {
        // With 100 bytes, position 250 and 50 bytes of data, the expected content is first padded
        // to 250 and then grows to 300. Empty data still leaves it at 250, so the seek alone is
        // expected to extend the file.
        cur.resize(pos, '\0');
    }
    // Replaces only what exists past pos and appends the rest: 300 bytes written at 900 of 1000
    // replace 100 and give 1200.
    cur.replace(pos, std::min(s.size(), cur.size() - pos), s);
    size_t from = pick((uint32_t)cur.size() + 1);
    ASSERT_EQ(f_lseek(&f, (FSIZE_t)from), FR_OK);
    // `from` may equal the file size, in which case a read of 0 bytes is expected.
    std::string back(std::min<size_t>(cur.size() - from, 5000), '\0');
    UINT br = 0;
    ASSERT_EQ(f_read(&f, back.data(), (UINT)back.size(), &br), FR_OK);
    ASSERT_EQ(br, back.size());
    ASSERT_EQ(back, cur.substr(from, back.size())) << p << " at " << from;
    ASSERT_EQ(f_close(&f), FR_OK);
    host_write(p, cur);
}

void Runner::op_rewrite() {
    if (files_.empty()) {
        return;
    }
    std::string p = files_[pick((uint32_t)files_.size())];
    FIL f;
    ASSERT_EQ(f_open(fs_, &f, p.c_str(), FA_WRITE | FA_CREATE_ALWAYS), FR_OK) << p;
    std::string s = data(30000);
    write_all(&f, s);
    ASSERT_EQ(f_close(&f), FR_OK);
    host_write(p, s);
}

void Runner::op_truncate() {
    if (files_.empty()) {
        return;
    }
    std::string p = files_[pick((uint32_t)files_.size())];
    std::string cur = host_read(p);
    // The cut can fall anywhere from 0, which empties the file, to the size, which changes
    // nothing.
    size_t pos = pick((uint32_t)cur.size() + 1);
    FIL f;
    ASSERT_EQ(f_open(fs_, &f, p.c_str(), FA_WRITE), FR_OK) << p;
    ASSERT_EQ(f_lseek(&f, (FSIZE_t)pos), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    host_write(p, cur.substr(0, pos));
}

void Runner::op_rename() {
    bool dir = pick(4) == 0 && dirs_.size() > 1;
    if (!dir && files_.empty()) {
        return;
    }
    std::vector<std::string> &pool = dir ? dirs_ : files_;
    // Index 0 of the directories is skipped because it is the root.
    size_t idx = dir ? 1 + pick((uint32_t)dirs_.size() - 1) : pick((uint32_t)files_.size());
    // This has to be a copy: the loop at the end overwrites the list entry while still comparing
    // others with the old path.
    std::string from = pool[idx];
    std::string to_dir = dirs_[pick((uint32_t)dirs_.size())];
    // Keeping the old name in lower case gives plain moves and, within the same directory, renames
    // that change only the case.
    std::string n = pick(5) == 0 ? lower_ascii(fsys::path(from).filename().string()) : name();
    std::string to = to_dir + "/" + n;
    // True when a directory would move into itself or below. The added "/" keeps "/ab" from
    // counting as inside "/a".
    bool inside = dir && (to_dir == from || to_dir.rfind(from + "/", 0) == 0);
    if (dir && std::count(to.begin(), to.end(), '/') > 4) {
        return; // keep the tree shallow
    }
    FRESULT r = f_rename(fs_, from.c_str(), to.c_str());
    // A target that differs only in case is the entry itself, so exists_ci() would find it
    // although the rename has to succeed.
    bool same = lower_ascii(from) == lower_ascii(to);
    if (inside) {
        ASSERT_EQ(r, same ? FR_OK : FR_INVALID_NAME) << from << " -> " << to;
        if (!same) {
            return;
        }
    } else if (!same && exists_ci(to_dir, n)) {
        ASSERT_EQ(r, FR_EXIST) << from << " -> " << to;
        return;
    }
    ASSERT_EQ(r, FR_OK) << from << " -> " << to;
    fsys::rename(host(from), host(to));
    // A renamed directory takes its contents along: after "/a" becomes "/b/c", the entry
    // "/a/x.txt" must read "/b/c/x.txt".
    for (auto *list : {&dirs_, &files_}) {
        for (auto &e : *list) {
            if (e == from) {
                e = to;
            } else if (e.rfind(from + "/", 0) == 0) {
                e = to + e.substr(from.size());
            }
        }
    }
}

void Runner::op_delete() {
    if (files_.empty()) {
        return;
    }
    size_t idx = pick((uint32_t)files_.size());
    ASSERT_EQ(f_unlink(fs_, files_[idx].c_str()), FR_OK) << files_[idx];
    // The mirror file goes before the list entry, since the path is read from that entry.
    fsys::remove(host(files_[idx]));
    files_.erase(files_.begin() + (long)idx);
}

void Runner::op_mkdir() {
    std::string dir = dirs_[pick((uint32_t)dirs_.size())], n = name();
    std::string p = dir + "/" + n;
    // More than four slashes means a fifth level, so new directories stay within four.
    if (std::count(p.begin(), p.end(), '/') > 4) {
        return;
    }
    if (exists_ci(dir, n)) {
        ASSERT_EQ(f_mkdir(fs_, p.c_str()), FR_EXIST) << p;
        return;
    }
    ASSERT_EQ(f_mkdir(fs_, p.c_str()), FR_OK) << p;
    fsys::create_directory(host(p));
    dirs_.push_back(p);
}

void Runner::op_rmdir() {
    if (dirs_.size() < 2) {
        return;
    }
    size_t idx = 1 + pick((uint32_t)dirs_.size() - 1);
    std::string p = dirs_[idx];
    // A directory with contents must be refused with FR_DENIED, and both trees stay unchanged.
    if (!fsys::is_empty(host(p))) {
        ASSERT_EQ(f_unlink(fs_, p.c_str()), FR_DENIED) << p;
        return;
    }
    ASSERT_EQ(f_unlink(fs_, p.c_str()), FR_OK) << p;
    fsys::remove(host(p));
    dirs_.erase(dirs_.begin() + (long)idx);
}

void Runner::op_verify() {
    if (files_.empty()) {
        return;
    }
    std::string p = files_[pick((uint32_t)files_.size())];
    // Through the current directory and a relative path with "..", in upper case.
    fsys::path hp(p);
    std::string parent = hp.parent_path().string();
    ASSERT_EQ(f_chdir(fs_, parent.empty() ? "/" : parent.c_str()), FR_OK) << parent;
    TCHAR cwd[300];
    ASSERT_EQ(f_getcwd(fs_, cwd, sizeof cwd), FR_OK);
    ASSERT_EQ(std::string(cwd), parent.empty() ? "/" : parent);
    // "/Log1/q5.txt" is read as "./../LOG1/Q5.TXT" from within "/Log1". For a file in the root,
    // parent_path() is "/" and its filename is empty, which gives "./..//Q5.TXT": this needs ".."
    // to stay at the root and a double slash to be accepted.
    std::string rel =
        "./" +
        std::string(parent.empty() ? "" : "../" + hp.parent_path().filename().string() + "/") +
        hp.filename().string();
    std::transform(rel.begin(), rel.end(), rel.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c; });
    ASSERT_EQ(fat_read_file(fs_, rel), host_read(p)) << p << " as " << rel;
    // Going back to the root keeps later renames and removals from hitting the current directory.
    ASSERT_EQ(f_chdir(fs_, "/"), FR_OK);
}

// Draws one operation by weight out of 100, for example 15 for create and 14 for verify. Over
// budget, the draws for create, append and seek-write turn into 70 to 79, the range of delete;
// rewrites go on as before.
void Runner::step(int i) {
    (void)i;
    uint32_t op = pick(100);
    bool tight = used() > budget_;
    if (tight && op < 35) {
        op = 70 + pick(10); // make room instead of growing
    }
    if (op < 15) {
        counts[0]++, op_create();
    } else if (op < 25) {
        counts[1]++, op_append();
    } else if (op < 35) {
        counts[2]++, op_seek_write();
    } else if (op < 45) {
        counts[3]++, op_rewrite();
    } else if (op < 52) {
        counts[4]++, op_truncate();
    } else if (op < 62) {
        counts[5]++, op_rename();
    } else if (op < 70) {
        counts[6]++, op_mkdir();
    } else if (op < 80) {
        counts[7]++, op_delete();
    } else if (op < 86) {
        counts[8]++, op_rmdir();
    } else {
        counts[9]++, op_verify();
    }
}

class RandomTest : public ::testing::TestWithParam<RandomCase> {};

TEST_P(RandomTest, MirrorsHostDirectory) {
    const RandomCase &c = GetParam();
    uint32_t seed = 12345;
    if (const char *env = std::getenv("FATFS_RANDOM_SEED")) {
        // Base 0 accepts decimal as well as 0x notation.
        seed = (uint32_t)std::strtoul(env, nullptr, 0);
    }
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string dir = fat_work_dir(std::string("random_") + c.name);
    std::string mirror = dir + "/mirror";
    fsys::create_directory(mirror);

    RamDisk disk(c.sectors, c.board);
    FATFS fs{};
    fs.drv = &disk;
    fs.part = c.board ? 1 : 0;
    BYTE work[4096];
    ASSERT_EQ(f_mkfs(&fs, c.fmt, c.au, work, sizeof work), FR_OK);
    ASSERT_EQ(f_mount(&fs), FR_OK);
    // The runner does not know this file and has no stem that could produce its name, so it must
    // come through the whole run unchanged.
    ASSERT_EQ(fat_write_file(&fs, "/keep.txt", "sentinel"), FR_OK);
    std::ofstream(mirror + "/keep.txt") << "sentinel";

    Runner run(&fs, mirror, seed, (uint64_t)(fs.n_fatent - 2) * fs.csize * 512);
    for (int i = 0; i < c.ops; i++) {
        SCOPED_TRACE("op " + std::to_string(i));
        run.step(i);
        // An assertion that fails inside step() returns only from the function it is in, so the
        // loop has to stop by itself before volume and mirror drift further apart.
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
    ASSERT_EQ(f_unmount(&fs), FR_OK);
    std::string mix;
    for (uint64_t n : run.counts) {
        mix += " " + std::to_string(n);
    }
    RecordProperty("operation_mix", mix);

    uint32_t first = (uint32_t)fs.volbase;
    std::string whole = dir + "/disk.img", vol = dir + "/volume.img";
    fat_save_image(disk, whole);
    fat_save_image(disk, vol, first);
    std::string report;
    EXPECT_TRUE(fat_fsck_ok(vol, &report)) << report;

    auto want = host_tree(mirror);
    std::string out = dir + "/out", log;
    fsys::create_directory(out);
    ASSERT_EQ(fat_run("mcopy -s -n " + fat_mtools_image(whole, (uint64_t)first * 512) +
                          " '::/*' '" + out + "'",
                      &log),
              0)
        << log;
    EXPECT_EQ(host_tree(out), want);

    // Mounting again after the unmount makes the module read back the volume it left on the drive.
    ASSERT_EQ(f_mount(&fs), FR_OK);
    EXPECT_EQ(fat_tree(&fs), want);
    DWORD nfree = 0;
    ASSERT_EQ(f_getfree(&fs, &nfree), FR_OK);
    EXPECT_GT(nfree, 0u);
}

INSTANTIATE_TEST_SUITE_P(Volumes, RandomTest, ::testing::ValuesIn(kCases),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
