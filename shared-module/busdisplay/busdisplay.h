#pragma once
// BusDisplay: a panel with its own frame memory behind a display bus (FourWire, I2CDisplayBus).
// The object lives in the display slot (shared-module/displayio/displays.h); its refresh sends
// only the dirty areas, paced by the native frame rate when refreshing automatically.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/displayio/display_bus.h"
#include "shared-module/displayio/display_core.h"

struct busdisplay_busdisplay_obj_t {
    nb_obj_base_t base;
    displayio_display_core_t core;
    displayio_display_bus_t bus;
    // A digital output on the backlight pin; its type word is the None type without a pin.
    digitalio_digitalinout_obj_t backlight_inout;
    uint64_t last_refresh_call; // ms
    float current_brightness;   // negative until a brightness was set
    uint16_t brightness_command;
    uint16_t native_frames_per_second;
    uint16_t native_ms_per_frame;
    uint8_t write_ram_command;
    bool auto_refresh;
    bool first_manual_refresh;
    bool backlight_on_high;
};

extern const nb_obj_type_def_t<3> busdisplay_busdisplay_type;

// Everything a BusDisplay is made from, checked by the binding (rotation normalised, depth and
// cell size valid, frame rate 1-1000).
struct busdisplay_config_t {
    nb_obj_t bus;
    const uint8_t *init_sequence;
    size_t init_sequence_len;
    uint16_t width;
    uint16_t height;
    int16_t colstart;
    int16_t rowstart;
    uint16_t rotation;
    uint8_t color_depth;
    bool grayscale;
    bool pixels_in_byte_share_row;
    uint8_t bytes_per_cell;
    bool reverse_pixels_in_byte;
    bool reverse_bytes_in_word;
    uint16_t set_column_command;
    uint16_t set_row_command;
    uint8_t write_ram_command;
    const mcu_pin_obj_t *backlight_pin; // null: none
    uint16_t brightness_command;
    float brightness;
    bool single_byte_bounds;
    bool data_as_commands;
    bool auto_refresh;
    uint16_t native_frames_per_second;
    bool backlight_on_high;
    bool SH1107_addressing;
};

// Raises ValueError "Invalid %q" naming `name` when a record of the command sequence (command,
// count with the delay flag 0x80, data, optional delay byte) runs past its end.
void busdisplay_check_sequence(const uint8_t *data, size_t len, qstr name);
// Sends a checked sequence over bus record by record, waiting after each. Raises RuntimeError
// "%q init failed" (`display`) when interrupted while waiting for the bus.
void busdisplay_send_sequence(displayio_display_bus_t *bus, const uint8_t *data, size_t len);

// Builds the display in self (the claimed slot) from a checked configuration; runs the
// initialisation sequence (raises as busdisplay_send_sequence) and shows the console terminal.
void common_hal_busdisplay_busdisplay_construct(busdisplay_busdisplay_obj_t *self,
                                                const busdisplay_config_t *config);
// Returns true when a frame was drawn. target_ms_per_frame 0xFFFFFFFF: no target. Raises
// RuntimeError "Below minimum frame rate" when pacing and the last frame is too old.
bool common_hal_busdisplay_busdisplay_refresh(busdisplay_busdisplay_obj_t *self,
                                              uint32_t target_ms_per_frame,
                                              uint32_t maximum_ms_per_real_frame);
bool common_hal_busdisplay_busdisplay_get_auto_refresh(busdisplay_busdisplay_obj_t *self);
void common_hal_busdisplay_busdisplay_set_auto_refresh(busdisplay_busdisplay_obj_t *self,
                                                       bool auto_refresh);
// False when brightness cannot be set (no backlight pin, no command, or the bus is busy).
bool common_hal_busdisplay_busdisplay_set_brightness(busdisplay_busdisplay_obj_t *self,
                                                     float brightness);
float common_hal_busdisplay_busdisplay_get_brightness(busdisplay_busdisplay_obj_t *self);
uint16_t common_hal_busdisplay_busdisplay_get_width(busdisplay_busdisplay_obj_t *self);
uint16_t common_hal_busdisplay_busdisplay_get_height(busdisplay_busdisplay_obj_t *self);
uint16_t common_hal_busdisplay_busdisplay_get_rotation(busdisplay_busdisplay_obj_t *self);
// rotation already normalised; exchanges width and height across 0/180 and 90/270 and restarts
// the console terminal at the new size.
void common_hal_busdisplay_busdisplay_set_rotation(busdisplay_busdisplay_obj_t *self,
                                                   uint16_t rotation);
nb_obj_t common_hal_busdisplay_busdisplay_get_bus(busdisplay_busdisplay_obj_t *self);
nb_obj_t common_hal_busdisplay_busdisplay_get_root_group(busdisplay_busdisplay_obj_t *self);
// False when group is already in a group or on a display.
bool common_hal_busdisplay_busdisplay_set_root_group(busdisplay_busdisplay_obj_t *self,
                                                     displayio_group_t *group);

// Slot operations (displays.h).
void busdisplay_busdisplay_background(busdisplay_busdisplay_obj_t *self);
void busdisplay_busdisplay_reset(busdisplay_busdisplay_obj_t *self);
void release_busdisplay(busdisplay_busdisplay_obj_t *self);
void busdisplay_busdisplay_collect_ptrs(busdisplay_busdisplay_obj_t *self);
