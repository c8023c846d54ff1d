// BusDisplay: initialisation, brightness, rotation, and the refresh that streams dirty areas to
// the panel's frame memory, automatically at the native frame rate or paced by the program.

#include "shared-module/busdisplay/busdisplay.h"

#include <cstring>

#include "py/gc.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared-bindings/displayio/group.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "supervisor/board_hooks.h"
#include "supervisor/tick.h"

// ---- Command sequences ------------------------------------------------------------------------

static constexpr uint8_t SEQUENCE_DELAY = 0x80;

// Walks the records with the same length arithmetic as busdisplay_send_sequence, which reads the
// count, data and delay byte without looking at len before each access. A sequence therefore has
// to pass here before it is sent. An empty sequence passes, because the loop never runs.
void busdisplay_check_sequence(const uint8_t *data, size_t len, qstr name) {
    size_t i = 0;
    while (i < len) {
        // Command and count, the data, and the delay byte when flagged must all be there.
        if (len - i < 2) {
            nb_raise_ValueError_varg(NB_ERROR_TEXT("Invalid %q"), unsigned(name));
        }
        uint8_t count = data[i + 1];
        // Bit 7 of the count is the delay flag and the low seven bits are the data length. A count
        // of 0x82 gives 2 + 2 + 1 = 5 bytes: command, count, two data bytes and the delay.
        size_t record = 2 + size_t(count & 0x7F) + ((count & SEQUENCE_DELAY) != 0 ? 1 : 0);
        // Comparing with the bytes left, rather than adding to i first, keeps i at or below len,
        // so the unsigned len - i cannot wrap on the next pass.
        if (record > len - i) {
            nb_raise_ValueError_varg(NB_ERROR_TEXT("Invalid %q"), unsigned(name));
        }
        i += record;
    }
}

// Only looks at the thread's pending exception and leaves it in place, so the caller decides how
// to abort.
static bool exception_pending(void) {
    return NB_STATE_THREAD(nb_pending_exception) != NB_OBJ_NULL;
}

// Each record is its own bus transaction, and the wait comes after the transaction ends, so the
// bus is not held during the delay. The sequence must already have passed
// busdisplay_check_sequence. The function blocks until the last record's delay is over.
void busdisplay_send_sequence(displayio_display_bus_t *bus, const uint8_t *data, size_t len) {
    size_t i = 0;
    while (i < len) {
        uint8_t command = data[i];
        uint8_t count = data[i + 1];
        uint32_t n = count & 0x7F;
        bool delay = (count & SEQUENCE_DELAY) != 0;
        const uint8_t *args = data + i + 2;
        // Retries until the bus can be claimed. The exception test inside the loop is the way out
        // if the bus never becomes free; at that point no transaction is open, so raising leaves
        // nothing to end.
        while (!displayio_display_bus_begin_transaction(bus)) {
            if (exception_pending()) {
                nb_raise_RuntimeError_varg(NB_ERROR_TEXT("%q init failed"),
                                           unsigned(NB_QSTR_display));
            }
            // Runs callbacks only, so a pending exception is not raised from here but stays
            // pending for the test at the top of the loop, which turns it into the init error.
            nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_ONLY);
        }
        if (bus->data_as_commands) {
            // One command byte plus the largest data length, 127, fills the 128 bytes exactly.
            uint8_t record[128];
            record[0] = command;
            memcpy(record + 1, args, n);
            bus->ops->send(bus->bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, record, n + 1);
        } else {
            // Chip select is toggled for the command only when data bytes follow it; a command
            // without data leaves it untouched.
            bus->ops->send(bus->bus, DISPLAY_COMMAND,
                           n > 0 ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED, &command,
                           1);
            bus->ops->send(bus->bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, args, n);
        }
        displayio_display_bus_end_transaction(bus);
        uint32_t wait_ms = 10;
        if (delay) {
            // The delay byte sits directly after the n data bytes. A value of 120 waits 120 ms,
            // while 255 stands for 500 ms; a record without the flag waits the default 10 ms.
            wait_ms = args[n] == 255 ? 500 : args[n];
        }
        nb_hal_delay_ms(wait_ms);
        // Must advance by the same amount as the record size in busdisplay_check_sequence, or the
        // next command would be read from the middle of a record.
        i += 2 + n + (delay ? 1 : 0);
    }
}

// ---- Construction -----------------------------------------------------------------------------

static bool has_backlight(const busdisplay_busdisplay_obj_t *self) {
    // The type word doubles as the "pin present" flag. A null type is treated like None, so an
    // object whose memory is still zeroed also reads as having no backlight.
    return self->backlight_inout.base.type != &nb_type_NoneType &&
           self->backlight_inout.base.type != nullptr;
}

void common_hal_busdisplay_busdisplay_construct(busdisplay_busdisplay_obj_t *self,
                                                const busdisplay_config_t *c) {
    // Automatic refresh stays off until the last statement, so busdisplay_busdisplay_background
    // draws nothing on a display that is only partly built.
    self->auto_refresh = false;
    self->backlight_inout.base.type = &nb_type_NoneType;
    // Negative marks the brightness as not yet set; it is replaced only when a set_brightness call
    // succeeds.
    self->current_brightness = -1.0f;
    displayio_display_core_construct(&self->core, c->width, c->height, c->rotation, c->color_depth,
                                     c->grayscale, c->pixels_in_byte_share_row, c->bytes_per_cell,
                                     c->reverse_pixels_in_byte, c->reverse_bytes_in_word);
    // With single-byte bounds the limit passed for both axes is 255, the largest value one byte
    // can hold; otherwise it is 256.
    uint16_t ram = c->single_byte_bounds ? 255 : 256;
    displayio_display_bus_construct(&self->bus, c->bus, ram, ram, c->colstart, c->rowstart,
                                    c->set_column_command, c->set_row_command, DISPLAY_NO_COMMAND,
                                    DISPLAY_NO_COMMAND, c->data_as_commands, false,
                                    c->SH1107_addressing && c->color_depth == 1, false);
    self->write_ram_command = c->write_ram_command;
    self->brightness_command = c->brightness_command;
    // When the program refreshes by hand, its first refresh skips the pacing, since there is no
    // earlier call to measure from.
    self->first_manual_refresh = !c->auto_refresh;
    self->backlight_on_high = c->backlight_on_high;
    self->native_frames_per_second = c->native_frames_per_second;
    // Whole milliseconds, rounded down: 60 frames per second gives 16, and 1000 gives 1. The rate
    // must not be zero, which the 1-1000 range of the configuration guarantees.
    self->native_ms_per_frame = uint16_t(1000u / c->native_frames_per_second);
    self->last_refresh_call = 0;
    // The bus must be constructed before this point. This call can raise, and the backlight pin is
    // claimed only afterwards, so a failed initialisation does not leave the pin taken.
    busdisplay_send_sequence(&self->bus, c->init_sequence, c->init_sequence_len);
    if (c->backlight_pin != nullptr && common_hal_mcu_pin_is_free(c->backlight_pin)) {
        // The type is set before the pin is constructed and put back to None if that fails, so
        // has_backlight never reports a pin that could not be claimed. Brightness control then
        // falls back to the command, if there is one.
        self->backlight_inout.base.type = &digitalio_digitalinout_type;
        if (common_hal_digitalio_digitalinout_construct(&self->backlight_inout, c->backlight_pin) ==
            DIGITALINOUT_OK) {
            // The output starts low; the set_brightness call below then gives it its configured
            // level.
            common_hal_digitalio_digitalinout_switch_to_output(&self->backlight_inout, false,
                                                               DRIVE_MODE_PUSH_PULL);
            common_hal_never_reset_pin(c->backlight_pin);
        } else {
            self->backlight_inout.base.type = &nb_type_NoneType;
        }
    }
    (void)common_hal_busdisplay_busdisplay_set_brightness(self, c->brightness);
    displayio_display_core_show_terminal(&self->core, false);
    // Comes last, because from here on the background task may start drawing.
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, c->auto_refresh);
}

// ---- Settings ---------------------------------------------------------------------------------

bool common_hal_busdisplay_busdisplay_get_auto_refresh(busdisplay_busdisplay_obj_t *self) {
    return self->auto_refresh;
}

void common_hal_busdisplay_busdisplay_set_auto_refresh(busdisplay_busdisplay_obj_t *self,
                                                       bool auto_refresh) {
    // Both flags are handed over by address, so the shared helper can update the first-refresh
    // flag together with the automatic one.
    displayio_display_core_set_auto_refresh(&self->auto_refresh, &self->first_manual_refresh,
                                            auto_refresh);
}

bool common_hal_busdisplay_busdisplay_set_brightness(busdisplay_busdisplay_obj_t *self,
                                                     float brightness) {
    if (!self->backlight_on_high) {
        brightness = 1.0f - brightness;
    }
    // Stays false when there is neither a pin nor a command, and also when the bus cannot be
    // claimed. A backlight pin takes precedence, so the brightness command is not sent when a pin
    // is present.
    bool ok = false;
    if (has_backlight(self)) {
        // On or off only: the backlight is not dimmable.
        common_hal_digitalio_digitalinout_set_value(&self->backlight_inout, brightness > 0.99f);
        ok = true;
    } else if (self->brightness_command != DISPLAY_NO_COMMAND &&
               displayio_display_bus_begin_transaction(&self->bus)) {
        // Scales 0.0-1.0 to 0-255 and drops the fraction: 0.5 becomes 127. The value must lie
        // within that range, as converting a float that does not fit in a uint8_t is undefined.
        uint8_t level = uint8_t(brightness * 255.0f);
        uint8_t command = uint8_t(self->brightness_command);
        if (self->bus.data_as_commands) {
            uint8_t record[2] = {command, level};
            self->bus.ops->send(self->bus.bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE,
                                record, 2);
        } else {
            self->bus.ops->send(self->bus.bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE,
                                &command, 1);
            self->bus.ops->send(self->bus.bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, &level, 1);
        }
        displayio_display_bus_end_transaction(&self->bus);
        ok = true;
    }
    // A failed attempt leaves the stored value alone, so a busy bus does not change what
    // get_brightness returns.
    if (ok) {
        self->current_brightness = brightness;
    }
    return ok;
}

float common_hal_busdisplay_busdisplay_get_brightness(busdisplay_busdisplay_obj_t *self) {
    return self->current_brightness;
}

uint16_t common_hal_busdisplay_busdisplay_get_width(busdisplay_busdisplay_obj_t *self) {
    return displayio_display_core_get_width(&self->core);
}

uint16_t common_hal_busdisplay_busdisplay_get_height(busdisplay_busdisplay_obj_t *self) {
    return displayio_display_core_get_height(&self->core);
}

uint16_t common_hal_busdisplay_busdisplay_get_rotation(busdisplay_busdisplay_obj_t *self) {
    return self->core.rotation;
}

void common_hal_busdisplay_busdisplay_set_rotation(busdisplay_busdisplay_obj_t *self,
                                                   uint16_t rotation) {
    displayio_display_core_rotate(&self->core, rotation);
}

nb_obj_t common_hal_busdisplay_busdisplay_get_bus(busdisplay_busdisplay_obj_t *self) {
    return self->bus.bus;
}

nb_obj_t common_hal_busdisplay_busdisplay_get_root_group(busdisplay_busdisplay_obj_t *self) {
    return displayio_display_core_get_root_group(&self->core);
}

bool common_hal_busdisplay_busdisplay_set_root_group(busdisplay_busdisplay_obj_t *self,
                                                     displayio_group_t *group) {
    return displayio_display_core_set_root_group(&self->core, group);
}

// ---- Refresh ----------------------------------------------------------------------------------

static void refresh_display(busdisplay_busdisplay_obj_t *self) {
    // The order matters: the bus is tested first, so a busy bus returns before a refresh has been
    // started on the core. Returning here leaves the refresh unfinished business to nobody, as
    // finish_refresh is needed only after a successful start.
    if (!displayio_display_bus_is_free(&self->bus) ||
        !displayio_display_core_start_refresh(&self->core)) {
        return;
    }
    const displayio_area_t *area = displayio_display_core_get_refresh_areas(&self->core);
    uint16_t write_command = self->write_ram_command;
    for (; area != nullptr; area = area->next) {
        displayio_area_t clipped;
        // An area for which clipping returns false is skipped without any bus traffic.
        if (displayio_display_core_clip_area(&self->core, area, &clipped)) {
            // A busy bus abandons the rest of this area; the next one may still go out.
            (void)displayio_display_bus_refresh_area(&self->bus, &self->core, &clipped,
                                                     write_command);
        }
    }
    // Closes the refresh opened by start_refresh; every path past the early return reaches it,
    // even with an empty area list.
    displayio_display_core_finish_refresh(&self->core);
}

bool common_hal_busdisplay_busdisplay_refresh(busdisplay_busdisplay_obj_t *self,
                                              uint32_t target_ms_per_frame,
                                              uint32_t maximum_ms_per_real_frame) {
    // Pacing applies only to manual refreshes after the first one and only when a target was
    // given. In all other cases the frame is attempted at once.
    if (!self->auto_refresh && !self->first_manual_refresh && target_ms_per_frame != 0xFFFFFFFF) {
        uint64_t until;
        if (!displayio_display_core_pace_refresh(&self->core, &self->last_refresh_call,
                                                 target_ms_per_frame, maximum_ms_per_real_frame,
                                                 &until)) {
            // No frame is attempted for this call, and the program can tell from the result.
            return false;
        }
        // Sleeps in 1 ms steps and handles pending work in between, so callbacks keep running and
        // an exception such as a keyboard interrupt can end the wait before anything is drawn.
        while (supervisor_ticks_ms64() < until) {
            nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
            nb_hal_delay_ms(1);
        }
    }
    self->first_manual_refresh = false;
    refresh_display(self);
    return true;
}

void busdisplay_busdisplay_background(busdisplay_busdisplay_obj_t *self) {
    // The comparison is strict: at 60 frames per second, with 16 ms per frame, a new refresh is
    // attempted once 17 ms have passed since the core's last one. Manual mode never draws from
    // here.
    if (self->auto_refresh &&
        supervisor_ticks_ms64() - self->core.last_refresh > self->native_ms_per_frame) {
        refresh_display(self);
    }
}

// ---- Slot life --------------------------------------------------------------------------------

void busdisplay_busdisplay_reset(busdisplay_busdisplay_obj_t *self) {
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, true);
    // The terminal group goes back to the origin, undoing any position a program gave it.
    common_hal_displayio_group_set_x(&kelpie_terminal_group, 0);
    common_hal_displayio_group_set_y(&kelpie_terminal_group, 0);
    supervisor_stop_terminal();
    // The terminal is stopped and started again so that it is laid out for the core's current
    // width and height, which a rotation may have exchanged.
    supervisor_start_terminal(self->core.width, self->core.height);
    displayio_display_core_show_terminal(&self->core, true);
}

void release_busdisplay(busdisplay_busdisplay_obj_t *self) {
    // Turned off first, so the background task does not draw from a core that is being released.
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, false);
    release_display_core(&self->core);
    if (has_backlight(self)) {
        common_hal_digitalio_digitalinout_deinit(&self->backlight_inout);
        // Marks the pin as gone, so a second release does not deinitialise it again.
        self->backlight_inout.base.type = &nb_type_NoneType;
    }
}

void busdisplay_busdisplay_collect_ptrs(busdisplay_busdisplay_obj_t *self) {
    // The core and the bus are embedded in this object and each hold their own references, so both
    // must be reported to the garbage collector.
    displayio_display_core_collect_ptrs(&self->core);
    displayio_display_bus_collect_ptrs(&self->bus);
}
