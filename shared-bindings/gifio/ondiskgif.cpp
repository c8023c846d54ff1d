// gifio.OnDiskGif: argument checking and the Python type.

#include "shared-bindings/gifio/ondiskgif.h"

#include "extmod/vfs.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/displayio.h"

static gifio_ondiskgif_t *live_gif(nb_obj_t self_in) {
    gifio_ondiskgif_t *self = nb_obj_to_ptr<gifio_ondiskgif_t>(self_in);
    if (common_hal_gifio_ondiskgif_deinited(self)) {
        displayio_raise_deinited_error();
    }
    return self;
}

static nb_obj_t ondiskgif_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const nb_obj_t *args) {
    enum { ARG_filename, ARG_use_palette };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_filename, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_use_palette, NB_ARG_BOOL | NB_ARG_KW_ONLY, {.u_bool = false}},
    };
    nb_arg_val_t vals[2];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    nb_obj_t file = vals[ARG_filename].u_obj;
    bool own_file = false;
    if (nb_obj_is_str(file)) {
        nb_obj_t open_args[2] = {file, NB_ROM_QSTR(NB_QSTR_rb)};
        file = nb_vfs_open(2, open_args, nullptr);
        own_file = true;
    }
    // Any open binary stream that can seek: the drive's files, and in-memory ones.
    const nb_stream_p_t *stream = nb_get_stream(file);
    if (stream == nullptr || stream->is_text || stream->read == nullptr ||
        stream->ioctl == nullptr) {
        nb_raise_TypeError(NB_ERROR_TEXT("file must be a file opened in byte mode"));
    }
    gifio_ondiskgif_t *self = nb_obj_malloc<gifio_ondiskgif_t>(type);
    common_hal_gifio_ondiskgif_construct(self, file, own_file, vals[ARG_use_palette].u_bool);
    return NB_OBJ_FROM_PTR(self);
}

static nb_obj_t seconds(int32_t ms) {
    return nb_obj_new_float(nb_float_t(ms) / 1000.0f);
}

static nb_obj_t ondiskgif_get_width(nb_obj_t self) {
    return nb_obj_new_small_int(live_gif(self)->gif.width);
}
static NB_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_width_obj, ondiskgif_get_width);

static nb_obj_t ondiskgif_get_height(nb_obj_t self) {
    return nb_obj_new_small_int(live_gif(self)->gif.height);
}
static NB_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_height_obj, ondiskgif_get_height);

static nb_obj_t ondiskgif_get_bitmap(nb_obj_t self) {
    return NB_OBJ_FROM_PTR(live_gif(self)->bitmap);
}
static NB_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_bitmap_obj, ondiskgif_get_bitmap);

static nb_obj_t ondiskgif_get_palette(nb_obj_t self) {
    gifio_ondiskgif_t *gif = live_gif(self);
    return gif->palette == nullptr ? nb_const_none : NB_OBJ_FROM_PTR(gif->palette);
}
static NB_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_palette_obj, ondiskgif_get_palette);

static nb_obj_t ondiskgif_get_duration(nb_obj_t self) {
    return seconds(live_gif(self)->duration);
}
static NB_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_duration_obj, ondiskgif_get_duration);

static nb_obj_t ondiskgif_get_frame_count(nb_obj_t self) {
    return nb_obj_new_small_int(live_gif(self)->frame_count);
}
static NB_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_frame_count_obj, ondiskgif_get_frame_count);

static nb_obj_t ondiskgif_get_min_delay(nb_obj_t self) {
    return seconds(live_gif(self)->min_delay);
}
static NB_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_min_delay_obj, ondiskgif_get_min_delay);

static nb_obj_t ondiskgif_get_max_delay(nb_obj_t self) {
    return seconds(live_gif(self)->max_delay);
}
static NB_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_max_delay_obj, ondiskgif_get_max_delay);

static nb_obj_t ondiskgif_next_frame(nb_obj_t self) {
    return seconds(common_hal_gifio_ondiskgif_next_frame(live_gif(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(ondiskgif_next_frame_obj, ondiskgif_next_frame);

static nb_obj_t ondiskgif_deinit(nb_obj_t self) {
    common_hal_gifio_ondiskgif_deinit(nb_obj_to_ptr<gifio_ondiskgif_t>(self));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(ondiskgif_deinit_obj, ondiskgif_deinit);

static nb_obj_t ondiskgif_enter(nb_obj_t self) {
    live_gif(self);
    return self;
}
static NB_DEFINE_CONST_FUN_OBJ_1(ondiskgif_enter_obj, ondiskgif_enter);

static nb_obj_t ondiskgif_exit(size_t n_args, const nb_obj_t *args) {
    (void)n_args;
    return ondiskgif_deinit(args[0]);
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ondiskgif_exit_obj, 4, 4, ondiskgif_exit);

#define GIF_PROPERTY(NAME)                                                                         \
    static const nb_obj_property_t ondiskgif_##NAME = {{&nb_type_property},                        \
                                                       NB_ROM_PTR(&ondiskgif_get_##NAME##_obj),    \
                                                       nb_const_none,                              \
                                                       nb_const_none}
GIF_PROPERTY(width);
GIF_PROPERTY(height);
GIF_PROPERTY(bitmap);
GIF_PROPERTY(palette);
GIF_PROPERTY(duration);
GIF_PROPERTY(frame_count);
GIF_PROPERTY(min_delay);
GIF_PROPERTY(max_delay);

static const nb_rom_map_elem_t ondiskgif_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_width), NB_ROM_PTR(&ondiskgif_width)},
    {NB_ROM_QSTR(NB_QSTR_height), NB_ROM_PTR(&ondiskgif_height)},
    {NB_ROM_QSTR(NB_QSTR_bitmap), NB_ROM_PTR(&ondiskgif_bitmap)},
    {NB_ROM_QSTR(NB_QSTR_palette), NB_ROM_PTR(&ondiskgif_palette)},
    {NB_ROM_QSTR(NB_QSTR_duration), NB_ROM_PTR(&ondiskgif_duration)},
    {NB_ROM_QSTR(NB_QSTR_frame_count), NB_ROM_PTR(&ondiskgif_frame_count)},
    {NB_ROM_QSTR(NB_QSTR_min_delay), NB_ROM_PTR(&ondiskgif_min_delay)},
    {NB_ROM_QSTR(NB_QSTR_max_delay), NB_ROM_PTR(&ondiskgif_max_delay)},
    {NB_ROM_QSTR(NB_QSTR_next_frame), NB_ROM_PTR(&ondiskgif_next_frame_obj)},
    {NB_ROM_QSTR(NB_QSTR_deinit), NB_ROM_PTR(&ondiskgif_deinit_obj)},
    {NB_ROM_QSTR(NB_QSTR___enter__), NB_ROM_PTR(&ondiskgif_enter_obj)},
    {NB_ROM_QSTR(NB_QSTR___exit__), NB_ROM_PTR(&ondiskgif_exit_obj)},
};
static NB_DEFINE_CONST_DICT(ondiskgif_locals_dict, ondiskgif_locals_table);

NB_DEFINE_TYPE(gifio_ondiskgif_type, 2, NB_QSTR_OnDiskGif, NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
               nb_slot_make_new(ondiskgif_make_new), nb_slot_locals_dict(&ondiskgif_locals_dict));
