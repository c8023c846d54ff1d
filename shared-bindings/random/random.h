#pragma once
// The random module: one small 32-bit generator whose state lives in static storage, so it is
// shared by every run until the board restarts. An unseeded generator seeds itself on its first
// draw (from the millisecond clock: this board has no entropy source).

#include <cstdint>

#include "py/obj.h"
#include "py/runtime_deps.h"

// The random module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_random;

// Restarts the sequence from seed (pad = seed, the other fields their initial values). Seeding
// with the "unseeded" marker 0xEDA4BABA makes the next draw seed itself again.
void common_hal_random_seed(uint32_t seed);
// One 32-bit draw (seeding first when unseeded).
uint32_t common_hal_random_draw(void);
// A uniformly chosen index in [0, count) by rejection over a bit mask; count must be > 0.
uint32_t common_hal_random_below(uint32_t count);
// A float in [0, 1) with 23 random fraction bits.
nb_float_t common_hal_random_float(void);
