// The fourwire module: FourWire's argument checking, its Python type and slot protocol.

#include "shared-module/fourwire/fourwire.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/nlr.h"
#include "py/state.h"
#include "shared-bindings/displayio/displayio.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/displayio/displays.h"

// Exposes a display bus on SPI to Python. The constructor checks its arguments, takes a display
// bus slot, turns the pins into outputs and hands them to the native constructor; if a pin fails,
// everything is undone and the exception is raised again. Sending claims the bus for a
// transaction, writes one command byte and its data, then releases it, waiting while a refresh
// holds the bus. The slot protocol at the end lets the display code reset, release and trace the
// object and reach its bus operations.
static nb_obj_t fourwire_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                  const nb_obj_t *args) {
    (void)type;
    // The indices must follow the rows of the allowed table, since they pick the parsed values out
    // of vals.
    enum {
        ARG_spi_bus,
        ARG_command,
        ARG_chip_select,
        ARG_reset,
        ARG_baudrate,
        ARG_polarity,
        ARG_phase
    };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_spi_bus, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_command, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
        {NB_QSTR_chip_select, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
        {NB_QSTR_reset, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
        {NB_QSTR_baudrate, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 24000000}},
        {NB_QSTR_polarity, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 0}},
        {NB_QSTR_phase, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 0}},
    };
    nb_arg_val_t vals[7];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 7, allowed, vals);
    busio_spi_obj_t *spi = nb_obj_to_ptr<busio_spi_obj_t>(
        nb_arg_validate_type(vals[ARG_spi_bus].u_obj, &busio_spi_type, NB_QSTR_spi_bus));
    uint8_t polarity =
        uint8_t(nb_arg_validate_int_range(vals[ARG_polarity].u_int, 0, 1, NB_QSTR_polarity));
    uint8_t phase = uint8_t(nb_arg_validate_int_range(vals[ARG_phase].u_int, 0, 1, NB_QSTR_phase));
    uint32_t baudrate = uint32_t(
        nb_arg_validate_int_range(vals[ARG_baudrate].u_int, 1, 0x7FFFFFFF, NB_QSTR_baudrate));
    // Taken after the bus object and the numbers are checked, so those errors leave no slot to
    // free.
    primary_display_bus_t *slot = allocate_display_bus_or_raise();
    fourwire_fourwire_obj_t *self = &slot->fourwire;
    // If a pin fails, deinit runs over all three fields, so the ones not yet made must already
    // hold None.
    self->command = self->chip_select = self->reset = nb_const_none;
    // Pins become outputs in the port heap: the slot outlives the program. A pin that cannot be
    // taken frees the slot and what was made before it.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        bool own;
        self->command = digitalinout_protocol_from_pin(vals[ARG_command].u_obj, NB_QSTR_command,
                                                       true, true, &own);
        // The same local receives the flag from each call, so it has to be copied out before the
        // next pin overwrites it.
        self->own_command = own;
        self->chip_select = digitalinout_protocol_from_pin(vals[ARG_chip_select].u_obj,
                                                           NB_QSTR_chip_select, true, true, &own);
        self->own_chip_select = own;
        self->reset =
            digitalinout_protocol_from_pin(vals[ARG_reset].u_obj, NB_QSTR_reset, true, true, &own);
        self->own_reset = own;
        nlr_pop();
    } else {
        // The native constructor has not run yet, so the bus is marked as absent before deinit
        // looks at the object. The slot is freed last, once its pins have been let go.
        self->bus = nullptr;
        common_hal_fourwire_fourwire_deinit(self);
        displayio_free_display_bus_slot(slot);
        nlr_jump(nlr.ret_val);
    }
    common_hal_fourwire_fourwire_construct(self, spi, self->command, self->own_command,
                                           self->chip_select, self->own_chip_select, self->reset,
                                           self->own_reset, baudrate, polarity, phase);
    self->base.type = &fourwire_fourwire_type;
    return NB_OBJ_FROM_PTR(self);
}

static nb_obj_t fourwire_reset(nb_obj_t self) {
    // False means the bus was made without a reset pin, which is reported as an error rather than
    // ignored.
    if (!common_hal_fourwire_fourwire_reset(self)) {
        nb_raise_RuntimeError_varg(NB_ERROR_TEXT("No %q pin"), unsigned(NB_QSTR_reset));
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(fourwire_reset_obj, fourwire_reset);

static nb_obj_t fourwire_send(size_t n_args, const nb_obj_t *pos_args, nb_map_t *kw_args) {
    // Self is a row of this table too, so the arguments are parsed without skipping the first one.
    enum { ARG_self, ARG_command, ARG_data, ARG_toggle_every_byte };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_self, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_command, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
        {NB_QSTR_data, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_toggle_every_byte, NB_ARG_BOOL | NB_ARG_KW_ONLY, {.u_bool = false}},
    };
    nb_arg_val_t vals[4];
    nb_arg_parse_all(n_args, pos_args, kw_args, 4, allowed, vals);
    nb_obj_t self = vals[ARG_self].u_obj;
    // The command and the buffer are checked before the bus is claimed; raising after that point
    // would leave the transaction open.
    uint8_t command =
        uint8_t(nb_arg_validate_int_range(vals[ARG_command].u_int, 0, 255, NB_QSTR_command));
    nb_buffer_info_t info;
    nb_get_buffer_raise(vals[ARG_data].u_obj, &info, NB_BUFFER_READ);
    display_chip_select_behavior_t cs =
        vals[ARG_toggle_every_byte].u_bool ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED;
    // Waits for a display refresh to let go of the bus; Ctrl-C (any pending exception) ends
    // the wait and is raised.
    while (!common_hal_fourwire_fourwire_begin_transaction(self)) {
        // Raising is harmless to the bus here because this call has not claimed it.
        nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        // A callback run just above may have deinitialised this object. Without the test the loop
        // would go on trying to claim a bus that is gone.
        if (nb_obj_to_ptr<fourwire_fourwire_obj_t>(self)->bus == nullptr) {
            displayio_raise_deinited_error();
        }
    }
    // Command and data go out inside one transaction, so no other user of the bus can slip in
    // between them.
    common_hal_fourwire_fourwire_send(self, DISPLAY_COMMAND, cs, &command, 1);
    common_hal_fourwire_fourwire_send(self, DISPLAY_DATA, cs,
                                      static_cast<const uint8_t *>(info.buf), uint32_t(info.len));
    common_hal_fourwire_fourwire_end_transaction(self);
    // Pending exceptions are raised only after the transaction has ended; the other way round,
    // Ctrl-C would leave the bus claimed.
    nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    return nb_const_none;
}
// The 3 is the minimum number of positional arguments: self, command and data.
static NB_DEFINE_CONST_FUN_OBJ_KW(fourwire_send_obj, 3, fourwire_send);

static const nb_rom_map_elem_t fourwire_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_reset), NB_ROM_PTR(&fourwire_reset_obj)},
    {NB_ROM_QSTR(NB_QSTR_send), NB_ROM_PTR(&fourwire_send_obj)},
};
static NB_DEFINE_CONST_DICT(fourwire_locals_dict, fourwire_locals_table);

static fourwire_fourwire_obj_t *native(nb_obj_t self) {
    return nb_obj_to_ptr<fourwire_fourwire_obj_t>(self);
}
static void slot_reset(nb_obj_t self) {
    fourwire_fourwire_reset(native(self));
}
static void slot_release(nb_obj_t self) {
    common_hal_fourwire_fourwire_deinit(native(self));
}
// Filled by position. There is no background work for a bus, and the operations table is what
// marks this object as one a display can use.
static const displayio_slot_protocol_t fourwire_slot_protocol = {
    NB_QSTR_protocol_display_slot,
    slot_reset,
    slot_release,
    common_hal_fourwire_fourwire_collect_ptrs,
    nullptr,
    &fourwire_bus_ops,
    nullptr};

// No accessor flag is needed, as the locals dict holds only functions and no properties.
NB_DEFINE_TYPE(fourwire_fourwire_type, 3, NB_QSTR_FourWire, NB_TYPE_FLAG_NONE,
               nb_slot_make_new(fourwire_make_new), nb_slot_protocol(&fourwire_slot_protocol),
               nb_slot_locals_dict(&fourwire_locals_dict));

static const nb_rom_map_elem_t fourwire_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_fourwire)},
    {NB_ROM_QSTR(NB_QSTR_FourWire), NB_ROM_PTR(&fourwire_fourwire_type)},
};
static NB_DEFINE_CONST_DICT(fourwire_globals, fourwire_globals_table);

NB_REGISTER_MODULE(NB_QSTR_fourwire, nb_module_fourwire);
const nb_obj_module_t nb_module_fourwire = {{&nb_type_module},
                                            const_cast<nb_obj_dict_t *>(&fourwire_globals)};
