// Pieces of the hardware modules that Python cannot reach one by one: buffer bounds, UART
// time-outs in ticks, the encoder's counting, and a pin whose port is not ready.

#include <gtest/gtest.h>

#include "py/runtime.h"
#include "shared-bindings/busio/UART.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/rotaryio/IncrementalEncoder.h"
#include "shared-bindings/util/util.h"
#include "tests/support/test_exec.h"
#include "tests/support/test_fixture.h"
#include "tests/support/test_text.h"

namespace {

struct bounds_case {
    int32_t start, end;
    size_t length;
    int32_t want_start;
    size_t want_count;
};

TEST(NormalizeBufferBounds, ClampsAsSlicesDo) {
    const bounds_case cases[] = {
        {0, INT32_MAX, 10, 0, 10},   {2, 5, 10, 2, 3},  {-3, INT32_MAX, 10, 7, 3},
        {-20, INT32_MAX, 10, 0, 10}, // below -length: clamped to 0, never before the buffer
        {-20, -15, 10, 0, 0},        {0, -1, 10, 0, 9}, {5, 2, 10, 5, 0},
        {12, INT32_MAX, 10, 10, 0},  {0, 0, 0, 0, 0},   {3, 3, 10, 3, 0},
    };
    for (const bounds_case &c : cases) {
        int32_t start = c.start;
        size_t count = normalize_buffer_bounds(&start, c.end, c.length);
        EXPECT_EQ(start, c.want_start) << c.start << ".." << c.end << " of " << c.length;
        EXPECT_EQ(count, c.want_count) << c.start << ".." << c.end << " of " << c.length;
        EXPECT_LE(size_t(start) + count, c.length);
    }
}

TEST(UartTimeout, SecondsRoundToMicrosecondsThenUpToTicks) {
    const struct {
        float seconds;
        int32_t ticks;
    } cases[] = {
        {0.0f, 0},     {0.0001f, 1},   {0.0003f, 3}, // 0.0003f is 300.00001 us
        {0.00031f, 4}, {1.0f, 10000},  {2.5f, 25000},
        {-1.0f, -1},   {-0.0001f, -1}, {1e9f, 2147483647},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(common_hal_busio_uart_seconds_to_ticks(c.seconds), c.ticks) << c.seconds;
    }
}

// Steps of a full turn: forward from rest (A, B high) is 3, 1, 0, 2, 3.
void turn(rotaryio_incrementalencoder_obj_t *e, int detents) {
    static const uint8_t forward[4] = {1, 0, 2, 3};
    static const uint8_t backward[4] = {2, 0, 1, 3};
    for (int d = 0; d < (detents < 0 ? -detents : detents); d++) {
        for (uint8_t s : detents > 0 ? forward : backward) {
            rotaryio_incrementalencoder_apply(e, s);
        }
    }
}

TEST(EncoderCount, DivisorStepsPerCount) {
    rotaryio_incrementalencoder_obj_t e{};
    e.state = 3;
    e.divisor = 4;
    turn(&e, 3);
    EXPECT_EQ(e.position, 3);
    turn(&e, -5);
    EXPECT_EQ(e.position, -2);
    EXPECT_EQ(e.sub_count, 0);
    e.divisor = 1; // every change of state counts
    turn(&e, 1);
    EXPECT_EQ(e.position, 2);
    // A bounce back and forth cancels out; an impossible jump (both contacts at once) is ignored.
    e.divisor = 4;
    rotaryio_incrementalencoder_apply(&e, 1);
    rotaryio_incrementalencoder_apply(&e, 3);
    rotaryio_incrementalencoder_apply(&e, 0);
    rotaryio_incrementalencoder_apply(&e, 3);
    EXPECT_EQ(e.position, 2);
    EXPECT_EQ(e.sub_count, 0);
}

class Hardware : public VmSession {
  protected:
    Hardware() : VmSession({64 * 1024, 4096, 1024 * 1024 - 64 * 1024, nb_init}) {}
};

// A pin whose GPIO port is not ready: construction fails, and the constructor says so.
TEST_F(Hardware, DigitalInOutConstructionFailureRaises) {
    static const mcu_pin_obj_t unready = {{&mcu_pin_type}, nullptr, 3};
    digitalio_digitalinout_obj_t d{};
    EXPECT_EQ(common_hal_digitalio_digitalinout_construct(&d, &unready), DIGITALINOUT_PIN_BUSY);
    EXPECT_TRUE(common_hal_digitalio_digitalinout_deinited(&d));
    EXPECT_EQ(
        test_raises([] { test_make(&digitalio_digitalinout_type, {NB_OBJ_FROM_PTR(&unready)}); }),
        "ValueError: Pin in use");
    bool owns = true;
    EXPECT_EQ(test_raises([&] {
                  digitalinout_protocol_from_pin(NB_OBJ_FROM_PTR(&unready), NB_QSTR_cs, false,
                                                 false, &owns);
              }),
              "ValueError: cs init failed");
    EXPECT_FALSE(owns);
    EXPECT_EQ(test_raises([&] {
                  digitalinout_protocol_from_pin(nb_obj_new_small_int(3), NB_QSTR_cs, true, false,
                                                 &owns);
              }),
              "TypeError: 'int' object does not support 'DigitalInOut'");
}

} // namespace
