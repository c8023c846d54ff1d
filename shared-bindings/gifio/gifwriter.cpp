// gifio.GifWriter: argument checking and the Python type.

#include "shared-bindings/gifio/gifwriter.h"

#include "extmod/vfs.h"
#include "py/enum.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/bitmap.h"
#include "shared-bindings/displayio/colorconverter.h"
#include "shared-bindings/displayio/displayio.h"

static gifio_gifwriter_t *live_writer(nb_obj_t self_in) {
    gifio_gifwriter_t *self = nb_obj_to_ptr<gifio_gifwriter_t>(self_in);
    if (common_hal_gifio_gifwriter_deinited(self)) {
        displayio_raise_deinited_error();
    }
    return self;
}

static nb_obj_t gifwriter_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const nb_obj_t *args) {
    enum { ARG_file, ARG_width, ARG_height, ARG_colorspace, ARG_loop, ARG_dither };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_file, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_width, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
        {NB_QSTR_height, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
        {NB_QSTR_colorspace, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_loop, NB_ARG_BOOL, {.u_bool = true}},
        {NB_QSTR_dither, NB_ARG_BOOL, {.u_bool = false}},
    };
    nb_arg_val_t vals[6];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 6, allowed, vals);
    // The file format holds 16-bit sizes.
    uint32_t width =
        uint32_t(nb_arg_validate_int_range(vals[ARG_width].u_int, 1, 65535, NB_QSTR_width));
    uint32_t height =
        uint32_t(nb_arg_validate_int_range(vals[ARG_height].u_int, 1, 65535, NB_QSTR_height));
    int colorspace =
        kl_enum_value(&displayio_colorspace_type, vals[ARG_colorspace].u_obj, NB_QSTR_colorspace);
    switch (colorspace) {
    case DISPLAYIO_COLORSPACE_RGB565:
    case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
    case DISPLAYIO_COLORSPACE_BGR565:
    case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
    case DISPLAYIO_COLORSPACE_L8:
        break;
    default:
        nb_raise_TypeError(NB_ERROR_TEXT("unsupported colorspace for GifWriter"));
    }
    nb_obj_t file = vals[ARG_file].u_obj;
    bool own_file = false;
    if (nb_obj_is_str(file)) {
        nb_obj_t open_args[2] = {file, NB_ROM_QSTR(NB_QSTR_wb)};
        file = nb_vfs_open(2, open_args, nullptr);
        own_file = true;
    }
    const nb_stream_p_t *stream = nb_get_stream(file);
    if (stream == nullptr || stream->is_text || stream->write == nullptr ||
        stream->ioctl == nullptr) {
        nb_raise_TypeError(NB_ERROR_TEXT("file must be a file opened in byte mode"));
    }
    gifio_gifwriter_t *self = nb_obj_malloc<gifio_gifwriter_t>(type);
    common_hal_gifio_gifwriter_construct(self, file, own_file, width, height, uint8_t(colorspace),
                                         vals[ARG_loop].u_bool, vals[ARG_dither].u_bool);
    return NB_OBJ_FROM_PTR(self);
}

static nb_obj_t gifwriter_add_frame(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_bitmap, ARG_delay };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_bitmap, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_delay, NB_ARG_OBJ, {.u_obj = NB_OBJ_NULL}},
    };
    gifio_gifwriter_t *self = live_writer(args[0]);
    nb_arg_val_t vals[2];
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 2, allowed, vals);
    nb_float_t delay =
        vals[ARG_delay].u_obj == NB_OBJ_NULL ? 0.1f : nb_obj_get_float(vals[ARG_delay].u_obj);
    if (!(delay >= 0.0f)) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q must be >= %d"), unsigned(NB_QSTR_delay), 0);
    }
    if (delay > 655.0f) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q must be <= %d"), unsigned(NB_QSTR_delay), 655);
    }
    uint16_t delay_cs = uint16_t(delay * 100.0f); // at most 65500
    nb_obj_t source = vals[ARG_bitmap].u_obj;
    displayio_bitmap_t *bitmap = nullptr;
    nb_buffer_info_t info = {};
    if (nb_obj_is_exact_type(source, &displayio_bitmap_type)) {
        bitmap = nb_obj_to_ptr<displayio_bitmap_t>(source);
        if (common_hal_displayio_bitmap_deinited(bitmap)) {
            displayio_raise_deinited_error();
        }
    } else {
        nb_get_buffer_raise(source, &info, NB_BUFFER_READ);
    }
    common_hal_gifio_gifwriter_add_frame(self, static_cast<const uint8_t *>(info.buf), info.len,
                                         bitmap, delay_cs);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(gifwriter_add_frame_obj, 1, gifwriter_add_frame);

static nb_obj_t gifwriter_deinit(nb_obj_t self) {
    common_hal_gifio_gifwriter_deinit(nb_obj_to_ptr<gifio_gifwriter_t>(self));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(gifwriter_deinit_obj, gifwriter_deinit);

static nb_obj_t gifwriter_enter(nb_obj_t self) {
    live_writer(self);
    return self;
}
static NB_DEFINE_CONST_FUN_OBJ_1(gifwriter_enter_obj, gifwriter_enter);

static nb_obj_t gifwriter_exit(size_t n_args, const nb_obj_t *args) {
    (void)n_args;
    return gifwriter_deinit(args[0]);
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gifwriter_exit_obj, 4, 4, gifwriter_exit);

static const nb_rom_map_elem_t gifwriter_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_add_frame), NB_ROM_PTR(&gifwriter_add_frame_obj)},
    {NB_ROM_QSTR(NB_QSTR_deinit), NB_ROM_PTR(&gifwriter_deinit_obj)},
    {NB_ROM_QSTR(NB_QSTR___enter__), NB_ROM_PTR(&gifwriter_enter_obj)},
    {NB_ROM_QSTR(NB_QSTR___exit__), NB_ROM_PTR(&gifwriter_exit_obj)},
};
static NB_DEFINE_CONST_DICT(gifwriter_locals_dict, gifwriter_locals_table);

NB_DEFINE_TYPE(gifio_gifwriter_type, 2, NB_QSTR_GifWriter, NB_TYPE_FLAG_NONE,
               nb_slot_make_new(gifwriter_make_new), nb_slot_locals_dict(&gifwriter_locals_dict));
