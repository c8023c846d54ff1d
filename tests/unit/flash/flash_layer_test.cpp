// The flash layers under the internal drive, against the flash model: every test fails when a
// byte that is not erased gets programmed.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "supervisor/flash.h"
#include "tests/support/test_port.h"
#include "tests/unit/flash/flash_model.h"

extern int test_tick_users;

namespace {

constexpr uint32_t BLOCKS = 13296;
constexpr uint32_t SCRATCH = 0x67E000;

std::vector<uint8_t> pattern(uint32_t seed) {
    std::vector<uint8_t> data(512);
    std::mt19937 rng(seed);
    for (uint8_t &b : data) {
        b = uint8_t(rng());
    }
    return data;
}

struct FlashLayer : ::testing::TestWithParam<bool> {
    bool scratch_mode() const { return GetParam(); }
    void SetUp() override {
        static bool started;
        if (!started) {
            test_port_set_budget(1 << 20);
            flash_model_reset();
            supervisor_flash_init();
            started = true;
        }
        ASSERT_TRUE(supervisor_flash_release_cache());
        ASSERT_TRUE(supervisor_flash_flush());
        flash_model_reset();
        // Scratch mode: the port heap has nothing left for a page cache.
        test_port_set_budget(scratch_mode() ? test_port_in_use() : 1 << 20);
    }
    void TearDown() override {
        FlashModel &m = flash_model();
        m.fail_erase_at = m.fail_program_at = -1;
        EXPECT_EQ(m.overprograms, 0) << "programmed over programmed flash";
        EXPECT_EQ(m.mutex_depth, 0);
        EXPECT_TRUE(supervisor_flash_release_cache());
        EXPECT_TRUE(supervisor_flash_flush());
        EXPECT_EQ(test_tick_users, 0);
        test_port_set_budget(1 << 20);
    }
    // Fills the blocks of [first, first + count) with data so that rewrites need a page cycle.
    void prefill(uint32_t first, uint32_t count) {
        for (uint32_t b = first; b < first + count; b++) {
            ASSERT_EQ(supervisor_flash_write_blocks(pattern(b).data(), b, 1), 0u);
        }
    }
    std::vector<uint8_t> flash_block(uint32_t block) {
        const uint8_t *p = flash_model().bytes.data() + block * 512;
        return std::vector<uint8_t>(p, p + 512);
    }
    std::vector<uint8_t> read_block(uint32_t block) {
        std::vector<uint8_t> data(512);
        EXPECT_EQ(supervisor_flash_read_blocks(data.data(), block, 1), 0u);
        return data;
    }
};

TEST_P(FlashLayer, DiskPresentsAPartitionTableBeforeTheBlocks) {
    EXPECT_EQ(supervisor_flash_get_block_count(), BLOCKS);
    uint32_t value = 99;
    ASSERT_TRUE(flash_ioctl(FLASH_IOCTL_SECTOR_COUNT, &value));
    EXPECT_EQ(value, BLOCKS + 1);
    ASSERT_TRUE(flash_ioctl(FLASH_IOCTL_SECTOR_SIZE, &value));
    EXPECT_EQ(value, 512u);
    EXPECT_FALSE(flash_ioctl(9, &value));
    EXPECT_EQ(value, 0u);

    prefill(0, 1);
    uint8_t two[1024];
    ASSERT_EQ(flash_read_blocks(two, 0, 2), 0u);
    uint8_t want[512] = {};
    const uint8_t entry[16] = {0x00, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF,
                               1,    0,    0,    0,    0xF0, 0x33, 0,    0};
    memcpy(want + 446, entry, 16);
    want[510] = 0x55;
    want[511] = 0xAA;
    EXPECT_EQ(memcmp(two, want, 512), 0);
    EXPECT_EQ(memcmp(two + 512, pattern(0).data(), 512), 0) << "disk block 1 is flash block 0";

    // The table cannot be written: alone the write is ignored, with more blocks it is refused.
    int programs = flash_model().programs;
    EXPECT_EQ(flash_write_blocks(pattern(7).data(), 0, 1), 0u);
    EXPECT_NE(flash_write_blocks(two, 0, 2), 0u);
    EXPECT_EQ(flash_model().programs, programs);
    EXPECT_EQ(test_tick_users, 0) << "nothing was written, nothing waits";
}

TEST_P(FlashLayer, BlocksPastTheCountFailAndLeaveTheScratchPageAlone) {
    std::vector<uint8_t> data = pattern(1), two(1024);
    EXPECT_EQ(supervisor_flash_write_blocks(data.data(), BLOCKS, 1), 1u);
    EXPECT_NE(flash_model().log.find("error writing block 13296\n"), std::string::npos);
    EXPECT_EQ(supervisor_flash_read_blocks(two.data(), BLOCKS - 1, 2), 1u);
    EXPECT_NE(flash_model().log.find("error reading block 13296\n"), std::string::npos);
    for (uint32_t i = 0; i < 4096; i++) {
        ASSERT_EQ(flash_model().bytes[SCRATCH + i], 0xFF);
    }
}

TEST_P(FlashLayer, RewritesAreReadBackBeforeAndAfterTheFlush) {
    prefill(8, 16); // pages 1 and 2
    std::vector<uint8_t> a = pattern(100), b = pattern(101);
    ASSERT_EQ(supervisor_flash_write_blocks(a.data(), 9, 1), 0u);
    ASSERT_EQ(supervisor_flash_write_blocks(b.data(), 10, 1), 0u);
    EXPECT_EQ(read_block(9), a);
    EXPECT_EQ(read_block(10), b);
    EXPECT_EQ(read_block(11), pattern(11)) << "an untouched block of the collected page";
    EXPECT_EQ(flash_block(9), pattern(9)) << "nothing reaches the page before its flush";

    // Moving on to another page writes the first one back.
    std::vector<uint8_t> c = pattern(102);
    ASSERT_EQ(supervisor_flash_write_blocks(c.data(), 17, 1), 0u);
    EXPECT_EQ(flash_block(9), a);
    EXPECT_EQ(flash_block(10), b);
    EXPECT_EQ(flash_block(11), pattern(11));
    EXPECT_EQ(read_block(17), c);
    ASSERT_TRUE(supervisor_flash_release_cache());
    EXPECT_EQ(flash_block(17), c);
    EXPECT_EQ(flash_block(16), pattern(16));
}

TEST_P(FlashLayer, WritingTheSameBlockTwiceBeforeAFlush) {
    // In scratch mode the block is in the scratch page after the first write: the second must not
    // program over it.
    prefill(0, 8);
    for (uint32_t round = 0; round < 3; round++) {
        ASSERT_EQ(supervisor_flash_write_blocks(pattern(200 + round).data(), 3, 1), 0u);
        ASSERT_EQ(supervisor_flash_write_blocks(pattern(300 + round).data(), 4, 1), 0u);
    }
    EXPECT_EQ(read_block(3), pattern(202));
    EXPECT_EQ(read_block(4), pattern(302));
    ASSERT_TRUE(supervisor_flash_release_cache());
    EXPECT_EQ(flash_block(3), pattern(202));
    EXPECT_EQ(flash_block(4), pattern(302));
    EXPECT_EQ(flash_block(5), pattern(5));
}

struct FailCase {
    const char *what;
    bool erase; // an erase fails, else a program
    int nth;    // which one, counted from the start of the flush
};

TEST_P(FlashLayer, AFailedFlushKeepsTheDataAndReportsIt) {
    // Every erase and program of a flush fails in turn: each time the flush reports it, the
    // written data stays readable, and the next flush completes it.
    const FailCase cases[] = {
        {"page erase", true, 0},    {"first program", false, 0},      {"middle program", false, 4},
        {"last program", false, 7}, {"copy-back program", false, 12},
    };
    for (const FailCase &c : cases) {
        SCOPED_TRACE(c.what);
        flash_model_reset();
        ASSERT_TRUE(supervisor_flash_release_cache());
        prefill(16, 8);
        std::vector<uint8_t> a = pattern(400), b = pattern(401);
        ASSERT_EQ(flash_write_blocks(a.data(), 1 + 18, 1), 0u);
        ASSERT_EQ(flash_write_blocks(b.data(), 1 + 21, 1), 0u);
        ASSERT_EQ(test_tick_users, 1);
        FlashModel &m = flash_model();
        (c.erase ? m.fail_erase_at : m.fail_program_at) = (c.erase ? m.erases : m.programs) + c.nth;
        bool ok = supervisor_flash_flush();
        bool failed = (c.erase ? m.fail_erase_at < m.erases : m.fail_program_at < m.programs);
        m.fail_erase_at = m.fail_program_at = -1;
        if (!failed) {
            EXPECT_TRUE(ok); // this mode does fewer operations than the case counts on
            continue;
        }
        EXPECT_FALSE(ok) << "a failed flush reported success";
        EXPECT_EQ(test_tick_users, 1) << "the data still waits";
        EXPECT_EQ(read_block(18), a);
        EXPECT_EQ(read_block(21), b);
        EXPECT_EQ(read_block(20), pattern(20));
        ASSERT_TRUE(supervisor_flash_flush());
        EXPECT_EQ(test_tick_users, 0);
        ASSERT_TRUE(supervisor_flash_release_cache());
        EXPECT_EQ(flash_block(18), a);
        EXPECT_EQ(flash_block(21), b);
        for (uint32_t blk : {16u, 17u, 19u, 20u, 22u, 23u}) {
            EXPECT_EQ(flash_block(blk), pattern(blk)) << "block " << blk;
        }
    }
}

TEST_P(FlashLayer, RandomWorkloadMatchesAReference) {
    // Writes of runs of blocks over a few pages, reads and flushes at random, checked against a
    // plain copy after every read and in the flash after the last flush.
    std::mt19937 rng(GetParam() ? 7 : 8);
    const uint32_t span = 64; // eight pages
    std::vector<std::vector<uint8_t>> want(span, std::vector<uint8_t>(512, 0xFF));
    uint32_t seed = 1000;
    for (int step = 0; step < 3000; step++) {
        uint32_t first = rng() % span;
        uint32_t count = 1 + rng() % 4;
        if (first + count > span) {
            count = span - first;
        }
        int op = int(rng() % 10);
        if (op < 6) {
            std::vector<uint8_t> data(count * 512);
            for (uint32_t i = 0; i < count; i++) {
                std::vector<uint8_t> p = pattern(seed++);
                memcpy(data.data() + i * 512, p.data(), 512);
                want[first + i] = p;
            }
            ASSERT_EQ(supervisor_flash_write_blocks(data.data(), first, count), 0u);
        } else if (op < 9) {
            std::vector<uint8_t> data(count * 512);
            ASSERT_EQ(supervisor_flash_read_blocks(data.data(), first, count), 0u);
            for (uint32_t i = 0; i < count; i++) {
                ASSERT_EQ(memcmp(data.data() + i * 512, want[first + i].data(), 512), 0)
                    << "step " << step << " block " << first + i;
            }
        } else {
            ASSERT_TRUE(rng() % 2 ? port_internal_flash_flush() : supervisor_flash_release_cache());
        }
        ASSERT_EQ(flash_model().overprograms, 0) << "step " << step;
    }
    ASSERT_TRUE(supervisor_flash_release_cache());
    for (uint32_t b = 0; b < span; b++) {
        ASSERT_EQ(flash_block(b), want[b]) << "block " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FlashLayer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) {
                             return p.param ? std::string("ScratchPage") : std::string("RamCache");
                         });

} // namespace
