// The port: heap, time base, sleeping and waking, critical section.

#include "rtos/posix/host_board.h"
#include "shared-bindings/microcontroller/microcontroller.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"
#include "supervisor/tick.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Exercises the port layer against a real heap and the real clock instead of mocks. The suite
// creates a heap bounded to the board's default RAM once, and only then initialises the port and
// its heap, so the tests in the fixture share that one state. The sleeping tests also share the
// pending deadline and wake-up, which is why a test that measures a full sleep first consumes
// whatever is left over. Time bounds are wide so that a busy host does not fail them.
struct Port : ::testing::Test {
    static void SetUpTestSuite() {
        ASSERT_TRUE(host_heap_init(HOST_BOARD_DEFAULT_RAM));
        port_init();
        port_heap_init();
    }
};

TEST_F(Port, HeapLargestFreeIsTheBoardsAnswer) {
    EXPECT_EQ(port_heap_get_largest_free_size(), 65536u);
}

TEST_F(Port, HeapExhaustionReturnsNullAndRecovers) {
    std::vector<void *> blocks;
    for (;;) {
        void *p = port_malloc(4096, false);
        if (p == nullptr) {
            break;
        }
        blocks.push_back(p);
        // Ends the loop if the allocator never refuses: 1000 blocks of 4 KiB are about 4 MB, far
        // above the board's RAM.
        ASSERT_LT(blocks.size(), 1000u) << "heap is not bounded to the board's RAM";
    }
    // About 213 KiB in 4 KiB blocks.
    EXPECT_GE(blocks.size(), 45u);
    // 213 / 4 is about 53, so 54 is the ceiling; the lower bound of 45 leaves room for block
    // overhead.
    EXPECT_LE(blocks.size(), 54u);
    EXPECT_EQ(port_malloc(1u << 20, false), nullptr);
    // A failed realloc must leave the old block allocated, because the loop below still frees
    // blocks[0].
    EXPECT_EQ(port_realloc(blocks[0], 1u << 20, false), nullptr);
    for (void *p : blocks) {
        port_free(p);
    }
    port_free(nullptr);
    // 150 KiB is far more than one freed 4 KiB block, so it fits only where neighbouring blocks
    // were joined again.
    void *big = port_malloc(150 * 1024, false);
    EXPECT_NE(big, nullptr) << "freed memory was not merged again";
    big = port_realloc(big, 160 * 1024, false);
    EXPECT_NE(big, nullptr);
    port_free(big);
}

TEST_F(Port, TicksFromUptime) {
    struct Case {
        int64_t uptime;
        uint64_t ticks;
        uint8_t sub;
    };
    // Uptime counts 10000 per second, ticks 1024 per second and sub-ticks 32 per tick. An uptime
    // of 1 is 0.1024 ticks, giving 0 whole ticks and 3 sub-ticks after truncation.
    const Case cases[] = {
        {0, 0, 0},
        {10000, 1024, 0},           // exactly one second
        {5000, 512, 0},
        {1, 0, 3},                  // 3.2768 sub-ticks
        {36000000000, 3686400000, 0}, // 100 hours: no 32-bit overflow
    };
    for (const Case &c : cases) {
        // Preset to a value no case expects, so a sub-tick of 0 proves that the call stored it.
        uint8_t sub = 0xFF;
        EXPECT_EQ(port_ticks_from_uptime(c.uptime, &sub), c.ticks) << c.uptime;
        EXPECT_EQ(sub, c.sub) << c.uptime;
    }
    EXPECT_EQ(port_ticks_from_uptime(10000, nullptr), 1024u);
}

TEST_F(Port, MillisecondClockFollowsTheTicks) {
    uint64_t a = supervisor_ticks_ms64();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint64_t b = supervisor_ticks_ms64();
    EXPECT_GE(b - a, 45u);
    EXPECT_LT(b - a, 500u);
    EXPECT_EQ(uint32_t(b), supervisor_ticks_ms32() - (supervisor_ticks_ms32() - uint32_t(b)));
}

TEST_F(Port, IdleUntilTheEarliestDeadline) {
    port_interrupt_after_ticks(0); // take any wake-up left by earlier tests
    port_idle_until_interrupt();
    port_interrupt_after_ticks(51);   // about 50 ms
    // If this replaced the deadline of 51 ticks, the idle would last about 1000 ms and break the
    // 900 ms limit.
    port_interrupt_after_ticks(1024); // later: does not replace the earlier one
    auto start = clock_type::now();
    port_idle_until_interrupt();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start);
    EXPECT_GE(ms.count(), 40);
    EXPECT_LT(ms.count(), 900);
}

TEST_F(Port, WakeEndsTheIdleEarly) {
    port_interrupt_after_ticks(4096); // four seconds
    std::thread waker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        port_wake_main_task();
    });
    auto start = clock_type::now();
    port_idle_until_interrupt();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start);
    // A std::thread that is still joinable when destroyed terminates the process, so the join
    // comes before the scope ends.
    waker.join();
    EXPECT_LT(ms.count(), 2000);
}

TEST_F(Port, WakeBeforeTheWaitIsNotLost) {
    // The wake-up has to be remembered until the idle starts; otherwise the idle would run for the
    // full four seconds.
    port_wake_main_task();
    port_interrupt_after_ticks(4096);
    auto start = clock_type::now();
    port_idle_until_interrupt();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start);
    EXPECT_LT(ms.count(), 2000);
}

TEST_F(Port, CriticalSectionNestsAndExcludesInterrupts) {
    // An "interrupt" on another thread must wait for the outermost exit.
    std::atomic<bool> ran{false};
    common_hal_mcu_disable_interrupts();
    common_hal_mcu_disable_interrupts();
    std::thread isr([&] {
        common_hal_mcu_disable_interrupts();
        ran = true;
        common_hal_mcu_enable_interrupts();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ran);
    common_hal_mcu_enable_interrupts();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ran) << "released at an inner exit";
    common_hal_mcu_enable_interrupts();
    isr.join();
    EXPECT_TRUE(ran);
}

TEST(PortDeathTest, UnbalancedExitEntersSafeMode) {
    // The statement runs in a child process, so its exit does not end the test run.
    EXPECT_EXIT(
        {
            set_safe_mode(SAFE_MODE_NONE);
            common_hal_mcu_enable_interrupts();
        },
        ::testing::ExitedWithCode(0), "Resetting into safe mode 5");
}

} // namespace
