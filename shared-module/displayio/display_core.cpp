// The display core: rotation and the root transform, the root group, clipping, rendering and the
// refresh bookkeeping shared by every display kind.

#include "shared-module/displayio/display_core.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "supervisor/board_hooks.h"
#include "supervisor/tick.h"

// Keeps what the display kinds share: the logical size and rotation, the transform and native area
// derived from them, the root group and the refresh state. Rotating or changing the root group
// passes the new transform to the group and sets full_refresh. A refresh is bracketed by
// start_refresh and finish_refresh; in between, get_refresh_areas supplies the areas, clip_area
// trims them and fill_area renders them. Finishing clears the flags, so later refreshes redraw
// just the changes the group reports. The rotation and format checks belong before construct and
// set_rotation, which take their values as already valid.
uint16_t displayio_display_core_check_rotation(nb_int_t rotation) {
    if (rotation % 90 != 0) {
        nb_raise_ValueError(NB_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    // -90 and 270 are the same turn: reduce into 0..359 before anything derives geometry.
    nb_int_t r = rotation % 360;
    // The C++ remainder keeps the sign of the dividend: -450 % 360 is -90, and adding 360 gives
    // 270.
    return uint16_t(r < 0 ? r + 360 : r);
}

void displayio_display_core_check_format(nb_int_t color_depth, nb_int_t bytes_per_cell) {
    // Other functions divide 8 or 32 by the depth, so it must not be 0 or above 32, and below 8 it
    // has to divide a byte evenly.
    switch (color_depth) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        nb_raise_ValueError_varg(NB_ERROR_TEXT("Invalid %q"), unsigned(NB_QSTR_color_depth));
    }
    nb_arg_validate_int_range(bytes_per_cell, 1, 255, NB_QSTR_bytes_per_cell);
}

void displayio_display_core_construct(displayio_display_core_t *self, uint16_t width,
                                      uint16_t height, uint16_t rotation, uint8_t color_depth,
                                      bool grayscale, bool pixels_in_byte_share_row,
                                      uint8_t bytes_per_cell, bool reverse_pixels_in_byte,
                                      bool reverse_bytes_in_word) {
    _displayio_colorspace_t &cs = self->colorspace;
    cs = _displayio_colorspace_t{};
    cs.depth = color_depth;
    cs.grayscale = grayscale;
    cs.grayscale_bit = uint8_t(color_depth < 8 ? 8 - color_depth : 0);
    cs.pixels_in_byte_share_row = pixels_in_byte_share_row;
    cs.bytes_per_cell = bytes_per_cell;
    cs.reverse_pixels_in_byte = reverse_pixels_in_byte;
    cs.reverse_bytes_in_word = reverse_bytes_in_word;
    cs.dither = false;
    // Has to be null before set_rotation runs below, which would otherwise pass the transform to
    // whatever the field held.
    self->current_group = nullptr;
    self->last_refresh = 0;
    self->full_refresh = true;
    self->refresh_in_progress = false;
    supervisor_start_terminal(width, height);
    self->width = width;
    self->height = height;
    displayio_display_core_set_rotation(self, rotation);
}

void displayio_display_core_set_rotation(displayio_display_core_t *self, uint16_t rotation) {
    self->rotation = rotation;
    displayio_buffer_transform_t &t = self->transform;
    t = null_transform;
    switch (rotation) {
    case 0:
        break;
    case 180:
        t.mirror_x = t.mirror_y = true;
        break;
    case 270:
        t.transpose_xy = t.mirror_y = true;
        break;
    default: // 90
        t.transpose_xy = t.mirror_x = true;
        break;
    }
    // width and height are logical: 240 x 320 at rotation 90 has a native area of 320 x 240.
    uint16_t native_width = t.transpose_xy ? self->height : self->width;
    uint16_t native_height = t.transpose_xy ? self->width : self->height;
    displayio_area_set(&self->area, 0, 0, native_width, native_height);
    self->area.next = nullptr;
    t.width = native_width;
    t.height = native_height;
    // A mirrored axis starts at the far edge and steps back: with a native width of 320, x is 320
    // and dx is -1.
    if (t.mirror_x) {
        t.x = self->area.x2;
        t.dx = -1;
    }
    if (t.mirror_y) {
        t.y = self->area.y2;
        t.dy = -1;
    }
    if (self->current_group != nullptr) {
        displayio_group_update_transform(self->current_group, &self->transform);
    }
    self->full_refresh = true;
}

void displayio_display_core_rotate(displayio_display_core_t *self, uint16_t rotation) {
    bool transposed = self->rotation == 90 || self->rotation == 270;
    bool will_transpose = rotation == 90 || rotation == 270;
    // Only a change between upright and quarter-turned exchanges the sizes: 0 to 180 keeps 320 x
    // 240, 0 to 90 makes it 240 x 320. This must precede set_rotation, which exchanges them back
    // for the native area, so that the native area stays the same.
    if (transposed != will_transpose) {
        uint16_t w = self->width;
        self->width = self->height;
        self->height = w;
    }
    displayio_display_core_set_rotation(self, rotation);
    supervisor_stop_terminal();
    supervisor_start_terminal(self->width, self->height);
}

bool displayio_display_core_set_root_group(displayio_display_core_t *self,
                                           displayio_group_t *group) {
    // Tested before in_group, so showing the current root again succeeds and does not force a full
    // refresh.
    if (group == self->current_group) {
        return true;
    }
    if (group != nullptr && group->in_group) {
        return false;
    }
    if (self->current_group != nullptr) {
        // Off the display: its transform no longer refers to this core.
        displayio_group_update_transform(self->current_group, nullptr);
    }
    if (group != nullptr) {
        displayio_group_update_transform(group, &self->transform);
    }
    self->current_group = group;
    self->full_refresh = true;
    return true;
}

nb_obj_t displayio_display_core_get_root_group(const displayio_display_core_t *self) {
    return self->current_group == nullptr ? nb_const_none : NB_OBJ_FROM_PTR(self->current_group);
}

uint16_t displayio_display_core_get_width(const displayio_display_core_t *self) {
    return self->width;
}

uint16_t displayio_display_core_get_height(const displayio_display_core_t *self) {
    return self->height;
}

bool displayio_display_core_start_refresh(displayio_display_core_t *self) {
    // A display that streams with refresh_area runs pending callbacks in mid-refresh; a second
    // start from one of them is turned away here.
    if (self->refresh_in_progress) {
        return false;
    }
    self->refresh_in_progress = true;
    self->last_refresh = supervisor_ticks_ms64();
    return true;
}

void displayio_display_core_finish_refresh(displayio_display_core_t *self) {
    if (self->current_group != nullptr) {
        displayio_group_finish_refresh(self->current_group);
    }
    self->full_refresh = false;
    self->refresh_in_progress = false;
    self->last_refresh = supervisor_ticks_ms64();
}

void displayio_display_core_set_auto_refresh(bool *auto_refresh, bool *first_manual_refresh,
                                             bool on) {
    *first_manual_refresh = !on;
    // The tick is switched only on a change, so repeating the same value does not enable or
    // disable it twice. The comparison needs the old value, which is therefore overwritten last.
    if (on != *auto_refresh) {
        if (on) {
            supervisor_enable_tick();
        } else {
            supervisor_disable_tick();
        }
    }
    *auto_refresh = on;
}

bool displayio_display_core_pace_refresh(const displayio_display_core_t *self,
                                         uint64_t *last_refresh_call, uint32_t target_ms_per_frame,
                                         uint32_t maximum_ms_per_real_frame, uint64_t *wait_until) {
    uint64_t now = supervisor_ticks_ms64();
    uint32_t since_real = uint32_t(now - self->last_refresh);
    if (since_real > maximum_ms_per_real_frame) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("Below minimum frame rate"));
    }
    uint32_t since_call = uint32_t(now - *last_refresh_call);
    *last_refresh_call = now;
    // The caller is late when more than one target interval has passed since its previous call.
    // The stamp is already updated by now, so the next call is measured from this one even if the
    // frame is dropped.
    if (since_call > target_ms_per_frame) {
        return false; // dropped to catch up
    }
    *wait_until = now + (target_ms_per_frame - since_real % target_ms_per_frame);
    // The wait ends at the next multiple of the target after the last real frame. With a target of
    // 50, a frame 70 ms ago and a call 40 ms ago, 70 % 50 = 20, so it ends 30 ms from now. The
    // remainder is why the target must not be 0.
    return true;
}

const displayio_area_t *displayio_display_core_get_refresh_areas(displayio_display_core_t *self) {
    if (self->full_refresh) {
        self->area.next = nullptr;
        return &self->area;
    }
    if (self->current_group == nullptr) {
        return nullptr;
    }
    return displayio_group_get_refresh_areas(self->current_group, nullptr);
}

uint32_t displayio_display_core_pixels_per_cell(const displayio_display_core_t *self) {
    const _displayio_colorspace_t &cs = self->colorspace;
    // Depth 2 with 2 bytes per cell gives 4 * 2 = 8; from 8 bits up, bytes_per_cell plays no part.
    return cs.depth < 8 ? (8u / cs.depth) * cs.bytes_per_cell : 1u;
}

bool displayio_display_core_clip_area(const displayio_display_core_t *self,
                                      const displayio_area_t *area, displayio_area_t *clipped) {
    if (!displayio_area_compute_overlap(area, &self->area, clipped)) {
        return false;
    }
    if (self->colorspace.depth < 8) {
        int32_t ppc = int32_t(displayio_display_core_pixels_per_cell(self));
        // Whole cells only: a panel cannot be written a part of a byte.
        auto down = [ppc](int16_t v) { return int32_t(v) / ppc * ppc; };
        auto up = [ppc](int16_t v) { return (int32_t(v) + ppc - 1) / ppc * ppc; };
        // With 8 pixels per cell, x from 5 to 18 widens to 0 to 24. The native area starts at 0,
        // so the overlap is not negative and the division in down rounds to the lower cell. The
        // upper edge can pass the native area: a width of 122 becomes 128.
        if (self->colorspace.pixels_in_byte_share_row) {
            displayio_area_set(clipped, down(clipped->x1), clipped->y1, up(clipped->x2),
                               clipped->y2);
        } else {
            displayio_area_set(clipped, clipped->x1, down(clipped->y1), clipped->x2,
                               up(clipped->y2));
        }
    }
    return true;
}

void displayio_display_core_fill_area(displayio_display_core_t *self, const displayio_area_t *area,
                                      uint32_t *mask, uint32_t *buffer) {
    if (self->current_group != nullptr) {
        displayio_group_fill_area(self->current_group, &self->colorspace, area, mask, buffer);
    }
}

nb_obj_t displayio_display_core_fill_row(displayio_display_core_t *self, nb_obj_t y_in,
                                         nb_obj_t buffer) {
    if (self->colorspace.depth != 16) {
        nb_raise_ValueError(NB_ERROR_TEXT("Display must have a 16 bit colorspace."));
    }
    nb_int_t y = nb_arg_validate_int_range(nb_obj_get_int(y_in), 0,
                                           displayio_area_height(&self->area) - 1, NB_QSTR_y);
    nb_buffer_info_t info;
    nb_get_buffer_raise(buffer, &info, NB_BUFFER_WRITE);
    uint16_t width = displayio_area_width(&self->area);
    // Two 16-bit pixels share a word, rounded up: a width of 5 needs 3 words.
    size_t words = (size_t(width) + 1) / 2;
    // The scene writes whole words: a buffer object may not be word-aligned.
    if (info.len / 4 < words || (reinterpret_cast<uintptr_t>(info.buf) & 3) != 0) {
        nb_raise_ValueError(NB_ERROR_TEXT("Buffer too small"));
    }
    uint32_t *out = static_cast<uint32_t *>(info.buf);
    // In segments of one refresh buffer's pixels, so the mask stays small whatever the width.
    constexpr uint16_t SEGMENT = DISPLAYIO_BUFFER_WORDS * 2;
    uint32_t mask[SEGMENT / 32 + 1];
    // SEGMENT is 256 pixels and the mask 9 words. A width of 320 runs as 0 to 256 and 256 to 320,
    // the second written at out + 128. x is a multiple of 256, so x / 2 lands on a whole word.
    for (uint16_t x = 0; x < width; x = uint16_t(x + SEGMENT)) {
        uint16_t end = uint16_t(width - x < SEGMENT ? width : x + SEGMENT);
        displayio_area_t area;
        displayio_area_set(&area, x, int16_t(y), end, int16_t(y + 1));
        area.next = nullptr;
        memset(mask, 0, sizeof mask);
        displayio_display_core_fill_area(self, &area, mask, out + x / 2);
    }
    return buffer;
}

void displayio_display_core_show_terminal(displayio_display_core_t *self, bool after_run) {
    displayio_group_t *terminal = &kelpie_terminal_group;
    // After a run the terminal group may sit inside a group of the program, which is about to be
    // freed with the heap: it is detached so that it can be the root again.
    if (after_run && terminal->in_group && self->current_group != terminal) {
        terminal->in_group = false;
        terminal->parent = NB_OBJ_NULL;
        terminal->parent_transform = nullptr;
    }
    // A terminal group that is still inside another group or on another display keeps its place,
    // and this display's root stays as it was.
    if (!terminal->in_group || self->current_group == terminal) {
        (void)displayio_display_core_set_root_group(self, terminal);
    }
}

void displayio_display_core_collect_ptrs(displayio_display_core_t *self) {
    gc_collect_ptr(self->current_group);
}

void release_display_core(displayio_display_core_t *self) {
    if (self->current_group != nullptr) {
        // With in_group cleared the group can become a root again; set_root_group would refuse it
        // otherwise.
        self->current_group->in_group = false;
        self->current_group->parent_transform = nullptr;
    }
    self->current_group = nullptr;
}
