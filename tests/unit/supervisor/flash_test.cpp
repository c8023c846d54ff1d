// Flash areas of the host board over the flash file.

#include "rtos/posix/host_board.h"
#include "rtos/rtos.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The process id in the name keeps test processes that run at the same time from sharing a file.
std::string temp_path(const char *name) {
    return std::string(::testing::TempDir()) + "kelpie-" + name + "-" + std::to_string(getpid());
}

// Gives each test a flash file of its own. The unlink before opening matters because an existing
// file keeps its contents across opens, so a leftover from a killed run would not read as erased.
struct Flash : ::testing::Test {
    std::string path = temp_path("flash");
    void SetUp() override {
        unlink(path.c_str());
        ASSERT_TRUE(host_flash_open(path.c_str(), false));
    }
    void TearDown() override {
        host_flash_close();
        unlink(path.c_str());
    }
};

// The four areas lie end to end: 0x100 + 0x17FF00 = 0x180000, one 4096-byte page more is 0x181000,
// and 0x181000 + 0x67F000 = 0x800000, the 8388608 bytes of the whole flash. A change to one offset
// or size therefore shifts its neighbours.
TEST_F(Flash, NewFlashIsErasedAndHasTheBoardsMap) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, off_t(RTOS_FLASH_SIZE));
    struct Expect {
        uint8_t id;
        const char *label;
        uint32_t offset, size;
    };
    const Expect map[] = {{0, "second_stage_bootloader", 0, 0x100},
                          {1, "code-partition", 0x100, 0x17FF00},
                          {2, "nvm", 0x180000, 4096},
                          {3, "selkie", 0x181000, 0x67F000}};
    for (const Expect &e : map) {
        const rtos_flash_area *area = rtos_flash_area_open(e.id);
        // Stops the test here, since the checks below dereference area.
        ASSERT_NE(area, nullptr);
        EXPECT_STREQ(area->label, e.label);
        EXPECT_EQ(area->offset, e.offset);
        EXPECT_EQ(area->size, e.size);
    }
    EXPECT_EQ(rtos_flash_area_open(4), nullptr);
    uint8_t buf[64];
    ASSERT_EQ(rtos_flash_area_read(rtos_flash_area_open(3), 0x1000, buf, sizeof buf), 0);
    for (uint8_t b : buf) {
        EXPECT_EQ(b, 0xFF);
    }
}

TEST_F(Flash, ProgrammingOnlyClearsBitsAndEraseRestores) {
    const rtos_flash_area *nvm = rtos_flash_area_open(2);
    uint8_t a[4] = {0xF0, 0x0F, 0xAA, 0x00};
    uint8_t b[4] = {0xCC, 0xCC, 0xFF, 0xFF};
    ASSERT_EQ(rtos_flash_area_write(nvm, 10, a, 4), 0);
    // The second write goes over the first with no erase between, so each byte ends as the AND of
    // both: 0xF0 & 0xCC = 0xC0, 0x0F & 0xCC = 0x0C, while 0xFF leaves 0xAA and 0x00 as they were.
    ASSERT_EQ(rtos_flash_area_write(nvm, 10, b, 4), 0);
    uint8_t got[4];
    ASSERT_EQ(rtos_flash_area_read(nvm, 10, got, 4), 0);
    const uint8_t want[4] = {0xC0, 0x0C, 0xAA, 0x00};
    EXPECT_EQ(memcmp(got, want, 4), 0);
    ASSERT_EQ(rtos_flash_area_erase(nvm, 0, 4096), 0);
    ASSERT_EQ(rtos_flash_area_read(nvm, 10, got, 4), 0);
    for (uint8_t v : got) {
        EXPECT_EQ(v, 0xFF);
    }
}

TEST_F(Flash, AccessOutsideAnAreaFailsAndTouchesNothing) {
    const rtos_flash_area *nvm = rtos_flash_area_open(2);
    const rtos_flash_area *drive = rtos_flash_area_open(3);
    // Zeros show up anywhere they land on erased flash, where writing 0xFF would change nothing.
    uint8_t zeros[8] = {};
    uint8_t buf[8];
    EXPECT_LT(rtos_flash_area_write(nvm, 4092, zeros, 8), 0); // crosses the end
    // The sum that wraps is the one with the area's own offset: 0x180000 + 0xFFFFFFF0 is 0x17FFF0
    // in 32 bits, inside the area before this one.
    EXPECT_LT(rtos_flash_area_write(nvm, 0xFFFFFFF0u, zeros, 8), 0); // wraps
    EXPECT_LT(rtos_flash_area_read(nvm, 4096, buf, 1), 0);
    // The second of these two pages would be the first page of drive.
    EXPECT_LT(rtos_flash_area_erase(nvm, 0, 8192), 0);
    EXPECT_LT(rtos_flash_area_erase(drive, 100, 4096), 0); // not page-aligned
    EXPECT_LT(rtos_flash_area_erase(drive, 0, 100), 0);
    // drive begins where nvm ends, so the last four bytes of the write at 4092 would have landed
    // on its bytes 0 to 3.
    ASSERT_EQ(rtos_flash_area_read(drive, 0, buf, 8), 0);
    for (uint8_t v : buf) {
        EXPECT_EQ(v, 0xFF) << "a refused write reached the next area";
    }
    // Bytes 4092 to 4095 were inside the area, yet they must stay erased too: a write that crosses
    // the end is refused whole, not cut short.
    ASSERT_EQ(rtos_flash_area_read(nvm, 4088, buf, 8), 0);
    for (uint8_t v : buf) {
        EXPECT_EQ(v, 0xFF);
    }
}

TEST_F(Flash, ContentsPersistAcrossReopen) {
    const rtos_flash_area *drive = rtos_flash_area_open(3);
    const char text[] = "kept";
    ASSERT_EQ(rtos_flash_area_write(drive, 0x200, text, sizeof text), 0);
    // No flush comes before this, so closing alone has to get the data into the file.
    host_flash_close();
    ASSERT_TRUE(host_flash_open(path.c_str(), false));
    char got[sizeof text];
    // The area is looked up again after the reopen instead of reusing the pointer from before it.
    ASSERT_EQ(rtos_flash_area_read(rtos_flash_area_open(3), 0x200, got, sizeof got), 0);
    EXPECT_STREQ(got, text);
}

TEST_F(Flash, ARewrittenPageReachesTheFileWhole) {
    // Killed between the erase and the programs, the simulator must leave the old page.
    const rtos_flash_area *drive = rtos_flash_area_open(3);
    const char old_text[] = "old contents";
    ASSERT_EQ(rtos_flash_area_write(drive, 0x2000, old_text, sizeof old_text), 0);
    ASSERT_EQ(rtos_flash_area_erase(drive, 0x2000, 4096), 0);
    const char new_text[] = "new";
    ASSERT_EQ(rtos_flash_area_write(drive, 0x2010, new_text, sizeof new_text), 0);
    char got[16];
    ASSERT_EQ(rtos_flash_area_read(drive, 0x2010, got, sizeof new_text), 0);
    EXPECT_STREQ(got, new_text) << "the firmware reads what it wrote";
    // Reads the file itself, bypassing the flash calls, to tell what is stored from what is still
    // pending. 0x181000 is the offset of drive in the file. A short read leaves zeros in the
    // result, which then fails the comparison.
    auto file_bytes = [&](uint32_t at, size_t n) {
        std::ifstream f(path, std::ios::binary);
        f.seekg(0x181000 + at);
        std::string bytes(n, '\0');
        f.read(&bytes[0], std::streamsize(n));
        return bytes;
    };
    // The area already reads back the new text, but the file still holds the old page, terminator
    // included.
    EXPECT_EQ(file_bytes(0x2000, sizeof old_text), std::string(old_text, sizeof old_text));
    ASSERT_EQ(rtos_flash_area_flush(drive), 0);
    // The old text is gone from the start of the page: the erase and the later program arrive
    // together.
    EXPECT_EQ(file_bytes(0x2000, 4), std::string(4, '\xff'));
    EXPECT_EQ(file_bytes(0x2010, sizeof new_text), std::string(new_text, sizeof new_text));
    // Touching another page completes the pending one too.
    ASSERT_EQ(rtos_flash_area_erase(drive, 0x3000, 4096), 0);
    ASSERT_EQ(rtos_flash_area_write(drive, 0x3000, old_text, 4), 0);
    // This write to a different page, with no flush, is what pushes the page at 0x3000 out to the
    // file.
    ASSERT_EQ(rtos_flash_area_write(drive, 0x5000, new_text, 2), 0);
    EXPECT_EQ(file_bytes(0x3000, 4), std::string(old_text, 4));
}

TEST(FlashFile, BadFilesAreRefusedAndLeftAlone) {
    std::string path = temp_path("badflash");
    {
        std::ofstream f(path, std::ios::binary);
        f << "short";
    }
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(host_flash_open(path.c_str(), false));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("not 8388608"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 5) << "a wrong-sized flash file was changed";

    // Extends the file to the right size, so that the opens below get past the size check and fail
    // on permissions instead.
    ASSERT_EQ(truncate(path.c_str(), RTOS_FLASH_SIZE), 0);
    chmod(path.c_str(), 0444);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(host_flash_open(path.c_str(), false));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("read-only"), std::string::npos);
    chmod(path.c_str(), 0000);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(host_flash_open(path.c_str(), false));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("unreadable"), std::string::npos);
    chmod(path.c_str(), 0644);
    unlink(path.c_str());

    // A directory must be refused as well. Only the result is checked here; the message is
    // captured just to keep it out of the test output.
    std::string dir = temp_path("flashdir");
    mkdir(dir.c_str(), 0755);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(host_flash_open(dir.c_str(), false));
    ::testing::internal::GetCapturedStderr();
    rmdir(dir.c_str());
}

} // namespace
