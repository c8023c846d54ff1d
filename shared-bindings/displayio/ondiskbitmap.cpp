// displayio.OnDiskBitmap: argument checking and the Python type.

#include "shared-bindings/displayio/ondiskbitmap.h"

#include "extmod/vfs.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"

// Exposes a bitmap backed by a file to Python as an immutable object with a size and a pixel
// shader. The constructor turns its argument into a checked binary stream, allocates the object
// and hands both to the common_hal construct call. The getters unwrap the object with ondisk() and
// forward to the matching common_hal function, and the tables at the end tie them to attribute
// names.
static displayio_ondiskbitmap_t *ondisk(nb_obj_t self) {
    return nb_obj_to_ptr<displayio_ondiskbitmap_t>(self);
}

// Takes exactly one positional argument and no keywords: either a path or a stream object that is
// already open.
static nb_obj_t ondiskbitmap_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                      const nb_obj_t *args) {
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(1, 1, false));
    nb_obj_t file = args[0];
    // A path is opened here in "rb" mode and then goes through the same stream check as a caller's
    // own file.
    if (nb_obj_is_str(file)) {
        nb_obj_t open_args[2] = {file, NB_ROM_QSTR(NB_QSTR_rb)};
        file = nb_vfs_open(2, open_args, nullptr);
    }
    // Any open binary stream that can seek: the drive's files, and in-memory ones.
    const nb_stream_p_t *stream = nb_get_stream(file);
    // The order matters: stream is tested for null before its fields are read. Text streams are
    // refused because the header and pixels are raw bytes.
    if (stream == nullptr || stream->is_text || stream->read == nullptr ||
        stream->ioctl == nullptr) {
        nb_raise_TypeError(NB_ERROR_TEXT("file must be a file opened in byte mode"));
    }
    displayio_ondiskbitmap_t *self = nb_obj_malloc<displayio_ondiskbitmap_t>(type);
    common_hal_displayio_ondiskbitmap_construct(self, file);
    return NB_OBJ_FROM_PTR(self);
}

static nb_obj_t ondiskbitmap_get_width(nb_obj_t self) {
    return nb_obj_new_small_int(common_hal_displayio_ondiskbitmap_get_width(ondisk(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(ondiskbitmap_get_width_obj, ondiskbitmap_get_width);

static nb_obj_t ondiskbitmap_get_height(nb_obj_t self) {
    return nb_obj_new_small_int(common_hal_displayio_ondiskbitmap_get_height(ondisk(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(ondiskbitmap_get_height_obj, ondiskbitmap_get_height);

static nb_obj_t ondiskbitmap_get_pixel_shader(nb_obj_t self) {
    return common_hal_displayio_ondiskbitmap_get_pixel_shader(ondisk(self));
}
static NB_DEFINE_CONST_FUN_OBJ_1(ondiskbitmap_get_pixel_shader_obj, ondiskbitmap_get_pixel_shader);

// The two nb_const_none entries stand where a setter and a deleter would go, so width is
// read-only.
static const nb_obj_property_t ondiskbitmap_width = {
    {&nb_type_property}, NB_ROM_PTR(&ondiskbitmap_get_width_obj), nb_const_none, nb_const_none};
static const nb_obj_property_t ondiskbitmap_height = {
    {&nb_type_property}, NB_ROM_PTR(&ondiskbitmap_get_height_obj), nb_const_none, nb_const_none};
static const nb_obj_property_t ondiskbitmap_pixel_shader = {
    {&nb_type_property},
    NB_ROM_PTR(&ondiskbitmap_get_pixel_shader_obj),
    nb_const_none,
    nb_const_none};

static const nb_rom_map_elem_t ondiskbitmap_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_width), NB_ROM_PTR(&ondiskbitmap_width)},
    {NB_ROM_QSTR(NB_QSTR_height), NB_ROM_PTR(&ondiskbitmap_height)},
    {NB_ROM_QSTR(NB_QSTR_pixel_shader), NB_ROM_PTR(&ondiskbitmap_pixel_shader)},
};
static NB_DEFINE_CONST_DICT(ondiskbitmap_locals_dict, ondiskbitmap_locals_table);

// The 2 counts the slots listed here and must agree with nb_obj_type_def_t<2> in the header.
NB_DEFINE_TYPE(displayio_ondiskbitmap_type, 2, NB_QSTR_OnDiskBitmap,
               NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, nb_slot_make_new(ondiskbitmap_make_new),
               nb_slot_locals_dict(&ondiskbitmap_locals_dict));
