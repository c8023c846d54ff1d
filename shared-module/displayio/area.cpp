// Rectangle operations of the dirty-area bookkeeping.

#include "shared-module/displayio/area.h"

// Computes with half-open rectangles: setting, moving, intersecting, joining and mirroring them.
// Results that could leave the int16 range are worked out in 32 bits and pass through
// displayio_area_set, which clamps them. The functions keep no state, and those that write
// coordinates leave the `next` link alone, so an area can be changed while it sits in a list.
// Intersection and union expect ordered corners, which displayio_area_canon provides.
const displayio_buffer_transform_t null_transform = {0, 0, 1, 1, 1, 0, 0, false, false, false};

void displayio_area_copy(const displayio_area_t *src, displayio_area_t *dst) {
    dst->x1 = src->x1;
    dst->y1 = src->y1;
    dst->x2 = src->x2;
    dst->y2 = src->y2;
}

void displayio_area_set(displayio_area_t *a, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    a->x1 = displayio_clamp16(x1);
    a->y1 = displayio_clamp16(y1);
    a->x2 = displayio_clamp16(x2);
    a->y2 = displayio_clamp16(y2);
}

void displayio_area_set_empty(displayio_area_t *a) {
    a->x1 = a->y1 = a->x2 = a->y2 = 0;
}

void displayio_area_shift(displayio_area_t *a, int16_t dx, int16_t dy) {
    displayio_area_set(a, int32_t(a->x1) + dx, int32_t(a->y1) + dy, int32_t(a->x2) + dx,
                       int32_t(a->y2) + dy);
}

bool displayio_area_compute_overlap(const displayio_area_t *a, const displayio_area_t *b,
                                    displayio_area_t *out) {
    // Each output field depends only on the same field of the inputs, so out may be a or b. Areas
    // that merely touch do not overlap: 0-10 and 10-20 give x1 = x2 = 10 and return false.
    out->x1 = a->x1 > b->x1 ? a->x1 : b->x1;
    out->x2 = a->x2 < b->x2 ? a->x2 : b->x2;
    if (out->x1 >= out->x2) {
        return false;
    }
    out->y1 = a->y1 > b->y1 ? a->y1 : b->y1;
    out->y2 = a->y2 < b->y2 ? a->y2 : b->y2;
    return out->y1 < out->y2;
}

void displayio_area_clip(displayio_area_t *a, uint16_t width, uint16_t height) {
    displayio_area_t whole = {0, 0, displayio_clamp16(width), displayio_clamp16(height), nullptr};
    // Clips in place. A failed overlap may have rewritten only the x fields, so the area is reset
    // to the standard empty one.
    if (!displayio_area_compute_overlap(a, &whole, a)) {
        displayio_area_set_empty(a);
    }
}

void displayio_area_canon(displayio_area_t *a) {
    if (a->x1 > a->x2) {
        int16_t t = a->x1;
        a->x1 = a->x2;
        a->x2 = t;
    }
    if (a->y1 > a->y2) {
        int16_t t = a->y1;
        a->y1 = a->y2;
        a->y2 = t;
    }
}

void displayio_area_union(const displayio_area_t *a, const displayio_area_t *b,
                          displayio_area_t *u) {
    if (displayio_area_empty(a)) {
        displayio_area_copy(b, u);
        return;
    }
    if (displayio_area_empty(b)) {
        displayio_area_copy(a, u);
        return;
    }
    // All four results are taken before u is written, because u may be one of the operands.
    int16_t x1 = a->x1 < b->x1 ? a->x1 : b->x1;
    int16_t y1 = a->y1 < b->y1 ? a->y1 : b->y1;
    int16_t x2 = a->x2 > b->x2 ? a->x2 : b->x2;
    int16_t y2 = a->y2 > b->y2 ? a->y2 : b->y2;
    u->x1 = x1;
    u->y1 = y1;
    u->x2 = x2;
    u->y2 = y2;
}

bool displayio_area_equal(const displayio_area_t *a, const displayio_area_t *b) {
    return a->x1 == b->x1 && a->y1 == b->y1 && a->x2 == b->x2 && a->y2 == b->y2;
}

void displayio_area_transform_within(bool mirror_x, bool mirror_y, bool transpose_xy,
                                     const displayio_area_t *a, const displayio_area_t *whole,
                                     displayio_area_t *out) {
    int32_t x1 = a->x1, x2 = a->x2, y1 = a->y1, y2 = a->y2;
    if (mirror_x) {
        // Mirroring maps x to s - x, which swaps the ends. Inside a whole of 0-100, the range
        // 10-30 becomes 70-90.
        int32_t s = int32_t(whole->x1) + whole->x2;
        int32_t t = s - x2;
        x2 = s - x1;
        x1 = t;
    }
    if (mirror_y) {
        int32_t s = int32_t(whole->y1) + whole->y2;
        int32_t t = s - y2;
        y2 = s - y1;
        y1 = t;
    }
    if (transpose_xy) {
        // Offsets are taken from whole's corner, exchanged and added back. With whole at (0, 0),
        // (70, 5, 90, 15) becomes (5, 70, 15, 90).
        int32_t ny1 = x1 - whole->x1 + whole->y1;
        int32_t ny2 = x2 - whole->x1 + whole->y1;
        int32_t nx1 = y1 - whole->y1 + whole->x1;
        int32_t nx2 = y2 - whole->y1 + whole->x1;
        x1 = nx1;
        x2 = nx2;
        y1 = ny1;
        y2 = ny2;
    }
    displayio_area_set(out, x1, y1, x2, y2);
}
