// The e-paper display: construction, the command sequences with their delays and busy waits,
// the refresh that writes the RAM planes of the changed areas and starts the panel's update,
// the background step that powers the panel down when the update is over, and the slot's steps
// between runs.

#include "shared-module/epaperdisplay/EPaperDisplay.h"

#include <cstring>

#include "py/misc.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-module/displayio/colorconverter.h"
#include "shared-module/displayio/displays.h"
#include "supervisor/background_callback.h"
#include "supervisor/board_hooks.h"
#include "supervisor/port.h"
#include "supervisor/tick.h"

// ---- Command sequences ------------------------------------------------------------------------

namespace {
// One record of a sequence: command, data and delay.
struct sequence_record {
    uint8_t command;
    const uint8_t *data;
    uint8_t data_len;
    bool has_delay;
    uint8_t delay;
    size_t size; // bytes the record takes
};
} // namespace

// The record at `offset`; false when it does not fit in the `len` bytes.
static bool read_record(const uint8_t *seq, size_t len, size_t offset, bool two_byte_length,
                        sequence_record *r) {
    size_t header = two_byte_length ? 3 : 2;
    if (offset + header > len) {
        return false;
    }
    r->command = seq[offset];
    r->has_delay = (seq[offset + 1] & 0x80) != 0;
    r->data_len = two_byte_length ? seq[offset + 2] : uint8_t(seq[offset + 1] & 0x7F);
    r->data = seq + offset + header;
    r->size = header + r->data_len + (r->has_delay ? 1 : 0);
    if (offset + r->size > len) {
        return false;
    }
    r->delay = r->has_delay ? seq[offset + r->size - 1] : 0;
    return true;
}

void epaperdisplay_check_sequence(const uint8_t *sequence, size_t len,
                                  bool two_byte_sequence_length, qstr name) {
    if (len > 0xFFFF) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("Invalid %q"), unsigned(name));
    }
    size_t offset = 0;
    while (offset < len) {
        sequence_record r;
        if (!read_record(sequence, len, offset, two_byte_sequence_length, &r)) {
            nb_raise_ValueError_varg(NB_ERROR_TEXT("Invalid %q"), unsigned(name));
        }
        offset += r.size;
    }
}

static bool bus_gone(const epaperdisplay_epaperdisplay_obj_t *self) {
    const nb_obj_base_t *bus = nb_obj_to_ptr<const nb_obj_base_t>(self->bus.bus);
    return bus == nullptr || bus->type == nullptr || bus->type == &nb_type_NoneType;
}

static bool has_busy_pin(const epaperdisplay_epaperdisplay_obj_t *self) {
    return self->busy.base.type == &digitalio_digitalinout_type;
}

static bool panel_busy(const epaperdisplay_epaperdisplay_obj_t *self) {
    return common_hal_digitalio_digitalinout_get_value(&self->busy) == self->busy_state;
}

// Takes the bus, running background work while it is busy. False when an interrupt is pending
// or the bus has been released.
static bool wait_for_bus(epaperdisplay_epaperdisplay_obj_t *self) {
    while (!displayio_display_bus_begin_transaction(&self->bus)) {
        if (nb_keyboard_interrupt_pending() || bus_gone(self)) {
            return false;
        }
        background_callback_run_all();
    }
    return true;
}

static void wait_while_busy(epaperdisplay_epaperdisplay_obj_t *self) {
    while (has_busy_pin(self) && panel_busy(self) && !nb_keyboard_interrupt_pending()) {
        background_callback_run_all();
    }
}

// Sends each record in a transaction of its own, waits its delay and, when asked, for the busy
// pin. An interrupt ends the sequence. The sequences were checked when they were given.
static void send_command_sequence(epaperdisplay_epaperdisplay_obj_t *self, bool wait_for_busy,
                                  const uint8_t *seq, size_t len) {
    size_t offset = 0;
    sequence_record r;
    while (read_record(seq, len, offset, self->two_byte_sequence_length, &r)) {
        if (!wait_for_bus(self)) {
            return;
        }
        self->bus.ops->send(self->bus.bus, DISPLAY_COMMAND, self->chip_select, &r.command, 1);
        self->bus.ops->send(self->bus.bus, DISPLAY_DATA, self->chip_select, r.data, r.data_len);
        displayio_display_bus_end_transaction(&self->bus);
        if (r.has_delay) {
            nb_hal_delay_ms(r.delay == 255 ? 500 : r.delay);
        }
        if (wait_for_busy) {
            wait_while_busy(self);
        }
        if (nb_keyboard_interrupt_pending()) {
            return;
        }
        offset += r.size;
    }
}

// A copy in the port heap, which outlives the program; raises MemoryError.
static uint8_t *copy_sequence(const uint8_t *seq, uint16_t len) {
    if (len == 0) {
        return nullptr;
    }
    uint8_t *copy = static_cast<uint8_t *>(port_malloc(len, false));
    if (copy == nullptr) {
        m_malloc_fail(len);
    }
    memcpy(copy, seq, len);
    return copy;
}

static void free_sequences(epaperdisplay_epaperdisplay_obj_t *self) {
    port_free(self->start_sequence);
    port_free(self->stop_sequence);
    port_free(self->refresh_sequence);
    self->start_sequence = self->stop_sequence = self->refresh_sequence = nullptr;
    self->start_sequence_len = self->stop_sequence_len = self->refresh_sequence_len = 0;
}

// ---- Construction -----------------------------------------------------------------------------

void common_hal_epaperdisplay_epaperdisplay_construct(epaperdisplay_epaperdisplay_obj_t *self,
                                                      const epaperdisplay_construct_args_t *a) {
    // The copies first: nothing else is set up when the port heap cannot hold them.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        self->start_sequence = copy_sequence(a->start_sequence, a->start_sequence_len);
        self->stop_sequence = copy_sequence(a->stop_sequence, a->stop_sequence_len);
        self->refresh_sequence = copy_sequence(a->refresh_sequence, a->refresh_sequence_len);
        nlr_pop();
    } else {
        free_sequences(self);
        nlr_jump(nlr.ret_val);
    }
    self->start_sequence_len = a->start_sequence_len;
    self->stop_sequence_len = a->stop_sequence_len;
    self->refresh_sequence_len = a->refresh_sequence_len;

    self->acep = a->advanced_color_epaper || a->spectra6;
    uint8_t depth = 1;
    bool core_grayscale = true;
    if (self->acep) {
        depth = 4;
        core_grayscale = false;
    } else if (a->highlight_color != 0 && a->write_color_ram_command == DISPLAY_NO_COMMAND) {
        depth = 2; // the inks share the one plane with black and white
        core_grayscale = false;
    }
    displayio_display_core_construct(&self->core, a->width, a->height, a->rotation, depth,
                                     core_grayscale, true, 1, true, true);
    _displayio_colorspace_t &cs = self->core.colorspace;
    if (a->highlight_color != 0) {
        cs.tricolor = true;
        cs.tricolor_hue = displayio_colorconverter_compute_hue(a->highlight_color);
        if (a->highlight_color2 != 0) {
            cs.fourcolor = true;
            cs.fourcolor_hue = displayio_colorconverter_compute_hue(a->highlight_color2);
        }
    }
    cs.sixcolor = a->spectra6;
    cs.sevencolor = a->advanced_color_epaper;
    self->grayscale = a->grayscale && !self->acep;

    displayio_display_bus_construct(&self->bus, a->bus, a->ram_width, a->ram_height, a->colstart,
                                    a->rowstart, a->set_column_window_command,
                                    a->set_row_window_command, a->set_current_column_command,
                                    a->set_current_row_command, false, a->always_toggle_chip_select,
                                    false, a->address_little_endian);
    self->write_black_ram_command = a->write_black_ram_command;
    self->write_color_ram_command = a->write_color_ram_command;
    self->black_bits_inverted = a->black_bits_inverted;
    self->color_bits_inverted = a->color_bits_inverted;
    self->refresh_time = a->refresh_time_ms;
    self->milliseconds_per_frame = a->milliseconds_per_frame;
    self->start_up_time_ms = a->start_up_time_ms;
    self->busy_state = a->busy_state;
    self->refreshing = false;
    self->two_byte_sequence_length = a->two_byte_sequence_length;
    self->chip_select =
        a->always_toggle_chip_select ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED;

    self->busy.base.type = &nb_type_NoneType;
    if (a->busy_pin != nullptr) {
        self->busy.base.type = &digitalio_digitalinout_type;
        if (common_hal_digitalio_digitalinout_construct(&self->busy, a->busy_pin) !=
            DIGITALINOUT_OK) {
            self->busy.base.type = &nb_type_NoneType;
            free_sequences(self);
            raise_digitalinout_result(DIGITALINOUT_PIN_BUSY);
        }
        common_hal_never_reset_pin(a->busy_pin);
    }
    displayio_display_core_show_terminal(&self->core, false);
}

void common_hal_epaperdisplay_epaperdisplay_update_refresh_mode(
    epaperdisplay_epaperdisplay_obj_t *self, const uint8_t *start_sequence, uint16_t len,
    uint32_t milliseconds_per_frame) {
    uint8_t *copy = copy_sequence(start_sequence, len);
    port_free(self->start_sequence);
    self->start_sequence = copy;
    self->start_sequence_len = len;
    self->milliseconds_per_frame = milliseconds_per_frame;
}

void common_hal_epaperdisplay_epaperdisplay_set_rotation(epaperdisplay_epaperdisplay_obj_t *self,
                                                         uint16_t rotation) {
    displayio_display_core_rotate(&self->core, rotation);
}

// ---- Start, finish and the end of an update -----------------------------------------------------

static bool start_refresh(epaperdisplay_epaperdisplay_obj_t *self) {
    if (!displayio_display_bus_is_free(&self->bus) ||
        !displayio_display_core_start_refresh(&self->core)) {
        return false;
    }
    if (self->bus.ops->bus_reset != nullptr) {
        self->bus.ops->bus_reset(self->bus.bus);
    }
    if (self->start_up_time_ms != 0) {
        nb_hal_delay_ms(self->start_up_time_ms);
    }
    send_command_sequence(self, true, self->start_sequence, self->start_sequence_len);
    return true;
}

static void finish_refresh(epaperdisplay_epaperdisplay_obj_t *self) {
    send_command_sequence(self, false, self->refresh_sequence, self->refresh_sequence_len);
    if (!self->refreshing) {
        supervisor_enable_tick();
    }
    self->refreshing = true;
    displayio_display_core_finish_refresh(&self->core);
}

static void power_down(epaperdisplay_epaperdisplay_obj_t *self) {
    supervisor_disable_tick();
    self->refreshing = false;
    send_command_sequence(self, false, self->stop_sequence, self->stop_sequence_len);
}

static bool update_over(const epaperdisplay_epaperdisplay_obj_t *self) {
    if (has_busy_pin(self)) {
        return !panel_busy(self);
    }
    return supervisor_ticks_ms64() - self->core.last_refresh > self->refresh_time;
}

void epaperdisplay_epaperdisplay_background(epaperdisplay_epaperdisplay_obj_t *self) {
    // Background work runs inside the program: waiting here for a bus the program holds would
    // never end, so the panel is powered down on a later tick, once the bus is free.
    if (self->refreshing && update_over(self) && displayio_display_bus_is_free(&self->bus)) {
        power_down(self);
    }
}

uint32_t common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(
    epaperdisplay_epaperdisplay_obj_t *self) {
    if (self->core.last_refresh == 0) {
        return 0;
    }
    uint64_t elapsed = supervisor_ticks_ms64() - self->core.last_refresh;
    return elapsed <= self->milliseconds_per_frame
               ? uint32_t(self->milliseconds_per_frame - elapsed)
               : 0;
}

bool common_hal_epaperdisplay_epaperdisplay_get_busy(epaperdisplay_epaperdisplay_obj_t *self) {
    epaperdisplay_epaperdisplay_background(self);
    return self->refreshing;
}

// ---- Refresh ----------------------------------------------------------------------------------

// Sends the `length` bytes of a plane's sub-rectangle; false when the bus could not be taken.
static bool send_pixels(epaperdisplay_epaperdisplay_obj_t *self, const uint32_t *buffer,
                        uint32_t length) {
    if (!displayio_display_bus_begin_transaction(&self->bus)) {
        return false;
    }
    self->bus.ops->send(self->bus.bus, DISPLAY_DATA, self->chip_select,
                        reinterpret_cast<const uint8_t *>(buffer), length);
    displayio_display_bus_end_transaction(&self->bus);
    return true;
}

// Renders plane `plane` of one sub-rectangle into buffer: the black plane is the top luma bit,
// the second plane the next grey bit, the ink, or (4-bit panels) the colour itself.
static void fill_plane(epaperdisplay_epaperdisplay_obj_t *self, int plane,
                       const displayio_area_t *sub, uint32_t *mask, uint32_t *buffer) {
    _displayio_colorspace_t &cs = self->core.colorspace;
    if (!self->acep) {
        cs.grayscale_bit = 7;
        cs.grayscale = true;
    }
    if (plane == 0) {
        displayio_display_core_fill_area(&self->core, sub, mask, buffer);
        return;
    }
    if (self->grayscale) {
        cs.grayscale_bit = 6;
    } else if (cs.tricolor) {
        cs.grayscale = false;
    } else if (!cs.sixcolor && !cs.sevencolor) {
        return; // nothing goes in a second plane: it stays clear
    }
    displayio_display_core_fill_area(&self->core, sub, mask, buffer);
}

// Writes every plane of one clipped area; false when the bus failed and the area was abandoned.
static bool refresh_area(epaperdisplay_epaperdisplay_obj_t *self, const displayio_area_t *area) {
    displayio_area_t clipped;
    if (!displayio_display_core_clip_area(&self->core, area, &clipped)) {
        return true;
    }
    displayio_area_chunks_t plan;
    displayio_display_bus_plan_chunks(&self->core, &clipped, false, &plan);
    uint32_t pixels_per_byte = 8u / self->core.colorspace.depth;
    int planes = self->write_color_ram_command != DISPLAY_NO_COMMAND ? 2 : 1;
    uint32_t buffer[DISPLAYIO_BUFFER_WORDS];
    uint32_t mask[DISPLAYIO_MASK_WORDS];
    for (int plane = 0; plane < planes; plane++) {
        if (self->bus.row_command != DISPLAY_NO_COMMAND) {
            displayio_display_bus_set_region_to_update(&self->bus, &self->core, &clipped);
        }
        if (!displayio_display_bus_begin_transaction(&self->bus)) {
            return false;
        }
        uint8_t command =
            uint8_t(plane == 0 ? self->write_black_ram_command : self->write_color_ram_command);
        self->bus.ops->send(self->bus.bus, DISPLAY_COMMAND, self->chip_select, &command, 1);
        displayio_display_bus_end_transaction(&self->bus);
        bool inverted = plane == 0 ? self->black_bits_inverted : self->color_bits_inverted;
        // Sub-rectangles in row order: a row cut into column chunks (one row each) still goes
        // out left to right, as the window expects.
        for (uint16_t j = 0; j < plan.row_chunks; j++) {
            for (uint16_t i = 0; i < plan.column_chunks; i++) {
                displayio_area_t sub;
                sub.x1 = int16_t(clipped.x1 + i * plan.columns);
                sub.x2 = int16_t(sub.x1 + plan.columns < clipped.x2 ? sub.x1 + plan.columns
                                                                    : clipped.x2);
                sub.y1 = int16_t(clipped.y1 + j * plan.rows);
                sub.y2 = int16_t(sub.y1 + plan.rows < clipped.y2 ? sub.y1 + plan.rows : clipped.y2);
                sub.next = nullptr;
                uint32_t pixels = uint32_t(sub.x2 - sub.x1) * uint32_t(sub.y2 - sub.y1);
                memset(buffer, 0, sizeof buffer);
                memset(mask, 0, sizeof mask);
                fill_plane(self, plane, &sub, mask, buffer);
                if (inverted) {
                    for (uint32_t &w : buffer) {
                        w = ~w;
                    }
                }
                if (!send_pixels(self, buffer, pixels / pixels_per_byte)) {
                    return false;
                }
                background_callback_run_all();
            }
        }
    }
    return true;
}

// 4-bit panels are cleaned before they are drawn: the clean colour everywhere, one update.
// False when it was interrupted.
static bool clean_screen(epaperdisplay_epaperdisplay_obj_t *self) {
    if (!start_refresh(self)) {
        return false;
    }
    if (displayio_display_bus_begin_transaction(&self->bus)) {
        uint8_t command = uint8_t(self->write_black_ram_command);
        self->bus.ops->send(self->bus.bus, DISPLAY_COMMAND, self->chip_select, &command, 1);
        displayio_display_bus_end_transaction(&self->bus);
        uint8_t row[DISPLAYIO_BUFFER_WORDS * 4];
        memset(row, 0x77, sizeof row);
        uint32_t row_bytes = uint32_t(self->core.area.x2) / 2;
        for (int y = 0; y < self->core.area.y2; y++) {
            if (!displayio_display_bus_begin_transaction(&self->bus)) {
                break;
            }
            for (uint32_t sent = 0; sent < row_bytes;) {
                uint32_t n = row_bytes - sent < sizeof row ? row_bytes - sent : sizeof row;
                self->bus.ops->send(self->bus.bus, DISPLAY_DATA, self->chip_select, row, n);
                sent += n;
            }
            displayio_display_bus_end_transaction(&self->bus);
        }
    }
    finish_refresh(self);
    while (self->refreshing && !nb_keyboard_interrupt_pending()) {
        background_callback_run_all();
        epaperdisplay_epaperdisplay_background(self);
    }
    return !nb_keyboard_interrupt_pending();
}

bool common_hal_epaperdisplay_epaperdisplay_refresh(epaperdisplay_epaperdisplay_obj_t *self) {
    if (self->refreshing && has_busy_pin(self)) {
        // The bus may be the program's: refused rather than waited for.
        if (panel_busy(self) || !displayio_display_bus_is_free(&self->bus)) {
            return false;
        }
        power_down(self);
    }
    if (self->core.current_group == nullptr) {
        return true;
    }
    if (common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(self) != 0 ||
        !displayio_display_bus_is_free(&self->bus)) {
        return false;
    }
    const displayio_area_t *areas = displayio_display_core_get_refresh_areas(&self->core);
    if (areas == nullptr) {
        return true;
    }
    // Without a row window the panel takes only whole frames.
    if (self->bus.row_command == DISPLAY_NO_COMMAND) {
        areas = &self->core.area;
    }
    if (self->acep) {
        bool cleaned = clean_screen(self);
        // The clean cleared the whole picture (and ended the scene's refresh): all of it is
        // drawn again, now or, when interrupted, next time.
        self->core.full_refresh = true;
        if (!cleaned) {
            return false;
        }
        areas = &self->core.area;
    }
    if (nb_keyboard_interrupt_pending()) {
        return false;
    }
    start_refresh(self);
    bool drawn = true;
    for (const displayio_area_t *a = areas; a != nullptr; a = a->next) {
        drawn = refresh_area(self, a) && drawn;
    }
    finish_refresh(self);
    // The scene has forgotten its changes: what did not reach the panel is drawn whole next time.
    if (!drawn || nb_keyboard_interrupt_pending()) {
        self->core.full_refresh = true;
    }
    return true;
}

// ---- The slot's steps -------------------------------------------------------------------------

void epaperdisplay_epaperdisplay_reset(epaperdisplay_epaperdisplay_obj_t *self) {
    displayio_display_core_show_terminal(&self->core, true);
    self->core.full_refresh = true;
}

void release_epaperdisplay(epaperdisplay_epaperdisplay_obj_t *self) {
    if (self->refreshing) {
        wait_while_busy(self);
        // The program may hold the bus while it releases the display: the stop sequence is then
        // left out rather than waited for, since nothing would ever let the bus go.
        if (displayio_display_bus_is_free(&self->bus)) {
            power_down(self);
        } else {
            supervisor_disable_tick();
            self->refreshing = false;
        }
    }
    release_display_core(&self->core);
    if (has_busy_pin(self)) {
        common_hal_digitalio_digitalinout_deinit(&self->busy);
        self->busy.base.type = &nb_type_NoneType;
    }
    free_sequences(self);
    self->base.type = &nb_type_NoneType;
}

void epaperdisplay_epaperdisplay_collect_ptrs(epaperdisplay_epaperdisplay_obj_t *self) {
    displayio_display_core_collect_ptrs(&self->core);
    displayio_display_bus_collect_ptrs(&self->bus);
}
