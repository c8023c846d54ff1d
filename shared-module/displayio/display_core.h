#pragma once
// The display core every display kind embeds: logical size and rotation with the root transform
// derived from it, the native colour space, the root group and the refresh bookkeeping. A
// display kind (bus, e-paper, frame buffer) drives the walk; the core clips areas and renders
// them through the scene. Nothing here allocates; everything runs on the interpreter's thread.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorconverter.h"
#include "shared-module/displayio/group.h"

struct displayio_display_core_t {
    displayio_group_t *current_group; // the root group shown, or null
    uint64_t last_refresh;            // milliseconds of the last refresh start or end
    displayio_buffer_transform_t transform;
    displayio_area_t area; // native pixels: (0, 0, width, height), exchanged when transposed
    uint16_t width;        // logical size for the current rotation
    uint16_t height;
    uint16_t rotation; // 0, 90, 180 or 270
    _displayio_colorspace_t colorspace;
    bool full_refresh;
    bool refresh_in_progress;
};

// The refresh buffer every display kind renders into: 128 words on the stack, and the mask of
// pixels already drawn (one bit per pixel, plus a word).
constexpr uint32_t DISPLAYIO_BUFFER_WORDS = 128;
constexpr uint32_t DISPLAYIO_MASK_WORDS = DISPLAYIO_BUFFER_WORDS * 32 / 32 + 1;

// Rotation as given by a program reduced to 0, 90, 180 or 270 (-90 is 270). Raises ValueError
// "Display rotation must be in 90 degree increments" for anything that is not a multiple of 90.
uint16_t displayio_display_core_check_rotation(nb_int_t rotation);
// Checks the colour-space arguments every display constructor takes; raises ValueError
// "Invalid %q" for a colour depth other than 1, 2, 4, 8, 16, 24 or 32 and "%q must be %d-%d" for
// bytes_per_cell outside 1-255.
void displayio_display_core_check_format(nb_int_t color_depth, nb_int_t bytes_per_cell);

// Sets up the core for a width x height display (logical, for `rotation`, already checked); no
// root group. Starts the console terminal at that size.
void displayio_display_core_construct(displayio_display_core_t *self, uint16_t width,
                                      uint16_t height, uint16_t rotation, uint8_t color_depth,
                                      bool grayscale, bool pixels_in_byte_share_row,
                                      uint8_t bytes_per_cell, bool reverse_pixels_in_byte,
                                      bool reverse_bytes_in_word);
// Sets the rotation (0/90/180/270) and the transform and native area derived from it; width and
// height are the caller's to exchange. Re-applies the root group's transform.
void displayio_display_core_set_rotation(displayio_display_core_t *self, uint16_t rotation);
// Turns a running display to rotation (checked): width and height exchange across a quarter
// turn, and the console terminal restarts at the new size.
void displayio_display_core_rotate(displayio_display_core_t *self, uint16_t rotation);
// Shows group (null: nothing). False when group is already in a group or on a display (the
// caller raises "Group already used"); the same group again succeeds without change.
bool displayio_display_core_set_root_group(displayio_display_core_t *self,
                                           displayio_group_t *group);
// The root group as an object (None when there is none).
nb_obj_t displayio_display_core_get_root_group(const displayio_display_core_t *self);
uint16_t displayio_display_core_get_width(const displayio_display_core_t *self);
uint16_t displayio_display_core_get_height(const displayio_display_core_t *self);

// False while a refresh is in progress; otherwise marks one and stamps last_refresh.
bool displayio_display_core_start_refresh(displayio_display_core_t *self);
// Ends the refresh: the root group forgets its changes, full_refresh clears, last_refresh is
// stamped.
void displayio_display_core_finish_refresh(displayio_display_core_t *self);
// Sets a display's automatic refresh to on: the supervisor tick runs while it is on, and the
// first manual refresh after turning it off is not paced.
void displayio_display_core_set_auto_refresh(bool *auto_refresh, bool *first_manual_refresh,
                                             bool on);
// Paces a manual refresh to target_ms_per_frame (not 0) and stamps *last_refresh_call. Raises
// RuntimeError "Below minimum frame rate" when the last real frame is older than
// maximum_ms_per_real_frame; false drops this frame to catch up, else wait until *wait_until.
bool displayio_display_core_pace_refresh(const displayio_display_core_t *self,
                                         uint64_t *last_refresh_call, uint32_t target_ms_per_frame,
                                         uint32_t maximum_ms_per_real_frame, uint64_t *wait_until);
// The areas to redraw, in order: the whole native area when full_refresh is set, else what the
// root group reports; null without a root group or changes. The list lives in the scene (and
// in the core) until finish_refresh.
const displayio_area_t *displayio_display_core_get_refresh_areas(displayio_display_core_t *self);
// area within the native area into clipped; false when nothing is left. Below 8 bits per pixel
// the edges widen to whole cells (along x when pixels share a row, else along y).
bool displayio_display_core_clip_area(const displayio_display_core_t *self,
                                      const displayio_area_t *area, displayio_area_t *clipped);
// Renders area of the scene into buffer (zeroed by the caller, laid out as displayio_store_pixel
// says for the area's width); mask bits mark drawn pixels. Nothing is drawn without a root group.
void displayio_display_core_fill_area(displayio_display_core_t *self, const displayio_area_t *area,
                                      uint32_t *mask, uint32_t *buffer);
// fill_row(y, buffer) of every display kind: renders native row y of the scene into buffer, which
// is not cleared first, and returns it. Raises ValueError "Display must have a 16 bit
// colorspace.", for y outside the rows, and "Buffer too small" for a buffer (writable, word
// aligned) of fewer than ceil(width / 2) words.
nb_obj_t displayio_display_core_fill_row(displayio_display_core_t *self, nb_obj_t y,
                                         nb_obj_t buffer);
// Pixels per addressable cell below 8 bits per pixel (8 / depth x bytes_per_cell), else 1.
uint32_t displayio_display_core_pixels_per_cell(const displayio_display_core_t *self);
// Makes the console terminal's group the root group unless it is shown elsewhere. After a run
// (`after_run`) a terminal group left inside one of the program's groups is taken out first.
void displayio_display_core_show_terminal(displayio_display_core_t *self, bool after_run);
// Marks the root group for the collector.
void displayio_display_core_collect_ptrs(displayio_display_core_t *self);
// The display is going away: the root group is no longer on a display.
void release_display_core(displayio_display_core_t *self);
