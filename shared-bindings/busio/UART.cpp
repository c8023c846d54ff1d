// busio.UART: the board UART's Python face. Ports are not made on arbitrary pins here (the
// constructor refuses); board.UART() gives the one the device tree defines, with reading,
// writing and its receive queue.

#include "shared-bindings/busio/UART.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "shared-bindings/util/util.h"

static nb_obj_t uart_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                              const nb_obj_t *args) {
    (void)type;
    (void)n_args;
    (void)n_kw;
    (void)args;
    nb_raise_NotImplementedError(nullptr);
}

static busio_uart_obj_t *self_of(nb_obj_t self) {
    return nb_obj_to_ptr<busio_uart_obj_t>(self);
}

// read(nbytes=None): up to nbytes, each waited for up to `timeout`; None: what has arrived.
// Nothing at all gives None.
static nb_obj_t uart_read(size_t n_args, const nb_obj_t *args) {
    busio_uart_obj_t *self = self_of(args[0]);
    size_t len;
    if (n_args < 2 || args[1] == nb_const_none) {
        len = common_hal_busio_uart_rx_characters_available(self);
    } else {
        len = size_t(nb_arg_validate_int_min(nb_obj_get_int(args[1]), 0, NB_QSTR_nbytes));
    }
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    size_t got = common_hal_busio_uart_read(self, reinterpret_cast<uint8_t *>(vstr.buf), len);
    if (got == 0) {
        return nb_const_none;
    }
    vstr.len = got;
    return nb_obj_new_bytes_from_vstr(&vstr);
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(uart_read_obj, 1, 2, uart_read);

static nb_obj_t uart_write(nb_obj_t self, nb_obj_t data) {
    nb_buffer_info_t info;
    nb_get_buffer_raise(data, &info, NB_BUFFER_READ);
    size_t n = common_hal_busio_uart_write(self_of(self), static_cast<const uint8_t *>(info.buf),
                                           info.len);
    return nb_obj_new_int_from_uint(n);
}
static NB_DEFINE_CONST_FUN_OBJ_2(uart_write_obj, uart_write);

static nb_obj_t uart_reset_input_buffer(nb_obj_t self) {
    common_hal_busio_uart_clear_rx_buffer(self_of(self));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(uart_reset_input_buffer_obj, uart_reset_input_buffer);

static nb_obj_t uart_deinit(nb_obj_t self) {
    (void)self; // the board UART stays for the life of the board
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(uart_deinit_obj, uart_deinit);

static nb_obj_t uart_get_in_waiting(nb_obj_t self) {
    return nb_obj_new_int_from_uint(common_hal_busio_uart_rx_characters_available(self_of(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(uart_get_in_waiting_obj, uart_get_in_waiting);

static nb_obj_t uart_get_timeout(nb_obj_t self) {
    float t = common_hal_busio_uart_get_timeout(self_of(self));
    return t < 0.0f ? nb_const_none : nb_obj_new_float(t);
}
static NB_DEFINE_CONST_FUN_OBJ_1(uart_get_timeout_obj, uart_get_timeout);

static nb_obj_t uart_set_timeout(nb_obj_t self, nb_obj_t value) {
    float seconds = value == nb_const_none
                        ? -1.0f
                        : nb_arg_validate_obj_float_non_negative(value, 0.0f, NB_QSTR_timeout);
    common_hal_busio_uart_set_timeout(self_of(self), seconds);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(uart_set_timeout_obj, uart_set_timeout);

static const nb_obj_property_t uart_in_waiting = {
    {&nb_type_property}, NB_ROM_PTR(&uart_get_in_waiting_obj), nb_const_none, nb_const_none};
static const nb_obj_property_t uart_timeout = {{&nb_type_property},
                                               NB_ROM_PTR(&uart_get_timeout_obj),
                                               NB_ROM_PTR(&uart_set_timeout_obj),
                                               nb_const_none};

static const nb_rom_map_elem_t uart_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_deinit), NB_ROM_PTR(&uart_deinit_obj)},
    {NB_ROM_QSTR(NB_QSTR___enter__), NB_ROM_PTR(&default___enter___obj)},
    {NB_ROM_QSTR(NB_QSTR___exit__), NB_ROM_PTR(&default___exit___obj)},
    {NB_ROM_QSTR(NB_QSTR_read), NB_ROM_PTR(&uart_read_obj)},
    {NB_ROM_QSTR(NB_QSTR_write), NB_ROM_PTR(&uart_write_obj)},
    {NB_ROM_QSTR(NB_QSTR_reset_input_buffer), NB_ROM_PTR(&uart_reset_input_buffer_obj)},
    {NB_ROM_QSTR(NB_QSTR_in_waiting), NB_ROM_PTR(&uart_in_waiting)},
    {NB_ROM_QSTR(NB_QSTR_timeout), NB_ROM_PTR(&uart_timeout)},
};
static NB_DEFINE_CONST_DICT(uart_locals_dict, uart_locals_table);

NB_DEFINE_TYPE(busio_uart_type, 2, NB_QSTR_UART, NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
               nb_slot_make_new(uart_make_new), nb_slot_locals_dict(&uart_locals_dict));
