// The bitmapfilter module: argument checking, the weight tuples and the module
// table.

#include <cmath>

#include "py/binary.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/bitmap.h"
#include "shared-bindings/displayio/displayio.h"
#include "shared-bindings/displayio/palette.h"
#include "shared-module/bitmapfilter/bitmapfilter.h"

// Exposes image filters on 16-bit bitmaps to scripts, turning script arguments into the integer
// weights and tables that the shared-module functions work with. The in-place filters convert
// their weights, threshold or colors first, check mask and bitmap last, then run the filter and
// return the same bitmap object. That order matters because the conversion may call script code,
// which could release a bitmap that had already been checked. Blending instead combines two
// sources into a destination through a 64 by 64 table, which scripts can compute once and reuse.
// The named tuples defined first are the weight types that mix accepts.
constinit const auto bitmapfilter_channel_scale_type =
    nb_namedtuple_type_build(NB_QSTR_ChannelScale, NB_QSTR_r, NB_QSTR_g, NB_QSTR_b);
// The three factors come first and the three constants after them; scale_offset_places in
// bitmapfilter_mix depends on this order.
constinit const auto bitmapfilter_channel_scale_offset_type =
    nb_namedtuple_type_build(NB_QSTR_ChannelScaleOffset, NB_QSTR_r, NB_QSTR_g, NB_QSTR_b,
                             NB_QSTR_r_add, NB_QSTR_g_add, NB_QSTR_b_add);
// Nine weights row by row: the first letter is the channel produced, the second the channel it is
// taken from. mixer_places follows the same order.
constinit const auto bitmapfilter_channel_mixer_type =
    nb_namedtuple_type_build(NB_QSTR_ChannelMixer, NB_QSTR_rr, NB_QSTR_rg, NB_QSTR_rb, NB_QSTR_gr,
                             NB_QSTR_gg, NB_QSTR_gb, NB_QSTR_br, NB_QSTR_bg, NB_QSTR_bb);
// Here each constant closes its own row, unlike in ChannelScaleOffset where the constants are
// grouped at the end. Reordering the fields without mixer_offset_places would send weights to the
// wrong cells.
constinit const auto bitmapfilter_channel_mixer_offset_type = nb_namedtuple_type_build(
    NB_QSTR_ChannelMixerOffset, NB_QSTR_rr, NB_QSTR_rg, NB_QSTR_rb, NB_QSTR_r_add, NB_QSTR_gr,
    NB_QSTR_gg, NB_QSTR_gb, NB_QSTR_g_add, NB_QSTR_br, NB_QSTR_bg, NB_QSTR_bb, NB_QSTR_b_add);

// ---- Argument checks
// ----------------------------------------------------------------------------

// The Bitmap named `name`, live; when `filtered`, 16 bits deep and writable.
static displayio_bitmap_t *bitmap_arg(nb_obj_t o, qstr name, bool filtered, bool written) {
    // The type must be confirmed before the object is used as a displayio_bitmap_t, because the
    // conversion on the next line is followed by direct reads of its fields.
    nb_arg_validate_type(o, &displayio_bitmap_type, name);
    displayio_bitmap_t *b = nb_obj_to_ptr<displayio_bitmap_t>(o);
    if (common_hal_displayio_bitmap_deinited(b)) {
        displayio_raise_deinited_error();
    }
    if (filtered && b->bits_per_value != 16) {
        nb_raise_ValueError(NB_ERROR_TEXT("unsupported bitmap depth"));
    }
    // Depth and writability are separate requests: the sources of blend must be 16 bits deep but
    // may be read-only.
    if (written && b->read_only) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("Read-only"));
    }
    return b;
}

// None means no mask and becomes null. A mask is only read, so it may be read-only, and its depth
// is not restricted here.
static displayio_bitmap_t *mask_arg(nb_obj_t o) {
    return o == nb_const_none ? nullptr : bitmap_arg(o, NB_QSTR_mask, false, false);
}

// Converts a float to an integer with a chosen scale, rounding to nearest and saturating at the
// ends of int32_t. With scale 65536, 0.5 gives 32768, while 100000 would give about 6.5 billion
// and becomes INT32_MAX. The limit 2147483520 is the largest 32-bit float below 2^31, so a greater
// float no longer fits the integer.
static int32_t fixed(nb_float_t v, nb_float_t scale) {
    nb_float_t f = std::round(v * scale);
    return f > 2147483520.0f ? INT32_MAX : f < -2147483520.0f ? INT32_MIN : int32_t(f);
}

// ---- morph
// --------------------------------------------------------------------------------------

static nb_obj_t bitmapfilter_morph(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum {
        ARG_bitmap,
        ARG_weights,
        ARG_mul,
        ARG_add,
        ARG_threshold,
        ARG_offset,
        ARG_invert,
        ARG_mask
    };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_bitmap, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_weights, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_mul, NB_ARG_OBJ, {.u_obj = nb_const_none}},
        {NB_QSTR_add, NB_ARG_OBJ, {.u_obj = nb_obj_new_small_int(0)}},
        {NB_QSTR_threshold, NB_ARG_BOOL, {.u_bool = false}},
        {NB_QSTR_offset, NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_invert, NB_ARG_BOOL, {.u_bool = false}},
        {NB_QSTR_mask, NB_ARG_OBJ, {.u_obj = nb_const_none}},
    };
    nb_arg_val_t vals[8];
    nb_arg_parse_all(n_args, args, kw_args, 8, allowed, vals);
    nb_obj_t weights = vals[ARG_weights].u_obj;
    size_t n = size_t(nb_obj_small_int_value(nb_obj_len(weights)));
    // Tries the odd sides 1, 3, 5 and so on until the square reaches n. For 9 weights it stops at
    // 3 and matches; for 4 it also stops at 3, but 9 is not 4, so the call is refused. An empty
    // sequence fails too, because the side starts at 1.
    size_t side = 1;
    while (side * side < n) {
        side += 2;
    }
    if (side * side != n) {
        nb_raise_ValueError(NB_ERROR_TEXT("weights must be a sequence with an odd square number of "
                                          "elements (usually 9 or 25)"));
    }
    int32_t *w = m_new<int32_t>(n);
    // Summed in 64 bits, so that many large 32-bit weights cannot overflow the total.
    int64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        // Reads the weights through subscripting instead of tuple access, so other sequence types
        // work as well. This may run script code, which is why the bitmaps are checked only after
        // the loop.
        w[i] = int32_t(nb_obj_get_int(
            nb_obj_subscr(weights, nb_obj_new_small_int(nb_int_t(i)), NB_OBJ_SENTINEL)));
        sum += w[i];
    }
    int32_t m;
    if (vals[ARG_mul].u_obj == nb_const_none) {
        // 1 / sum rounded away from zero, so that one weight w times 1 / w is
        // exactly 1.
        int64_t mag = sum < 0 ? -sum : sum;
        // Nine weights of 1 give (65536 + 8) / 9 = 7282, and 9 times 7282 is 65538, just above
        // 1.0, so a flat area does not lose a step to truncation. A negative sum keeps its sign. A
        // sum of 0, common for edge detection, cannot be divided by and uses a multiplier of 1.0.
        m = sum == 0 ? 65536 : int32_t((65536 + mag - 1) / mag) * (sum < 0 ? -1 : 1);
    } else {
        m = fixed(nb_obj_get_float(vals[ARG_mul].u_obj), 65536.0f);
    }
    // 4128768 is 63 times 65536, so add is a fraction of the full range of a 6-bit channel: 1.0
    // adds 63 steps.
    int32_t c = fixed(nb_obj_get_float(vals[ARG_add].u_obj), 4128768.0f);
    displayio_bitmap_t *mask = mask_arg(vals[ARG_mask].u_obj);
    displayio_bitmap_t *bitmap = bitmap_arg(vals[ARG_bitmap].u_obj, NB_QSTR_bitmap, true, true);
    // side / 2 is the reach of the kernel on each side of the centre: 1 for 9 weights, 2 for 25.
    shared_module_bitmapfilter_morph(bitmap, mask, w, int(side / 2), m, c,
                                     vals[ARG_threshold].u_bool, int32_t(vals[ARG_offset].u_int),
                                     vals[ARG_invert].u_bool);
    m_free(w);
    return vals[ARG_bitmap].u_obj;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_morph_obj, 0, bitmapfilter_morph);

// ---- mix
// ------------------------------------------------------------------------------------------

static nb_obj_t bitmapfilter_mix(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_bitmap, ARG_weights, ARG_mask };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_bitmap, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_weights, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_mask, NB_ARG_OBJ, {.u_obj = nb_const_none}},
    };
    nb_arg_val_t vals[3];
    nb_arg_parse_all(n_args, args, kw_args, 3, allowed, vals);
    nb_obj_t weights = vals[ARG_weights].u_obj;
    // Where each field goes: (row, column) of the matrix, per weight type.
    struct place_t {
        uint8_t row, col;
    };
    // Plain scaling fills only the diagonal, so each channel depends on itself alone.
    static constexpr place_t scale_places[] = {{0, 0}, {1, 1}, {2, 2}};
    // Entries 3 to 5 are r_add, g_add and b_add, which go to the constant column.
    static constexpr place_t scale_offset_places[] = {{0, 0}, {1, 1}, {2, 2},
                                                      {0, 3}, {1, 3}, {2, 3}};
    static constexpr place_t mixer_places[] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1},
                                               {1, 2}, {2, 0}, {2, 1}, {2, 2}};
    // Each row has its constant as fourth entry, so item 7, g_add, lands in row 1, column 3.
    static constexpr place_t mixer_offset_places[] = {{0, 0}, {0, 1}, {0, 2}, {0, 3},
                                                      {1, 0}, {1, 1}, {1, 2}, {1, 3},
                                                      {2, 0}, {2, 1}, {2, 2}, {2, 3}};
    const place_t *places;
    size_t count;
    // Exact types are required because the items are later read straight from the tuple record,
    // and count must match the number of fields. An ordinary tuple with the right number of values
    // is refused.
    if (nb_obj_is_exact_type(weights, &bitmapfilter_channel_scale_type.type)) {
        places = scale_places;
        count = 3;
    } else if (nb_obj_is_exact_type(weights, &bitmapfilter_channel_scale_offset_type.type)) {
        places = scale_offset_places;
        count = 6;
    } else if (nb_obj_is_exact_type(weights, &bitmapfilter_channel_mixer_type.type)) {
        places = mixer_places;
        count = 9;
    } else if (nb_obj_is_exact_type(weights, &bitmapfilter_channel_mixer_offset_type.type)) {
        places = mixer_offset_places;
        count = 12;
    } else {
        nb_raise_ValueError_varg(
            NB_ERROR_TEXT("weights must be an object of type %q, %q, %q, or %q, not %q "),
            unsigned(NB_QSTR_ChannelScale), unsigned(NB_QSTR_ChannelScaleOffset),
            unsigned(NB_QSTR_ChannelMixer), unsigned(NB_QSTR_ChannelMixerOffset),
            unsigned(nb_obj_get_type_qstr(weights)));
    }
    // Channels mix in proportion to their full ranges; constants are fractions of
    // full range (31 and 63 times 65536, so that 1.0 reaches full scale).
    static constexpr nb_float_t scales[3][4] = {
        {65536.0f, 32768.0f, 65536.0f, 31.0f * 65536.0f},
        {131072.0f, 65536.0f, 131072.0f, 63.0f * 65536.0f},
        {65536.0f, 32768.0f, 65536.0f, 31.0f * 65536.0f},
    };
    // Starts as all zeros, so the cells a weight type does not name contribute nothing.
    bitmapfilter_mix_t mix = {};
    const nb_obj_tuple_t *t = nb_obj_to_ptr<nb_obj_tuple_t>(weights);
    for (size_t i = 0; i < count; ++i) {
        place_t p = places[i];
        // A weight of 1.0 from green to red is stored as 32768: full green, 63, then adds 31.5,
        // about the full 31 of red. The other way, red to green uses 131072 and 31 becomes 62. A
        // g_add of 0.5 is stored as 2064384, which is 31.5 steps of green.
        mix.m[p.row][p.col] = fixed(nb_obj_get_float(t->items[i]), scales[p.row][p.col]);
    }
    displayio_bitmap_t *mask = mask_arg(vals[ARG_mask].u_obj);
    displayio_bitmap_t *bitmap = bitmap_arg(vals[ARG_bitmap].u_obj, NB_QSTR_bitmap, true, true);
    shared_module_bitmapfilter_mix(bitmap, mask, &mix);
    return vals[ARG_bitmap].u_obj;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_mix_obj, 0, bitmapfilter_mix);

// ---- solarize, lookup, false_color
// ------------------------------------------------------------------

static nb_obj_t bitmapfilter_solarize(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_bitmap, ARG_threshold, ARG_mask };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_bitmap, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_threshold, NB_ARG_OBJ, {.u_obj = nb_obj_new_float(0.5f)}},
        {NB_QSTR_mask, NB_ARG_OBJ, {.u_obj = nb_const_none}},
    };
    nb_arg_val_t vals[3];
    nb_arg_parse_all(n_args, args, kw_args, 3, allowed, vals);
    int32_t t = fixed(nb_obj_get_float(vals[ARG_threshold].u_obj), 256.0f);
    displayio_bitmap_t *mask = mask_arg(vals[ARG_mask].u_obj);
    displayio_bitmap_t *bitmap = bitmap_arg(vals[ARG_bitmap].u_obj, NB_QSTR_bitmap, true, true);
    shared_module_bitmapfilter_solarize(bitmap, mask, t);
    return vals[ARG_bitmap].u_obj;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_solarize_obj, 0, bitmapfilter_solarize);

// table[i] = round(max x f(i / max)), clamped to the channel.
static void fill_table(uint8_t *table, uint32_t max, nb_obj_t f) {
    for (uint32_t i = 0; i <= max; ++i) {
        nb_float_t x = nb_float_t(i) / nb_float_t(max);
        // For an inverting function 1 - x and max 31, entry 10 becomes 31 * (1 - 10/31) = 21.
        // Results outside 0 to 1 are clamped before the conversion, because a negative or
        // oversized float must not reach the integer cast.
        nb_float_t v = std::round(nb_float_t(max) *
                                  nb_obj_get_float(nb_call_function_1(f, nb_obj_new_float(x))));
        table[i] = uint8_t(v < 0.0f ? 0 : v > nb_float_t(max) ? max : uint32_t(v));
    }
}

// Replaces the per-pixel function calls by three small tables, filled by calling the script
// functions once per possible channel value. The cost in calls thus does not depend on the
// bitmap's size.
static nb_obj_t bitmapfilter_lookup(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_bitmap, ARG_lookup, ARG_mask };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_bitmap, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_lookup, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_mask, NB_ARG_OBJ, {.u_obj = nb_const_none}},
    };
    nb_arg_val_t vals[3];
    nb_arg_parse_all(n_args, args, kw_args, 3, allowed, vals);
    nb_obj_t lookup = vals[ARG_lookup].u_obj;
    // A single function serves all three channels unless a tuple below replaces it.
    nb_obj_t fr = lookup, fg = lookup, fb = lookup;
    // A tuple must hold exactly three functions, in the order red, green, blue.
    if (nb_obj_is_exact_type(lookup, &nb_type_tuple)) {
        size_t n;
        nb_obj_t *items;
        nb_obj_get_array(lookup, &n, &items);
        nb_arg_validate_length(n, 3, NB_QSTR_lookup);
        fr = items[0];
        fg = items[1];
        fb = items[2];
    }
    bitmapfilter_lookup_table_t table;
    fill_table(table.r, 31, fr);
    fill_table(table.g, 63, fg);
    // Red and blue both have 32 levels, so when they share one function object the results are
    // copied and 32 calls are saved. A function that keeps state is therefore not called again for
    // blue. Green has 64 levels and needs its own table even with the same function.
    if (fb == fr) {
        for (int i = 0; i < 32; ++i) {
            table.b[i] = table.r[i];
        }
    } else {
        fill_table(table.b, 31, fb);
    }
    displayio_bitmap_t *mask = mask_arg(vals[ARG_mask].u_obj);
    displayio_bitmap_t *bitmap = bitmap_arg(vals[ARG_bitmap].u_obj, NB_QSTR_bitmap, true, true);
    shared_module_bitmapfilter_lookup(bitmap, mask, &table);
    return vals[ARG_bitmap].u_obj;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_lookup_obj, 0, bitmapfilter_lookup);

// Translates the palette once into 256 colors of 16 bits, so the filter itself only needs a
// lookup. Later changes to the palette do not affect a bitmap already filtered.
static nb_obj_t bitmapfilter_false_color(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_bitmap, ARG_palette, ARG_mask };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_bitmap, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_palette, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_mask, NB_ARG_OBJ, {.u_obj = nb_const_none}},
    };
    nb_arg_val_t vals[3];
    nb_arg_parse_all(n_args, args, kw_args, 3, allowed, vals);
    nb_arg_validate_type(vals[ARG_palette].u_obj, &displayio_palette_type, NB_QSTR_palette);
    displayio_palette_t *palette = nb_obj_to_ptr<displayio_palette_t>(vals[ARG_palette].u_obj);
    // Exactly 256 entries are needed, since the loop below reads that many without a further
    // check.
    nb_arg_validate_length(palette->color_count, 256, NB_QSTR_palette);
    uint16_t colors[256];
    for (int i = 0; i < 256; ++i) {
        uint32_t c = palette->colors[i].rgb888;
        // Keeps the top 5, 6 and 5 bits of red, green and blue. For 0xFF8040 they are 31, 32 and
        // 8, which pack to 0xFC08. Red needs no mask: bits above the low 24 end up beyond bit 15
        // and are dropped by the cast.
        colors[i] = uint16_t((c >> 19) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F));
    }
    displayio_bitmap_t *mask = mask_arg(vals[ARG_mask].u_obj);
    displayio_bitmap_t *bitmap = bitmap_arg(vals[ARG_bitmap].u_obj, NB_QSTR_bitmap, true, true);
    shared_module_bitmapfilter_false_color(bitmap, mask, colors);
    return vals[ARG_bitmap].u_obj;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_false_color_obj, 0, bitmapfilter_false_color);

// ---- blending
// -------------------------------------------------------------------------------------

static nb_obj_t blend_precompute(nb_obj_t lookup, nb_obj_t table_obj) {
    nb_buffer_info_t info;
    if (table_obj == nb_const_none) {
        table_obj = nb_obj_new_array(NB_BYTEARRAY_TYPECODE, 4096);
        nb_get_buffer_raise(table_obj, &info, NB_BUFFER_WRITE);
    } else if (!nb_get_buffer(table_obj, &info, NB_BUFFER_WRITE) || info.len != 4096) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q or %q, not %q"),
                                unsigned(NB_QSTR_table), unsigned(NB_QSTR_NoneType),
                                unsigned(NB_QSTR_WritableBuffer),
                                unsigned(nb_obj_get_type_qstr(table_obj)));
    }
    for (int i = 0; i < 64; ++i) {
        for (int j = 0; j < 64; ++j) {
            // The first argument comes from the row and the second from the column, both as
            // fractions from 0 to 1, so lookup need not be symmetric.
            nb_obj_t r = nb_call_function_2(lookup, nb_obj_new_float(nb_float_t(i) / 63.0f),
                                            nb_obj_new_float(nb_float_t(j) / 63.0f));
            nb_float_t v = nb_obj_get_float(r);
            // The buffer is asked for again: the call may have run anything.
            nb_get_buffer_raise(table_obj, &info, NB_BUFFER_WRITE);
            if (info.len != 4096) {
                nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q or %q, not %q"),
                                        unsigned(NB_QSTR_table), unsigned(NB_QSTR_NoneType),
                                        unsigned(NB_QSTR_WritableBuffer),
                                        unsigned(nb_obj_get_type_qstr(table_obj)));
            }
            // For lookup(a, b) = a * b, i = 21 and j = 63 give 1/3 * 1, so entry 21 * 64 + 63 =
            // 1407 holds 21. Results below 0 or above 1 are clamped before rounding.
            static_cast<uint8_t *>(info.buf)[i * 64 + j] =
                uint8_t(v < 0.0f   ? 0
                        : v > 1.0f ? 63
                                   : int(std::round(v * 63.0f)));
        }
    }
    return table_obj;
}

static nb_obj_t bitmapfilter_blend_precompute(size_t n_args, const nb_obj_t *args,
                                              nb_map_t *kw_args) {
    enum { ARG_lookup, ARG_table };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_lookup, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_table, NB_ARG_OBJ, {.u_obj = nb_const_none}},
    };
    nb_arg_val_t vals[2];
    nb_arg_parse_all(n_args, args, kw_args, 2, allowed, vals);
    return blend_precompute(vals[ARG_lookup].u_obj, vals[ARG_table].u_obj);
}
static NB_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_blend_precompute_obj, 0,
                                  bitmapfilter_blend_precompute);

// Accepts either a function or a finished table. A function is expanded again on each call, at
// 4096 script calls, so repeated blends are much cheaper with a table from blend_precompute.
static nb_obj_t bitmapfilter_blend(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_dest, ARG_src1, ARG_src2, ARG_lookup, ARG_mask };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_dest, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_src1, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_src2, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_lookup, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_mask, NB_ARG_OBJ, {.u_obj = nb_const_none}},
    };
    nb_arg_val_t vals[5];
    nb_arg_parse_all(n_args, args, kw_args, 5, allowed, vals);
    nb_obj_t lookup = vals[ARG_lookup].u_obj;
    // Must come before the buffer check and the bitmap checks: it replaces the function by a table
    // that passes the former, and its script calls could otherwise release bitmaps already
    // accepted by the latter.
    if (nb_obj_is_callable(lookup)) {
        lookup = blend_precompute(lookup, nb_const_none);
    }
    nb_buffer_info_t info;
    if (!nb_get_buffer(lookup, &info, NB_BUFFER_READ) || info.len != 4096) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q or %q, not %q"),
                                unsigned(NB_QSTR_lookup), unsigned(NB_QSTR_callable),
                                unsigned(NB_QSTR_ReadableBuffer),
                                unsigned(nb_obj_get_type_qstr(lookup)));
    }
    displayio_bitmap_t *dest = bitmap_arg(vals[ARG_dest].u_obj, NB_QSTR_dest, true, true);
    displayio_bitmap_t *src1 = bitmap_arg(vals[ARG_src1].u_obj, NB_QSTR_src1, true, false);
    displayio_bitmap_t *src2 = bitmap_arg(vals[ARG_src2].u_obj, NB_QSTR_src2, true, false);
    displayio_bitmap_t *mask = mask_arg(vals[ARG_mask].u_obj);
    // The three bitmaps must have equal width and height; the required depth of 16 bits was
    // already enforced for each by bitmap_arg.
    if (src1->width != dest->width || src1->height != dest->height || src2->width != dest->width ||
        src2->height != dest->height) {
        nb_raise_ValueError(NB_ERROR_TEXT("bitmap size and depth must match"));
    }
    shared_module_bitmapfilter_blend(dest, src1, src2, mask,
                                     static_cast<const uint8_t *>(info.buf));
    return vals[ARG_dest].u_obj;
}
// The minimum of 0 positional arguments lets all of them come by keyword; the required flags in
// the argument table catch the ones left out.
static NB_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_blend_obj, 0, bitmapfilter_blend);

// The four weight types are published here as well, because scripts need them to build the objects
// that mix accepts.
static const nb_rom_map_elem_t bitmapfilter_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_bitmapfilter)},
    {NB_ROM_QSTR(NB_QSTR_morph), NB_ROM_PTR(&bitmapfilter_morph_obj)},
    {NB_ROM_QSTR(NB_QSTR_mix), NB_ROM_PTR(&bitmapfilter_mix_obj)},
    {NB_ROM_QSTR(NB_QSTR_solarize), NB_ROM_PTR(&bitmapfilter_solarize_obj)},
    {NB_ROM_QSTR(NB_QSTR_lookup), NB_ROM_PTR(&bitmapfilter_lookup_obj)},
    {NB_ROM_QSTR(NB_QSTR_false_color), NB_ROM_PTR(&bitmapfilter_false_color_obj)},
    {NB_ROM_QSTR(NB_QSTR_blend_precompute), NB_ROM_PTR(&bitmapfilter_blend_precompute_obj)},
    {NB_ROM_QSTR(NB_QSTR_blend), NB_ROM_PTR(&bitmapfilter_blend_obj)},
    {NB_ROM_QSTR(NB_QSTR_ChannelScale), NB_ROM_PTR(&bitmapfilter_channel_scale_type)},
    {NB_ROM_QSTR(NB_QSTR_ChannelScaleOffset), NB_ROM_PTR(&bitmapfilter_channel_scale_offset_type)},
    {NB_ROM_QSTR(NB_QSTR_ChannelMixer), NB_ROM_PTR(&bitmapfilter_channel_mixer_type)},
    {NB_ROM_QSTR(NB_QSTR_ChannelMixerOffset), NB_ROM_PTR(&bitmapfilter_channel_mixer_offset_type)},
};
static NB_DEFINE_CONST_DICT(bitmapfilter_globals, bitmapfilter_globals_table);

// A const object at namespace scope has internal linkage in C++, so this extern declaration is
// what makes the module object visible to other source files.
extern const nb_obj_module_t nb_module_bitmapfilter;
const nb_obj_module_t nb_module_bitmapfilter = {{&nb_type_module},
                                                const_cast<nb_obj_dict_t *>(&bitmapfilter_globals)};
NB_REGISTER_MODULE(NB_QSTR_bitmapfilter, nb_module_bitmapfilter);
