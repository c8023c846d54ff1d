// busio.SPI: locking, configuration and the transfers of the board's SPI bus.

#include "shared-bindings/busio/SPI.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/busio/buffer_range.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/util.h"

#include <climits>

static nb_obj_t spi_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                             const nb_obj_t *args) {
    (void)type;
    enum { ARG_clock, ARG_MOSI, ARG_MISO, ARG_half_duplex };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_clock, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_MOSI, NB_ARG_OBJ, {.u_obj = nb_const_none}},
        {NB_QSTR_MISO, NB_ARG_OBJ, {.u_obj = nb_const_none}},
        {NB_QSTR_half_duplex, NB_ARG_BOOL, {.u_bool = false}},
    };
    nb_arg_val_t vals[4];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 4, allowed, vals);
    validate_obj_is_free_pin(vals[ARG_clock].u_obj, NB_QSTR_clock);
    const mcu_pin_obj_t *mosi =
        validate_obj_is_free_pin_or_none(vals[ARG_MOSI].u_obj, NB_QSTR_MOSI);
    const mcu_pin_obj_t *miso =
        validate_obj_is_free_pin_or_none(vals[ARG_MISO].u_obj, NB_QSTR_MISO);
    if (mosi == nullptr && miso == nullptr) {
        nb_raise_ValueError(NB_ERROR_TEXT("Must provide MISO or MOSI pin"));
    }
    nb_raise_NotImplementedError_varg(NB_ERROR_TEXT("Use device tree to define %q devices"),
                                      unsigned(NB_QSTR_SPI));
}

static busio_spi_obj_t *locked(nb_obj_t self_in) {
    busio_spi_obj_t *self = nb_obj_to_ptr<busio_spi_obj_t>(self_in);
    if (!common_hal_busio_spi_has_lock(self)) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("Function requires lock"));
    }
    return self;
}

// A transfer cut short by a pending exception (Ctrl-C) raises that exception, once the
// transfer has let go of the buffers; any other failure is OSError 5.
static void check_transfer(bool ok) {
    if (!ok) {
        nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nb_raise_OSError(5);
    }
}

static nb_obj_t spi_deinit(nb_obj_t self) {
    (void)self; // the board bus stays for the life of the board
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(spi_deinit_obj, spi_deinit);

static nb_obj_t spi_try_lock(nb_obj_t self) {
    return nb_obj_new_bool(common_hal_busio_spi_try_lock(nb_obj_to_ptr<busio_spi_obj_t>(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(spi_try_lock_obj, spi_try_lock);

static nb_obj_t spi_unlock(nb_obj_t self) {
    common_hal_busio_spi_unlock(nb_obj_to_ptr<busio_spi_obj_t>(self));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(spi_unlock_obj, spi_unlock);

static nb_obj_t spi_configure(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_baudrate, ARG_polarity, ARG_phase, ARG_bits };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_baudrate, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 100000}},
        {NB_QSTR_polarity, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 0}},
        {NB_QSTR_phase, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 0}},
        {NB_QSTR_bits, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 8}},
    };
    busio_spi_obj_t *self = locked(args[0]);
    nb_arg_val_t vals[4];
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 4, allowed, vals);
    nb_int_t baudrate = nb_arg_validate_int_min(vals[ARG_baudrate].u_int, 1, NB_QSTR_baudrate);
    nb_int_t polarity = nb_arg_validate_int_range(vals[ARG_polarity].u_int, 0, 1, NB_QSTR_polarity);
    nb_int_t phase = nb_arg_validate_int_range(vals[ARG_phase].u_int, 0, 1, NB_QSTR_phase);
    nb_int_t bits = nb_arg_validate_int_range(vals[ARG_bits].u_int, 8, 9, NB_QSTR_bits);
    common_hal_busio_spi_configure(self, uint32_t(baudrate), uint8_t(polarity), uint8_t(phase),
                                   uint8_t(bits));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(spi_configure_obj, 1, spi_configure);

static nb_obj_t spi_write(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_buffer, ARG_start, ARG_end };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_buffer, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_start, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 0}},
        {NB_QSTR_end, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = INT_MAX}},
    };
    busio_spi_obj_t *self = locked(args[0]);
    nb_arg_val_t vals[3];
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 3, allowed, vals);
    busio_buffer_range buf =
        busio_buffer_range_get(vals[ARG_buffer].u_obj, int32_t(vals[ARG_start].u_int),
                               int32_t(vals[ARG_end].u_int), NB_BUFFER_READ);
    if (buf.len > 0) {
        check_transfer(common_hal_busio_spi_write(self, buf.data, buf.len));
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(spi_write_obj, 1, spi_write);

static nb_obj_t spi_readinto(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_buffer, ARG_start, ARG_end, ARG_write_value };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_buffer, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_start, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 0}},
        {NB_QSTR_end, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = INT_MAX}},
        {NB_QSTR_write_value, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 0}},
    };
    busio_spi_obj_t *self = locked(args[0]);
    nb_arg_val_t vals[4];
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 4, allowed, vals);
    nb_int_t write_value =
        nb_arg_validate_int_range(vals[ARG_write_value].u_int, 0, 255, NB_QSTR_write_value);
    busio_buffer_range buf =
        busio_buffer_range_get(vals[ARG_buffer].u_obj, int32_t(vals[ARG_start].u_int),
                               int32_t(vals[ARG_end].u_int), NB_BUFFER_WRITE);
    if (buf.len > 0) {
        check_transfer(common_hal_busio_spi_read(self, buf.data, buf.len, uint8_t(write_value)));
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(spi_readinto_obj, 1, spi_readinto);

static nb_obj_t spi_write_readinto(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_out, ARG_in, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_out_buffer, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_in_buffer, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_out_start, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 0}},
        {NB_QSTR_out_end, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = INT_MAX}},
        {NB_QSTR_in_start, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 0}},
        {NB_QSTR_in_end, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = INT_MAX}},
    };
    busio_spi_obj_t *self = locked(args[0]);
    nb_arg_val_t vals[6];
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 6, allowed, vals);
    busio_buffer_range out =
        busio_buffer_range_get(vals[ARG_out].u_obj, int32_t(vals[ARG_out_start].u_int),
                               int32_t(vals[ARG_out_end].u_int), NB_BUFFER_READ);
    busio_buffer_range in =
        busio_buffer_range_get(vals[ARG_in].u_obj, int32_t(vals[ARG_in_start].u_int),
                               int32_t(vals[ARG_in_end].u_int), NB_BUFFER_WRITE);
    if (out.len != in.len) {
        nb_raise_ValueError(NB_ERROR_TEXT("buffer slices must be of equal length"));
    }
    if (out.len > 0) {
        check_transfer(common_hal_busio_spi_transfer(self, out.data, in.data, out.len));
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(spi_write_readinto_obj, 1, spi_write_readinto);

static nb_obj_t spi_get_frequency(nb_obj_t self) {
    return nb_obj_new_int_from_uint(
        common_hal_busio_spi_get_frequency(nb_obj_to_ptr<busio_spi_obj_t>(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(spi_get_frequency_obj, spi_get_frequency);

static const nb_obj_property_t spi_frequency = {
    {&nb_type_property}, NB_ROM_PTR(&spi_get_frequency_obj), nb_const_none, nb_const_none};

static const nb_rom_map_elem_t spi_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_deinit), NB_ROM_PTR(&spi_deinit_obj)},
    {NB_ROM_QSTR(NB_QSTR___enter__), NB_ROM_PTR(&default___enter___obj)},
    {NB_ROM_QSTR(NB_QSTR___exit__), NB_ROM_PTR(&default___exit___obj)},
    {NB_ROM_QSTR(NB_QSTR_try_lock), NB_ROM_PTR(&spi_try_lock_obj)},
    {NB_ROM_QSTR(NB_QSTR_unlock), NB_ROM_PTR(&spi_unlock_obj)},
    {NB_ROM_QSTR(NB_QSTR_configure), NB_ROM_PTR(&spi_configure_obj)},
    {NB_ROM_QSTR(NB_QSTR_write), NB_ROM_PTR(&spi_write_obj)},
    {NB_ROM_QSTR(NB_QSTR_readinto), NB_ROM_PTR(&spi_readinto_obj)},
    {NB_ROM_QSTR(NB_QSTR_write_readinto), NB_ROM_PTR(&spi_write_readinto_obj)},
    {NB_ROM_QSTR(NB_QSTR_frequency), NB_ROM_PTR(&spi_frequency)},
};
static NB_DEFINE_CONST_DICT(spi_locals_dict, spi_locals_table);

NB_DEFINE_TYPE(busio_spi_type, 2, NB_QSTR_SPI, NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
               nb_slot_make_new(spi_make_new), nb_slot_locals_dict(&spi_locals_dict));
