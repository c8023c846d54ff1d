// The colour wheel: three ramps of 85 steps between red, green and blue.

#include "shared-bindings/rainbowio/rainbowio.h"

#include <cmath>

// One ramp step: trunc(pos * 3) limited to 0..255.
static uint32_t ramp(nb_float_t pos) {
    nb_float_t p = truncf(pos * 3.0f);
    if (p < 0.0f) {
        return 0;
    }
    return p > 255.0f ? 255 : uint32_t(p);
}

uint32_t common_hal_rainbowio_colorwheel(nb_float_t pos) {
    if (!std::isfinite(pos)) {
        pos = 0.0f;
    }
    // Negative positions wrap as positive ones do (floor, not truncation).
    pos -= 256.0f * floorf(pos / 256.0f);
    uint32_t r, g, b;
    if (pos < 85.0f) {
        uint32_t p = ramp(pos);
        r = 255 - p;
        g = p;
        b = 0;
    } else if (pos < 170.0f) {
        uint32_t p = ramp(pos - 85.0f);
        r = 0;
        g = 255 - p;
        b = p;
    } else {
        uint32_t p = ramp(pos - 170.0f);
        r = p;
        g = 0;
        b = 255 - p;
    }
    return (r << 16) | (g << 8) | b;
}
