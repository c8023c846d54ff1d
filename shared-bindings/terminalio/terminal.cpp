// terminalio.Terminal: argument checking, the write-only stream and the cursor properties.

#include "shared-bindings/terminalio/terminal.h"

#include "py/errno_values.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/tilegrid.h"
#include "shared-bindings/fontio/builtinfont.h"
#include "shared-bindings/lvfontio/ondiskfont.h"

// Exposes the Terminal type to Python. The constructor checks the grids and the font before it
// allocates the object, then lets the shared-module code set it up. Text arrives through the
// stream protocol: the generic write method finds the protocol in the type and calls the write
// function here, which passes the bytes on to the native terminal. The cursor properties read
// their position from that same native object.
static terminalio_terminal_obj_t *terminal_of(nb_obj_t self) {
    return nb_obj_to_ptr<terminalio_terminal_obj_t>(self);
}

// The native grid of a TileGrid argument (TypeError naming arg_name otherwise).
static displayio_tilegrid_t *tilegrid_arg(nb_obj_t o, qstr arg_name) {
    // Looks for the native TileGrid inside the object, so an instance of a Python subclass is
    // accepted as well.
    nb_obj_t native = nb_obj_cast_to_native_base(o, &displayio_tilegrid_type);
    if (native == NB_OBJ_NULL) {
        // An object that failed the cast fails this check too, so control does not go on to the
        // return with a null object.
        nb_arg_validate_type(o, &displayio_tilegrid_type, arg_name); // raises
    }
    return nb_obj_to_ptr<displayio_tilegrid_t>(native);
}

static nb_obj_t terminal_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                  const nb_obj_t *args) {
    enum { ARG_scroll_area, ARG_font, ARG_status_bar };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_scroll_area, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_font, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_status_bar, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
    };
    nb_arg_val_t vals[3];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    displayio_tilegrid_t *scroll_area =
        tilegrid_arg(vals[ARG_scroll_area].u_obj, NB_QSTR_scroll_area);
    displayio_tilegrid_t *status_bar = nullptr;
    // None, the default, leaves status_bar null, which tells the constructor that there is no
    // status bar.
    if (vals[ARG_status_bar].u_obj != nb_const_none) {
        status_bar = tilegrid_arg(vals[ARG_status_bar].u_obj, NB_QSTR_status_bar);
    }
    nb_obj_t font = vals[ARG_font].u_obj;
    // Exact types are required, so a subclass of either font type is refused.
    if (!nb_obj_is_exact_type(font, &fontio_builtinfont_type) &&
        !nb_obj_is_exact_type(font, &lvfontio_ondiskfont_type)) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("unsupported %q type"), unsigned(NB_QSTR_font));
    }
    // The type test has to come first, since the pointer conversion is valid only for an on-disk
    // font. A built-in font skips the check.
    if (nb_obj_is_exact_type(font, &lvfontio_ondiskfont_type) &&
        common_hal_lvfontio_ondiskfont_deinited(nb_obj_to_ptr<lvfontio_ondiskfont_t>(font))) {
        nb_raise_ValueError(NB_ERROR_TEXT(
            "Object has been deinitialized and can no longer be used. Create a new object."));
    }
    // At least two tiles are needed in total: a 1 by 1 grid gives 1 and raises, while 2 by 1
    // passes.
    nb_arg_validate_int_min(
        nb_int_t(uint32_t(scroll_area->width_in_tiles) * scroll_area->height_in_tiles), 2,
        NB_QSTR_scroll_area_area);
    // Allocated after the checks, so a refused argument leaves no half-built terminal behind.
    terminalio_terminal_obj_t *self = nb_obj_malloc<terminalio_terminal_obj_t>(type);
    common_hal_terminalio_terminal_construct(self, scroll_area, font, status_bar);
    return NB_OBJ_FROM_PTR(self);
}

static nb_uint_t terminal_write(nb_obj_t self, const void *buf, nb_uint_t size, int *errcode) {
    (void)errcode;
    return common_hal_terminalio_terminal_write(terminal_of(self),
                                                static_cast<const uint8_t *>(buf), size);
}

static nb_uint_t terminal_ioctl(nb_obj_t self, nb_uint_t request, uintptr_t arg, int *errcode) {
    if (request == NB_STREAM_POLL) {
        // Answers only for the write direction. A ready terminal returns the write bit if the
        // caller asked for it; a caller that asked only about reading gets 0.
        return common_hal_terminalio_terminal_ready_to_tx(terminal_of(self))
                   ? (arg & NB_STREAM_POLL_WR)
                   : 0;
    }
    *errcode = NB_EINVAL;
    // Any request other than a poll fails with EINVAL.
    return NB_STREAM_ERROR;
}

static nb_obj_t terminal_get_cursor_x(nb_obj_t self) {
    return nb_obj_new_small_int(common_hal_terminalio_terminal_get_cursor_x(terminal_of(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(terminal_get_cursor_x_obj, terminal_get_cursor_x);
static const nb_obj_property_t terminal_cursor_x = {
    {&nb_type_property}, NB_ROM_PTR(&terminal_get_cursor_x_obj), nb_const_none, nb_const_none};

static nb_obj_t terminal_get_cursor_y(nb_obj_t self) {
    return nb_obj_new_small_int(common_hal_terminalio_terminal_get_cursor_y(terminal_of(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(terminal_get_cursor_y_obj, terminal_get_cursor_y);
static const nb_obj_property_t terminal_cursor_y = {
    {&nb_type_property}, NB_ROM_PTR(&terminal_get_cursor_y_obj), nb_const_none, nb_const_none};

// write is the generic stream method, which reaches terminal_write through the type's protocol
// slot.
static const nb_rom_map_elem_t terminal_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_write), NB_ROM_PTR(&nb_stream_write_obj)},
    {NB_ROM_QSTR(NB_QSTR_cursor_x), NB_ROM_PTR(&terminal_cursor_x)},
    {NB_ROM_QSTR(NB_QSTR_cursor_y), NB_ROM_PTR(&terminal_cursor_y)},
};
static NB_DEFINE_CONST_DICT(terminal_locals_dict, terminal_locals_table);

// The null in the read position is what makes the stream write-only.
static const nb_stream_p_t terminal_stream_p = {
    NB_STREAM_PROTOCOL, nullptr, terminal_write, terminal_ioctl, 0, 0, 0, 0,
};

// The 3 counts the slots below and must match nb_obj_type_def_t<3> in the header.
NB_DEFINE_TYPE(terminalio_terminal_type, 3, NB_QSTR_Terminal, NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
               nb_slot_make_new(terminal_make_new), nb_slot_protocol(&terminal_stream_p),
               nb_slot_locals_dict(&terminal_locals_dict));
