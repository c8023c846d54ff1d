// usb_cdc.Serial: the stream methods over the port's serial operations, and the properties.

#include "shared-bindings/usb_cdc/Serial.h"

#include "py/errno_values.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "rtos/rtos.h"

#include <cmath>

// Implements the Python Serial type on top of the port's serial functions and keeps no state of
// its own. The generic stream methods in the locals table reach serial_read, serial_write and
// serial_ioctl through serial_stream_p, while the properties and buffer resets call the port
// directly. Time-outs are seconds or None in Python and ticks in the port, with ticks_of and
// seconds_of converting between them.
static usb_cdc_serial_obj_t *serial_of(nb_obj_t self) {
    return nb_obj_to_ptr<usb_cdc_serial_obj_t>(self);
}

// A time-out is not reported as an error: the short count, possibly 0, is returned as it is and
// errcode stays untouched.
static nb_uint_t serial_read(nb_obj_t self, void *buf, nb_uint_t size, int *errcode) {
    (void)errcode;
    return common_hal_usb_cdc_serial_read(serial_of(self), static_cast<uint8_t *>(buf), size);
}

static nb_uint_t serial_write(nb_obj_t self, const void *buf, nb_uint_t size, int *errcode) {
    (void)errcode;
    return common_hal_usb_cdc_serial_write(serial_of(self), static_cast<const uint8_t *>(buf),
                                           size);
}

// Answers poll and flush; other requests, close among them, fail with EINVAL. A poll returns the
// ready subset of the flags asked for: with reading and writing requested and no input waiting,
// just the write flag comes back.
static nb_uint_t serial_ioctl(nb_obj_t self, nb_uint_t request, uintptr_t arg, int *errcode) {
    if (request == NB_STREAM_POLL) {
        nb_uint_t ready = 0;
        if ((arg & NB_STREAM_POLL_RD) != 0 &&
            common_hal_usb_cdc_serial_get_in_waiting(serial_of(self)) > 0) {
            ready |= NB_STREAM_POLL_RD;
        }
        return ready | (arg & NB_STREAM_POLL_WR); // output never waits
    }
    if (request == NB_STREAM_FLUSH) {
        // serial_write passes every byte on before it returns, so a flush has nothing left to do
        // and succeeds at once.
        return 0;
    }
    *errcode = NB_EINVAL;
    return NB_STREAM_ERROR;
}

static nb_obj_t serial_reset_input_buffer(nb_obj_t self) {
    common_hal_usb_cdc_serial_reset_input_buffer(serial_of(self));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(serial_reset_input_buffer_obj, serial_reset_input_buffer);

static nb_obj_t serial_reset_output_buffer(nb_obj_t self) {
    (void)self; // output is never held back
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(serial_reset_output_buffer_obj, serial_reset_output_buffer);

static nb_obj_t serial_get_in_waiting(nb_obj_t self) {
    // The count is a uint32_t; going through a signed 64-bit value keeps a large one from turning
    // negative.
    return nb_obj_new_int_from_ll(common_hal_usb_cdc_serial_get_in_waiting(serial_of(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(serial_get_in_waiting_obj, serial_get_in_waiting);

// Constant, in step with reset_output_buffer, which has nothing to discard.
static nb_obj_t serial_get_out_waiting(nb_obj_t self) {
    (void)self;
    return nb_obj_new_small_int(0);
}
static NB_DEFINE_CONST_FUN_OBJ_1(serial_get_out_waiting_obj, serial_get_out_waiting);

static nb_obj_t serial_get_connected(nb_obj_t self) {
    return nb_obj_new_bool(common_hal_usb_cdc_serial_get_connected(serial_of(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(serial_get_connected_obj, serial_get_connected);

// The way back from ticks_of, for the getters: a negative count means no limit and reads as None,
// and 5000 ticks read as 0.5. As the setters round up and clamp, a value read back can differ from
// the one written.
static nb_obj_t seconds_of(int64_t ticks) {
    if (ticks < 0) {
        return nb_const_none;
    }
    return nb_obj_new_float(nb_float_t(ticks) / nb_float_t(RTOS_TICKS_PER_SEC));
}

// None or a negative number: no limit. NaN has no meaning as a time and is refused.
static int64_t ticks_of(nb_obj_t seconds, qstr name) {
    if (seconds == nb_const_none) {
        return -1;
    }
    nb_float_t s = nb_obj_get_float(seconds);
    if (std::isnan(s)) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q must not be NaN"), unsigned(name));
    }
    // A negative number becomes -1 here, the same value None gives above, so both read back as
    // None.
    return usb_cdc_seconds_to_ticks(s);
}

static nb_obj_t serial_get_timeout(nb_obj_t self) {
    return seconds_of(common_hal_usb_cdc_serial_get_timeout(serial_of(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(serial_get_timeout_obj, serial_get_timeout);

// The conversion finishes before the port is called, so a refused value leaves the old time-out in
// force.
static nb_obj_t serial_set_timeout(nb_obj_t self, nb_obj_t seconds) {
    common_hal_usb_cdc_serial_set_timeout(serial_of(self), ticks_of(seconds, NB_QSTR_timeout));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(serial_set_timeout_obj, serial_set_timeout);

static nb_obj_t serial_get_write_timeout(nb_obj_t self) {
    return seconds_of(common_hal_usb_cdc_serial_get_write_timeout(serial_of(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(serial_get_write_timeout_obj, serial_get_write_timeout);

static nb_obj_t serial_set_write_timeout(nb_obj_t self, nb_obj_t seconds) {
    common_hal_usb_cdc_serial_set_write_timeout(serial_of(self),
                                                ticks_of(seconds, NB_QSTR_write_timeout));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(serial_set_write_timeout_obj, serial_set_write_timeout);

// The three entries after the type are getter, setter and deleter. With None for the last two the
// property is read-only, as are the next two.
static const nb_obj_property_t serial_in_waiting = {
    {&nb_type_property}, NB_ROM_PTR(&serial_get_in_waiting_obj), nb_const_none, nb_const_none};
static const nb_obj_property_t serial_out_waiting = {
    {&nb_type_property}, NB_ROM_PTR(&serial_get_out_waiting_obj), nb_const_none, nb_const_none};
static const nb_obj_property_t serial_connected = {
    {&nb_type_property}, NB_ROM_PTR(&serial_get_connected_obj), nb_const_none, nb_const_none};
static const nb_obj_property_t serial_timeout = {{&nb_type_property},
                                                 NB_ROM_PTR(&serial_get_timeout_obj),
                                                 NB_ROM_PTR(&serial_set_timeout_obj),
                                                 nb_const_none};
static const nb_obj_property_t serial_write_timeout = {{&nb_type_property},
                                                       NB_ROM_PTR(&serial_get_write_timeout_obj),
                                                       NB_ROM_PTR(&serial_set_write_timeout_obj),
                                                       nb_const_none};

// The stream functions here are the generic ones. The unbuffered readline takes one byte at a
// time, so input after the newline stays in the port for the next read.
static const nb_rom_map_elem_t serial_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_read), NB_ROM_PTR(&nb_stream_read_obj)},
    {NB_ROM_QSTR(NB_QSTR_readinto), NB_ROM_PTR(&nb_stream_readinto_obj)},
    {NB_ROM_QSTR(NB_QSTR_readline), NB_ROM_PTR(&nb_stream_unbuffered_readline_obj)},
    {NB_ROM_QSTR(NB_QSTR_readlines), NB_ROM_PTR(&nb_stream_unbuffered_readlines_obj)},
    {NB_ROM_QSTR(NB_QSTR_write), NB_ROM_PTR(&nb_stream_write_obj)},
    {NB_ROM_QSTR(NB_QSTR_flush), NB_ROM_PTR(&nb_stream_flush_obj)},
    {NB_ROM_QSTR(NB_QSTR_reset_input_buffer), NB_ROM_PTR(&serial_reset_input_buffer_obj)},
    {NB_ROM_QSTR(NB_QSTR_reset_output_buffer), NB_ROM_PTR(&serial_reset_output_buffer_obj)},
    {NB_ROM_QSTR(NB_QSTR_in_waiting), NB_ROM_PTR(&serial_in_waiting)},
    {NB_ROM_QSTR(NB_QSTR_out_waiting), NB_ROM_PTR(&serial_out_waiting)},
    {NB_ROM_QSTR(NB_QSTR_connected), NB_ROM_PTR(&serial_connected)},
    {NB_ROM_QSTR(NB_QSTR_timeout), NB_ROM_PTR(&serial_timeout)},
    {NB_ROM_QSTR(NB_QSTR_write_timeout), NB_ROM_PTR(&serial_write_timeout)},
};
static NB_DEFINE_CONST_DICT(serial_locals_dict, serial_locals_table);

// Filled by position: read, write and ioctl must stay in this order.
static const nb_stream_p_t serial_stream_p = {
    NB_STREAM_PROTOCOL, serial_read, serial_write, serial_ioctl, 0, 0, 0, 0,
};

// There is no make_new slot, so Python code cannot construct a Serial; it gets one from
// usb_cdc.console or usb_cdc.data. Iterating over it yields lines. The slot count 3 is repeated in
// the header's declaration and must change with it.
NB_DEFINE_TYPE(usb_cdc_serial_type, 3, NB_QSTR_Serial,
               NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS | NB_TYPE_FLAG_ITER_IS_STREAM,
               nb_stream_slot_iter(), nb_slot_protocol(&serial_stream_p),
               nb_slot_locals_dict(&serial_locals_dict));
