// busio.I2C: locking, probing and the three transfers of the board's I2C bus.

#include "shared-bindings/busio/I2C.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "shared-bindings/busio/buffer_range.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/util.h"

#include <climits>

static nb_obj_t i2c_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                             const nb_obj_t *args) {
    (void)type;
    enum { ARG_scl, ARG_sda, ARG_frequency, ARG_timeout };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_scl, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_sda, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_frequency, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 100000}},
        {NB_QSTR_timeout, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 255}},
    };
    nb_arg_val_t vals[4];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 4, allowed, vals);
    validate_obj_is_free_pin(vals[ARG_scl].u_obj, NB_QSTR_scl);
    validate_obj_is_free_pin(vals[ARG_sda].u_obj, NB_QSTR_sda);
    nb_raise_NotImplementedError_varg(NB_ERROR_TEXT("Use device tree to define %q devices"),
                                      unsigned(NB_QSTR_I2C));
}

static busio_i2c_obj_t *locked(nb_obj_t self_in) {
    busio_i2c_obj_t *self = nb_obj_to_ptr<busio_i2c_obj_t>(self_in);
    if (!common_hal_busio_i2c_has_lock(self)) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("Function requires lock"));
    }
    return self;
}

static void check_result(int err) {
    if (err != 0) {
        nb_raise_OSError(err);
    }
}

static nb_obj_t i2c_deinit(nb_obj_t self) {
    (void)self; // the board bus stays for the life of the board
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(i2c_deinit_obj, i2c_deinit);

static nb_obj_t i2c_try_lock(nb_obj_t self) {
    return nb_obj_new_bool(common_hal_busio_i2c_try_lock(nb_obj_to_ptr<busio_i2c_obj_t>(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(i2c_try_lock_obj, i2c_try_lock);

static nb_obj_t i2c_unlock(nb_obj_t self) {
    common_hal_busio_i2c_unlock(nb_obj_to_ptr<busio_i2c_obj_t>(self));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(i2c_unlock_obj, i2c_unlock);

static uint16_t address_of(nb_obj_t obj) {
    return uint16_t(nb_arg_validate_int_range(nb_obj_get_int(obj), 0, 0x7F, NB_QSTR_address));
}

static nb_obj_t i2c_probe(nb_obj_t self_in, nb_obj_t address) {
    busio_i2c_obj_t *self = locked(self_in);
    return nb_obj_new_bool(common_hal_busio_i2c_probe(self, uint8_t(address_of(address))));
}
static NB_DEFINE_CONST_FUN_OBJ_2(i2c_probe_obj, i2c_probe);

static nb_obj_t i2c_scan(nb_obj_t self_in) {
    busio_i2c_obj_t *self = locked(self_in);
    nb_obj_t list = nb_obj_new_list(0, nullptr);
    for (uint8_t addr = 0x08; addr <= 0x77; addr++) {
        if (common_hal_busio_i2c_probe(self, addr)) {
            nb_obj_list_append(list, nb_obj_new_small_int(addr));
        }
    }
    return list;
}
static NB_DEFINE_CONST_FUN_OBJ_1(i2c_scan_obj, i2c_scan);

// The bus (locked), address and buffer range of readfrom_into and writeto, which take the same
// arguments; `access` is how the transfer uses the buffer.
struct i2c_transfer {
    busio_i2c_obj_t *self;
    uint16_t address;
    busio_buffer_range buf;
};
static i2c_transfer parse_transfer(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args,
                                   unsigned access) {
    enum { ARG_address, ARG_buffer, ARG_start, ARG_end };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_address, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
        {NB_QSTR_buffer, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_start, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 0}},
        {NB_QSTR_end, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = INT_MAX}},
    };
    i2c_transfer t;
    t.self = locked(args[0]);
    nb_arg_val_t vals[4];
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 4, allowed, vals);
    t.address = address_of(nb_obj_new_int(vals[ARG_address].u_int));
    t.buf = busio_buffer_range_get(vals[ARG_buffer].u_obj, int32_t(vals[ARG_start].u_int),
                                   int32_t(vals[ARG_end].u_int), access);
    return t;
}

static nb_obj_t i2c_readfrom_into(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    i2c_transfer t = parse_transfer(n_args, args, kw_args, NB_BUFFER_WRITE);
    nb_arg_validate_length_min(t.buf.len, 1, NB_QSTR_buffer);
    check_result(common_hal_busio_i2c_read(t.self, t.address, t.buf.data, t.buf.len));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(i2c_readfrom_into_obj, 1, i2c_readfrom_into);

static nb_obj_t i2c_writeto(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    i2c_transfer t = parse_transfer(n_args, args, kw_args, NB_BUFFER_READ);
    check_result(common_hal_busio_i2c_write(t.self, t.address, t.buf.data, t.buf.len));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(i2c_writeto_obj, 1, i2c_writeto);

static nb_obj_t i2c_writeto_then_readfrom(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_address, ARG_out, ARG_in, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_address, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
        {NB_QSTR_out_buffer, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_in_buffer, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_out_start, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 0}},
        {NB_QSTR_out_end, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = INT_MAX}},
        {NB_QSTR_in_start, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 0}},
        {NB_QSTR_in_end, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = INT_MAX}},
    };
    busio_i2c_obj_t *self = locked(args[0]);
    nb_arg_val_t vals[7];
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 7, allowed, vals);
    uint16_t address = address_of(nb_obj_new_int(vals[ARG_address].u_int));
    busio_buffer_range out =
        busio_buffer_range_get(vals[ARG_out].u_obj, int32_t(vals[ARG_out_start].u_int),
                               int32_t(vals[ARG_out_end].u_int), NB_BUFFER_READ);
    busio_buffer_range in =
        busio_buffer_range_get(vals[ARG_in].u_obj, int32_t(vals[ARG_in_start].u_int),
                               int32_t(vals[ARG_in_end].u_int), NB_BUFFER_WRITE);
    nb_arg_validate_length_min(in.len, 1, NB_QSTR_in_buffer);
    check_result(
        common_hal_busio_i2c_write_read(self, address, out.data, out.len, in.data, in.len));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(i2c_writeto_then_readfrom_obj, 1, i2c_writeto_then_readfrom);

static const nb_rom_map_elem_t i2c_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_deinit), NB_ROM_PTR(&i2c_deinit_obj)},
    {NB_ROM_QSTR(NB_QSTR___enter__), NB_ROM_PTR(&default___enter___obj)},
    {NB_ROM_QSTR(NB_QSTR___exit__), NB_ROM_PTR(&default___exit___obj)},
    {NB_ROM_QSTR(NB_QSTR_try_lock), NB_ROM_PTR(&i2c_try_lock_obj)},
    {NB_ROM_QSTR(NB_QSTR_unlock), NB_ROM_PTR(&i2c_unlock_obj)},
    {NB_ROM_QSTR(NB_QSTR_probe), NB_ROM_PTR(&i2c_probe_obj)},
    {NB_ROM_QSTR(NB_QSTR_scan), NB_ROM_PTR(&i2c_scan_obj)},
    {NB_ROM_QSTR(NB_QSTR_readfrom_into), NB_ROM_PTR(&i2c_readfrom_into_obj)},
    {NB_ROM_QSTR(NB_QSTR_writeto), NB_ROM_PTR(&i2c_writeto_obj)},
    {NB_ROM_QSTR(NB_QSTR_writeto_then_readfrom), NB_ROM_PTR(&i2c_writeto_then_readfrom_obj)},
};
static NB_DEFINE_CONST_DICT(i2c_locals_dict, i2c_locals_table);

NB_DEFINE_TYPE(busio_i2c_type, 2, NB_QSTR_I2C, NB_TYPE_FLAG_NONE, nb_slot_make_new(i2c_make_new),
               nb_slot_locals_dict(&i2c_locals_dict));
