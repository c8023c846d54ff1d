// The random module's generator: a 32-bit additive/rotating generator with an 8-bit carry.

#include "shared-bindings/random/random.h"

#include <bit>

#include "supervisor/tick.h"

// The pad value that marks the generator as not yet seeded.
static constexpr uint32_t RANDOM_UNSEEDED = 0xEDA4BABAu;

// Static storage: the sequence continues across runs until the board restarts.
static uint32_t yasmarang_pad = RANDOM_UNSEEDED;
static uint32_t yasmarang_n = 69;
static uint32_t yasmarang_d = 233;
static uint8_t yasmarang_dat = 0;

// Four bytes from the hardware entropy source. This board has none (os.urandom raises), so the
// self-seed always falls back to the clock.
static bool random_hardware_entropy(uint32_t *out) {
    (void)out;
    return false;
}

void common_hal_random_seed(uint32_t seed) {
    yasmarang_pad = seed;
    yasmarang_n = 69;
    yasmarang_d = 233;
    yasmarang_dat = 0;
}

uint32_t common_hal_random_draw(void) {
    if (yasmarang_pad == RANDOM_UNSEEDED && !random_hardware_entropy(&yasmarang_pad)) {
        yasmarang_pad = uint32_t(supervisor_ticks_ms64());
    }
    uint32_t t = yasmarang_pad + yasmarang_n * yasmarang_d + yasmarang_dat;
    yasmarang_pad = std::rotl(t, 3);
    yasmarang_n = yasmarang_pad | 2;
    yasmarang_d ^= std::rotl(t, 2);
    yasmarang_dat = uint8_t(yasmarang_dat ^ (yasmarang_d >> 8) ^ yasmarang_pad ^ 1);
    return yasmarang_pad ^ (yasmarang_pad >> 18) ^ (yasmarang_d << 5) ^
           (uint32_t(yasmarang_dat) << 1);
}

uint32_t common_hal_random_below(uint32_t count) {
    uint32_t mask = 1;
    while ((count & mask) != count) {
        mask = (mask << 1) | 1;
    }
    uint32_t v;
    do {
        v = common_hal_random_draw() & mask;
    } while (v >= count);
    return v;
}

nb_float_t common_hal_random_float(void) {
    uint32_t bits = (common_hal_random_draw() & 0x007FFFFFu) | 0x3F800000u; // [1, 2)
    return std::bit_cast<nb_float_t>(bits) - 1.0f;
}
