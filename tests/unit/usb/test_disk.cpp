// The board's disk driver "SELKIE" between the mass-storage function and the internal drive,
// over a stand-in drive: status and its messages, ranges, the write policy at every write, the
// FAT window and the volume lock around it, and which host writes ask for an auto-reload.

#include "extmod/vfs_fat.h"
#include "lib/fatfs/diskio.h"
#include "ports/rtos/usb.h"
#include "rtos/usb/disk_access.h"
#include "supervisor/filesystem.h"
#include "supervisor/reload.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <string>
#include <vector>

// ---- The stand-in drive and supervisor ---------------------------------------------------------

namespace {

constexpr uint32_t SECTORS = 100;
fs_user_mount_t volume;
struct drive_state {
    bool present = true, usb_writable = true, lock_free = true;
    int locks = 0;
    bool fail_io = false, fail_sync = false;
    std::vector<uint8_t> data = std::vector<uint8_t>(SECTORS * 512, 0x11);
    uint32_t suspended = 0;
    int suspends = 0, resumes = 0, triggers = 0;
    std::string log;
    // The volume lock: whether it is held now, and whether any transfer ran while it was.
    bool held = false, transfer_under_lock = false;
    int takes = 0;
} drive;

} // namespace

fs_user_mount_t *filesystem_selkie(void) {
    return drive.present ? &volume : nullptr;
}
bool filesystem_is_writable_by_usb(fs_user_mount_t *) {
    return drive.usb_writable;
}
bool blockdev_lock(fs_user_mount_t *) {
    drive.locks++;
    return drive.lock_free;
}
uint32_t filesystem_disk_sector_count(void) {
    return drive.present ? SECTORS : 0;
}
uint32_t filesystem_disk_read(uint8_t *dest, uint32_t sector, uint32_t count) {
    drive.transfer_under_lock |= drive.held;
    if (drive.fail_io || sector + count > SECTORS) {
        return 1;
    }
    memcpy(dest, drive.data.data() + sector * 512, count * 512);
    return 0;
}
uint32_t filesystem_disk_write(const uint8_t *src, uint32_t sector, uint32_t count) {
    drive.transfer_under_lock |= drive.held;
    if (drive.fail_io || sector + count > SECTORS) {
        return 1;
    }
    memcpy(drive.data.data() + sector * 512, src, count * 512);
    return 0;
}
bool filesystem_disk_sync(void) {
    return !drive.fail_sync;
}
void autoreload_suspend(uint32_t mask) {
    drive.suspended |= mask;
    drive.suspends++;
}
void autoreload_resume(uint32_t mask) {
    drive.suspended &= ~mask;
    drive.resumes++;
}
void autoreload_trigger(void) {
    drive.triggers++;
}

// One thread here: the mutex records what is done with it.
struct rtos_mutex {
    int unused;
};
rtos_mutex_t rtos_mutex_create(void) {
    static rtos_mutex mutex;
    return &mutex;
}
bool rtos_mutex_lock(rtos_mutex_t, rtos_timeout_t timeout) {
    EXPECT_EQ(timeout, RTOS_FOREVER);
    EXPECT_FALSE(drive.held) << "the lock is never taken twice";
    drive.held = true;
    drive.takes++;
    return true;
}
void rtos_mutex_unlock(rtos_mutex_t) {
    EXPECT_TRUE(drive.held);
    drive.held = false;
}

// The FAT module reaches no disk here: the driver only hands it the ranges the host wrote.
DRESULT disk_read(void *, BYTE *, LBA_t, UINT) {
    return RES_ERROR;
}
DRESULT disk_write(void *, const BYTE *, LBA_t, UINT) {
    return RES_ERROR;
}
DRESULT disk_ioctl(void *, BYTE, void *) {
    return RES_ERROR;
}

void printk(const char *format, ...) {
    char text[200];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    drive.log += text;
}

namespace {

class Disk : public ::testing::Test {
  protected:
    void SetUp() override {
        drive = drive_state{};
        volume = fs_user_mount_t{};
        volume.fatfs.fs_type = 1;
        volume.fatfs.fatbase = 2; // sector 1 is the volume's boot sector
        volume.fatfs.winsect = LBA_t(0xFFFFFFFF);
        disk_access_reset();
        usb_disk_reset();
        ASSERT_EQ(usb_disk_register(), 0);
        ASSERT_EQ(usb_disk_register(), 0); // once only, whoever asks again
        d = disk_access_find("SELKIE")->ops;
    }
    std::vector<uint8_t> block(uint8_t value, uint32_t count = 1) {
        return std::vector<uint8_t>(count * 512, value);
    }
    const disk_operations *d = nullptr;
};

TEST_F(Disk, StatusFollowsTheWritePolicy) {
    EXPECT_EQ(d->init(), 0);
    EXPECT_EQ(drive.log, "Initializing disk\n");
    EXPECT_EQ(d->status(), DISK_STATUS_OK);
    EXPECT_EQ(d->status(), DISK_STATUS_OK);
    EXPECT_EQ(drive.locks, 1); // claimed once for the host
    drive.usb_writable = false;
    drive.log.clear();
    EXPECT_EQ(d->status(), DISK_STATUS_WR_PROTECT);
    EXPECT_EQ(drive.log, "Status: Read-only\n");
    drive.present = false;
    drive.log.clear();
    EXPECT_EQ(d->status(), DISK_STATUS_NOMEDIA);
    EXPECT_EQ(drive.log, "Status: No media\n");
}

TEST_F(Disk, ClaimedElsewhereIsLocked) {
    drive.lock_free = false;
    EXPECT_EQ(d->status(), DISK_STATUS_WR_PROTECT);
    EXPECT_EQ(drive.log, "Status: Locked\n");
}

TEST_F(Disk, RangesAndFailuresAreErrors) {
    struct range_case {
        uint32_t start, count;
        int result;
    };
    const range_case cases[] = {{0, 1, 0},          {SECTORS - 1, 1, 0},   {SECTORS - 1, 2, -EIO},
                                {SECTORS, 1, -EIO}, {0xFFFFFFFF, 2, -EIO}, {2, 0xFFFFFFFF, -EIO},
                                {0, SECTORS, 0},    {0, SECTORS + 1, -EIO}};
    // The buffer holds the whole drive: a failing range must fail before it is touched.
    std::vector<uint8_t> buf((SECTORS + 1) * 512);
    for (const range_case &c : cases) {
        EXPECT_EQ(d->read(buf.data(), c.start, c.count), c.result) << c.start << "+" << c.count;
        EXPECT_EQ(d->write(buf.data(), c.start, c.count), c.result) << c.start << "+" << c.count;
    }
    drive.fail_io = true;
    EXPECT_EQ(d->read(buf.data(), 3, 1), -EIO);
    EXPECT_EQ(d->write(buf.data(), 3, 1), -EIO);
}

TEST_F(Disk, EveryWriteAsksThePolicy) {
    ASSERT_EQ(d->status(), DISK_STATUS_OK);
    drive.usb_writable = false; // Python took the drive since the host last looked
    auto before = drive.data;
    EXPECT_EQ(d->write(block(0xEE).data(), 10, 1), -EROFS);
    EXPECT_EQ(drive.data, before);
    drive.usb_writable = true;
    EXPECT_EQ(d->write(block(0xEE).data(), 10, 1), 0);
    EXPECT_EQ(drive.data[10 * 512], 0xEE);
}

TEST_F(Disk, HostWriteOverTheFatWindowInvalidatesIt) {
    struct window_case {
        uint32_t held, start, count;
        uint8_t dirty;
        bool invalidated;
    };
    const window_case cases[] = {
        {5, 5, 1, 0, true},  {5, 3, 4, 0, true},  {5, 6, 2, 0, false},
        {5, 1, 4, 0, false}, {5, 5, 1, 1, false}, // Python's own changes are Python's to write
    };
    for (const window_case &c : cases) {
        volume.fatfs.winsect = c.held;
        volume.fatfs.wflag = c.dirty;
        drive.takes = 0;
        ASSERT_EQ(d->write(block(1, c.count).data(), c.start, c.count), 0);
        EXPECT_EQ(volume.fatfs.winsect == LBA_t(0xFFFFFFFF), c.invalidated)
            << c.held << " in " << c.start << "+" << c.count;
        // The window is looked at under the volume's lock, which the transfer never holds.
        EXPECT_EQ(drive.takes, 1);
        EXPECT_FALSE(drive.held);
        EXPECT_FALSE(drive.transfer_under_lock);
    }
}

TEST_F(Disk, RegisteringSharesTheVolumeUnderALock) {
    ASSERT_NE(volume.fatfs.lock, nullptr);
    drive.present = false;
    volume = fs_user_mount_t{};
    usb_disk_register();
    EXPECT_EQ(volume.fatfs.lock, nullptr) << "no drive, nothing to share";
}

TEST_F(Disk, OnlyWritesIntoTheFatOrDataReload) {
    struct reload_case {
        uint32_t start, count;
        int triggers;
    };
    const reload_case cases[] = {{1, 1, 0}, {0, 1, 0}, {2, 1, 1}, {1, 2, 1}, {50, 3, 1}};
    for (const reload_case &c : cases) {
        drive = drive_state{};
        usb_disk_reset();
        ASSERT_EQ(d->write(block(2, c.count).data(), c.start, c.count), 0);
        EXPECT_EQ(drive.suspended, uint32_t(AUTORELOAD_SUSPEND_USB)) << "during the write";
        EXPECT_EQ(drive.triggers, 0) << "before the command completes";
        EXPECT_EQ(d->ioctl(DISK_IOCTL_CTRL_SYNC, nullptr), 0);
        EXPECT_EQ(drive.suspended, 0u);
        EXPECT_EQ(drive.triggers, c.triggers) << c.start << "+" << c.count;
        EXPECT_EQ(d->ioctl(DISK_IOCTL_CTRL_SYNC, nullptr), 0);
        EXPECT_EQ(drive.triggers, c.triggers) << "a second sync asks nothing more";
    }
}

TEST_F(Disk, ControlRequests) {
    uint32_t value = 0;
    EXPECT_EQ(d->ioctl(DISK_IOCTL_GET_SECTOR_COUNT, &value), 0);
    EXPECT_EQ(value, SECTORS);
    EXPECT_EQ(d->ioctl(DISK_IOCTL_GET_SECTOR_SIZE, &value), 0);
    EXPECT_EQ(value, 512u);
    drive.fail_sync = true;
    EXPECT_EQ(d->ioctl(DISK_IOCTL_CTRL_SYNC, nullptr), -EIO);
    EXPECT_EQ(drive.suspended, 0u); // resumed all the same
    EXPECT_EQ(d->ioctl(7, &value), -ENOTSUP);
    EXPECT_EQ(drive.log, "Unsupported disk ioctl 07\n");
}

} // namespace
