// The epaperdisplay module: EPaperDisplay, an electrophoretic panel on a display bus, and the
// run loop's refresh of an e-paper panel showing the console.

#include "shared-module/epaperdisplay/EPaperDisplay.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/group.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-module/displayio/displays.h"
#include "supervisor/board_hooks.h"

// Seconds as whole milliseconds within 0..max_ms; the message names the argument.
static uint32_t seconds_to_ms(nb_obj_t seconds, uint32_t max_ms, qstr name) {
    // Takes an int as well as a float: the defaults below, such as 40, arrive here as small ints.
    // Another type raises with the name of the argument.
    nb_float_t s = nb_arg_validate_type_float(seconds, name);
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused here along with negative values.
    if (!(s >= 0.0f)) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q must be >= %d"), unsigned(name), 0);
    }
    // Compared in float before the conversion, so a huge value never overflows it; the half
    // millisecond lets a bound such as 65.535 s through its float rounding.
    if (s * 1000.0f >= nb_float_t(max_ms) + 0.5f) {
        // The bound is reported in whole seconds, rounded down, so a limit of 65535 ms reads as 65
        // in the message.
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q must be <= %d"), unsigned(name),
                                 int(max_ms / 1000));
    }
    // Truncates toward zero: 0.0015 s gives 1 ms, and anything under a millisecond gives 0. Both
    // range checks have to come first, since converting a negative or oversized float to uint32_t
    // is undefined.
    return uint32_t(s * 1000.0f);
}

// Declared ahead of its definition because the constructor installs it as the supervisor's refresh
// hook.
static uint32_t maybe_refresh(void);

// Checks an optional window or cursor command. The range runs to 256, one past the largest byte,
// because an omitted argument arrives as DISPLAY_NO_COMMAND and goes through this same check.
static uint16_t command_arg(nb_int_t value, qstr name) {
    return uint16_t(nb_arg_validate_int_range(value, 0, 256, name));
}

// Builds a display in three stages: parse the arguments, check and gather them in a construct_args
// struct, then take a display slot and construct in it. Everything that can reject an argument
// here runs before the slot is taken, so a bad argument raises with nothing to undo.
static nb_obj_t epaper_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                const nb_obj_t *args) {
    (void)type;
    // These indices select entries of v, so their order has to match the allowed table row for
    // row.
    enum {
        ARG_display_bus,
        ARG_start_sequence,
        ARG_stop_sequence,
        ARG_width,
        ARG_height,
        ARG_ram_width,
        ARG_ram_height,
        ARG_colstart,
        ARG_rowstart,
        ARG_rotation,
        ARG_set_column_window_command,
        ARG_set_row_window_command,
        ARG_set_current_column_command,
        ARG_set_current_row_command,
        ARG_write_black_ram_command,
        ARG_black_bits_inverted,
        ARG_write_color_ram_command,
        ARG_color_bits_inverted,
        ARG_highlight_color,
        ARG_highlight_color2,
        ARG_refresh_display_command,
        ARG_refresh_time,
        ARG_busy_pin,
        ARG_busy_state,
        ARG_seconds_per_frame,
        ARG_always_toggle_chip_select,
        ARG_grayscale,
        ARG_advanced_color_epaper,
        ARG_spectra6,
        ARG_two_byte_sequence_length,
        ARG_start_up_time,
        ARG_address_little_endian,
        ARG_COUNT
    };
    // Shorthand for the table below. The bus and the start and stop sequences lack it, so these
    // three may be passed by position, in that order.
    constexpr unsigned KW = NB_ARG_KW_ONLY;
    // The three times are objects rather than ints so that fractions of a second can be passed;
    // the defaults are 40 s for a refresh, 180 s between frames and 0 s for start-up. The colour
    // RAM command is an object too, because its default is None.
    static const nb_arg_t allowed[] = {
        {NB_QSTR_display_bus, NB_ARG_REQUIRED | NB_ARG_OBJ, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_start_sequence, NB_ARG_REQUIRED | NB_ARG_OBJ, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_stop_sequence, NB_ARG_REQUIRED | NB_ARG_OBJ, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_width, KW | NB_ARG_REQUIRED | NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_height, KW | NB_ARG_REQUIRED | NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_ram_width, KW | NB_ARG_REQUIRED | NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_ram_height, KW | NB_ARG_REQUIRED | NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_colstart, KW | NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_rowstart, KW | NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_rotation, KW | NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_set_column_window_command, KW | NB_ARG_INT, {.u_int = DISPLAY_NO_COMMAND}},
        {NB_QSTR_set_row_window_command, KW | NB_ARG_INT, {.u_int = DISPLAY_NO_COMMAND}},
        {NB_QSTR_set_current_column_command, KW | NB_ARG_INT, {.u_int = DISPLAY_NO_COMMAND}},
        {NB_QSTR_set_current_row_command, KW | NB_ARG_INT, {.u_int = DISPLAY_NO_COMMAND}},
        {NB_QSTR_write_black_ram_command, KW | NB_ARG_REQUIRED | NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_black_bits_inverted, KW | NB_ARG_BOOL, {.u_bool = false}},
        {NB_QSTR_write_color_ram_command, KW | NB_ARG_OBJ, {.u_obj = nb_const_none}},
        {NB_QSTR_color_bits_inverted, KW | NB_ARG_BOOL, {.u_bool = false}},
        {NB_QSTR_highlight_color, KW | NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_highlight_color2, KW | NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_refresh_display_command,
         KW | NB_ARG_REQUIRED | NB_ARG_OBJ,
         {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_refresh_time, KW | NB_ARG_OBJ, {.u_obj = nb_obj_new_small_int(40)}},
        {NB_QSTR_busy_pin, KW | NB_ARG_OBJ, {.u_obj = nb_const_none}},
        {NB_QSTR_busy_state, KW | NB_ARG_BOOL, {.u_bool = true}},
        {NB_QSTR_seconds_per_frame, KW | NB_ARG_OBJ, {.u_obj = nb_obj_new_small_int(180)}},
        {NB_QSTR_always_toggle_chip_select, KW | NB_ARG_BOOL, {.u_bool = false}},
        {NB_QSTR_grayscale, KW | NB_ARG_BOOL, {.u_bool = false}},
        {NB_QSTR_advanced_color_epaper, KW | NB_ARG_BOOL, {.u_bool = false}},
        {NB_QSTR_spectra6, KW | NB_ARG_BOOL, {.u_bool = false}},
        {NB_QSTR_two_byte_sequence_length, KW | NB_ARG_BOOL, {.u_bool = false}},
        {NB_QSTR_start_up_time, KW | NB_ARG_OBJ, {.u_obj = nb_obj_new_small_int(0)}},
        {NB_QSTR_address_little_endian, KW | NB_ARG_BOOL, {.u_bool = false}},
    };
    // Catches a row added to only one of the two lists. It compares counts alone, so two swapped
    // rows would still compile and hand values to the wrong arguments.
    static_assert(sizeof allowed / sizeof allowed[0] == ARG_COUNT);
    nb_arg_val_t v[ARG_COUNT];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, ARG_COUNT, allowed, v);

    // The braces zero the struct, so a field not assigned below reads as 0, false or null.
    epaperdisplay_construct_args_t a{};
    a.bus = v[ARG_display_bus].u_obj;
    // The bus is accepted by capability, not by a fixed list of types: any object that yields a
    // table of bus operations will do.
    if (displayio_display_bus_ops_of(a.bus) == nullptr) {
        nb_raise_ValueError(NB_ERROR_TEXT("Unsupported display bus type"));
    }
    // Read before the sequences are checked, because the length field of each record is one or two
    // bytes wide depending on this flag.
    a.two_byte_sequence_length = v[ARG_two_byte_sequence_length].u_bool;
    nb_buffer_info_t start, stop;
    nb_get_buffer_raise(v[ARG_start_sequence].u_obj, &start, NB_BUFFER_READ);
    nb_get_buffer_raise(v[ARG_stop_sequence].u_obj, &stop, NB_BUFFER_READ);
    // Both sequences are checked for record structure before their pointers are stored, and the
    // qstr lets the error name the one at fault.
    epaperdisplay_check_sequence(static_cast<const uint8_t *>(start.buf), start.len,
                                 a.two_byte_sequence_length, NB_QSTR_start_sequence);
    epaperdisplay_check_sequence(static_cast<const uint8_t *>(stop.buf), stop.len,
                                 a.two_byte_sequence_length, NB_QSTR_stop_sequence);
    a.start_sequence = static_cast<const uint8_t *>(start.buf);
    a.start_sequence_len = uint16_t(start.len);
    a.stop_sequence = static_cast<const uint8_t *>(stop.buf);
    a.stop_sequence_len = uint16_t(stop.len);

    // An int is a one-record sequence: the command and a zero length (two of them with
    // two-byte lengths).
    uint8_t refresh_command[3] = {0, 0, 0};
    nb_obj_t refresh = v[ARG_refresh_display_command].u_obj;
    nb_buffer_info_t refresh_buf;
    // The refresh command has two forms: a plain int for controllers that need a single command
    // byte, or a buffer holding a whole sequence in the same record format as start and stop.
    if (nb_obj_is_int(refresh)) {
        refresh_command[0] = uint8_t(nb_arg_validate_int_range(nb_obj_get_int(refresh), 0, 255,
                                                               NB_QSTR_refresh_display_command));
        // Points at the local array, which stays alive until this function returns and so covers
        // the constructor call below. Command 18, for example, is sent as 18, 0, or as 18, 0, 0
        // with two-byte lengths; the array is already zeroed, so only the length differs.
        a.refresh_sequence = refresh_command;
        a.refresh_sequence_len = a.two_byte_sequence_length ? 3 : 2;
    } else if (nb_get_buffer(refresh, &refresh_buf, NB_BUFFER_READ)) {
        // A sequence given by the caller needs the same structure check as the other two; the one
        // built from an int above is well formed by construction.
        epaperdisplay_check_sequence(static_cast<const uint8_t *>(refresh_buf.buf), refresh_buf.len,
                                     a.two_byte_sequence_length, NB_QSTR_refresh_display_command);
        a.refresh_sequence = static_cast<const uint8_t *>(refresh_buf.buf);
        a.refresh_sequence_len = uint16_t(refresh_buf.len);
    } else {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("Invalid %q"),
                                 unsigned(NB_QSTR_refresh_display_command));
    }

    // The panel size stops at 0x7FFF, so it also fits a signed 16-bit coordinate, while the RAM
    // size below may use the full unsigned 16 bits. Since each range is checked first, the
    // narrowing casts cannot change a value.
    a.width = uint16_t(nb_arg_validate_int_range(v[ARG_width].u_int, 1, 0x7FFF, NB_QSTR_width));
    a.height = uint16_t(nb_arg_validate_int_range(v[ARG_height].u_int, 1, 0x7FFF, NB_QSTR_height));
    a.ram_width =
        uint16_t(nb_arg_validate_int_range(v[ARG_ram_width].u_int, 1, 0xFFFF, NB_QSTR_ram_width));
    a.ram_height =
        uint16_t(nb_arg_validate_int_range(v[ARG_ram_height].u_int, 1, 0xFFFF, NB_QSTR_ram_height));
    // The offsets are signed, so a panel may start before the origin of the controller's RAM
    // addressing as well as after it.
    a.colstart = int16_t(
        nb_arg_validate_int_range(v[ARG_colstart].u_int, -0x8000, 0x7FFF, NB_QSTR_colstart));
    a.rowstart = int16_t(
        nb_arg_validate_int_range(v[ARG_rowstart].u_int, -0x8000, 0x7FFF, NB_QSTR_rowstart));
    a.rotation = displayio_display_core_check_rotation(v[ARG_rotation].u_int);
    a.set_column_window_command =
        command_arg(v[ARG_set_column_window_command].u_int, NB_QSTR_set_column_window_command);
    a.set_row_window_command =
        command_arg(v[ARG_set_row_window_command].u_int, NB_QSTR_set_row_window_command);
    a.set_current_column_command =
        command_arg(v[ARG_set_current_column_command].u_int, NB_QSTR_set_current_column_command);
    a.set_current_row_command =
        command_arg(v[ARG_set_current_row_command].u_int, NB_QSTR_set_current_row_command);
    // This command is required, so its range is a plain byte and, unlike the window commands,
    // leaves no room for 256.
    a.write_black_ram_command = uint16_t(nb_arg_validate_int_range(
        v[ARG_write_black_ram_command].u_int, 0, 255, NB_QSTR_write_black_ram_command));
    // None means there is no second RAM plane to write, recorded as DISPLAY_NO_COMMAND. An int
    // replaces it only after passing the byte range check.
    a.write_color_ram_command = DISPLAY_NO_COMMAND;
    if (v[ARG_write_color_ram_command].u_obj != nb_const_none) {
        a.write_color_ram_command =
            uint16_t(nb_arg_validate_int_range(nb_obj_get_int(v[ARG_write_color_ram_command].u_obj),
                                               0, 255, NB_QSTR_write_color_ram_command));
    }
    a.black_bits_inverted = v[ARG_black_bits_inverted].u_bool;
    a.color_bits_inverted = v[ARG_color_bits_inverted].u_bool;
    // Colours are 24-bit values, hence the upper limit of 0xFFFFFF.
    a.highlight_color = uint32_t(nb_arg_validate_int_range(v[ARG_highlight_color].u_int, 0,
                                                           0xFFFFFF, NB_QSTR_highlight_color));
    a.highlight_color2 = uint32_t(nb_arg_validate_int_range(v[ARG_highlight_color2].u_int, 0,
                                                            0xFFFFFF, NB_QSTR_highlight_color2));
    // The limit follows from the 16-bit field: 65535 ms, or 65.535 s, is the longest time the cast
    // keeps intact. The default of 40 s is stored as 40000.
    a.refresh_time_ms =
        uint16_t(seconds_to_ms(v[ARG_refresh_time].u_obj, 65535, NB_QSTR_refresh_time));
    a.start_up_time_ms =
        uint16_t(seconds_to_ms(v[ARG_start_up_time].u_obj, 65535, NB_QSTR_start_up_time));
    // The frame interval is 32 bits wide and may be far longer: half the unsigned range is
    // 2147483647 ms, a little under 25 days. The default of 180 s becomes 180000.
    a.milliseconds_per_frame =
        seconds_to_ms(v[ARG_seconds_per_frame].u_obj, 0xFFFFFFFF / 2, NB_QSTR_seconds_per_frame);
    // Raises if the pin is already in use; None is allowed for a panel without a busy line.
    a.busy_pin = validate_obj_is_free_pin_or_none(v[ARG_busy_pin].u_obj, NB_QSTR_busy_pin);
    a.busy_state = v[ARG_busy_state].u_bool;
    a.always_toggle_chip_select = v[ARG_always_toggle_chip_select].u_bool;
    a.grayscale = v[ARG_grayscale].u_bool;
    a.advanced_color_epaper = v[ARG_advanced_color_epaper].u_bool;
    a.spectra6 = v[ARG_spectra6].u_bool;
    a.address_little_endian = v[ARG_address_little_endian].u_bool;

    // Raises when no display slot is free. From here on a failure has to give the slot back, which
    // is why the constructor call is guarded.
    primary_display_t *slot = allocate_display_or_raise();
    epaperdisplay_epaperdisplay_obj_t *self = &slot->epaperdisplay;
    nlr_buf_t nlr;
    // nlr_push returns 0 on the first pass and nonzero when an exception raised inside the guarded
    // part lands here. The handler must be popped on the normal path, since its buffer lives in
    // this stack frame.
    if (nlr_push(&nlr) == 0) {
        common_hal_epaperdisplay_epaperdisplay_construct(self, &a);
        nlr_pop();
    } else {
        // Frees the slot before raising the same exception again; otherwise a failed constructor
        // would keep the slot occupied and block later attempts.
        displayio_free_display_slot(slot);
        nlr_jump(nlr.ret_val);
    }
    // maybe_refresh recognises an e-paper panel by this type pointer, so it is set once
    // construction has succeeded and before the hook is installed.
    self->base.type = &epaperdisplay_epaperdisplay_type;
    supervisor_set_epaper_refresh_hook(maybe_refresh);
    return NB_OBJ_FROM_PTR(self);
}

// Turns a Python object into the native struct, for the methods, the property accessors and the
// slot functions alike.
static epaperdisplay_epaperdisplay_obj_t *epd(nb_obj_t self) {
    return nb_obj_to_ptr<epaperdisplay_epaperdisplay_obj_t>(self);
}

// Kept only so that a program calling show gets an error naming root_group as the replacement;
// both arguments are ignored.
static nb_obj_t epaper_show(nb_obj_t self, nb_obj_t group) {
    (void)self;
    (void)group;
    nb_raise_AttributeError(NB_ERROR_TEXT(".show(x) removed. Use .root_group = x"));
}
static NB_DEFINE_CONST_FUN_OBJ_2(epaper_show_obj, epaper_show);

// The native refresh reports a refusal by returning false, which becomes a RuntimeError here. A
// program can read time_to_refresh first to avoid it.
static nb_obj_t epaper_refresh(nb_obj_t self) {
    if (!common_hal_epaperdisplay_epaperdisplay_refresh(epd(self))) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("Refresh too soon"));
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(epaper_refresh_obj, epaper_refresh);

// Replaces the start sequence and the frame interval of an existing display. Both arguments are
// fully checked before the native call, so a rejected value leaves the display as it was.
static nb_obj_t epaper_update_refresh_mode(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_start_sequence, ARG_seconds_per_frame };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_start_sequence, NB_ARG_REQUIRED | NB_ARG_OBJ, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_seconds_per_frame, NB_ARG_OBJ, {.u_obj = nb_obj_new_small_int(180)}},
    };
    nb_arg_val_t vals[2];
    // Self is skipped by passing args + 1 and one argument fewer, so the table describes only the
    // arguments after it.
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 2, allowed, vals);
    epaperdisplay_epaperdisplay_obj_t *self = epd(args[0]);
    nb_buffer_info_t start;
    nb_get_buffer_raise(vals[ARG_start_sequence].u_obj, &start, NB_BUFFER_READ);
    // The length format was fixed when the display was constructed, so the new sequence is checked
    // against the stored flag and has to use the same format.
    epaperdisplay_check_sequence(static_cast<const uint8_t *>(start.buf), start.len,
                                 self->two_byte_sequence_length, NB_QSTR_start_sequence);
    // Leaving the interval out does not keep the current one: it sets the default of 180 s.
    uint32_t ms =
        seconds_to_ms(vals[ARG_seconds_per_frame].u_obj, 0xFFFFFFFF / 2, NB_QSTR_seconds_per_frame);
    common_hal_epaperdisplay_epaperdisplay_update_refresh_mode(
        self, static_cast<const uint8_t *>(start.buf), uint16_t(start.len), ms);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(epaper_update_refresh_mode_obj, 1, epaper_update_refresh_mode);

// Gives the wait in seconds, with 100 ms added so that a program sleeping for exactly this long
// wakes after the wait is over. A wait of 400 ms reads as 0.5; zero stays 0.0, so it can still be
// tested as ready.
static nb_obj_t epaper_get_time_to_refresh(nb_obj_t self) {
    uint32_t ms = common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(epd(self));
    return nb_obj_new_float(ms == 0 ? 0.0f : nb_float_t(ms + 100) / 1000.0f);
}
static NB_DEFINE_CONST_FUN_OBJ_1(epaper_get_time_to_refresh_obj, epaper_get_time_to_refresh);

static nb_obj_t epaper_get_busy(nb_obj_t self) {
    return nb_obj_new_bool(common_hal_epaperdisplay_epaperdisplay_get_busy(epd(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(epaper_get_busy_obj, epaper_get_busy);

static nb_obj_t epaper_get_width(nb_obj_t self) {
    return nb_obj_new_small_int(displayio_display_core_get_width(&epd(self)->core));
}
static NB_DEFINE_CONST_FUN_OBJ_1(epaper_get_width_obj, epaper_get_width);
static nb_obj_t epaper_get_height(nb_obj_t self) {
    return nb_obj_new_small_int(displayio_display_core_get_height(&epd(self)->core));
}
static NB_DEFINE_CONST_FUN_OBJ_1(epaper_get_height_obj, epaper_get_height);

static nb_obj_t epaper_get_rotation(nb_obj_t self) {
    return nb_obj_new_small_int(epd(self)->core.rotation);
}
static NB_DEFINE_CONST_FUN_OBJ_1(epaper_get_rotation_obj, epaper_get_rotation);
// The rotation is checked first, by the same function the constructor uses, so the native setter
// only sees a value that passed.
static nb_obj_t epaper_set_rotation(nb_obj_t self, nb_obj_t value) {
    uint16_t rotation = displayio_display_core_check_rotation(nb_obj_get_int(value));
    common_hal_epaperdisplay_epaperdisplay_set_rotation(epd(self), rotation);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(epaper_set_rotation_obj, epaper_set_rotation);

static nb_obj_t epaper_get_bus(nb_obj_t self) {
    return epd(self)->bus.bus;
}
static NB_DEFINE_CONST_FUN_OBJ_1(epaper_get_bus_obj, epaper_get_bus);

static nb_obj_t epaper_get_root_group(nb_obj_t self) {
    return displayio_display_core_get_root_group(&epd(self)->core);
}
static NB_DEFINE_CONST_FUN_OBJ_1(epaper_get_root_group_obj, epaper_get_root_group);
// Accepts a Group or None. None becomes a null pointer for the display core, and the core's
// refusal of a group is reported as a ValueError.
static nb_obj_t epaper_set_root_group(nb_obj_t self, nb_obj_t group) {
    nb_arg_validate_type_or_none(group, &displayio_group_type, NB_QSTR_root_group);
    displayio_group_t *g =
        group == nb_const_none ? nullptr : nb_obj_to_ptr<displayio_group_t>(group);
    if (!displayio_display_core_set_root_group(&epd(self)->core, g)) {
        nb_raise_ValueError(NB_ERROR_TEXT("Group already used"));
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(epaper_set_root_group_obj, epaper_set_root_group);

// The getter is wrapped in NB_ROM_PTR here but the setter is not, so that nb_const_none can be
// passed for a read-only property; a real setter has to bring its own NB_ROM_PTR. The closing none
// leaves the property without a deleter.
#define EPD_PROPERTY(name, getter, setter)                                                         \
    static const nb_obj_property_t name = {                                                        \
        {&nb_type_property}, NB_ROM_PTR(getter), setter, nb_const_none}
EPD_PROPERTY(epaper_time_to_refresh, &epaper_get_time_to_refresh_obj, nb_const_none);
EPD_PROPERTY(epaper_busy, &epaper_get_busy_obj, nb_const_none);
EPD_PROPERTY(epaper_width, &epaper_get_width_obj, nb_const_none);
EPD_PROPERTY(epaper_height, &epaper_get_height_obj, nb_const_none);
EPD_PROPERTY(epaper_rotation, &epaper_get_rotation_obj, NB_ROM_PTR(&epaper_set_rotation_obj));
EPD_PROPERTY(epaper_bus, &epaper_get_bus_obj, nb_const_none);
EPD_PROPERTY(epaper_root_group, &epaper_get_root_group_obj, NB_ROM_PTR(&epaper_set_root_group_obj));

// Methods and properties share this table: the first three entries are functions, the rest are
// property objects that run their getter on access.
static const nb_rom_map_elem_t epaper_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_show), NB_ROM_PTR(&epaper_show_obj)},
    {NB_ROM_QSTR(NB_QSTR_refresh), NB_ROM_PTR(&epaper_refresh_obj)},
    {NB_ROM_QSTR(NB_QSTR_update_refresh_mode), NB_ROM_PTR(&epaper_update_refresh_mode_obj)},
    {NB_ROM_QSTR(NB_QSTR_time_to_refresh), NB_ROM_PTR(&epaper_time_to_refresh)},
    {NB_ROM_QSTR(NB_QSTR_busy), NB_ROM_PTR(&epaper_busy)},
    {NB_ROM_QSTR(NB_QSTR_width), NB_ROM_PTR(&epaper_width)},
    {NB_ROM_QSTR(NB_QSTR_height), NB_ROM_PTR(&epaper_height)},
    {NB_ROM_QSTR(NB_QSTR_rotation), NB_ROM_PTR(&epaper_rotation)},
    {NB_ROM_QSTR(NB_QSTR_bus), NB_ROM_PTR(&epaper_bus)},
    {NB_ROM_QSTR(NB_QSTR_root_group), NB_ROM_PTR(&epaper_root_group)},
};
static NB_DEFINE_CONST_DICT(epaper_locals_dict, epaper_locals_table);

// ---- The display slot -------------------------------------------------------------------------

static void slot_reset(nb_obj_t self) {
    // This and the next three functions adapt the native calls, which take the struct, to the slot
    // protocol, which passes a plain object.
    epaperdisplay_epaperdisplay_reset(epd(self));
}
static void slot_release(nb_obj_t self) {
    release_epaperdisplay(epd(self));
}
static void slot_collect_ptrs(nb_obj_t self) {
    epaperdisplay_epaperdisplay_collect_ptrs(epd(self));
}
static void slot_background(nb_obj_t self) {
    epaperdisplay_epaperdisplay_background(epd(self));
}

// Filled by position. Unlike a bus, a display supplies a background function and leaves the bus
// operations null.
static const displayio_slot_protocol_t epaper_slot_p = {
    NB_QSTR_protocol_display_slot,
    slot_reset,
    slot_release,
    slot_collect_ptrs,
    slot_background,
    nullptr,
    nullptr,
};

// The 3 is the number of slots that follow. The accessor flag goes with the property objects in
// the locals dict, so that attribute access runs their getters and setters instead of returning or
// replacing them.
NB_DEFINE_TYPE(epaperdisplay_epaperdisplay_type, 3, NB_QSTR_EPaperDisplay,
               NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, nb_slot_make_new(epaper_make_new),
               nb_slot_protocol(&epaper_slot_p), nb_slot_locals_dict(&epaper_locals_dict));

// The run loop's refresh of a panel showing the console: the milliseconds still to wait, or 0
// after a refresh (1 when it did not happen, so the loop tries again soon).
static uint32_t maybe_refresh(void) {
    // The hook gets no argument, so it looks at the global display slot and has to verify that an
    // e-paper panel is in it before using that member.
    if (displays.base.type != &epaperdisplay_epaperdisplay_type) {
        return 0;
    }
    epaperdisplay_epaperdisplay_obj_t *self = &displays.epaperdisplay;
    // A panel showing a program's own group is left alone; refreshing it is up to that program.
    if (self->core.current_group != &kelpie_terminal_group) {
        return 0;
    }
    // Asking for the remaining time first means a refresh is only tried once the wait has run out.
    // With 5000 ms left, 5000 is returned and nothing is drawn.
    uint32_t wait = common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(self);
    if (wait != 0) {
        return wait;
    }
    return common_hal_epaperdisplay_epaperdisplay_refresh(self) ? 0 : 1;
}

// The names a program sees after importing the module; the constructor is reached through the type
// listed here.
static const nb_rom_map_elem_t epaperdisplay_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_epaperdisplay)},
    {NB_ROM_QSTR(NB_QSTR_EPaperDisplay), NB_ROM_PTR(&epaperdisplay_epaperdisplay_type)},
};
static NB_DEFINE_CONST_DICT(epaperdisplay_globals, epaperdisplay_globals_table);

NB_REGISTER_MODULE(NB_QSTR_epaperdisplay, nb_module_epaperdisplay);
// The module struct takes a non-const dict pointer, so the cast is needed to point it at the
// constant table; that dict must not be written to.
const nb_obj_module_t nb_module_epaperdisplay = {
    {&nb_type_module}, const_cast<nb_obj_dict_t *>(&epaperdisplay_globals)};
