// The background queue and the supervisor tick.

#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/tick.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

int runs;
background_callback_t self_requeue_cb, plain_cb, nested_cb;

void count_run(void *) {
    runs++;
}

void requeue_self(void *) {
    runs++;
    background_callback_add(&self_requeue_cb, requeue_self, nullptr);
}

void run_nested(void *) {
    runs++;
    // Queue another record and try to run it from inside a callback: nothing may run now.
    background_callback_add(&plain_cb, count_run, nullptr);
    background_callback_run_all();
}

struct Background : ::testing::Test {
    static void SetUpTestSuite() { port_init(); }
    void SetUp() override {
        background_callback_reset();
        runs = 0;
    }
};

TEST_F(Background, RecordAddedTwiceRunsOnce) {
    background_callback_add(&plain_cb, count_run, nullptr);
    background_callback_add(&plain_cb, count_run, nullptr);
    background_callback_run_all();
    EXPECT_EQ(runs, 1);
    background_callback_run_all();
    EXPECT_EQ(runs, 1);
}

TEST_F(Background, SelfRequeueRunsOncePerPass) {
    background_callback_add(&self_requeue_cb, requeue_self, nullptr);
    background_callback_run_all();
    EXPECT_EQ(runs, 1);
    background_callback_run_all();
    EXPECT_EQ(runs, 2);
    background_callback_reset(); // not heap records: they stay queued
    EXPECT_TRUE(background_callback_pending());
    background_callback_run_all();
    EXPECT_EQ(runs, 3);
    self_requeue_cb.fun = nullptr; // a record with no work is unlinked when run
    background_callback_run_all();
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(background_callback_pending());
}

TEST_F(Background, NestedRunDoesNothing) {
    background_callback_add(&nested_cb, run_nested, nullptr);
    background_callback_run_all();
    EXPECT_EQ(runs, 1); // plain_cb was queued but not run inside
    background_callback_run_all();
    EXPECT_EQ(runs, 2);
}

TEST_F(Background, TickIsCountedAndQueuesTheBackgroundTick) {
    uint64_t before = supervisor_last_finished_tick();
    supervisor_enable_tick();
    supervisor_enable_tick();
    EXPECT_EQ(supervisor_tick_enable_count(), 2u);
    supervisor_disable_tick();
    EXPECT_EQ(supervisor_tick_enable_count(), 1u);
    // Still running: within a few milliseconds the tick queues its background work.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(background_callback_pending());
    background_callback_run_all();
    EXPECT_GT(supervisor_last_finished_tick(), before);
    supervisor_disable_tick();
    supervisor_disable_tick(); // one too many is ignored
    EXPECT_EQ(supervisor_tick_enable_count(), 0u);
    background_callback_run_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    background_callback_run_all();
    EXPECT_FALSE(background_callback_pending());
}

} // namespace
