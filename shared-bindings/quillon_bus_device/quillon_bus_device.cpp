// The quillon_bus_device module: I2CDevice and SPIDevice.

#include "shared-bindings/quillon_bus_device/quillon_bus_device.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/util/util.h"

// ---- I2CDevice ----------------------------------------------------------------------------------

static nb_obj_t i2cdevice_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const nb_obj_t *args) {
    (void)type;
    // The order here must match allowed, since both the table and vals are indexed by these
    // values.
    enum { ARG_i2c, ARG_device_address, ARG_probe };
    // The bus is accepted as a plain object with no type check, because its methods are looked up
    // by name later. Probing is on unless the caller passes probe=False.
    static const nb_arg_t allowed[] = {
        {NB_QSTR_i2c, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_device_address, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
        {NB_QSTR_probe, NB_ARG_BOOL, {.u_bool = true}},
    };
    nb_arg_val_t vals[3];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    // Seven-bit addresses only. The check has to come before the narrowing to uint8_t below: 0x148
    // would otherwise turn silently into 0x48.
    nb_int_t address =
        nb_arg_validate_int_range(vals[ARG_device_address].u_int, 0, 0x7F, NB_QSTR_device_address);
    quillon_bus_device_i2cdevice_obj_t *self =
        nb_obj_malloc<quillon_bus_device_i2cdevice_obj_t>(&quillon_bus_device_i2cdevice_type);
    common_hal_quillon_bus_device_i2cdevice_construct(self, vals[ARG_i2c].u_obj, uint8_t(address));
    // Probing comes last because it needs the bus and address already stored in self. When nothing
    // answers, the exception leaves the constructor and the caller gets no object; probe=False
    // allows a device that is not yet ready.
    if (vals[ARG_probe].u_bool) {
        common_hal_quillon_bus_device_i2cdevice_probe_for_device(self);
    }
    return NB_OBJ_FROM_PTR(self);
}

// Calls self.i2c.METHOD(device_address, buffers..., the keywords the caller gave): the bus
// method's keywords have the same names, and an end not given stays the bus's default.
static nb_obj_t forward(qstr method, size_t n_buffers, size_t n_args, const nb_obj_t *args,
                        nb_map_t *kw_args) {
    // Sets the size of call: method, self and address take 3 slots, the buffers up to 2, and four
    // keyword pairs 8, making 13. A method with more buffers or keywords needs a larger array.
    static constexpr size_t MAX_KW = 4;
    quillon_bus_device_i2cdevice_obj_t *self =
        nb_obj_to_ptr<quillon_bus_device_i2cdevice_obj_t>(args[0]);
    // n_args includes self, so one is taken off before comparing: write_then_readinto(out, in)
    // arrives with n_args 3 and needs 2. The function objects demand only self, so this is the
    // check that makes the reads of args[1 + i] below valid. Keywords are passed as 0 here and
    // handled further down.
    nb_arg_check_num_sig(n_args - 1, 0, nb_fun_sig(n_buffers, n_buffers, false));
    nb_obj_t call[3 + 2 + 2 * MAX_KW];
    // Fills call[0] and call[1] with the method and its self, which is why the real arguments
    // start at call[2]. The lookup happens on each call, so any object with a method of that name
    // works.
    nb_load_method(self->i2c, method, call);
    call[2] = nb_obj_new_small_int(self->device_address);
    for (size_t i = 0; i < n_buffers; i++) {
        call[3 + i] = args[1 + i];
    }
    size_t n_kw = 0;
    // The keyword map is a hash table, so all of its allocated slots are walked, not just the used
    // count, and slots that are empty or deleted are skipped. A null map means no keywords.
    for (size_t i = 0; kw_args != nullptr && i < kw_args->alloc; i++) {
        const nb_map_elem_t &e = kw_args->table[i];
        if (e.key == NB_OBJ_NULL || e.key == NB_OBJ_SENTINEL) {
            continue;
        }
        // Tested before the pair is stored, so a fifth keyword raises TypeError instead of writing
        // past the end of call.
        if (n_kw == MAX_KW) {
            nb_raise_TypeError(NB_ERROR_TEXT("extra keyword arguments given"));
        }
        // Pairs follow the buffers directly. With two buffers, the first pair goes to slots 5 and
        // 6 and the fourth to 11 and 12, the last of the 13. Names are not checked here; an
        // unknown one is left to the bus method.
        call[3 + n_buffers + 2 * n_kw] = e.key;
        call[3 + n_buffers + 2 * n_kw + 1] = e.value;
        n_kw++;
    }
    // The positional count covers the address and the buffers, not the method and self slots.
    return nb_call_method_n_kw(1 + n_buffers, n_kw, call);
}

// The transfer methods take no lock themselves; __enter__ does that, so they belong inside a with
// block. Whatever the bus method returns is dropped.
static nb_obj_t i2cdevice_readinto(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    forward(NB_QSTR_readfrom_into, 1, n_args, args, kw_args);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_readinto_obj, 1, i2cdevice_readinto);

static nb_obj_t i2cdevice_write(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    forward(NB_QSTR_writeto, 1, n_args, args, kw_args);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_write_obj, 1, i2cdevice_write);

static nb_obj_t i2cdevice_write_then_readinto(size_t n_args, const nb_obj_t *args,
                                              nb_map_t *kw_args) {
    // The two buffers keep the caller's order: the one to send first, then the one to fill.
    forward(NB_QSTR_writeto_then_readfrom, 2, n_args, args, kw_args);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_write_then_readinto_obj, 1,
                                  i2cdevice_write_then_readinto);

static nb_obj_t i2cdevice_enter(nb_obj_t self) {
    common_hal_quillon_bus_device_i2cdevice_lock(
        nb_obj_to_ptr<quillon_bus_device_i2cdevice_obj_t>(self));
    // Returning the device lets "with device as d" bind the object that has readinto and write.
    return self;
}
static NB_DEFINE_CONST_FUN_OBJ_1(i2cdevice_enter_obj, i2cdevice_enter);

static nb_obj_t i2cdevice_exit(size_t n_args, const nb_obj_t *args) {
    (void)n_args;
    common_hal_quillon_bus_device_i2cdevice_unlock(
        nb_obj_to_ptr<quillon_bus_device_i2cdevice_obj_t>(args[0]));
    // None is false to the with statement, so an exception raised in the block carries on after
    // the unlock.
    return nb_const_none;
}
// Exactly four arguments: self plus the exception type, value and traceback that the with
// statement passes.
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(i2cdevice_exit_obj, 4, 4, i2cdevice_exit);

static const nb_rom_map_elem_t i2cdevice_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___enter__), NB_ROM_PTR(&i2cdevice_enter_obj)},
    {NB_ROM_QSTR(NB_QSTR___exit__), NB_ROM_PTR(&i2cdevice_exit_obj)},
    {NB_ROM_QSTR(NB_QSTR_readinto), NB_ROM_PTR(&i2cdevice_readinto_obj)},
    {NB_ROM_QSTR(NB_QSTR_write), NB_ROM_PTR(&i2cdevice_write_obj)},
    {NB_ROM_QSTR(NB_QSTR_write_then_readinto), NB_ROM_PTR(&i2cdevice_write_then_readinto_obj)},
};
static NB_DEFINE_CONST_DICT(i2cdevice_locals_dict, i2cdevice_locals_table);

NB_DEFINE_TYPE(quillon_bus_device_i2cdevice_type, 2, NB_QSTR_I2CDevice, NB_TYPE_FLAG_NONE,
               nb_slot_make_new(i2cdevice_make_new), nb_slot_locals_dict(&i2cdevice_locals_dict));

// ---- SPIDevice ----------------------------------------------------------------------------------

static nb_obj_t spidevice_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const nb_obj_t *args) {
    (void)type;
    // As in I2CDevice, these indexes must stay in step with allowed and vals.
    enum {
        ARG_spi,
        ARG_chip_select,
        ARG_cs_active_value,
        ARG_baudrate,
        ARG_polarity,
        ARG_phase,
        ARG_extra_clocks
    };
    // Only the bus and the chip select can be given by position; everything from cs_active_value
    // on must be named. By default the chip is selected by a low level.
    static const nb_arg_t allowed[] = {
        {NB_QSTR_spi, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_chip_select, NB_ARG_OBJ, {.u_obj = nb_const_none}},
        {NB_QSTR_cs_active_value, NB_ARG_BOOL | NB_ARG_KW_ONLY, {.u_bool = false}},
        {NB_QSTR_baudrate, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 100000}},
        {NB_QSTR_polarity, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 0}},
        {NB_QSTR_phase, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 0}},
        {NB_QSTR_extra_clocks, NB_ARG_INT | NB_ARG_KW_ONLY, {.u_int = 0}},
    };
    nb_arg_val_t vals[7];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 7, allowed, vals);
    // Unlike the bus, the chip select must be a real DigitalInOut or None, because it is later
    // used as that C struct and not called by name.
    nb_obj_t cs = nb_arg_validate_type_or_none(vals[ARG_chip_select].u_obj,
                                               &digitalio_digitalinout_type, NB_QSTR_chip_select);
    // The range checks precede the casts to unsigned types below; an extra_clocks of -1 would
    // otherwise become 4294967295.
    nb_int_t baudrate = nb_arg_validate_int_min(vals[ARG_baudrate].u_int, 1, NB_QSTR_baudrate);
    nb_int_t polarity = nb_arg_validate_int_range(vals[ARG_polarity].u_int, 0, 1, NB_QSTR_polarity);
    nb_int_t phase = nb_arg_validate_int_range(vals[ARG_phase].u_int, 0, 1, NB_QSTR_phase);
    nb_int_t extra = nb_arg_validate_int_min(vals[ARG_extra_clocks].u_int, 0, NB_QSTR_extra_clocks);
    digitalio_digitalinout_obj_t *chip_select =
        cs == nb_const_none ? nullptr : nb_obj_to_ptr<digitalio_digitalinout_obj_t>(cs);
    // A pin object that was already released is refused here, before the constructor tries to turn
    // it into an output.
    if (chip_select != nullptr && common_hal_digitalio_digitalinout_deinited(chip_select)) {
        raise_deinited_error();
    }
    quillon_bus_device_spidevice_obj_t *self =
        nb_obj_malloc<quillon_bus_device_spidevice_obj_t>(&quillon_bus_device_spidevice_type);
    // polarity and phase have the same type, so swapping them would still compile; keep the order
    // of the declaration.
    common_hal_quillon_bus_device_spidevice_construct(
        self, vals[ARG_spi].u_obj, chip_select, vals[ARG_cs_active_value].u_bool,
        uint32_t(baudrate), uint8_t(polarity), uint8_t(phase), uint32_t(extra));
    return NB_OBJ_FROM_PTR(self);
}

// Gives back the bus, not the device, so "with device as spi" lets the block call the bus's own
// methods. This differs from I2CDevice.
static nb_obj_t spidevice_enter(nb_obj_t self) {
    return common_hal_quillon_bus_device_spidevice_enter(
        nb_obj_to_ptr<quillon_bus_device_spidevice_obj_t>(self));
}
static NB_DEFINE_CONST_FUN_OBJ_1(spidevice_enter_obj, spidevice_enter);

static nb_obj_t spidevice_exit(size_t n_args, const nb_obj_t *args) {
    (void)n_args;
    common_hal_quillon_bus_device_spidevice_exit(
        nb_obj_to_ptr<quillon_bus_device_spidevice_obj_t>(args[0]));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(spidevice_exit_obj, 4, 4, spidevice_exit);

// There are no transfer methods here, since the block works on the bus that __enter__ returned.
static const nb_rom_map_elem_t spidevice_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___enter__), NB_ROM_PTR(&spidevice_enter_obj)},
    {NB_ROM_QSTR(NB_QSTR___exit__), NB_ROM_PTR(&spidevice_exit_obj)},
};
static NB_DEFINE_CONST_DICT(spidevice_locals_dict, spidevice_locals_table);

NB_DEFINE_TYPE(quillon_bus_device_spidevice_type, 2, NB_QSTR_SPIDevice, NB_TYPE_FLAG_NONE,
               nb_slot_make_new(spidevice_make_new), nb_slot_locals_dict(&spidevice_locals_dict));

// ---- Module -------------------------------------------------------------------------------------

static const nb_rom_map_elem_t quillon_bus_device_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_quillon_bus_device)},
    {NB_ROM_QSTR(NB_QSTR_I2CDevice), NB_ROM_PTR(&quillon_bus_device_i2cdevice_type)},
    {NB_ROM_QSTR(NB_QSTR_SPIDevice), NB_ROM_PTR(&quillon_bus_device_spidevice_type)},
};
static NB_DEFINE_CONST_DICT(quillon_bus_device_globals, quillon_bus_device_globals_table);

NB_REGISTER_MODULE(NB_QSTR_quillon_bus_device, nb_module_quillon_bus_device);
// The cast removes const only to fit the field; the globals table stays read-only.
const nb_obj_module_t nb_module_quillon_bus_device = {
    {&nb_type_module}, const_cast<nb_obj_dict_t *>(&quillon_bus_device_globals)};
