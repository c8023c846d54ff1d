// The framebufferio module: FramebufferDisplay, a display over any object that offers the
// frame-buffer protocol.

#include "shared-module/framebufferio/FramebufferDisplay.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/group.h"
#include "shared-module/displayio/displays.h"

static nb_obj_t fbdisplay_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const nb_obj_t *args) {
    (void)type;
    enum { ARG_framebuffer, ARG_rotation, ARG_auto_refresh };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_framebuffer, NB_ARG_REQUIRED | NB_ARG_OBJ, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_rotation, NB_ARG_KW_ONLY | NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_auto_refresh, NB_ARG_KW_ONLY | NB_ARG_BOOL, {.u_bool = true}},
    };
    nb_arg_val_t vals[3];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    nb_obj_t framebuffer = vals[ARG_framebuffer].u_obj;
    uint16_t rotation = displayio_display_core_check_rotation(vals[ARG_rotation].u_int);
    framebufferio_protocol_of(framebuffer); // TypeError before the slot is claimed
    primary_display_t *slot = allocate_display_or_raise();
    framebufferio_framebufferdisplay_obj_t *self = &slot->framebufferdisplay;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_framebufferio_framebufferdisplay_construct(self, framebuffer, rotation,
                                                              vals[ARG_auto_refresh].u_bool);
        nlr_pop();
    } else {
        // Nothing of a refused display stays: no tick, no terminal size, a free slot.
        common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self, false);
        displayio_free_display_slot(slot);
        nlr_jump(nlr.ret_val);
    }
    self->base.type = &framebufferio_framebufferdisplay_type;
    return NB_OBJ_FROM_PTR(self);
}

static framebufferio_framebufferdisplay_obj_t *fbd(nb_obj_t self) {
    return nb_obj_to_ptr<framebufferio_framebufferdisplay_obj_t>(self);
}

static nb_obj_t fbdisplay_show(nb_obj_t self, nb_obj_t group) {
    (void)self;
    (void)group;
    nb_raise_AttributeError(NB_ERROR_TEXT(".show(x) removed. Use .root_group = x"));
}
static NB_DEFINE_CONST_FUN_OBJ_2(fbdisplay_show_obj, fbdisplay_show);

static nb_obj_t fbdisplay_refresh(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_target_frames_per_second, ARG_minimum_frames_per_second };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_target_frames_per_second, NB_ARG_KW_ONLY | NB_ARG_OBJ, {.u_obj = nb_const_none}},
        {NB_QSTR_minimum_frames_per_second, NB_ARG_KW_ONLY | NB_ARG_INT, {.u_int = 0}},
    };
    nb_arg_val_t vals[2];
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 2, allowed, vals);
    uint32_t target = 0xFFFFFFFF;
    if (vals[ARG_target_frames_per_second].u_obj != nb_const_none) {
        nb_int_t fps =
            nb_arg_validate_int_range(nb_obj_get_int(vals[ARG_target_frames_per_second].u_obj), 1,
                                      1000, NB_QSTR_target_frames_per_second);
        target = uint32_t(1000 / fps);
    }
    nb_int_t minimum = nb_arg_validate_int_range(vals[ARG_minimum_frames_per_second].u_int, 0, 1000,
                                                 NB_QSTR_minimum_frames_per_second);
    uint32_t maximum_ms = minimum > 0 ? uint32_t(1000 / minimum) : 0xFFFFFFFF;
    return nb_obj_new_bool(
        common_hal_framebufferio_framebufferdisplay_refresh(fbd(args[0]), target, maximum_ms));
}
static NB_DEFINE_CONST_FUN_OBJ_KW(fbdisplay_refresh_obj, 1, fbdisplay_refresh);

static nb_obj_t fbdisplay_get_auto_refresh(nb_obj_t self) {
    return nb_obj_new_bool(common_hal_framebufferio_framebufferdisplay_get_auto_refresh(fbd(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(fbdisplay_get_auto_refresh_obj, fbdisplay_get_auto_refresh);
static nb_obj_t fbdisplay_set_auto_refresh(nb_obj_t self, nb_obj_t value) {
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(fbd(self), nb_obj_is_true(value));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(fbdisplay_set_auto_refresh_obj, fbdisplay_set_auto_refresh);

static nb_obj_t fbdisplay_get_brightness(nb_obj_t self) {
    nb_float_t b = common_hal_framebufferio_framebufferdisplay_get_brightness(fbd(self));
    if (b < 0) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("Brightness not adjustable"));
    }
    return nb_obj_new_float(b);
}
static NB_DEFINE_CONST_FUN_OBJ_1(fbdisplay_get_brightness_obj, fbdisplay_get_brightness);
static nb_obj_t fbdisplay_set_brightness(nb_obj_t self, nb_obj_t value) {
    nb_float_t b = nb_obj_get_float(value);
    if (!(b >= 0.0f && b <= 1.0f)) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q must be %d-%d"), unsigned(NB_QSTR_brightness), 0,
                                 1);
    }
    if (!common_hal_framebufferio_framebufferdisplay_set_brightness(fbd(self), b)) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("Brightness not adjustable"));
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(fbdisplay_set_brightness_obj, fbdisplay_set_brightness);

static nb_obj_t fbdisplay_get_width(nb_obj_t self) {
    return nb_obj_new_small_int(displayio_display_core_get_width(&fbd(self)->core));
}
static NB_DEFINE_CONST_FUN_OBJ_1(fbdisplay_get_width_obj, fbdisplay_get_width);
static nb_obj_t fbdisplay_get_height(nb_obj_t self) {
    return nb_obj_new_small_int(displayio_display_core_get_height(&fbd(self)->core));
}
static NB_DEFINE_CONST_FUN_OBJ_1(fbdisplay_get_height_obj, fbdisplay_get_height);

static nb_obj_t fbdisplay_get_rotation(nb_obj_t self) {
    return nb_obj_new_small_int(fbd(self)->core.rotation);
}
static NB_DEFINE_CONST_FUN_OBJ_1(fbdisplay_get_rotation_obj, fbdisplay_get_rotation);
static nb_obj_t fbdisplay_set_rotation(nb_obj_t self, nb_obj_t value) {
    uint16_t rotation = displayio_display_core_check_rotation(nb_obj_get_int(value));
    common_hal_framebufferio_framebufferdisplay_set_rotation(fbd(self), rotation);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(fbdisplay_set_rotation_obj, fbdisplay_set_rotation);

static nb_obj_t fbdisplay_get_framebuffer(nb_obj_t self) {
    return fbd(self)->framebuffer;
}
static NB_DEFINE_CONST_FUN_OBJ_1(fbdisplay_get_framebuffer_obj, fbdisplay_get_framebuffer);

static nb_obj_t fbdisplay_get_root_group(nb_obj_t self) {
    return displayio_display_core_get_root_group(&fbd(self)->core);
}
static NB_DEFINE_CONST_FUN_OBJ_1(fbdisplay_get_root_group_obj, fbdisplay_get_root_group);
static nb_obj_t fbdisplay_set_root_group(nb_obj_t self, nb_obj_t group) {
    nb_arg_validate_type_or_none(group, &displayio_group_type, NB_QSTR_root_group);
    if (!common_hal_framebufferio_framebufferdisplay_set_root_group(fbd(self), group)) {
        nb_raise_ValueError(NB_ERROR_TEXT("Group already used"));
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(fbdisplay_set_root_group_obj, fbdisplay_set_root_group);

static nb_obj_t fbdisplay_fill_row(nb_obj_t self, nb_obj_t y, nb_obj_t buffer) {
    return displayio_display_core_fill_row(&fbd(self)->core, y, buffer);
}
static NB_DEFINE_CONST_FUN_OBJ_3(fbdisplay_fill_row_obj, fbdisplay_fill_row);

#define FBD_PROPERTY(name, getter, setter)                                                         \
    static const nb_obj_property_t name = {                                                        \
        {&nb_type_property}, NB_ROM_PTR(getter), setter, nb_const_none}
FBD_PROPERTY(fbdisplay_auto_refresh, &fbdisplay_get_auto_refresh_obj,
             NB_ROM_PTR(&fbdisplay_set_auto_refresh_obj));
FBD_PROPERTY(fbdisplay_brightness, &fbdisplay_get_brightness_obj,
             NB_ROM_PTR(&fbdisplay_set_brightness_obj));
FBD_PROPERTY(fbdisplay_width, &fbdisplay_get_width_obj, nb_const_none);
FBD_PROPERTY(fbdisplay_height, &fbdisplay_get_height_obj, nb_const_none);
FBD_PROPERTY(fbdisplay_rotation, &fbdisplay_get_rotation_obj,
             NB_ROM_PTR(&fbdisplay_set_rotation_obj));
FBD_PROPERTY(fbdisplay_framebuffer, &fbdisplay_get_framebuffer_obj, nb_const_none);
FBD_PROPERTY(fbdisplay_root_group, &fbdisplay_get_root_group_obj,
             NB_ROM_PTR(&fbdisplay_set_root_group_obj));

static const nb_rom_map_elem_t fbdisplay_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_show), NB_ROM_PTR(&fbdisplay_show_obj)},
    {NB_ROM_QSTR(NB_QSTR_refresh), NB_ROM_PTR(&fbdisplay_refresh_obj)},
    {NB_ROM_QSTR(NB_QSTR_fill_row), NB_ROM_PTR(&fbdisplay_fill_row_obj)},
    {NB_ROM_QSTR(NB_QSTR_auto_refresh), NB_ROM_PTR(&fbdisplay_auto_refresh)},
    {NB_ROM_QSTR(NB_QSTR_brightness), NB_ROM_PTR(&fbdisplay_brightness)},
    {NB_ROM_QSTR(NB_QSTR_width), NB_ROM_PTR(&fbdisplay_width)},
    {NB_ROM_QSTR(NB_QSTR_height), NB_ROM_PTR(&fbdisplay_height)},
    {NB_ROM_QSTR(NB_QSTR_rotation), NB_ROM_PTR(&fbdisplay_rotation)},
    {NB_ROM_QSTR(NB_QSTR_framebuffer), NB_ROM_PTR(&fbdisplay_framebuffer)},
    {NB_ROM_QSTR(NB_QSTR_root_group), NB_ROM_PTR(&fbdisplay_root_group)},
};
static NB_DEFINE_CONST_DICT(fbdisplay_locals_dict, fbdisplay_locals_table);

// ---- The display slot -------------------------------------------------------------------------

static void slot_reset(nb_obj_t self) {
    framebufferio_framebufferdisplay_reset(fbd(self));
}
static void slot_release(nb_obj_t self) {
    release_framebufferdisplay(fbd(self));
}
static void slot_collect_ptrs(nb_obj_t self) {
    framebufferio_framebufferdisplay_collect_ptrs(fbd(self));
}
static void slot_background(nb_obj_t self) {
    framebufferio_framebufferdisplay_background(fbd(self));
}

static const displayio_slot_protocol_t fbdisplay_slot_p = {
    NB_QSTR_protocol_display_slot,
    slot_reset,
    slot_release,
    slot_collect_ptrs,
    slot_background,
    nullptr,
    nullptr,
};

NB_DEFINE_TYPE(framebufferio_framebufferdisplay_type, 3, NB_QSTR_FramebufferDisplay,
               NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, nb_slot_make_new(fbdisplay_make_new),
               nb_slot_protocol(&fbdisplay_slot_p), nb_slot_locals_dict(&fbdisplay_locals_dict));

static const nb_rom_map_elem_t framebufferio_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_framebufferio)},
    {NB_ROM_QSTR(NB_QSTR_FramebufferDisplay), NB_ROM_PTR(&framebufferio_framebufferdisplay_type)},
};
static NB_DEFINE_CONST_DICT(framebufferio_globals, framebufferio_globals_table);

NB_REGISTER_MODULE(NB_QSTR_framebufferio, nb_module_framebufferio);
const nb_obj_module_t nb_module_framebufferio = {
    {&nb_type_module}, const_cast<nb_obj_dict_t *>(&framebufferio_globals)};
