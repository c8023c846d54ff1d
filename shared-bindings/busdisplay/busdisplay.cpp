// The busdisplay module: BusDisplay's argument checking and Python type.

#include "shared-module/busdisplay/busdisplay.h"

#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/group.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-module/displayio/displays.h"

static nb_int_t int_arg(nb_obj_t v, nb_int_t min, nb_int_t max, qstr name) {
    return nb_arg_validate_int_range(nb_obj_get_int(v), min, max, name);
}

static nb_obj_t busdisplay_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                    const nb_obj_t *args) {
    (void)type;
    enum {
        ARG_display_bus,
        ARG_init_sequence,
        ARG_width,
        ARG_height,
        ARG_colstart,
        ARG_rowstart,
        ARG_rotation,
        ARG_color_depth,
        ARG_grayscale,
        ARG_pixels_in_byte_share_row,
        ARG_bytes_per_cell,
        ARG_reverse_pixels_in_byte,
        ARG_reverse_bytes_in_word,
        ARG_set_column_command,
        ARG_set_row_command,
        ARG_write_ram_command,
        ARG_backlight_pin,
        ARG_brightness_command,
        ARG_brightness,
        ARG_single_byte_bounds,
        ARG_data_as_commands,
        ARG_auto_refresh,
        ARG_native_frames_per_second,
        ARG_backlight_on_high,
        ARG_SH1107_addressing,
        ARG_backlight_pwm_frequency,
        ARG_count,
    };
    constexpr uint16_t KW = NB_ARG_KW_ONLY;
    static const nb_arg_t allowed[] = {
        {NB_QSTR_display_bus, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_init_sequence, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_width, NB_ARG_OBJ | NB_ARG_REQUIRED | KW, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_height, NB_ARG_OBJ | NB_ARG_REQUIRED | KW, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_colstart, NB_ARG_INT | KW, {.u_int = 0}},
        {NB_QSTR_rowstart, NB_ARG_INT | KW, {.u_int = 0}},
        {NB_QSTR_rotation, NB_ARG_INT | KW, {.u_int = 0}},
        {NB_QSTR_color_depth, NB_ARG_INT | KW, {.u_int = 16}},
        {NB_QSTR_grayscale, NB_ARG_BOOL | KW, {.u_bool = false}},
        {NB_QSTR_pixels_in_byte_share_row, NB_ARG_BOOL | KW, {.u_bool = true}},
        {NB_QSTR_bytes_per_cell, NB_ARG_INT | KW, {.u_int = 1}},
        {NB_QSTR_reverse_pixels_in_byte, NB_ARG_BOOL | KW, {.u_bool = false}},
        {NB_QSTR_reverse_bytes_in_word, NB_ARG_BOOL | KW, {.u_bool = true}},
        {NB_QSTR_set_column_command, NB_ARG_INT | KW, {.u_int = 0x2A}},
        {NB_QSTR_set_row_command, NB_ARG_INT | KW, {.u_int = 0x2B}},
        {NB_QSTR_write_ram_command, NB_ARG_INT | KW, {.u_int = 0x2C}},
        {NB_QSTR_backlight_pin, NB_ARG_OBJ | KW, {.u_obj = nb_const_none}},
        {NB_QSTR_brightness_command, NB_ARG_INT | KW, {.u_int = DISPLAY_NO_COMMAND}},
        {NB_QSTR_brightness, NB_ARG_OBJ | KW, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_single_byte_bounds, NB_ARG_BOOL | KW, {.u_bool = false}},
        {NB_QSTR_data_as_commands, NB_ARG_BOOL | KW, {.u_bool = false}},
        {NB_QSTR_auto_refresh, NB_ARG_BOOL | KW, {.u_bool = true}},
        {NB_QSTR_native_frames_per_second, NB_ARG_INT | KW, {.u_int = 60}},
        {NB_QSTR_backlight_on_high, NB_ARG_BOOL | KW, {.u_bool = true}},
        {NB_QSTR_SH1107_addressing, NB_ARG_BOOL | KW, {.u_bool = false}},
        {NB_QSTR_backlight_pwm_frequency, NB_ARG_INT | KW, {.u_int = 50000}},
    };
    static_assert(sizeof allowed / sizeof allowed[0] == ARG_count);
    nb_arg_val_t vals[ARG_count];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, ARG_count, allowed, vals);

    busdisplay_config_t c{};
    c.bus = vals[ARG_display_bus].u_obj;
    if (displayio_display_bus_ops_of(c.bus) == nullptr) {
        nb_raise_ValueError(NB_ERROR_TEXT("Unsupported display bus type"));
    }
    nb_buffer_info_t init;
    nb_get_buffer_raise(vals[ARG_init_sequence].u_obj, &init, NB_BUFFER_READ);
    busdisplay_check_sequence(static_cast<const uint8_t *>(init.buf), init.len,
                              NB_QSTR_init_sequence);
    c.init_sequence = static_cast<const uint8_t *>(init.buf);
    c.init_sequence_len = init.len;
    c.width = uint16_t(int_arg(vals[ARG_width].u_obj, 1, 32767, NB_QSTR_width));
    c.height = uint16_t(int_arg(vals[ARG_height].u_obj, 1, 32767, NB_QSTR_height));
    c.colstart = int16_t(nb_arg_validate_int_range(vals[ARG_colstart].u_int, INT16_MIN, INT16_MAX,
                                                   NB_QSTR_colstart));
    c.rowstart = int16_t(nb_arg_validate_int_range(vals[ARG_rowstart].u_int, INT16_MIN, INT16_MAX,
                                                   NB_QSTR_rowstart));
    c.rotation = displayio_display_core_check_rotation(vals[ARG_rotation].u_int);
    displayio_display_core_check_format(vals[ARG_color_depth].u_int,
                                        vals[ARG_bytes_per_cell].u_int);
    c.color_depth = uint8_t(vals[ARG_color_depth].u_int);
    c.bytes_per_cell = uint8_t(vals[ARG_bytes_per_cell].u_int);
    c.grayscale = vals[ARG_grayscale].u_bool;
    c.pixels_in_byte_share_row = vals[ARG_pixels_in_byte_share_row].u_bool;
    c.reverse_pixels_in_byte = vals[ARG_reverse_pixels_in_byte].u_bool;
    c.reverse_bytes_in_word = vals[ARG_reverse_bytes_in_word].u_bool;
    c.set_column_command = uint16_t(nb_arg_validate_int_range(vals[ARG_set_column_command].u_int, 0,
                                                              255, NB_QSTR_set_column_command));
    c.set_row_command = uint16_t(nb_arg_validate_int_range(vals[ARG_set_row_command].u_int, 0, 255,
                                                           NB_QSTR_set_row_command));
    c.write_ram_command = uint8_t(nb_arg_validate_int_range(vals[ARG_write_ram_command].u_int, 0,
                                                            255, NB_QSTR_write_ram_command));
    c.backlight_pin =
        validate_obj_is_free_pin_or_none(vals[ARG_backlight_pin].u_obj, NB_QSTR_backlight_pin);
    c.brightness_command = uint16_t(nb_arg_validate_int_range(
        vals[ARG_brightness_command].u_int, 0, DISPLAY_NO_COMMAND, NB_QSTR_brightness_command));
    c.brightness = vals[ARG_brightness].u_obj == NB_OBJ_NULL
                       ? 1.0f
                       : nb_obj_get_float(vals[ARG_brightness].u_obj);
    c.single_byte_bounds = vals[ARG_single_byte_bounds].u_bool;
    c.data_as_commands = vals[ARG_data_as_commands].u_bool;
    c.auto_refresh = vals[ARG_auto_refresh].u_bool;
    c.native_frames_per_second = uint16_t(nb_arg_validate_int_range(
        vals[ARG_native_frames_per_second].u_int, 1, 1000, NB_QSTR_native_frames_per_second));
    c.backlight_on_high = vals[ARG_backlight_on_high].u_bool;
    c.SH1107_addressing = vals[ARG_SH1107_addressing].u_bool;
    if (c.SH1107_addressing && c.color_depth != 1) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q must be 1 when %q is True"),
                                 unsigned(NB_QSTR_color_depth),
                                 unsigned(NB_QSTR_SH1107_addressing));
    }
    if (c.SH1107_addressing && c.pixels_in_byte_share_row) {
        // The controller's pages run down columns: a byte holds 8 rows of one column.
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q must be False when %q is True"),
                                 unsigned(NB_QSTR_pixels_in_byte_share_row),
                                 unsigned(NB_QSTR_SH1107_addressing));
    }

    primary_display_t *slot = allocate_display_or_raise();
    busdisplay_busdisplay_obj_t *self = &slot->busdisplay;
    // The initialisation may be interrupted: the slot is free again then.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_busdisplay_busdisplay_construct(self, &c);
        nlr_pop();
    } else {
        if (self->auto_refresh) {
            common_hal_busdisplay_busdisplay_set_auto_refresh(self, false);
        }
        release_display_core(&self->core);
        displayio_free_display_slot(slot);
        nlr_jump(nlr.ret_val);
    }
    self->base.type = &busdisplay_busdisplay_type;
    return NB_OBJ_FROM_PTR(self);
}

static busdisplay_busdisplay_obj_t *native(nb_obj_t self) {
    return nb_obj_to_ptr<busdisplay_busdisplay_obj_t>(self);
}

static nb_obj_t busdisplay_show(nb_obj_t self, nb_obj_t group) {
    (void)self;
    (void)group;
    nb_raise_AttributeError(NB_ERROR_TEXT(".show(x) removed. Use .root_group = x"));
}
static NB_DEFINE_CONST_FUN_OBJ_2(busdisplay_show_obj, busdisplay_show);

// Frame rates of refresh(): 1-1000 frames per second.
static uint32_t ms_per_frame(nb_obj_t fps, uint32_t none_value, qstr name) {
    if (fps == nb_const_none) {
        return none_value;
    }
    nb_int_t f = nb_arg_validate_int_range(nb_obj_get_int(fps), 1, 1000, name);
    return uint32_t(1000 / f);
}

static nb_obj_t busdisplay_refresh(size_t n_args, const nb_obj_t *pos_args, nb_map_t *kw_args) {
    enum { ARG_self, ARG_target_frames_per_second, ARG_minimum_frames_per_second };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_self, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_target_frames_per_second, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
        {NB_QSTR_minimum_frames_per_second, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 0}},
    };
    nb_arg_val_t vals[3];
    nb_arg_parse_all(n_args, pos_args, kw_args, 3, allowed, vals);
    nb_int_t minimum = nb_arg_validate_int_range(vals[ARG_minimum_frames_per_second].u_int, 0, 1000,
                                                 NB_QSTR_minimum_frames_per_second);
    uint32_t maximum_ms_per_real_frame = minimum > 0 ? uint32_t(1000 / minimum) : 0xFFFFFFFF;
    uint32_t target = ms_per_frame(vals[ARG_target_frames_per_second].u_obj, 0xFFFFFFFF,
                                   NB_QSTR_target_frames_per_second);
    return nb_obj_new_bool(common_hal_busdisplay_busdisplay_refresh(
        native(vals[ARG_self].u_obj), target, maximum_ms_per_real_frame));
}
static NB_DEFINE_CONST_FUN_OBJ_KW(busdisplay_refresh_obj, 1, busdisplay_refresh);

static nb_obj_t busdisplay_fill_row(nb_obj_t self_in, nb_obj_t y, nb_obj_t buffer) {
    return displayio_display_core_fill_row(&native(self_in)->core, y, buffer);
}
static NB_DEFINE_CONST_FUN_OBJ_3(busdisplay_fill_row_obj, busdisplay_fill_row);

// ---- Properties ----------------------------------------------------------------------------

#define BUSDISPLAY_GETTER(NAME, EXPR)                                                              \
    static nb_obj_t busdisplay_get_##NAME(nb_obj_t self_in) {                                      \
        busdisplay_busdisplay_obj_t *self = native(self_in);                                       \
        return EXPR;                                                                               \
    }                                                                                              \
    static NB_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_##NAME##_obj, busdisplay_get_##NAME)

BUSDISPLAY_GETTER(auto_refresh,
                  nb_obj_new_bool(common_hal_busdisplay_busdisplay_get_auto_refresh(self)));
BUSDISPLAY_GETTER(width, nb_obj_new_small_int(common_hal_busdisplay_busdisplay_get_width(self)));
BUSDISPLAY_GETTER(height, nb_obj_new_small_int(common_hal_busdisplay_busdisplay_get_height(self)));
BUSDISPLAY_GETTER(rotation,
                  nb_obj_new_small_int(common_hal_busdisplay_busdisplay_get_rotation(self)));
BUSDISPLAY_GETTER(bus, common_hal_busdisplay_busdisplay_get_bus(self));
BUSDISPLAY_GETTER(root_group, common_hal_busdisplay_busdisplay_get_root_group(self));
#undef BUSDISPLAY_GETTER

static nb_obj_t busdisplay_get_brightness(nb_obj_t self_in) {
    float b = common_hal_busdisplay_busdisplay_get_brightness(native(self_in));
    if (b < 0.0f) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("Brightness not adjustable"));
    }
    return nb_obj_new_float(b);
}
static NB_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_brightness_obj, busdisplay_get_brightness);

static nb_obj_t busdisplay_set_brightness(nb_obj_t self_in, nb_obj_t value) {
    float b = nb_obj_get_float(value);
    if (!(b >= 0.0f && b <= 1.0f)) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q must be %d-%d"), unsigned(NB_QSTR_brightness), 0,
                                 1);
    }
    if (!common_hal_busdisplay_busdisplay_set_brightness(native(self_in), b)) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("Brightness not adjustable"));
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(busdisplay_set_brightness_obj, busdisplay_set_brightness);

static nb_obj_t busdisplay_set_auto_refresh(nb_obj_t self_in, nb_obj_t value) {
    common_hal_busdisplay_busdisplay_set_auto_refresh(native(self_in), nb_obj_is_true(value));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(busdisplay_set_auto_refresh_obj, busdisplay_set_auto_refresh);

static nb_obj_t busdisplay_set_rotation(nb_obj_t self_in, nb_obj_t value) {
    common_hal_busdisplay_busdisplay_set_rotation(
        native(self_in), displayio_display_core_check_rotation(nb_obj_get_int(value)));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(busdisplay_set_rotation_obj, busdisplay_set_rotation);

static nb_obj_t busdisplay_set_root_group(nb_obj_t self_in, nb_obj_t value) {
    displayio_group_t *group = nullptr;
    if (value != nb_const_none) {
        nb_obj_t native_group = nb_obj_cast_to_native_base(value, &displayio_group_type);
        if (native_group == NB_OBJ_NULL) {
            nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q or %q, not %q"),
                                    unsigned(NB_QSTR_root_group), unsigned(NB_QSTR_Group),
                                    unsigned(NB_QSTR_None), unsigned(nb_obj_get_type_qstr(value)));
        }
        group = nb_obj_to_ptr<displayio_group_t>(native_group);
    }
    if (!common_hal_busdisplay_busdisplay_set_root_group(native(self_in), group)) {
        nb_raise_ValueError(NB_ERROR_TEXT("Group already used"));
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(busdisplay_set_root_group_obj, busdisplay_set_root_group);

#define BUSDISPLAY_PROPERTY(NAME, SETTER)                                                          \
    static const nb_obj_property_t busdisplay_##NAME = {                                           \
        {&nb_type_property}, NB_ROM_PTR(&busdisplay_get_##NAME##_obj), SETTER, nb_const_none}
BUSDISPLAY_PROPERTY(auto_refresh, NB_ROM_PTR(&busdisplay_set_auto_refresh_obj));
BUSDISPLAY_PROPERTY(brightness, NB_ROM_PTR(&busdisplay_set_brightness_obj));
BUSDISPLAY_PROPERTY(rotation, NB_ROM_PTR(&busdisplay_set_rotation_obj));
BUSDISPLAY_PROPERTY(root_group, NB_ROM_PTR(&busdisplay_set_root_group_obj));
BUSDISPLAY_PROPERTY(width, nb_const_none);
BUSDISPLAY_PROPERTY(height, nb_const_none);
BUSDISPLAY_PROPERTY(bus, nb_const_none);
#undef BUSDISPLAY_PROPERTY

static const nb_rom_map_elem_t busdisplay_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_show), NB_ROM_PTR(&busdisplay_show_obj)},
    {NB_ROM_QSTR(NB_QSTR_refresh), NB_ROM_PTR(&busdisplay_refresh_obj)},
    {NB_ROM_QSTR(NB_QSTR_fill_row), NB_ROM_PTR(&busdisplay_fill_row_obj)},
    {NB_ROM_QSTR(NB_QSTR_auto_refresh), NB_ROM_PTR(&busdisplay_auto_refresh)},
    {NB_ROM_QSTR(NB_QSTR_brightness), NB_ROM_PTR(&busdisplay_brightness)},
    {NB_ROM_QSTR(NB_QSTR_rotation), NB_ROM_PTR(&busdisplay_rotation)},
    {NB_ROM_QSTR(NB_QSTR_root_group), NB_ROM_PTR(&busdisplay_root_group)},
    {NB_ROM_QSTR(NB_QSTR_width), NB_ROM_PTR(&busdisplay_width)},
    {NB_ROM_QSTR(NB_QSTR_height), NB_ROM_PTR(&busdisplay_height)},
    {NB_ROM_QSTR(NB_QSTR_bus), NB_ROM_PTR(&busdisplay_bus)},
};
static NB_DEFINE_CONST_DICT(busdisplay_locals_dict, busdisplay_locals_table);

// ---- Slot protocol ----------------------------------------------------------------------------

static void slot_reset(nb_obj_t self) {
    busdisplay_busdisplay_reset(native(self));
}
static void slot_release(nb_obj_t self) {
    release_busdisplay(native(self));
}
static void slot_collect(nb_obj_t self) {
    busdisplay_busdisplay_collect_ptrs(native(self));
}
static void slot_background(nb_obj_t self) {
    busdisplay_busdisplay_background(native(self));
}
static const displayio_slot_protocol_t busdisplay_slot_protocol = {NB_QSTR_protocol_display_slot,
                                                                   slot_reset,
                                                                   slot_release,
                                                                   slot_collect,
                                                                   slot_background,
                                                                   nullptr,
                                                                   nullptr};

NB_DEFINE_TYPE(busdisplay_busdisplay_type, 3, NB_QSTR_BusDisplay,
               NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, nb_slot_make_new(busdisplay_make_new),
               nb_slot_protocol(&busdisplay_slot_protocol),
               nb_slot_locals_dict(&busdisplay_locals_dict));

static const nb_rom_map_elem_t busdisplay_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_busdisplay)},
    {NB_ROM_QSTR(NB_QSTR_BusDisplay), NB_ROM_PTR(&busdisplay_busdisplay_type)},
};
static NB_DEFINE_CONST_DICT(busdisplay_globals, busdisplay_globals_table);

NB_REGISTER_MODULE(NB_QSTR_busdisplay, nb_module_busdisplay);
const nb_obj_module_t nb_module_busdisplay = {{&nb_type_module},
                                              const_cast<nb_obj_dict_t *>(&busdisplay_globals)};
