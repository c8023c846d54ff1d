// displayio.TileGrid: argument checking and the Python type.

#include "shared-bindings/displayio/tilegrid.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/objslice.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/bitmap.h"
#include "shared-bindings/displayio/colorconverter.h"
#include "shared-bindings/displayio/ondiskbitmap.h"
#include "shared-bindings/displayio/palette.h"
#include "shared-module/displayio/shader_protocol.h"

// The native grid of a TileGrid or of an instance of a Python subclass.
static displayio_tilegrid_t *grid(nb_obj_t self) {
    // An instance of a Python subclass is a wrapper around the native object, so its own pointer
    // must not be read as a displayio_tilegrid_t; the cast finds the native part first.
    nb_obj_t native = nb_obj_cast_to_native_base(self, &displayio_tilegrid_type);
    // Raises if a subclass has not yet run the base __init__, in which case no grid exists to
    // point at. This has to come before the conversion to a pointer.
    nb_obj_assert_native_inited(native);
    return nb_obj_to_ptr<displayio_tilegrid_t>(native);
}

// The width and height of a Bitmap or OnDiskBitmap; TypeError "unsupported %q type" (`bitmap`)
// for anything else.
static void bitmap_size(nb_obj_t bitmap, uint16_t *width, uint16_t *height) {
    // Exact type tests make the cast below valid: the object is known to have this struct's
    // layout. Instances of Python subclasses of the bitmap types are refused by the same test.
    if (nb_obj_is_exact_type(bitmap, &displayio_bitmap_type)) {
        displayio_bitmap_t *b = nb_obj_to_ptr<displayio_bitmap_t>(bitmap);
        *width = b->width;
        *height = b->height;
    } else if (nb_obj_is_exact_type(bitmap, &displayio_ondiskbitmap_type)) {
        displayio_ondiskbitmap_t *b = nb_obj_to_ptr<displayio_ondiskbitmap_t>(bitmap);
        *width = b->width;
        *height = b->height;
    } else {
        // %q prints an interned string, whose number is passed through the variable arguments as
        // unsigned.
        nb_raise_TypeError_varg(NB_ERROR_TEXT("unsupported %q type"), unsigned(NB_QSTR_bitmap));
    }
}

// A Palette, a ColorConverter or a shader of the pixel-shader protocol (a tile palette mapper,
// whose protocol is returned); TypeError "unsupported %q type" (`pixel_shader`) otherwise.
static const displayio_pixel_shader_protocol_t *check_shader(nb_obj_t shader) {
    // A null result means the shader is accepted but needs no binding; it does not signal an
    // error. Unsupported shaders leave this function by raising, so callers need only test whether
    // there is something to bind.
    if (nb_obj_is_exact_type(shader, &displayio_palette_type) ||
        nb_obj_is_exact_type(shader, &displayio_colorconverter_type)) {
        return nullptr;
    }
    // Shaders of other types are recognised by the protocol they offer, not by name, so this file
    // needs no knowledge of the mapper's type.
    const void *proto = nb_proto_get(NB_QSTR_protocol_pixel_shader, shader);
    if (proto == nullptr) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("unsupported %q type"),
                                unsigned(NB_QSTR_pixel_shader));
    }
    return static_cast<const displayio_pixel_shader_protocol_t *>(proto);
}

// The range test comes before the narrowing cast. Without it 40000 would wrap to -25536 and put
// the grid far off to the other side; with it the call raises and names the argument. The
// constructor and the x and y setters share this check.
static int16_t checked_position(nb_obj_t v, qstr name) {
    return int16_t(nb_arg_validate_int_range(nb_obj_get_int(v), INT16_MIN, INT16_MAX, name));
}

// Works in three stages: check every argument, allocate and construct the native grid, then bind a
// protocol shader to it. The checks depend on each other in order, since the tile size needs the
// bitmap size, the grid limits need the tile size, and the default tile needs the number of tiles
// in the bitmap.
static nb_obj_t tilegrid_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                  const nb_obj_t *args) {
    // These values index vals, so their order must match the rows of allowed, and the count of 9
    // used below must follow any change.
    enum {
        ARG_bitmap,
        ARG_pixel_shader,
        ARG_width,
        ARG_height,
        ARG_tile_width,
        ARG_tile_height,
        ARG_default_tile,
        ARG_x,
        ARG_y
    };
    // bitmap may be positional; the other arguments are keyword-only. The defaults give a 1 by 1
    // grid whose single tile is the whole bitmap. x and y are taken as objects, not ints, so that
    // they pass through checked_position just as later assignments do.
    static const nb_arg_t allowed[] = {
        {NB_QSTR_bitmap, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_pixel_shader,
         NB_ARG_OBJ | NB_ARG_KW_ONLY | NB_ARG_REQUIRED,
         {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_width, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 1}},
        {NB_QSTR_height, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 1}},
        {NB_QSTR_tile_width, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 0}},
        {NB_QSTR_tile_height, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 0}},
        {NB_QSTR_default_tile, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 0}},
        {NB_QSTR_x, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_obj_new_small_int(0)}},
        {NB_QSTR_y, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_obj_new_small_int(0)}},
    };
    nb_arg_val_t vals[9];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 9, allowed, vals);
    nb_obj_t bitmap = vals[ARG_bitmap].u_obj;
    uint16_t bitmap_width, bitmap_height;
    // Raises for an unsupported bitmap, so the two sizes are set whenever the code below is
    // reached.
    bitmap_size(bitmap, &bitmap_width, &bitmap_height);
    nb_obj_t shader = vals[ARG_pixel_shader].u_obj;
    const displayio_pixel_shader_protocol_t *proto = check_shader(shader);
    // Zero means the bitmap's own size; what it resolves to must be at least one pixel.
    nb_int_t tile_width =
        nb_arg_validate_int_range(vals[ARG_tile_width].u_int, 0, 32767, NB_QSTR_tile_width);
    nb_int_t tile_height =
        nb_arg_validate_int_range(vals[ARG_tile_height].u_int, 0, 32767, NB_QSTR_tile_height);
    if (tile_width == 0) {
        tile_width = bitmap_width;
    }
    if (tile_height == 0) {
        tile_height = bitmap_height;
    }
    // Still 0 here when the bitmap itself is 0 pixels wide or high. Such a bitmap must be stopped
    // now, because the tile size is used as a divisor from the next test on.
    nb_arg_validate_int_min(tile_width, 1, NB_QSTR_tile_width);
    nb_arg_validate_int_min(tile_height, 1, NB_QSTR_tile_height);
    // A tile larger than the bitmap does not divide it either.
    if (bitmap_width % tile_width != 0 || tile_width > bitmap_width) {
        nb_raise_ValueError(NB_ERROR_TEXT("Tile width must exactly divide bitmap width"));
    }
    // A bitmap 96 pixels high takes tiles of 16 (6 rows), but not of 20, which would leave 16
    // pixels over.
    if (bitmap_height % tile_height != 0 || tile_height > bitmap_height) {
        nb_raise_ValueError(NB_ERROR_TEXT("Tile height must exactly divide bitmap height"));
    }
    // The grid's pixel size fits a coordinate and its cell count a tile number.
    nb_int_t width =
        nb_arg_validate_int_range(vals[ARG_width].u_int, 1, 32767 / tile_width, NB_QSTR_width);
    // The smaller of two limits: width * height may not exceed 65535 cells, and height *
    // tile_height may not exceed 32767 pixels. For width 200 and tile_height 8 these are 327 and
    // 4095, so height may go up to 327; 200 * 327 is 65400, while 328 rows would make 65600.
    // Neither division can be by zero, as both divisors were checked to be at least 1.
    nb_int_t max_height = 65535 / width < 32767 / tile_height ? 65535 / width : 32767 / tile_height;
    nb_int_t height =
        nb_arg_validate_int_range(vals[ARG_height].u_int, 1, max_height, NB_QSTR_height);
    // Tiles along a row times rows of tiles: a 128 by 96 bitmap with 16 by 16 tiles has 8 * 6 =
    // 48, so default_tile may be 0..47. The product is formed in 32 bits because it can exceed 16,
    // and is then capped so that an accepted tile number fits uint16_t.
    uint32_t tiles = uint32_t(bitmap_width / tile_width) * uint32_t(bitmap_height / tile_height);
    nb_int_t tiles_max = tiles > 65535 ? 65535 : nb_int_t(tiles);
    nb_int_t default_tile = nb_arg_validate_int_range(vals[ARG_default_tile].u_int, 0,
                                                      tiles_max - 1, NB_QSTR_default_tile);
    int16_t x = checked_position(vals[ARG_x].u_obj, NB_QSTR_x);
    int16_t y = checked_position(vals[ARG_y].u_obj, NB_QSTR_y);
    // Allocation waits until all checks above have passed, so a rejected argument leaves no
    // half-built grid behind. The narrowing casts below lose nothing, since the ranges tested
    // above fit 16 bits.
    displayio_tilegrid_t *self = nb_obj_malloc<displayio_tilegrid_t>(type);
    common_hal_displayio_tilegrid_construct(self, bitmap, uint16_t(bitmap_width / tile_width),
                                            uint16_t(bitmap_height / tile_height), shader,
                                            uint16_t(width), uint16_t(height), uint16_t(tile_width),
                                            uint16_t(tile_height), x, y, uint16_t(default_tile));
    // Binding comes after construction because the shader is handed the grid itself, which must be
    // complete by then. proto is null for a Palette or ColorConverter.
    if (proto != nullptr) {
        proto->bind(shader, NB_OBJ_FROM_PTR(self)); // a mapper serves this one grid
    }
    return NB_OBJ_FROM_PTR(self);
}

// ---- Properties ----------------------------------------------------------------------------

#define TILEGRID_BOOL_PROPERTY(NAME)                                                               \
    static nb_obj_t tilegrid_get_##NAME(nb_obj_t self) {                                           \
        return nb_obj_new_bool(common_hal_displayio_tilegrid_get_##NAME(grid(self)));              \
    }                                                                                              \
    static NB_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_##NAME##_obj, tilegrid_get_##NAME);              \
    static nb_obj_t tilegrid_set_##NAME(nb_obj_t self, nb_obj_t v) {                               \
        common_hal_displayio_tilegrid_set_##NAME(grid(self), nb_obj_is_true(v));                   \
        return nb_const_none;                                                                      \
    }                                                                                              \
    static NB_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_##NAME##_obj, tilegrid_set_##NAME);              \
    static const nb_obj_property_t tilegrid_##NAME = {{&nb_type_property},                         \
                                                      NB_ROM_PTR(&tilegrid_get_##NAME##_obj),      \
                                                      NB_ROM_PTR(&tilegrid_set_##NAME##_obj),      \
                                                      nb_const_none}
// Each use expands to a getter, a setter, their function objects and a read-write property. NAME
// is pasted into the common_hal names, so a new flag needs matching get and set functions there.
// Assignment takes any object and uses its truth value.
TILEGRID_BOOL_PROPERTY(hidden);
TILEGRID_BOOL_PROPERTY(flip_x);
TILEGRID_BOOL_PROPERTY(flip_y);
TILEGRID_BOOL_PROPERTY(transpose_xy);
#undef TILEGRID_BOOL_PROPERTY

static nb_obj_t tilegrid_get_x(nb_obj_t self) {
    return nb_obj_new_small_int(common_hal_displayio_tilegrid_get_x(grid(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_x_obj, tilegrid_get_x);
// The new position is checked before the common_hal call, so a value outside the 16-bit range
// raises with the grid left where it was.
static nb_obj_t tilegrid_set_x(nb_obj_t self, nb_obj_t v) {
    common_hal_displayio_tilegrid_set_x(grid(self), checked_position(v, NB_QSTR_x));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_x_obj, tilegrid_set_x);

static nb_obj_t tilegrid_get_y(nb_obj_t self) {
    return nb_obj_new_small_int(common_hal_displayio_tilegrid_get_y(grid(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_y_obj, tilegrid_get_y);
// Same rule as for x, with the error naming y.
static nb_obj_t tilegrid_set_y(nb_obj_t self, nb_obj_t v) {
    common_hal_displayio_tilegrid_set_y(grid(self), checked_position(v, NB_QSTR_y));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_y_obj, tilegrid_set_y);

static nb_obj_t tilegrid_get_pixel_shader(nb_obj_t self) {
    return common_hal_displayio_tilegrid_get_pixel_shader(grid(self));
}
static NB_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_pixel_shader_obj, tilegrid_get_pixel_shader);
// The shader is checked, then bound, then stored. An unsupported shader, or a bind that raises,
// therefore leaves the grid with its previous shader.
static nb_obj_t tilegrid_set_pixel_shader(nb_obj_t self, nb_obj_t shader) {
    displayio_tilegrid_t *g = grid(self);
    if (const displayio_pixel_shader_protocol_t *proto = check_shader(shader)) {
        // Passes the native grid found by grid(), not the Python subclass instance that self may
        // be.
        proto->bind(shader, NB_OBJ_FROM_PTR(g));
    }
    common_hal_displayio_tilegrid_set_pixel_shader(g, shader);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_pixel_shader_obj, tilegrid_set_pixel_shader);

static nb_obj_t tilegrid_get_bitmap(nb_obj_t self) {
    return common_hal_displayio_tilegrid_get_bitmap(grid(self));
}
static NB_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_bitmap_obj, tilegrid_get_bitmap);
// Swaps the pixels without touching the tile layout. The number of tiles in the bitmap and the
// tile size were worked out from the bitmap's size at construction, so a replacement has to have
// equal dimensions for the stored tile numbers to stay valid.
static nb_obj_t tilegrid_set_bitmap(nb_obj_t self, nb_obj_t bitmap) {
    displayio_tilegrid_t *g = grid(self);
    uint16_t width, height;
    bitmap_size(bitmap, &width, &height);
    uint16_t old_width, old_height;
    // The present bitmap passes the type test again, as both the constructor and this setter let
    // in just the two supported types.
    bitmap_size(g->bitmap, &old_width, &old_height);
    // Only the sizes are compared, so a Bitmap can be replaced by an OnDiskBitmap of the same size
    // and the other way round.
    if (width != old_width || height != old_height) {
        nb_raise_ValueError(NB_ERROR_TEXT("New bitmap must be same size as old bitmap"));
    }
    common_hal_displayio_tilegrid_set_bitmap(g, bitmap);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_bitmap_obj, tilegrid_set_bitmap);

#define TILEGRID_SIZE_GETTER(NAME, FIELD)                                                          \
    static nb_obj_t tilegrid_get_##NAME(nb_obj_t self) {                                           \
        return nb_obj_new_small_int(grid(self)->FIELD);                                            \
    }                                                                                              \
    static NB_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_##NAME##_obj, tilegrid_get_##NAME);              \
    static const nb_obj_property_t tilegrid_##NAME = {                                             \
        {&nb_type_property}, NB_ROM_PTR(&tilegrid_get_##NAME##_obj), nb_const_none, nb_const_none}
// NAME is the Python attribute and FIELD the struct member it reads. width and height count tiles,
// not pixels: a grid 10 tiles wide with 16-pixel tiles reports 10, not 160. These properties have
// no setter, so the layout is fixed once the grid is built.
TILEGRID_SIZE_GETTER(width, width_in_tiles);
TILEGRID_SIZE_GETTER(height, height_in_tiles);
// The tile sizes are in pixels and hold the resolved value, so a grid built with the default 0
// reports the bitmap's own width here.
TILEGRID_SIZE_GETTER(tile_width, tile_width);
TILEGRID_SIZE_GETTER(tile_height, tile_height);
#undef TILEGRID_SIZE_GETTER

// The entries after the type are getter, setter and deleter; with none in the last place the
// attribute can be assigned but not deleted.
static const nb_obj_property_t tilegrid_x = {{&nb_type_property},
                                             NB_ROM_PTR(&tilegrid_get_x_obj),
                                             NB_ROM_PTR(&tilegrid_set_x_obj),
                                             nb_const_none};
static const nb_obj_property_t tilegrid_y = {{&nb_type_property},
                                             NB_ROM_PTR(&tilegrid_get_y_obj),
                                             NB_ROM_PTR(&tilegrid_set_y_obj),
                                             nb_const_none};
static const nb_obj_property_t tilegrid_pixel_shader = {{&nb_type_property},
                                                        NB_ROM_PTR(&tilegrid_get_pixel_shader_obj),
                                                        NB_ROM_PTR(&tilegrid_set_pixel_shader_obj),
                                                        nb_const_none};
static const nb_obj_property_t tilegrid_bitmap = {{&nb_type_property},
                                                  NB_ROM_PTR(&tilegrid_get_bitmap_obj),
                                                  NB_ROM_PTR(&tilegrid_set_bitmap_obj),
                                                  nb_const_none};

// ---- Methods and subscription ----------------------------------------------------------------

static nb_obj_t tilegrid_contains(nb_obj_t self, nb_obj_t point) {
    // The point must be a sequence of exactly three items, otherwise this raises. Just the first
    // two are used as x and y; the third is required but not read.
    nb_obj_t *items;
    nb_obj_get_array_fixed_n(point, 3, &items);
    // The coordinates go on at full integer width, without the 16-bit limit that checked_position
    // puts on the grid's own position.
    nb_int_t x = nb_obj_get_int(items[0]);
    nb_int_t y = nb_obj_get_int(items[1]);
    return nb_obj_new_bool(common_hal_displayio_tilegrid_contains(grid(self), x, y));
}
static NB_DEFINE_CONST_FUN_OBJ_2(tilegrid_contains_obj, tilegrid_contains);

// Reads or sets the tile number of one cell, addressed as grid[x, y] or by a single running index.
// Both forms are reduced to x and y and then share one bounds check; value tells a read
// (NB_OBJ_SENTINEL) from a store.
static nb_obj_t tilegrid_subscr(nb_obj_t self_in, nb_obj_t index, nb_obj_t value) {
    displayio_tilegrid_t *self = grid(self_in);
    if (value == NB_OBJ_NULL) {
        return NB_OBJ_NULL; // deletion is not supported
    }
    // Caught here for a clear message; a slice is neither an int nor a pair and would otherwise
    // end in the conversion error of the pair branch.
    if (nb_obj_is_exact_type(index, &nb_type_slice)) {
        nb_raise_NotImplementedError(NB_ERROR_TEXT("Slices not supported"));
    }
    nb_int_t i, x, y;
    if (nb_obj_get_int_maybe(index, &i)) {
        // Negative indices do not count from the end as they do for a Python list.
        if (i < 0) {
            nb_raise_IndexError(NB_ERROR_TEXT("Tile index out of bounds"));
        }
        // Cells are numbered along each row, then downwards. In a grid 10 wide and 4 high, index
        // 23 is x = 3, y = 2. Index 40 gives y = 4, which the shared bounds check rejects, so no
        // separate upper limit is needed here.
        x = i % self->width_in_tiles;
        y = i / self->width_in_tiles;
    } else {
        nb_obj_t *items;
        // Exactly two items are required, in the order x, y.
        nb_obj_get_array_fixed_n(index, 2, &items);
        x = nb_obj_get_int(items[0]);
        y = nb_obj_get_int(items[1]);
    }
    // Compared unsigned: negative positions are out of bounds too.
    if (nb_uint_t(x) >= self->width_in_tiles || nb_uint_t(y) >= self->height_in_tiles) {
        nb_raise_IndexError(NB_ERROR_TEXT("Tile index out of bounds"));
    }
    if (value == NB_OBJ_SENTINEL) {
        return nb_obj_new_small_int(
            common_hal_displayio_tilegrid_get_tile(self, uint16_t(x), uint16_t(y)));
    }
    // A stored tile must exist in the bitmap: with 48 tiles, 0..47 pass. This is checked before
    // the cell is written, so a bad number leaves the old tile in place.
    nb_int_t tile = nb_arg_validate_int_range(nb_obj_get_int(value), 0,
                                              nb_int_t(self->tiles_in_bitmap) - 1, NB_QSTR_tile);
    // The bounds check above keeps x and y below the grid's size, so the casts to 16 bits do not
    // change them.
    common_hal_displayio_tilegrid_set_tile(self, uint16_t(x), uint16_t(y), uint16_t(tile));
    return nb_const_none;
}

// Maps Python names to the objects above. All but contains are property objects, so reading or
// assigning them runs the getter or setter; contains is a plain method. A property left out of
// this table would exist but be unreachable from Python.
static const nb_rom_map_elem_t tilegrid_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_hidden), NB_ROM_PTR(&tilegrid_hidden)},
    {NB_ROM_QSTR(NB_QSTR_x), NB_ROM_PTR(&tilegrid_x)},
    {NB_ROM_QSTR(NB_QSTR_y), NB_ROM_PTR(&tilegrid_y)},
    {NB_ROM_QSTR(NB_QSTR_width), NB_ROM_PTR(&tilegrid_width)},
    {NB_ROM_QSTR(NB_QSTR_height), NB_ROM_PTR(&tilegrid_height)},
    {NB_ROM_QSTR(NB_QSTR_tile_width), NB_ROM_PTR(&tilegrid_tile_width)},
    {NB_ROM_QSTR(NB_QSTR_tile_height), NB_ROM_PTR(&tilegrid_tile_height)},
    {NB_ROM_QSTR(NB_QSTR_flip_x), NB_ROM_PTR(&tilegrid_flip_x)},
    {NB_ROM_QSTR(NB_QSTR_flip_y), NB_ROM_PTR(&tilegrid_flip_y)},
    {NB_ROM_QSTR(NB_QSTR_transpose_xy), NB_ROM_PTR(&tilegrid_transpose_xy)},
    {NB_ROM_QSTR(NB_QSTR_pixel_shader), NB_ROM_PTR(&tilegrid_pixel_shader)},
    {NB_ROM_QSTR(NB_QSTR_bitmap), NB_ROM_PTR(&tilegrid_bitmap)},
    {NB_ROM_QSTR(NB_QSTR_contains), NB_ROM_PTR(&tilegrid_contains_obj)},
};
static NB_DEFINE_CONST_DICT(tilegrid_locals_dict, tilegrid_locals_table);

// The flag tells attribute lookup that the locals dict holds properties whose accessors must be
// run. The 3 counts the slots given, and has to change if one is added. There is no unary_op slot,
// so the type defines no len() of its own.
NB_DEFINE_TYPE(displayio_tilegrid_type, 3, NB_QSTR_TileGrid, NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
               nb_slot_make_new(tilegrid_make_new), nb_slot_subscr(tilegrid_subscr),
               nb_slot_locals_dict(&tilegrid_locals_dict));
