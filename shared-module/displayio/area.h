#pragma once
// Rectangles of the display framework's dirty-area bookkeeping, and the accumulated placement of
// a scene node on a display.
//
// An area runs from (x1, y1) inclusive to (x2, y2) exclusive. It is empty when x1 == x2 or
// y1 == y2; every operation here uses that one test, and an area made empty by clipping is
// (0, 0, 0, 0). Areas are linked through `next` into lists that own nothing: each area lives
// inside the object that reports it.

#include <cstdint>

struct displayio_area_t {
    int16_t x1;
    int16_t y1;
    int16_t x2;
    int16_t y2;
    displayio_area_t *next;
};

// Where a node's coordinates land on the display. Positions are signed and wider than a
// coordinate so that nested offsets and scales can run off the display without wrapping; dx, dy
// and scale saturate at 32767 (dx, dy are negative along mirrored axes).
struct displayio_buffer_transform_t {
    int32_t x;
    int32_t y;
    int16_t dx;
    int16_t dy;
    uint16_t scale;
    uint16_t width;
    uint16_t height;
    bool mirror_x;
    bool mirror_y;
    bool transpose_xy; // the node's x axis runs along the display's y axis
};

// The transform of a node shown unscaled at the display's origin.
extern const displayio_buffer_transform_t null_transform;

// The largest scale and per-axis step a transform holds.
constexpr int32_t DISPLAYIO_SCALE_MAX = 32767;

// Copies the four coordinates of src into dst (not `next`).
void displayio_area_copy(const displayio_area_t *src, displayio_area_t *dst);
// Sets the coordinates, each clamped to the int16 range.
void displayio_area_set(displayio_area_t *a, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Makes a the empty area (0, 0, 0, 0).
void displayio_area_set_empty(displayio_area_t *a);
// Moves a by (dx, dy); coordinates clamp to the int16 range.
void displayio_area_shift(displayio_area_t *a, int16_t dx, int16_t dy);
// The intersection of a and b into out; false when it is empty (then out's y fields may be left
// as they were when the x ranges do not overlap).
bool displayio_area_compute_overlap(const displayio_area_t *a, const displayio_area_t *b,
                                    displayio_area_t *out);
// The intersection of a with (0, 0, width, height) into a; an empty result is (0, 0, 0, 0).
void displayio_area_clip(displayio_area_t *a, uint16_t width, uint16_t height);
// True when x1 == x2 or y1 == y2.
inline bool displayio_area_empty(const displayio_area_t *a) {
    return a->x1 == a->x2 || a->y1 == a->y2;
}
// Swaps the ends of each axis that runs backwards.
void displayio_area_canon(displayio_area_t *a);
// The bounding box of a and b into u (u may be a or b); an empty operand yields the other.
void displayio_area_union(const displayio_area_t *a, const displayio_area_t *b,
                          displayio_area_t *u);
inline uint16_t displayio_area_width(const displayio_area_t *a) {
    return uint16_t(a->x2 - a->x1);
}
inline uint16_t displayio_area_height(const displayio_area_t *a) {
    return uint16_t(a->y2 - a->y1);
}
inline uint32_t displayio_area_size(const displayio_area_t *a) {
    return uint32_t(displayio_area_width(a)) * displayio_area_height(a);
}
// True when the four coordinates are equal.
bool displayio_area_equal(const displayio_area_t *a, const displayio_area_t *b);
// Mirrors a inside whole along the chosen axes and, with transpose_xy, transposes the result
// about whole's top-left corner; into out (which may be a).
void displayio_area_transform_within(bool mirror_x, bool mirror_y, bool transpose_xy,
                                     const displayio_area_t *a, const displayio_area_t *whole,
                                     displayio_area_t *out);

// v clamped to the int16 range.
constexpr int16_t displayio_clamp16(int64_t v) {
    return v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : int16_t(v);
}
// v clamped to -DISPLAYIO_SCALE_MAX .. DISPLAYIO_SCALE_MAX.
constexpr int32_t displayio_clamp_scale(int64_t v) {
    return v < -DISPLAYIO_SCALE_MAX  ? -DISPLAYIO_SCALE_MAX
           : v > DISPLAYIO_SCALE_MAX ? DISPLAYIO_SCALE_MAX
                                     : int32_t(v);
}
// Transform positions stay within +-2^30 so that sums of two never overflow.
constexpr int32_t displayio_clamp_position(int64_t v) {
    constexpr int64_t limit = int64_t(1) << 30;
    return v < -limit ? int32_t(-limit) : v > limit ? int32_t(limit) : int32_t(v);
}
