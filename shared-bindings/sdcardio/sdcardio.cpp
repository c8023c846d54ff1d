// The sdcardio module: SDCard, a memory card on a busio.SPI bus as a block device.

#include "shared-bindings/sdcardio/SDCard.h"

#include "extmod/vfs_fat.h"
#include "py/errno_values.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/util/util.h"

static nb_obj_t sdcard_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                const nb_obj_t *args) {
    (void)type;
    enum { ARG_spi, ARG_cs, ARG_baudrate };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_spi, NB_ARG_OBJ, {.u_obj = nb_const_none}},
        {NB_QSTR_cs, NB_ARG_OBJ, {.u_obj = nb_const_none}},
        {NB_QSTR_baudrate, NB_ARG_INT, {.u_int = 8000000}},
    };
    nb_arg_val_t vals[3];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    busio_spi_obj_t *bus = nb_obj_to_ptr<busio_spi_obj_t>(
        nb_arg_validate_type(vals[ARG_spi].u_obj, &busio_spi_type, NB_QSTR_spi));
    nb_int_t baudrate =
        nb_arg_validate_int_range(vals[ARG_baudrate].u_int, 1, 0x7FFFFFFF, NB_QSTR_baudrate);
    // A finaliser: a card dropped without deinit still closes its write and frees its pin.
    sdcardio_sdcard_obj_t *self = static_cast<sdcardio_sdcard_obj_t *>(
        nb_obj_malloc_with_finaliser_helper(sizeof(sdcardio_sdcard_obj_t), &sdcardio_sdcard_type));
    self->bus = nullptr;
    bool owns_pin = false;
    nb_obj_t cs =
        digitalinout_protocol_from_pin(vals[ARG_cs].u_obj, NB_QSTR_cs, false, false, &owns_pin);
    bool eagain;
    nb_rom_error_text_t error = common_hal_sdcardio_sdcard_construct(
        self, bus, nb_obj_to_ptr<digitalio_digitalinout_obj_t>(cs), uint32_t(baudrate), &eagain);
    if (eagain) {
        nb_raise_OSError(NB_EAGAIN);
    }
    if (error != nullptr) {
        nb_raise_OSError_msg(error);
    }
    return NB_OBJ_FROM_PTR(self);
}

static sdcardio_sdcard_obj_t *checked(nb_obj_t self_in) {
    sdcardio_sdcard_obj_t *self = nb_obj_to_ptr<sdcardio_sdcard_obj_t>(self_in);
    if (common_hal_sdcardio_sdcard_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

static void check_result(int r) {
    if (r < 0) {
        nb_raise_OSError(-r);
    }
}

static void get_blocks_buffer(nb_obj_t buf, nb_buffer_info_t *info, unsigned flags) {
    nb_get_buffer_raise(buf, info, flags);
    if (info->len % 512 != 0) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("Buffer must be a multiple of %d bytes"), 512);
    }
}

static nb_obj_t sdcard_count(nb_obj_t self) {
    return nb_obj_new_int_from_uint(checked(self)->sectors);
}
static NB_DEFINE_CONST_FUN_OBJ_1(sdcard_count_obj, sdcard_count);

static nb_obj_t sdcard_readblocks(nb_obj_t self_in, nb_obj_t start, nb_obj_t buf) {
    sdcardio_sdcard_obj_t *self = checked(self_in);
    uint32_t block = uint32_t(nb_obj_get_int(start));
    nb_buffer_info_t info;
    get_blocks_buffer(buf, &info, NB_BUFFER_WRITE);
    check_result(common_hal_sdcardio_sdcard_readblocks(self, static_cast<uint8_t *>(info.buf),
                                                       block, uint32_t(info.len / 512)));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_3(sdcard_readblocks_obj, sdcard_readblocks);

static nb_obj_t sdcard_writeblocks(nb_obj_t self_in, nb_obj_t start, nb_obj_t buf) {
    sdcardio_sdcard_obj_t *self = checked(self_in);
    uint32_t block = uint32_t(nb_obj_get_int(start));
    nb_buffer_info_t info;
    get_blocks_buffer(buf, &info, NB_BUFFER_READ);
    check_result(common_hal_sdcardio_sdcard_writeblocks(
        self, static_cast<const uint8_t *>(info.buf), block, uint32_t(info.len / 512)));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_3(sdcard_writeblocks_obj, sdcard_writeblocks);

static nb_obj_t sdcard_sync(nb_obj_t self) {
    check_result(common_hal_sdcardio_sdcard_sync(checked(self)));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(sdcard_sync_obj, sdcard_sync);

static nb_obj_t sdcard_deinit(nb_obj_t self) {
    common_hal_sdcardio_sdcard_deinit(nb_obj_to_ptr<sdcardio_sdcard_obj_t>(self));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(sdcard_deinit_obj, sdcard_deinit);

static const nb_rom_map_elem_t sdcard_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_count), NB_ROM_PTR(&sdcard_count_obj)},
    {NB_ROM_QSTR(NB_QSTR_readblocks), NB_ROM_PTR(&sdcard_readblocks_obj)},
    {NB_ROM_QSTR(NB_QSTR_writeblocks), NB_ROM_PTR(&sdcard_writeblocks_obj)},
    {NB_ROM_QSTR(NB_QSTR_sync), NB_ROM_PTR(&sdcard_sync_obj)},
    {NB_ROM_QSTR(NB_QSTR_deinit), NB_ROM_PTR(&sdcard_deinit_obj)},
    {NB_ROM_QSTR(NB_QSTR___del__), NB_ROM_PTR(&sdcard_deinit_obj)},
};
static NB_DEFINE_CONST_DICT(sdcard_locals_dict, sdcard_locals_table);

// FAT volumes on a card call the protocol functions directly.
static const nb_vfs_blockdev_p_t sdcard_blockdev_p = {NB_QSTR_readblocks, sdcardio_native_read,
                                                      sdcardio_native_write, sdcardio_native_ioctl};

NB_DEFINE_TYPE(sdcardio_sdcard_type, 3, NB_QSTR_SDCard, NB_TYPE_FLAG_NONE,
               nb_slot_make_new(sdcard_make_new), nb_slot_protocol(&sdcard_blockdev_p),
               nb_slot_locals_dict(&sdcard_locals_dict));

static const nb_rom_map_elem_t sdcardio_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_sdcardio)},
    {NB_ROM_QSTR(NB_QSTR_SDCard), NB_ROM_PTR(&sdcardio_sdcard_type)},
};
static NB_DEFINE_CONST_DICT(sdcardio_globals, sdcardio_globals_table);

NB_REGISTER_MODULE(NB_QSTR_sdcardio, nb_module_sdcardio);
const nb_obj_module_t nb_module_sdcardio = {{&nb_type_module},
                                            const_cast<nb_obj_dict_t *>(&sdcardio_globals)};
