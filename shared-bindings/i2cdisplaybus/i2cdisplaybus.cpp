// The i2cdisplaybus module: I2CDisplayBus's argument checking, its Python type and slot
// protocol.

#include "shared-module/i2cdisplaybus/i2cdisplaybus.h"

#include <cstring>

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/displayio.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-module/displayio/displays.h"

// Builds I2CDisplayBus objects inside display bus slots and gives Python their reset and send
// methods. The constructor checks its arguments, claims a slot and constructs the bus in place,
// handing the slot back when no display is found. send holds the bus from begin_transaction to
// end_transaction around its transfers. The protocol table at the end lets code that knows only a
// slot reset it, release it, collect its pointers and reach its bus operations.
static nb_obj_t i2cdisplaybus_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                       const nb_obj_t *args) {
    (void)type;
    enum { ARG_i2c_bus, ARG_device_address, ARG_reset };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_i2c_bus, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_device_address, NB_ARG_INT | NB_ARG_KW_ONLY | NB_ARG_REQUIRED, {.u_int = 0}},
        {NB_QSTR_reset, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
    };
    nb_arg_val_t vals[3];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    busio_i2c_obj_t *i2c = nb_obj_to_ptr<busio_i2c_obj_t>(
        nb_arg_validate_type(vals[ARG_i2c_bus].u_obj, &busio_i2c_type, NB_QSTR_i2c_bus));
    uint16_t address = uint16_t(
        nb_arg_validate_int_range(vals[ARG_device_address].u_int, 0, 0x7F, NB_QSTR_device_address));
    const mcu_pin_obj_t *reset =
        validate_obj_is_free_pin_or_none(vals[ARG_reset].u_obj, NB_QSTR_reset);
    // Claimed after the argument checks, so a bad address or a pin in use raises without leaving a
    // slot taken.
    primary_display_bus_t *slot = allocate_display_bus_or_raise();
    i2cdisplaybus_i2cdisplaybus_obj_t *self = &slot->i2cdisplaybus;
    if (!common_hal_i2cdisplaybus_i2cdisplaybus_construct(self, i2c, address, reset)) {
        // The slot must go back before the raise, which does not return. The message uses the
        // local address, not the slot's contents.
        displayio_free_display_bus_slot(slot);
        nb_raise_ValueError_varg(NB_ERROR_TEXT("Unable to find I2C Display at %x"),
                                 unsigned(address));
    }
    self->base.type = &i2cdisplaybus_i2cdisplaybus_type;
    return NB_OBJ_FROM_PTR(self);
}

static nb_obj_t i2cdisplaybus_reset(nb_obj_t self) {
    if (!common_hal_i2cdisplaybus_i2cdisplaybus_reset(self)) {
        nb_raise_RuntimeError_varg(NB_ERROR_TEXT("No %q pin"), unsigned(NB_QSTR_reset));
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(i2cdisplaybus_reset_obj, i2cdisplaybus_reset);

// Both arguments are checked before the transaction begins, so a command of 256 or data without a
// buffer raises while the bus is not yet held.
static nb_obj_t i2cdisplaybus_send(nb_obj_t self, nb_obj_t command_in, nb_obj_t data) {
    uint8_t command =
        uint8_t(nb_arg_validate_int_range(nb_obj_get_int(command_in), 0, 255, NB_QSTR_command));
    nb_buffer_info_t info;
    nb_get_buffer_raise(data, &info, NB_BUFFER_READ);
    // Waits for a display refresh to let go of the bus; a pending exception ends the wait.
    while (!common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(self)) {
        nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        // Callbacks run while waiting may have deinitialised this bus; without the test the loop
        // would go on asking a bus that is gone.
        if (nb_obj_to_ptr<i2cdisplaybus_i2cdisplaybus_obj_t>(self)->bus == nullptr) {
            displayio_raise_deinited_error();
        }
    }
    // The command and its data go out as one command transfer.
    uint8_t out[65];
    out[0] = command;
    const uint8_t *bytes = static_cast<const uint8_t *>(info.buf);
    // The 65-byte array holds the command and up to 64 data bytes. With 10 data bytes a single
    // 11-byte transfer goes out; with 100, n is 64, so 65 bytes go first and the other 36 follow.
    // Empty data sends the command alone.
    size_t n = info.len < 64 ? info.len : 64;
    memcpy(out + 1, bytes, n);
    common_hal_i2cdisplaybus_i2cdisplaybus_send(self, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, out,
                                                uint32_t(n + 1));
    // The remainder is sent straight from the caller's buffer, still inside the same transaction,
    // so no large copy is needed.
    if (info.len > n) {
        common_hal_i2cdisplaybus_i2cdisplaybus_send(self, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED,
                                                    bytes + n, uint32_t(info.len - n));
    }
    // Pairs with the begin_transaction that ended the loop; a return before this point would keep
    // the bus held.
    common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(self);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_3(i2cdisplaybus_send_obj, i2cdisplaybus_send);

static const nb_rom_map_elem_t i2cdisplaybus_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_reset), NB_ROM_PTR(&i2cdisplaybus_reset_obj)},
    {NB_ROM_QSTR(NB_QSTR_send), NB_ROM_PTR(&i2cdisplaybus_send_obj)},
};
static NB_DEFINE_CONST_DICT(i2cdisplaybus_locals_dict, i2cdisplaybus_locals_table);

// Converts without checking the type, so it suits only callers that already know the object is an
// I2CDisplayBus, as the protocol functions do.
static i2cdisplaybus_i2cdisplaybus_obj_t *native(nb_obj_t self) {
    return nb_obj_to_ptr<i2cdisplaybus_i2cdisplaybus_obj_t>(self);
}
static void slot_reset(nb_obj_t self) {
    i2cdisplaybus_i2cdisplaybus_reset(native(self));
}
static void slot_release(nb_obj_t self) {
    common_hal_i2cdisplaybus_i2cdisplaybus_deinit(native(self));
}
// Filled by position, so the entries must keep the member order of displayio_slot_protocol_t.
static const displayio_slot_protocol_t i2cdisplaybus_slot_protocol = {
    NB_QSTR_protocol_display_slot,
    slot_reset,
    slot_release,
    common_hal_i2cdisplaybus_i2cdisplaybus_collect_ptrs,
    nullptr,
    &i2cdisplaybus_bus_ops,
    nullptr};

// The 3 is the number of slots listed after the flags and has to change with them.
NB_DEFINE_TYPE(i2cdisplaybus_i2cdisplaybus_type, 3, NB_QSTR_I2CDisplayBus, NB_TYPE_FLAG_NONE,
               nb_slot_make_new(i2cdisplaybus_make_new),
               nb_slot_protocol(&i2cdisplaybus_slot_protocol),
               nb_slot_locals_dict(&i2cdisplaybus_locals_dict));

static const nb_rom_map_elem_t i2cdisplaybus_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_i2cdisplaybus)},
    {NB_ROM_QSTR(NB_QSTR_I2CDisplayBus), NB_ROM_PTR(&i2cdisplaybus_i2cdisplaybus_type)},
};
static NB_DEFINE_CONST_DICT(i2cdisplaybus_globals, i2cdisplaybus_globals_table);

NB_REGISTER_MODULE(NB_QSTR_i2cdisplaybus, nb_module_i2cdisplaybus);
const nb_obj_module_t nb_module_i2cdisplaybus = {
    {&nb_type_module}, const_cast<nb_obj_dict_t *>(&i2cdisplaybus_globals)};
