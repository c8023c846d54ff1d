// jpegio.JpegDecoder: argument checking and the Python type.

#include "shared-bindings/jpegio/jpegdecoder.h"

#include "extmod/vfs.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/bitmap.h"
#include "shared-bindings/displayio/displayio.h"

// Gives Python a JpegDecoder that works in two steps: open reads the headers of a path, stream or
// buffer and returns the image size, then decode draws the image into a 16-bit bitmap. The
// wrappers settle the kind of source and turn optional arguments into a checked clip rectangle and
// skip values before the common_hal functions do the work. The decoder object carries the source
// from one step to the next. Decoding drops that source, so another decode needs another open
// first.
static jpegio_jpegdecoder_obj *decoder(nb_obj_t self) {
    return nb_obj_to_ptr<jpegio_jpegdecoder_obj>(self);
}

static nb_obj_t jpegdecoder_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                     const nb_obj_t *args) {
    (void)args;
    // The signature allows no positional and no keyword arguments, which is why args is never
    // read.
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(0, 0, false));
    jpegio_jpegdecoder_obj *self = nb_obj_malloc<jpegio_jpegdecoder_obj>(type);
    common_hal_jpegio_jpegdecoder_construct(self);
    return NB_OBJ_FROM_PTR(self);
}

// Tries the source in a fixed order: a str is opened as a binary file, an object with a readable
// binary stream is used as a stream, and what remains must offer a readable buffer.
static nb_obj_t jpegdecoder_open(nb_obj_t self_in, nb_obj_t source) {
    jpegio_jpegdecoder_obj *self = decoder(self_in);
    bool is_buffer = false;
    if (nb_obj_is_str(source)) {
        nb_obj_t open_args[2] = {source, NB_ROM_QSTR(NB_QSTR_rb)};
        source = nb_vfs_open(2, open_args, nullptr);
    }
    const nb_stream_p_t *stream = nb_get_stream(source);
    // A text stream, or one without read, is not taken as a stream; it still gets the buffer test
    // and ends in the TypeError if that fails too.
    if (stream == nullptr || stream->is_text || stream->read == nullptr) {
        nb_buffer_info_t info;
        // The buffer is only probed here: info is not passed on, and the open call receives the
        // object itself with the is_buffer flag.
        if (!nb_get_buffer(source, &info, NB_BUFFER_READ)) {
            nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q, %q, or %q, not %q"),
                                    unsigned(NB_QSTR_data_source), unsigned(NB_QSTR_str),
                                    unsigned(NB_QSTR_BytesIO), unsigned(NB_QSTR_ReadableBuffer),
                                    unsigned(nb_obj_get_type_qstr(source)));
        }
        is_buffer = true;
    }
    uint16_t width, height;
    common_hal_jpegio_jpegdecoder_open(self, source, is_buffer, &width, &height);
    nb_obj_t size[2] = {nb_obj_new_small_int(width), nb_obj_new_small_int(height)};
    return nb_obj_new_tuple(2, size);
}
static NB_DEFINE_CONST_FUN_OBJ_2(jpegdecoder_open_obj, jpegdecoder_open);

// A corner coordinate: an int in lo...hi (ValueError "%q must be %d-%d" otherwise).
static int16_t coordinate(nb_obj_t v, int32_t lo, int32_t hi, qstr name) {
    return int16_t(nb_arg_validate_int_range(nb_obj_get_int(v), lo, hi, name));
}

// Each check here raises before the decode call that drops the source, so after a bad argument the
// image is still open and decode can be tried again.
static nb_obj_t jpegdecoder_decode(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum {
        ARG_bitmap,
        ARG_scale,
        ARG_x,
        ARG_y,
        ARG_x1,
        ARG_y1,
        ARG_x2,
        ARG_y2,
        ARG_skip_source_index,
        ARG_skip_dest_index
    };
    // The corners and skip indices are objects with a null default, so that an argument left out
    // can be told from a given 0.
    static const nb_arg_t allowed[] = {
        {NB_QSTR_bitmap, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_scale, NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_x, NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_y, NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_x1, NB_ARG_OBJ, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_y1, NB_ARG_OBJ, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_x2, NB_ARG_OBJ, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_y2, NB_ARG_OBJ, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_skip_source_index, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_skip_dest_index, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = NB_OBJ_NULL}},
    };
    jpegio_jpegdecoder_obj *self = decoder(args[0]);
    nb_arg_val_t vals[10];
    // args[0] is self, so parsing starts one further on; the minimum of 1 in the function object
    // keeps n_args - 1 from wrapping.
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 10, allowed, vals);
    displayio_bitmap_t *bitmap = nb_obj_to_ptr<displayio_bitmap_t>(
        nb_arg_validate_type(vals[ARG_bitmap].u_obj, &displayio_bitmap_type, NB_QSTR_bitmap));
    if (common_hal_displayio_bitmap_deinited(bitmap)) {
        displayio_raise_deinited_error();
    }
    uint8_t scale = uint8_t(nb_arg_validate_int_range(vals[ARG_scale].u_int, 0, 3, NB_QSTR_scale));
    // The upper bound is inclusive: on a bitmap 320 wide, x = 320 is accepted, and the whole image
    // then lies outside and is left out.
    int16_t x = int16_t(nb_arg_validate_int_range(vals[ARG_x].u_int, 0, bitmap->width, NB_QSTR_x));
    int16_t y = int16_t(nb_arg_validate_int_range(vals[ARG_y].u_int, 0, bitmap->height, NB_QSTR_y));
    int32_t width, height;
    // Serves two ends: it detects that no image is open, and it gives the limits for the clip. An
    // image 101 wide at scale 1 has a width of 51 here.
    if (!common_hal_jpegio_jpegdecoder_scaled_size(self, scale, &width, &height)) {
        nb_raise_RuntimeError_varg(NB_ERROR_TEXT("%q() without %q()"), unsigned(NB_QSTR_decode),
                                   unsigned(NB_QSTR_open));
    }
    // The decode operation relies on its caller for this check.
    if (bitmap->bits_per_value != 16) {
        nb_raise_ValueError(NB_ERROR_TEXT("unsupported bitmap depth"));
    }
    // The clip may lie anywhere inside the scaled image (which may be larger than the bitmap;
    // what lands outside the bitmap is left out). Coordinates stay within 16 bits.
    width = width < 32767 ? width : 32767;
    height = height < 32767 ? height : 32767;
    jpegio_rect_t lim;
    // The first corner is settled before the second, because lim.x1 and lim.y1 are the lower
    // bounds for x2 and y2.
    lim.x1 = vals[ARG_x1].u_obj == NB_OBJ_NULL
                 ? 0
                 : coordinate(vals[ARG_x1].u_obj, 0, width, NB_QSTR_x1);
    lim.y1 = vals[ARG_y1].u_obj == NB_OBJ_NULL
                 ? 0
                 : coordinate(vals[ARG_y1].u_obj, 0, height, NB_QSTR_y1);
    // Left out or None means the far edge. With a scaled width of 160 and x1 = 40, x2 may be 40 to
    // 160, so the rectangle can be empty but never reversed.
    lim.x2 = vals[ARG_x2].u_obj == NB_OBJ_NULL || vals[ARG_x2].u_obj == nb_const_none
                 ? int16_t(width)
                 : coordinate(vals[ARG_x2].u_obj, lim.x1, width, NB_QSTR_x2);
    lim.y2 = vals[ARG_y2].u_obj == NB_OBJ_NULL || vals[ARG_y2].u_obj == nb_const_none
                 ? int16_t(height)
                 : coordinate(vals[ARG_y2].u_obj, lim.y1, height, NB_QSTR_y2);
    nb_obj_t skip_source = vals[ARG_skip_source_index].u_obj;
    nb_obj_t skip_dest = vals[ARG_skip_dest_index].u_obj;
    // 0 is a usable index, so a separate flag has to say that nothing is skipped; the 0 stored
    // below in that case is just a filler.
    bool skip_source_none = skip_source == NB_OBJ_NULL || skip_source == nb_const_none;
    bool skip_dest_none = skip_dest == NB_OBJ_NULL || skip_dest == nb_const_none;
    uint32_t skip_source_index = skip_source_none ? 0 : uint32_t(nb_obj_get_int(skip_source));
    uint32_t skip_dest_index = skip_dest_none ? 0 : uint32_t(nb_obj_get_int(skip_dest));
    common_hal_jpegio_jpegdecoder_decode(self, bitmap, scale, x, y, &lim, skip_source_none,
                                         skip_source_index, skip_dest_none, skip_dest_index);
    return nb_const_none;
}
// Only self must be positional; bitmap may come by keyword, and the parser enforces its presence.
static NB_DEFINE_CONST_FUN_OBJ_KW(jpegdecoder_decode_obj, 1, jpegdecoder_decode);

static const nb_rom_map_elem_t jpegdecoder_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_open), NB_ROM_PTR(&jpegdecoder_open_obj)},
    {NB_ROM_QSTR(NB_QSTR_decode), NB_ROM_PTR(&jpegdecoder_decode_obj)},
};
static NB_DEFINE_CONST_DICT(jpegdecoder_locals_dict, jpegdecoder_locals_table);

NB_DEFINE_TYPE(jpegio_jpegdecoder_type, 2, NB_QSTR_JpegDecoder, NB_TYPE_FLAG_NONE,
               nb_slot_make_new(jpegdecoder_make_new),
               nb_slot_locals_dict(&jpegdecoder_locals_dict));
