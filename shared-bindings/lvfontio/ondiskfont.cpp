// lvfontio.OnDiskFont: opening the file through the volumes, and the Python type.

#include "shared-bindings/lvfontio/ondiskfont.h"

#include "extmod/vfs.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/displayio.h"

// ---- A file object as the font's file
// ------------------------------------------------------------

static int32_t stream_read(uintptr_t file, void *buf, uint32_t len) {
    // The integer handle is the Python file object itself, so no lookup is needed.
    nb_obj_t f = file;
    const nb_stream_p_t *s = nb_get_stream(f);
    uint32_t total = 0;
    // One read may deliver less than asked, so the loop goes on until len bytes are in or a read
    // gives 0 at the end of the file. For len 100, reads of 60 and 40 return 100; if the file ends
    // after 60, the result is 60, and the caller has to notice the short count.
    while (total < len) {
        int err = 0;
        nb_uint_t got = s->read(f, static_cast<uint8_t *>(buf) + total, len - total, &err);
        if (got == NB_STREAM_ERROR) {
            // An error discards the count so far: bytes already placed in buf are not reported.
            return -1;
        }
        if (got == 0) {
            break;
        }
        total += got;
    }
    return int32_t(total);
}

static bool stream_seek(uintptr_t file, uint32_t offset) {
    // The seek request takes a signed 32-bit offset; 2147483648 would turn negative in the cast
    // below, so it is refused.
    if (offset > uint32_t(INT32_MAX)) {
        return false;
    }
    nb_obj_t f = file;
    nb_stream_seek_t seek = {int32_t(offset), NB_SEEK_SET};
    int err = 0;
    return nb_get_stream(f)->ioctl(f, NB_STREAM_SEEK, uintptr_t(&seek), &err) != NB_STREAM_ERROR;
}

// Returns nothing, so an error while closing is dropped.
static void stream_close(uintptr_t file) {
    nb_obj_t f = file;
    int err = 0;
    nb_get_stream(f)->ioctl(f, NB_STREAM_CLOSE, 0, &err);
}

// The maybe variant returns null when the heap is full instead of raising, which leaves the loader
// to report the shortage itself.
static void *heap_alloc(size_t size) {
    return m_malloc_maybe(size);
}

static void heap_free(void *p) {
    m_free(p);
}

// The loader reaches the file and the heap through this table. It holds no state of its own, so
// all fonts opened here share it.
static const lvfontio_ops_t stream_ops = {stream_read, stream_seek, stream_close,
                                          heap_alloc,  heap_free,   false};

// ---- Construction ------------------------------------------------------------------------------

static void open_job(nb_obj_t path, nb_obj_t *file) {
    nb_obj_t args[2] = {path, NB_ROM_QSTR(NB_QSTR_rb)};
    *file = nb_vfs_open(2, args, nullptr);
}

void common_hal_lvfontio_ondiskfont_construct(lvfontio_ondiskfont_t *self, nb_obj_t path,
                                              uint16_t max_glyphs) {
    // Set before the open, which can raise, so a font whose file never opened is already marked as
    // having none.
    self->file_path = path;
    self->file_is_open = false;
    nb_obj_t file = NB_OBJ_NULL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        open_job(path, &file);
        // Popped only on the normal path; a raise has already removed this handler, so the
        // nlr_jump below goes to the next outer one.
        nlr_pop();
    } else {
        if (!nb_obj_exception_match(nlr.ret_val, &nb_type_OSError)) {
            nlr_jump(nlr.ret_val); // an interrupt or a memory error is not a missing file
        }
        // Every OSError from the open ends up here, whatever its error number.
        nb_raise_ValueError(NB_ERROR_TEXT("File not found"));
    }
    // The open file must stay reachable: the font holds it in its file field.
    switch (lvfontio_ondiskfont_load(self, &stream_ops, file, max_glyphs, true)) {
    case LVFONTIO_OK:
        return;
    case LVFONTIO_INVALID:
        nb_arg_error_invalid(NB_QSTR_file);
    case LVFONTIO_NO_MEMORY:
        break;
    }
    nb_raise_msg(&nb_type_MemoryError, nullptr);
}

// Both Python accessors below go through this check, so a deinitialised font raises instead of
// giving out its bitmap or dimensions.
static lvfontio_ondiskfont_t *font_of(nb_obj_t self) {
    lvfontio_ondiskfont_t *font = nb_obj_to_ptr<lvfontio_ondiskfont_t>(self);
    if (common_hal_lvfontio_ondiskfont_deinited(font)) {
        displayio_raise_deinited_error();
    }
    return font;
}

static nb_obj_t ondiskfont_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                    const nb_obj_t *args) {
    enum { ARG_file_path, ARG_max_glyphs };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_file_path, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_max_glyphs, NB_ARG_INT, {.u_int = 100}},
    };
    nb_arg_val_t vals[2];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    nb_obj_t path =
        nb_arg_validate_type(vals[ARG_file_path].u_obj, &nb_type_str, NB_QSTR_file_path);
    nb_vfs_path_str(path); // a NUL inside would cut the path short
    nb_int_t max_glyphs =
        nb_arg_validate_int_min(vals[ARG_max_glyphs].u_int, 1, NB_QSTR_max_glyphs);
    // The clamp has to precede the cast to uint16_t: 65536 would become 0 there and break the
    // minimum of 1 just checked.
    if (max_glyphs > UINT16_MAX) {
        max_glyphs = UINT16_MAX; // a slot number is 16 bits; the cache is capped anyway
    }
    lvfontio_ondiskfont_t *self = nb_obj_malloc<lvfontio_ondiskfont_t>(type);
    common_hal_lvfontio_ondiskfont_construct(self, path, uint16_t(max_glyphs));
    return NB_OBJ_FROM_PTR(self);
}

// Hands out the font's own bitmap object, not a copy.
static nb_obj_t ondiskfont_get_bitmap(nb_obj_t self) {
    return NB_OBJ_FROM_PTR(font_of(self)->bitmap);
}
static NB_DEFINE_CONST_FUN_OBJ_1(ondiskfont_get_bitmap_obj, ondiskfont_get_bitmap);
// Only the getter is given; the setter and deleter places hold None.
static const nb_obj_property_t ondiskfont_bitmap = {
    {&nb_type_property}, NB_ROM_PTR(&ondiskfont_get_bitmap_obj), nb_const_none, nb_const_none};

static nb_obj_t ondiskfont_get_bounding_box(nb_obj_t self) {
    uint16_t w, h;
    common_hal_lvfontio_ondiskfont_get_dimensions(font_of(self), &w, &h);
    nb_obj_t items[2] = {nb_obj_new_small_int(w), nb_obj_new_small_int(h)};
    return nb_obj_new_tuple(2, items);
}
static NB_DEFINE_CONST_FUN_OBJ_1(ondiskfont_get_bounding_box_obj, ondiskfont_get_bounding_box);

static const nb_rom_map_elem_t ondiskfont_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_bitmap), NB_ROM_PTR(&ondiskfont_bitmap)},
    {NB_ROM_QSTR(NB_QSTR_get_bounding_box), NB_ROM_PTR(&ondiskfont_get_bounding_box_obj)},
};
static NB_DEFINE_CONST_DICT(ondiskfont_locals_dict, ondiskfont_locals_table);

// The locals contain a property, hence the special accessors flag.
NB_DEFINE_TYPE(lvfontio_ondiskfont_type, 2, NB_QSTR_OnDiskFont, NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
               nb_slot_make_new(ondiskfont_make_new), nb_slot_locals_dict(&ondiskfont_locals_dict));
