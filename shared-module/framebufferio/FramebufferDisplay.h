#pragma once
// framebufferio.FramebufferDisplay: renders the scene into memory another object owns (a
// frame-buffer object, framebuffer_protocol.h), marks the rows it changed and asks the object to
// swap. The display lives in the display slot and survives program runs.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/display_core.h"
#include "shared-module/framebufferio/framebuffer_protocol.h"

struct framebufferio_framebufferdisplay_obj_t {
    nb_obj_base_t base;
    displayio_display_core_t core;
    nb_obj_t framebuffer;
    const framebuffer_p_t *framebuffer_protocol;
    nb_buffer_info_t bufinfo;
    uint64_t last_refresh_call;
    uint16_t native_frames_per_second;
    uint16_t native_ms_per_frame;
    uint16_t first_pixel_offset;
    uint16_t row_stride;
    bool auto_refresh;
    bool first_manual_refresh;
};

// Native rows a frame buffer may have: the dirty-row mask of a refresh is on the stack.
constexpr int FRAMEBUFFERIO_MAX_ROWS = 1024;

extern const nb_obj_type_def_t<3> framebufferio_framebufferdisplay_type;

// The frame-buffer protocol of `framebuffer`; raises TypeError "'%q' object does not support
// '%q'" when it has none.
const framebuffer_p_t *framebufferio_protocol_of(nb_obj_t framebuffer);
// Sets `self` (the display slot) up over `framebuffer`; `rotation` already checked. Raises
// ValueError when the buffer is shorter than the geometry needs.
void common_hal_framebufferio_framebufferdisplay_construct(
    framebufferio_framebufferdisplay_obj_t *self, nb_obj_t framebuffer, uint16_t rotation,
    bool auto_refresh);
// Manual refresh: target and maximum milliseconds per frame (0xFFFFFFFF: none). True when a
// frame was drawn, false when it was dropped to catch up; raises RuntimeError "Below minimum
// frame rate".
bool common_hal_framebufferio_framebufferdisplay_refresh(
    framebufferio_framebufferdisplay_obj_t *self, uint32_t target_ms_per_frame,
    uint32_t maximum_ms_per_real_frame);
bool common_hal_framebufferio_framebufferdisplay_get_auto_refresh(
    const framebufferio_framebufferdisplay_obj_t *self);
// Switches the supervisor tick on or off with the value.
void common_hal_framebufferio_framebufferdisplay_set_auto_refresh(
    framebufferio_framebufferdisplay_obj_t *self, bool auto_refresh);
// The protocol's brightness; -1 when it is not adjustable.
nb_float_t common_hal_framebufferio_framebufferdisplay_get_brightness(
    framebufferio_framebufferdisplay_obj_t *self);
// False when the frame buffer cannot set it.
bool common_hal_framebufferio_framebufferdisplay_set_brightness(
    framebufferio_framebufferdisplay_obj_t *self, nb_float_t brightness);
// `rotation` already checked: exchanges width and height when the turn changes orientation,
// restarts the console terminal at the new size and re-applies the root group's transform.
void common_hal_framebufferio_framebufferdisplay_set_rotation(
    framebufferio_framebufferdisplay_obj_t *self, uint16_t rotation);
// False when the group is already shown elsewhere.
bool common_hal_framebufferio_framebufferdisplay_set_root_group(
    framebufferio_framebufferdisplay_obj_t *self, nb_obj_t group);

// The slot's steps: the tick's automatic refresh, the reset between runs (the console terminal
// again, or release when the frame buffer is gone), release and collection.
void framebufferio_framebufferdisplay_background(framebufferio_framebufferdisplay_obj_t *self);
void framebufferio_framebufferdisplay_reset(framebufferio_framebufferdisplay_obj_t *self);
void release_framebufferdisplay(framebufferio_framebufferdisplay_obj_t *self);
void framebufferio_framebufferdisplay_collect_ptrs(framebufferio_framebufferdisplay_obj_t *self);
