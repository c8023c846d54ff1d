// The frame-buffer display: construction from the protocol's geometry, the refresh that renders
// dirty areas into the buffer row by row and hands the changed rows to the frame buffer, the
// pacing of manual and automatic refreshes, and the slot's steps between runs.

#include "shared-module/framebufferio/FramebufferDisplay.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-module/displayio/display_bus.h"
#include "shared-module/displayio/displays.h"
#include "supervisor/background_callback.h"
#include "supervisor/board_hooks.h"
#include "supervisor/tick.h"

// Draws a display's changed areas into a memory buffer owned by another object, which is reached
// through a table of protocol functions. Construction reads the geometry from that table and
// checks that the buffer is long enough. Manual refreshes, after optional pacing, and the
// background step both end in refresh_display, which renders each dirty area in small pieces,
// records the touched rows in a bitmap and passes it to swapbuffers. Between runs the display is
// either shown again with the terminal or, if its frame buffer has gone, released.
const framebuffer_p_t *framebufferio_protocol_of(nb_obj_t framebuffer) {
    // A frame buffer that also lives in the bus slot carries its protocol in the slot record.
    if (const displayio_slot_protocol_t *slot = displayio_slot_protocol_of(framebuffer)) {
        // A slot record without a frame-buffer table falls through to the lookup by type, which
        // raises when the object does not support the protocol.
        if (slot->framebuffer != nullptr) {
            return slot->framebuffer;
        }
    }
    return static_cast<const framebuffer_p_t *>(
        nb_proto_get_or_throw(NB_QSTR_protocol_framebuffer, framebuffer));
}

// Optional protocol functions may be null; the fallback then stands in for the missing answer.
static int proto_int(nb_obj_t fb, int (*get)(nb_obj_t), int fallback) {
    return get != nullptr ? get(fb) : fallback;
}
static bool proto_bool(nb_obj_t fb, bool (*get)(nb_obj_t), bool fallback) {
    return get != nullptr ? get(fb) : fallback;
}

static int color_depth(const framebufferio_framebufferdisplay_obj_t *self) {
    return self->core.colorspace.depth;
}

// Bytes of pixels in one native row of the buffer (a partly used last byte counts).
static size_t row_pixel_bytes(const framebufferio_framebufferdisplay_obj_t *self) {
    // Example: 13 pixels at depth 1 give (13 + 7) / 8 = 2 bytes.
    return (size_t(self->core.area.x2) * color_depth(self) + 7) / 8;
}

// The length the geometry needs: every row's pixels, the last one included.
static size_t needed_length(const framebufferio_framebufferdisplay_obj_t *self) {
    // The last row counts without its trailer. Example: 10 pixels at depth 16, 4 rows, stride 24
    // and offset 0 need 24 * 3 + 20 = 92 bytes, not 96.
    return size_t(self->row_stride) * (self->core.area.y2 - 1) + self->first_pixel_offset +
           row_pixel_bytes(self);
}

void common_hal_framebufferio_framebufferdisplay_construct(
    framebufferio_framebufferdisplay_obj_t *self, nb_obj_t framebuffer, uint16_t rotation,
    bool auto_refresh) {
    // The background step draws only when this flag is set, so it stays false until the object is
    // complete.
    self->auto_refresh = false;
    self->framebuffer = framebuffer;
    const framebuffer_p_t *p = framebufferio_protocol_of(framebuffer);
    self->framebuffer_protocol = p;
    int depth = proto_int(framebuffer, p->get_color_depth, 16);
    int width = p->get_width(framebuffer);
    int height = p->get_height(framebuffer);
    // The row limit matters beyond this check: refresh_display sizes its dirty-row bitmap on the
    // stack by it.
    if (width <= 0 || width > 0xFFFF || height <= 0 || height > FRAMEBUFFERIO_MAX_ROWS) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("Invalid %q"), unsigned(NB_QSTR_framebuffer));
    }
    // The check sees the full int values, before they are narrowed to uint8_t for the core.
    displayio_display_core_check_format(depth, proto_int(framebuffer, p->get_bytes_per_cell, 2));
    displayio_display_core_construct(
        &self->core, uint16_t(width), uint16_t(height), 0, uint8_t(depth),
        proto_bool(framebuffer, p->get_grayscale, depth < 8),
        proto_bool(framebuffer, p->get_pixels_in_byte_share_row, false),
        uint8_t(proto_int(framebuffer, p->get_bytes_per_cell, 2)),
        proto_bool(framebuffer, p->get_reverse_pixels_in_byte, false),
        proto_bool(framebuffer, p->get_reverse_pixels_in_word, false));
    self->first_pixel_offset = uint16_t(proto_int(framebuffer, p->get_first_pixel_offset, 0));
    int stride = proto_int(framebuffer, p->get_row_stride, 0);
    // A stride of 0 means tightly packed rows: 320 pixels at depth 16 give 640 bytes.
    self->row_stride = uint16_t(stride != 0 ? stride : width * depth / 8);
    p->get_bufinfo(framebuffer, &self->bufinfo);
    size_t needed = needed_length(self);
    if (self->bufinfo.len < needed) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q length must be >= %d"),
                                 unsigned(NB_QSTR_framebuffer), int(needed));
    }
    // Lets the first manual refresh skip pacing, as there is no earlier frame to measure from.
    self->first_manual_refresh = !auto_refresh;
    int fps = proto_int(framebuffer, p->get_native_frames_per_second, 60);
    // Keeps the division below from dividing by zero or giving a 0 ms frame; 60 frames per second
    // gives 16 ms.
    if (fps < 1 || fps > 1000) {
        fps = 60;
    }
    self->native_frames_per_second = uint16_t(fps);
    self->native_ms_per_frame = uint16_t(1000 / fps);
    if (rotation != 0) {
        common_hal_framebufferio_framebufferdisplay_set_rotation(self, rotation);
    }
    displayio_display_core_show_terminal(&self->core, false);
    // Comes last, because from here on the background step may draw.
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self, auto_refresh);
}

void common_hal_framebufferio_framebufferdisplay_set_rotation(
    framebufferio_framebufferdisplay_obj_t *self, uint16_t rotation) {
    displayio_display_core_rotate(&self->core, rotation);
}

// None is passed on as a null group; the result is the core's own answer.
bool common_hal_framebufferio_framebufferdisplay_set_root_group(
    framebufferio_framebufferdisplay_obj_t *self, nb_obj_t group) {
    displayio_group_t *g =
        group == nb_const_none ? nullptr : nb_obj_to_ptr<displayio_group_t>(group);
    return displayio_display_core_set_root_group(&self->core, g);
}

// Renders one clipped area into the buffer, a sub-rectangle at a time, and marks its rows.
static void refresh_area(framebufferio_framebufferdisplay_obj_t *self, const displayio_area_t *area,
                         uint8_t *dirty_rows) {
    uint32_t depth = uint32_t(color_depth(self));
    displayio_area_chunks_t plan;
    // The plan cuts the area into pieces that fit the fixed stack buffers below.
    displayio_display_bus_plan_chunks(&self->core, area, false, &plan);
    uint8_t *dest = static_cast<uint8_t *>(self->bufinfo.buf) + self->first_pixel_offset;
    size_t row_limit = row_pixel_bytes(self);
    uint32_t buffer[DISPLAYIO_BUFFER_WORDS];
    uint32_t mask[DISPLAYIO_MASK_WORDS];
    for (uint16_t j = 0; j < plan.row_chunks; j++) {
        for (uint16_t i = 0; i < plan.column_chunks; i++) {
            displayio_area_t sub;
            sub.x1 = int16_t(area->x1 + i * plan.columns);
            // The last piece in each direction is cut at the area's edge: with 32 columns per
            // piece, an area from 0 to 100 ends with a piece from 96 to 100.
            sub.x2 = int16_t(sub.x1 + plan.columns < area->x2 ? sub.x1 + plan.columns : area->x2);
            sub.y1 = int16_t(area->y1 + j * plan.rows);
            sub.y2 = int16_t(sub.y1 + plan.rows < area->y2 ? sub.y1 + plan.rows : area->y2);
            sub.next = nullptr;
            // Both arrays are reused for every piece, so pixels and mask bits of the previous one
            // must be cleared first.
            memset(buffer, 0, sizeof buffer);
            memset(mask, 0, sizeof mask);
            displayio_display_core_fill_area(&self->core, &sub, mask, buffer);
            // Exact only when the piece's edges fall on byte boundaries, which matters for depths
            // below 8: at depth 1, x from 8 to 16 gives one byte at offset 1.
            size_t row_bytes = size_t(sub.x2 - sub.x1) * depth / 8;
            size_t offset = size_t(sub.x1) * depth / 8;
            // A row widened to whole cells may reach past the pixels of a narrow panel: the
            // bytes after them (a row trailer, the next row) are not the display's to write.
            size_t copy = offset + row_bytes <= row_limit ? row_bytes
                          : offset < row_limit            ? row_limit - offset
                                                          : 0;
            // Example for the limit above: 20 pixels at depth 1 occupy 3 bytes, so a row widened
            // to 32 pixels renders 4 bytes but copies only 3.
            const uint8_t *src = reinterpret_cast<const uint8_t *>(buffer);
            for (int y = sub.y1; y < sub.y2; y++) {
                // One bit per row, lowest bit first: row 10 sets bit 2 of byte 1.
                dirty_rows[y / 8] |= uint8_t(1u << (y % 8));
                memcpy(dest + size_t(y) * self->row_stride + offset, src, copy);
                // Advances by the rendered width, not the copied one, so the next row stays
                // aligned when the copy was cut short.
                src += row_bytes;
            }
            // Other background work gets a turn between pieces, so a large redraw does not hold it
            // up until the end.
            background_callback_run_all();
        }
    }
}

static void refresh_display(framebufferio_framebufferdisplay_obj_t *self) {
    nb_obj_t fb = self->framebuffer;
    const framebuffer_p_t *p = self->framebuffer_protocol;
    // Fetched anew for each refresh, since the buffer may have moved or changed size since the
    // last one.
    p->get_bufinfo(fb, &self->bufinfo);
    // No memory yet, or a frame buffer re-made smaller in the same slot: nothing to draw into.
    if (self->bufinfo.buf == nullptr || self->bufinfo.len < needed_length(self)) {
        return;
    }
    // Once this succeeds, every path out must call finish_refresh; a refusal must not.
    if (!displayio_display_core_start_refresh(&self->core)) {
        return;
    }
    const displayio_area_t *areas = displayio_display_core_get_refresh_areas(&self->core);
    if (areas == nullptr) {
        displayio_display_core_finish_refresh(&self->core);
        return;
    }
    // One bit per native row; construction bounds the rows.
    uint8_t dirty_rows[(FRAMEBUFFERIO_MAX_ROWS + 7) / 8];
    // Only the bytes covering this display's rows are cleared; refresh_area touches no others.
    memset(dirty_rows, 0, (size_t(self->core.area.y2) + 7) / 8);
    for (const displayio_area_t *a = areas; a != nullptr; a = a->next) {
        displayio_area_t clipped;
        if (!displayio_display_core_clip_area(&self->core, a, &clipped)) {
            continue;
        }
        refresh_area(self, &clipped, dirty_rows);
    }
    // Called once, after all areas are drawn, so the frame buffer receives the complete set of
    // changed rows.
    p->swapbuffers(fb, dirty_rows);
    displayio_display_core_finish_refresh(&self->core);
}

// Pacing applies only to manual refreshes after the first, and a target of 0xFFFFFFFF turns it
// off. False means the pacing step declined the frame; true means a refresh was attempted, even if
// refresh_display found nothing to draw.
bool common_hal_framebufferio_framebufferdisplay_refresh(
    framebufferio_framebufferdisplay_obj_t *self, uint32_t target_ms_per_frame,
    uint32_t maximum_ms_per_real_frame) {
    if (!self->auto_refresh && !self->first_manual_refresh && target_ms_per_frame != 0xFFFFFFFF) {
        uint64_t until;
        if (!displayio_display_core_pace_refresh(&self->core, &self->last_refresh_call,
                                                 target_ms_per_frame, maximum_ms_per_real_frame,
                                                 &until)) {
            return false;
        }
        while (supervisor_ticks_ms64() < until) {
            background_callback_run_all();
            // An interrupt ends the wait early; the frame is then drawn without further delay.
            if (nb_keyboard_interrupt_pending()) {
                break;
            }
        }
    }
    self->first_manual_refresh = false;
    refresh_display(self);
    return true;
}

bool common_hal_framebufferio_framebufferdisplay_get_auto_refresh(
    const framebufferio_framebufferdisplay_obj_t *self) {
    return self->auto_refresh;
}

void common_hal_framebufferio_framebufferdisplay_set_auto_refresh(
    framebufferio_framebufferdisplay_obj_t *self, bool auto_refresh) {
    // The core receives both flags by address because switching the mode also concerns the
    // first-refresh exemption from pacing.
    displayio_display_core_set_auto_refresh(&self->auto_refresh, &self->first_manual_refresh,
                                            auto_refresh);
}

// Gives -1 when the frame buffer cannot report a brightness.
nb_float_t common_hal_framebufferio_framebufferdisplay_get_brightness(
    framebufferio_framebufferdisplay_obj_t *self) {
    const framebuffer_p_t *p = self->framebuffer_protocol;
    return p->get_brightness != nullptr ? p->get_brightness(self->framebuffer) : -1.0f;
}

// False when the frame buffer has no brightness control or its setter reports failure.
bool common_hal_framebufferio_framebufferdisplay_set_brightness(
    framebufferio_framebufferdisplay_obj_t *self, nb_float_t brightness) {
    const framebuffer_p_t *p = self->framebuffer_protocol;
    return p->set_brightness != nullptr && p->set_brightness(self->framebuffer, brightness);
}

void framebufferio_framebufferdisplay_background(framebufferio_framebufferdisplay_obj_t *self) {
    // The comparison is strict: with a 16 ms frame, the next draw comes once 17 ms have been
    // counted.
    if (self->auto_refresh &&
        supervisor_ticks_ms64() - self->core.last_refresh > self->native_ms_per_frame) {
        refresh_display(self);
    }
}

// A frame buffer whose type is null or None has already been shut down, so its protocol functions
// must not be called.
static bool framebuffer_gone(const framebufferio_framebufferdisplay_obj_t *self) {
    const nb_obj_base_t *base = nb_obj_to_ptr<const nb_obj_base_t>(self->framebuffer);
    return base->type == nullptr || base->type == &nb_type_NoneType;
}

// Automatic refresh stops first so that the background step cannot draw during teardown. The frame
// buffer is shut down only if it still exists, and the None type finally marks this display as
// released.
void release_framebufferdisplay(framebufferio_framebufferdisplay_obj_t *self) {
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self, false);
    release_display_core(&self->core);
    if (!framebuffer_gone(self)) {
        self->framebuffer_protocol->deinit(self->framebuffer);
    }
    self->base.type = &nb_type_NoneType;
}

// A display cannot outlive its frame buffer, so it is released if that has gone. Otherwise
// automatic refresh is turned on, whatever the program had chosen, and the terminal is shown.
void framebufferio_framebufferdisplay_reset(framebufferio_framebufferdisplay_obj_t *self) {
    if (framebuffer_gone(self)) {
        release_framebufferdisplay(self);
        return;
    }
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self, true);
    displayio_display_core_show_terminal(&self->core, true);
    // Forces a complete redraw, so nothing the program drew stays in the buffer.
    self->core.full_refresh = true;
}

// The frame buffer is referenced from this object, so it is reported here; the core reports its
// own references.
void framebufferio_framebufferdisplay_collect_ptrs(framebufferio_framebufferdisplay_obj_t *self) {
    gc_collect_ptr(nb_obj_to_ptr<void>(self->framebuffer));
    displayio_display_core_collect_ptrs(&self->core);
}
