// The sharpdisplay module: SharpMemoryFramebuffer, a memory-in-pixel LCD as a frame buffer for
// framebufferio.FramebufferDisplay.

#include "shared-module/sharpdisplay/SharpMemoryFramebuffer.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-module/displayio/displays.h"
#include "shared-module/framebufferio/framebuffer_protocol.h"

static nb_obj_t sharp_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                               const nb_obj_t *args) {
    (void)type;
    enum { ARG_spi_bus, ARG_chip_select, ARG_width, ARG_height, ARG_baudrate, ARG_jdi_display };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_spi_bus, NB_ARG_REQUIRED | NB_ARG_OBJ, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_chip_select, NB_ARG_REQUIRED | NB_ARG_OBJ, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_width, NB_ARG_REQUIRED | NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_height, NB_ARG_REQUIRED | NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_baudrate, NB_ARG_INT, {.u_int = 2000000}},
        {NB_QSTR_jdi_display, NB_ARG_BOOL, {.u_bool = false}},
    };
    nb_arg_val_t vals[6];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 6, allowed, vals);
    busio_spi_obj_t *spi = nb_obj_to_ptr<busio_spi_obj_t>(
        nb_arg_validate_type(vals[ARG_spi_bus].u_obj, &busio_spi_type, NB_QSTR_spi_bus));
    const mcu_pin_obj_t *cs =
        validate_obj_is_free_pin(vals[ARG_chip_select].u_obj, NB_QSTR_chip_select);
    // The panel's line address is one byte (1..255), and a row is sent as one transfer.
    uint16_t width =
        uint16_t(nb_arg_validate_int_range(vals[ARG_width].u_int, 1, 1024, NB_QSTR_width));
    uint16_t height =
        uint16_t(nb_arg_validate_int_range(vals[ARG_height].u_int, 1, 255, NB_QSTR_height));
    uint32_t baudrate = uint32_t(
        nb_arg_validate_int_range(vals[ARG_baudrate].u_int, 1, 0x7FFFFFFF, NB_QSTR_baudrate));
    primary_display_bus_t *slot = allocate_display_bus_or_raise();
    sharpdisplay_framebuffer_obj_t *self = &slot->sharpdisplay;
    // A failure leaves the slot free again: nothing was kept.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_sharpdisplay_framebuffer_construct(self, spi, cs, baudrate, width, height,
                                                      vals[ARG_jdi_display].u_bool);
        nlr_pop();
    } else {
        displayio_free_display_bus_slot(slot);
        nlr_jump(nlr.ret_val);
    }
    self->base.type = &sharpdisplay_framebuffer_type;
    return NB_OBJ_FROM_PTR(self);
}

static sharpdisplay_framebuffer_obj_t *sharp(nb_obj_t self) {
    return nb_obj_to_ptr<sharpdisplay_framebuffer_obj_t>(self);
}

static nb_obj_t sharp_deinit(nb_obj_t self) {
    common_hal_sharpdisplay_framebuffer_deinit(sharp(self));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(sharp_deinit_obj, sharp_deinit);

// The frame is the panel's stream; writing it from Python would break the line addresses.
static int sharp_get_buffer(nb_obj_t self_in, nb_buffer_info_t *info, unsigned flags) {
    sharpdisplay_framebuffer_obj_t *self = sharp(self_in);
    if ((flags & NB_BUFFER_WRITE) != 0 || self->bufinfo.buf == nullptr) {
        return 1;
    }
    *info = self->bufinfo;
    return 0;
}

// ---- The frame-buffer protocol ----------------------------------------------------------------

static void fb_get_bufinfo(nb_obj_t self, nb_buffer_info_t *info) {
    *info = sharp(self)->bufinfo;
}
static void fb_swapbuffers(nb_obj_t self, uint8_t *dirty_row_bitmask) {
    common_hal_sharpdisplay_framebuffer_swapbuffers(sharp(self), dirty_row_bitmask);
}
static void fb_deinit(nb_obj_t self) {
    common_hal_sharpdisplay_framebuffer_deinit(sharp(self));
}
static int fb_get_width(nb_obj_t self) {
    return sharp(self)->width;
}
static int fb_get_height(nb_obj_t self) {
    return sharp(self)->height;
}
static int fb_get_color_depth(nb_obj_t self) {
    return sharp(self)->jdi_display ? 4 : 1;
}
static int fb_get_first_pixel_offset(nb_obj_t self) {
    (void)self;
    return 2;
}
static int fb_get_row_stride(nb_obj_t self) {
    return int(
        common_hal_sharpdisplay_framebuffer_stride(sharp(self)->width, sharp(self)->jdi_display));
}
// The colour panel takes 4-bit colour values, the plain one 1-bit luma.
static bool fb_get_grayscale(nb_obj_t self) {
    return !sharp(self)->jdi_display;
}
static bool fb_true(nb_obj_t self) {
    (void)self;
    return true;
}

static const framebuffer_p_t sharp_framebuffer_p = {
    NB_QSTR_protocol_framebuffer,
    fb_get_bufinfo,
    fb_swapbuffers,
    fb_deinit,
    fb_get_width,
    fb_get_height,
    nullptr, // two bytes per cell
    fb_get_color_depth,
    fb_get_first_pixel_offset,
    fb_get_grayscale,
    nullptr, // 60 frames per second
    fb_true, // pixels share a byte along a row
    fb_true, // the leftmost pixel in the top bit, the first on the wire
    nullptr,
    fb_get_row_stride,
    nullptr, // no brightness
    nullptr,
};

// ---- The bus slot -----------------------------------------------------------------------------

static void slot_reset(nb_obj_t self) {
    common_hal_sharpdisplay_framebuffer_reset(sharp(self));
}
static void slot_release(nb_obj_t self) {
    common_hal_sharpdisplay_framebuffer_deinit(sharp(self));
}
static void slot_collect_ptrs(nb_obj_t self) {
    common_hal_sharpdisplay_framebuffer_collect_ptrs(sharp(self));
}

static const displayio_slot_protocol_t sharp_slot_p = {
    NB_QSTR_protocol_display_slot, slot_reset, slot_release, slot_collect_ptrs, nullptr, nullptr,
    &sharp_framebuffer_p,
};

static const nb_rom_map_elem_t sharp_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_deinit), NB_ROM_PTR(&sharp_deinit_obj)},
};
static NB_DEFINE_CONST_DICT(sharp_locals_dict, sharp_locals_table);

NB_DEFINE_TYPE(sharpdisplay_framebuffer_type, 4, NB_QSTR_SharpMemoryFramebuffer, NB_TYPE_FLAG_NONE,
               nb_slot_make_new(sharp_make_new), nb_slot_protocol(&sharp_slot_p),
               nb_slot_buffer(sharp_get_buffer), nb_slot_locals_dict(&sharp_locals_dict));

static const nb_rom_map_elem_t sharpdisplay_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_sharpdisplay)},
    {NB_ROM_QSTR(NB_QSTR_SharpMemoryFramebuffer), NB_ROM_PTR(&sharpdisplay_framebuffer_type)},
};
static NB_DEFINE_CONST_DICT(sharpdisplay_globals, sharpdisplay_globals_table);

NB_REGISTER_MODULE(NB_QSTR_sharpdisplay, nb_module_sharpdisplay);
const nb_obj_module_t nb_module_sharpdisplay = {{&nb_type_module},
                                                const_cast<nb_obj_dict_t *>(&sharpdisplay_globals)};
