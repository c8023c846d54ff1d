// The volume lock: every operation holds it around its disk accesses, once, and gives it back;
// a second thread that writes the drive behind the module (a USB host) and reports it with
// f_external_write never leaves a stale window, even when its write lands while the module is
// loading that very sector.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "lib/fatfs/tests/test_disk.h"

namespace {

// A lock that checks how it is used and tells when another thread is waiting for it.
struct CheckedLock {
    std::mutex mutex;
    std::atomic<int> depth{0}, waiting{0};
    int takes = 0, gives = 0, nested = 0;
    ff_lock_t ops = {take, give, this};

    static void take(void *arg) {
        auto *l = static_cast<CheckedLock *>(arg);
        l->waiting++;
        l->mutex.lock();
        l->waiting--;
        l->nested += l->depth++ != 0;
        l->takes++;
    }
    static void give(void *arg) {
        auto *l = static_cast<CheckedLock *>(arg);
        l->depth--;
        l->gives++;
        l->mutex.unlock();
    }
};

// A formatted board drive with a few files, its volume mounted with the lock.
struct Shared {
    RamDisk disk{13297, true};
    FATFS fs{};
    CheckedLock lock;
    explicit Shared(bool locked) {
        fs.drv = &disk;
        fs.part = 1;
        fs.lock = locked ? &lock.ops : nullptr;
        BYTE work[512];
        EXPECT_EQ(f_mkfs(&fs, FM_ANY, 0, work, sizeof work), FR_OK);
        EXPECT_EQ(f_mount(&fs), FR_OK);
        EXPECT_EQ(fat_write_file(&fs, "/code.py", "print(1)\n"), FR_OK);
        EXPECT_EQ(fat_write_file(&fs, "/old.txt", "old\n"), FR_OK);
        EXPECT_EQ(f_unmount(&fs), FR_OK);
        EXPECT_EQ(f_mount(&fs), FR_OK); // the window holds the boot sector now
    }
};

TEST(VolumeLock, EveryOperationHoldsItOnceAroundItsDiskAccess) {
    Shared v(true);
    int reads = 0, unlocked_reads = 0;
    v.disk.after_read = [&](uint32_t, uint32_t) {
        reads++;
        unlocked_reads += v.lock.depth != 1;
    };
    FATFS *fs = &v.fs;
    FIL f;
    DIR d;
    FILINFO info;
    UINT n = 0;
    char buf[64];
    DWORD free_clusters = 0;
    ASSERT_EQ(f_mkdir(fs, "/lib"), FR_OK);
    ASSERT_EQ(f_open(fs, &f, "/lib/a.py", FA_WRITE | FA_CREATE_NEW), FR_OK);
    ASSERT_EQ(f_write(&f, "x = 1\n", 6, &n), FR_OK);
    ASSERT_EQ(f_lseek(&f, 2), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    ASSERT_EQ(f_sync(&f), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_open(fs, &f, "/code.py", FA_READ), FR_OK);
    ASSERT_EQ(f_read(&f, buf, sizeof buf, &n), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT); // a closed record takes no lock
    ASSERT_EQ(f_opendir(fs, &d, "/"), FR_OK);
    while (f_readdir(&d, &info) == FR_OK && info.fname[0] != 0) {
    }
    ASSERT_EQ(f_closedir(&d), FR_OK);
    ASSERT_EQ(f_stat(fs, "/old.txt", &info), FR_OK);
    ASSERT_EQ(f_utime(fs, "/old.txt", &info), FR_OK);
    ASSERT_EQ(f_rename(fs, "/old.txt", "/lib/new.txt"), FR_OK);
    ASSERT_EQ(f_unlink(fs, "/lib/new.txt"), FR_OK);
    ASSERT_EQ(f_chdir(fs, "/lib"), FR_OK);
    ASSERT_EQ(f_getcwd(fs, buf, sizeof buf), FR_OK);
    ASSERT_EQ(f_setlabel(fs, "SELKIE"), FR_OK);
    ASSERT_EQ(f_getlabel(fs, buf, nullptr), FR_OK);
    ASSERT_EQ(f_getfree(fs, &free_clusters), FR_OK);
    EXPECT_FALSE(f_external_write(fs, 1, 1));
    ASSERT_EQ(f_unmount(fs), FR_OK);
    BYTE work[512];
    ASSERT_EQ(f_mkfs(fs, FM_ANY, 0, work, sizeof work), FR_OK);
    ASSERT_EQ(f_mount(fs), FR_OK);

    EXPECT_GT(reads, 0);
    EXPECT_EQ(unlocked_reads, 0) << "the disk is read under the lock only";
    EXPECT_EQ(v.lock.nested, 0) << "the module never takes the lock twice";
    EXPECT_EQ(v.lock.takes, v.lock.gives);
    EXPECT_EQ(v.lock.depth, 0);
    EXPECT_GE(v.lock.takes, 25);
}

TEST(VolumeLock, ExternalWriteReportsWhatItReached) {
    Shared v(true);
    const LBA_t fat = v.fs.fatbase; // the volume's boot sector is sector 1, its FAT follows
    struct reach_case {
        LBA_t sector;
        UINT count;
        bool content;
    };
    const reach_case cases[] = {{0, 1, false},      {1, 1, false},        {0, fat, false},
                                {0, fat + 1, true}, {fat, 1, true},       {5000, 3, true},
                                {1, 0, false},      {0xFFFFFFFF, 1, true}};
    for (const reach_case &c : cases) {
        EXPECT_EQ(f_external_write(&v.fs, c.sector, c.count), c.content)
            << c.sector << "+" << c.count;
    }
    ASSERT_EQ(f_unmount(&v.fs), FR_OK);
    EXPECT_FALSE(f_external_write(&v.fs, fat, 1)) << "no volume mounted";
}

// A FAT32 volume keeps its free count: after a host wrote its FAT (here: took clusters for a
// file of its own), the count is the drive's again; a write of data sectors leaves it.
TEST(VolumeLock, ExternalFatWriteForgetsTheFreeCount) {
    RamDisk disk(140000);
    FATFS fs{};
    fs.drv = &disk;
    BYTE work[512];
    ASSERT_EQ(f_mkfs(&fs, FM_FAT32, 0, work, sizeof work), FR_OK);
    ASSERT_EQ(f_mount(&fs), FR_OK);
    DWORD before = 0, after = 0;
    ASSERT_EQ(f_getfree(&fs, &before), FR_OK);

    RamDisk copy = disk;
    FATFS host{};
    host.drv = &copy;
    ASSERT_EQ(f_mount(&host), FR_OK);
    ASSERT_EQ(fat_write_file(&host, "/host.bin", fat_pattern(20000, 1)), FR_OK);
    ASSERT_EQ(f_unmount(&host), FR_OK);
    const LBA_t fat = fs.fatbase;
    for (LBA_t s = fat; s < fat + 2 * fs.fsize; s++) {
        disk.put(s, copy.sector(s));
    }
    EXPECT_TRUE(f_external_write(&fs, fs.database, 8));
    ASSERT_EQ(f_getfree(&fs, &after), FR_OK);
    EXPECT_EQ(after, before) << "data sectors only";
    EXPECT_TRUE(f_external_write(&fs, fat, 2 * fs.fsize));
    ASSERT_EQ(f_getfree(&fs, &after), FR_OK);
    EXPECT_EQ(after, before - (20000 + fs.csize * 512 - 1) / (fs.csize * 512));
}

// The host renames old.txt to host.txt: the root directory sectors it writes, taken from a
// copy of the drive changed through a second volume record.
static std::vector<Sector> host_rename(const RamDisk &disk, LBA_t first, UINT count) {
    RamDisk copy = disk;
    copy.after_read = nullptr;
    copy.access = nullptr;
    FATFS other{};
    other.drv = &copy;
    other.part = 1;
    EXPECT_EQ(f_mount(&other), FR_OK);
    EXPECT_EQ(f_rename(&other, "/old.txt", "/host.txt"), FR_OK);
    EXPECT_EQ(f_unmount(&other), FR_OK);
    std::vector<Sector> out;
    for (UINT i = 0; i < count; i++) {
        out.push_back(copy.sector(first + i));
    }
    return out;
}

// The module reads the root directory sector into its window; just then, before it has noted
// which sector the window holds, the host's write of a run of sectors around that one lands and
// is reported. With the lock, the report waits for the module's operation and empties the
// window; without it, it comes too early and the module keeps serving the old directory.
TEST(VolumeLock, HostWriteDuringALoadLeavesNothingStale) {
    for (bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "with the lock" : "without a lock");
        Shared v(locked);
        const LBA_t root = v.fs.dirbase, first = root - 1;
        const UINT count = 3;
        const std::vector<Sector> written = host_rename(v.disk, first, count);

        std::mutex m;
        std::condition_variable cv;
        bool go = false, stored = false, reported = false;
        std::thread host([&] {
            std::unique_lock<std::mutex> hold(m);
            cv.wait(hold, [&] { return go; });
            for (UINT i = 0; i < count; i++) {
                v.disk.put(first + i, written[i]);
            }
            stored = true;
            cv.notify_all();
            hold.unlock();
            f_external_write(&v.fs, first, count);
            hold.lock();
            reported = true;
            cv.notify_all();
        });
        bool armed = true;
        v.disk.after_read = [&](uint32_t sector, uint32_t) {
            if (!armed || sector != root) {
                return;
            }
            armed = false;
            std::unique_lock<std::mutex> hold(m);
            go = true;
            cv.notify_all();
            cv.wait(hold, [&] { return stored; });
            // Go on once the report is done, or once it waits for this operation's lock.
            while (!reported && v.lock.waiting == 0) {
                cv.wait_for(hold, std::chrono::milliseconds(1));
            }
        };

        FILINFO info;
        EXPECT_EQ(f_stat(&v.fs, "/old.txt", &info), FR_OK) << "read before the host's write";
        host.join();
        v.disk.after_read = nullptr;
        if (locked) {
            EXPECT_EQ(f_stat(&v.fs, "/host.txt", &info), FR_OK);
            EXPECT_EQ(f_stat(&v.fs, "/old.txt", &info), FR_NO_FILE);
            EXPECT_EQ(fat_read_file(&v.fs, "/host.txt"), "old\n");
        } else {
            // What the lock prevents: the window still holds the directory as it was.
            EXPECT_EQ(f_stat(&v.fs, "/host.txt", &info), FR_NO_FILE);
        }
    }
}

// Many rounds of a host rewriting the directory while the main thread looks files up: after
// each round the main thread sees the round's name, whatever the interleaving was.
TEST(VolumeLock, RepeatedHostWritesWhileReading) {
    Shared v(true);
    std::mutex access;
    v.disk.access = &access;
    const LBA_t root = v.fs.dirbase;
    const std::vector<Sector> renamed = host_rename(v.disk, root, 1);
    const Sector original = v.disk.sector(root);
    for (int round = 0; round < 200; round++) {
        const bool host_name = round % 2 == 0;
        std::atomic<bool> done{false};
        std::thread host([&] {
            v.disk.put(root, host_name ? renamed[0] : original);
            f_external_write(&v.fs, root, 1);
            done = true;
        });
        FILINFO info;
        while (!done) {
            f_stat(&v.fs, "/code.py", &info);
        }
        host.join();
        ASSERT_EQ(f_stat(&v.fs, host_name ? "/host.txt" : "/old.txt", &info), FR_OK)
            << "round " << round;
    }
}

} // namespace
