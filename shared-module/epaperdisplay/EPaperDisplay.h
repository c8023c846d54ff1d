#pragma once
// epaperdisplay.EPaperDisplay: an electrophoretic panel on a display bus. A refresh powers the
// controller up (start sequence), writes one or two RAM planes, starts the panel's slow update
// (refresh sequence) and, once the busy pin or the refresh time says the update is over, powers
// it down (stop sequence). A minimum interval between refreshes protects the panel. The display
// lives in the display slot and survives program runs; its sequences are copied into the port
// heap so that they outlive the program that gave them.

#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/displayio/display_bus.h"
#include "shared-module/displayio/display_core.h"

struct epaperdisplay_epaperdisplay_obj_t {
    nb_obj_base_t base;
    displayio_display_core_t core;
    displayio_display_bus_t bus;
    digitalio_digitalinout_obj_t busy; // its type is None without a busy pin
    uint32_t milliseconds_per_frame;   // minimum interval between refreshes
    uint8_t *start_sequence;           // port heap copies
    uint8_t *stop_sequence;
    uint8_t *refresh_sequence;
    uint16_t start_sequence_len;
    uint16_t stop_sequence_len;
    uint16_t refresh_sequence_len;
    uint16_t start_up_time_ms;
    uint16_t refresh_time; // ms the update takes when there is no busy pin
    uint16_t write_black_ram_command;
    uint16_t write_color_ram_command; // DISPLAY_NO_COMMAND: one plane
    bool busy_state;                  // the busy pin's level that means busy
    bool black_bits_inverted;
    bool color_bits_inverted;
    bool refreshing; // an update is running
    bool grayscale;  // two planes make 2-bit grey levels
    bool acep;       // a 4-bit multi-colour panel
    bool two_byte_sequence_length;
    display_chip_select_behavior_t chip_select;
};

extern const nb_obj_type_def_t<3> epaperdisplay_epaperdisplay_type;

struct epaperdisplay_construct_args_t {
    nb_obj_t bus;
    const uint8_t *start_sequence;
    uint16_t start_sequence_len;
    const uint8_t *stop_sequence;
    uint16_t stop_sequence_len;
    const uint8_t *refresh_sequence; // the refresh command as a sequence
    uint16_t refresh_sequence_len;
    uint16_t width, height, ram_width, ram_height;
    int16_t colstart, rowstart;
    uint16_t rotation; // already checked
    uint16_t set_column_window_command, set_row_window_command;
    uint16_t set_current_column_command, set_current_row_command;
    uint16_t write_black_ram_command, write_color_ram_command;
    bool black_bits_inverted, color_bits_inverted;
    uint32_t highlight_color, highlight_color2;
    uint16_t refresh_time_ms, start_up_time_ms;
    uint32_t milliseconds_per_frame;
    const mcu_pin_obj_t *busy_pin; // null: none
    bool busy_state;
    bool always_toggle_chip_select, grayscale, advanced_color_epaper, spectra6;
    bool two_byte_sequence_length, address_little_endian;
};

// Raises ValueError "Invalid %q" naming `name` unless `sequence` is a whole run of records
// (command, length byte, data, optional delay byte) that also fits 65,535 bytes.
void epaperdisplay_check_sequence(const uint8_t *sequence, size_t len,
                                  bool two_byte_sequence_length, qstr name);
// Sets `self` (the display slot) up; the sequences are copied. Raises ValueError for a bus of
// another kind, MemoryError when the port heap cannot hold the sequences.
void common_hal_epaperdisplay_epaperdisplay_construct(epaperdisplay_epaperdisplay_obj_t *self,
                                                      const epaperdisplay_construct_args_t *args);
// Draws the changed areas and starts an update; false when it did not happen (too soon, the
// panel or bus busy, interrupted).
bool common_hal_epaperdisplay_epaperdisplay_refresh(epaperdisplay_epaperdisplay_obj_t *self);
// Replaces the start sequence (copied; already checked) and the minimum interval.
void common_hal_epaperdisplay_epaperdisplay_update_refresh_mode(
    epaperdisplay_epaperdisplay_obj_t *self, const uint8_t *start_sequence, uint16_t len,
    uint32_t milliseconds_per_frame);
// Milliseconds until a refresh is allowed (0: now).
uint32_t
common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(epaperdisplay_epaperdisplay_obj_t *self);
// Runs the background step, then reports whether an update is in progress.
bool common_hal_epaperdisplay_epaperdisplay_get_busy(epaperdisplay_epaperdisplay_obj_t *self);
// Exchanges width and height when the turn changes orientation, sets the core rotation and
// restarts the console terminal at the new size.
void common_hal_epaperdisplay_epaperdisplay_set_rotation(epaperdisplay_epaperdisplay_obj_t *self,
                                                         uint16_t rotation);

// The slot's steps: the tick's check for the end of an update, the reset between runs (the
// console terminal again, drawn whole), release (waits for an update to end, powers the panel
// down, frees the sequences) and collection.
void epaperdisplay_epaperdisplay_background(epaperdisplay_epaperdisplay_obj_t *self);
void epaperdisplay_epaperdisplay_reset(epaperdisplay_epaperdisplay_obj_t *self);
void release_epaperdisplay(epaperdisplay_epaperdisplay_obj_t *self);
void epaperdisplay_epaperdisplay_collect_ptrs(epaperdisplay_epaperdisplay_obj_t *self);
