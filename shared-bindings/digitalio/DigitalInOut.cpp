// digitalio.DigitalInOut: argument checks, the attribute rules of inputs and outputs, and the
// helper that turns a pin argument of another module into a digital pin.

#include "shared-bindings/digitalio/DigitalInOut.h"

#include "py/enum.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/util/util.h"
#include "supervisor/port.h"

#include <new>

void raise_digitalinout_result(digitalinout_result_t result) {
    if (result == DIGITALINOUT_PIN_BUSY) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q in use"), unsigned(NB_QSTR_Pin));
    } else if (result == DIGITALINOUT_INVALID_PULL) {
        nb_arg_error_invalid(NB_QSTR_pull);
    }
}

static digitalio_digitalinout_obj_t *checked(nb_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = nb_obj_to_ptr<digitalio_digitalinout_obj_t>(self_in);
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

static nb_obj_t digitalinout_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                      const nb_obj_t *args) {
    (void)type;
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(1, 1, false));
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[0], NB_QSTR_pin);
    digitalio_digitalinout_obj_t *self =
        nb_obj_malloc<digitalio_digitalinout_obj_t>(&digitalio_digitalinout_type);
    raise_digitalinout_result(common_hal_digitalio_digitalinout_construct(self, pin));
    return NB_OBJ_FROM_PTR(self);
}

static nb_obj_t digitalinout_deinit(nb_obj_t self) {
    common_hal_digitalio_digitalinout_deinit(nb_obj_to_ptr<digitalio_digitalinout_obj_t>(self));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(digitalinout_deinit_obj, digitalinout_deinit);

static digitalio_drive_mode_t drive_mode_from(nb_obj_t obj) {
    return digitalio_drive_mode_t(
        kl_enum_value(&digitalio_drive_mode_type, obj, NB_QSTR_drive_mode));
}

static digitalio_pull_t pull_from(nb_obj_t obj) {
    nb_arg_validate_type_or_none(obj, &digitalio_pull_type, NB_QSTR_pull);
    return obj == nb_const_none ? PULL_NONE
                                : digitalio_pull_t(nb_obj_to_ptr<const kl_enum_obj_t>(obj)->value);
}

static nb_obj_t digitalinout_switch_to_output(size_t n_args, const nb_obj_t *args,
                                              nb_map_t *kw_args) {
    enum { ARG_value, ARG_drive_mode };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_value, NB_ARG_BOOL, {.u_bool = false}},
        {NB_QSTR_drive_mode, NB_ARG_OBJ, {.u_obj = NB_OBJ_NULL}},
    };
    digitalio_digitalinout_obj_t *self = checked(args[0]);
    nb_arg_val_t vals[2];
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 2, allowed, vals);
    digitalio_drive_mode_t drive_mode = vals[ARG_drive_mode].u_obj == NB_OBJ_NULL
                                            ? DRIVE_MODE_PUSH_PULL
                                            : drive_mode_from(vals[ARG_drive_mode].u_obj);
    raise_digitalinout_result(common_hal_digitalio_digitalinout_switch_to_output(
        self, vals[ARG_value].u_bool, drive_mode));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(digitalinout_switch_to_output_obj, 1,
                                  digitalinout_switch_to_output);

static nb_obj_t digitalinout_switch_to_input(size_t n_args, const nb_obj_t *args,
                                             nb_map_t *kw_args) {
    static const nb_arg_t allowed[] = {
        {NB_QSTR_pull, NB_ARG_OBJ, {.u_obj = nb_const_none}},
    };
    digitalio_digitalinout_obj_t *self = checked(args[0]);
    nb_arg_val_t vals[1];
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 1, allowed, vals);
    raise_digitalinout_result(
        common_hal_digitalio_digitalinout_switch_to_input(self, pull_from(vals[0].u_obj)));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(digitalinout_switch_to_input_obj, 1,
                                  digitalinout_switch_to_input);

// ---- Properties ---------------------------------------------------------------------------------

static nb_obj_t digitalinout_get_direction(nb_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = checked(self_in);
    return kl_enum_find(&digitalio_direction_type,
                        common_hal_digitalio_digitalinout_get_direction(self));
}
static NB_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_direction_obj, digitalinout_get_direction);

static nb_obj_t digitalinout_set_direction(nb_obj_t self_in, nb_obj_t value) {
    digitalio_digitalinout_obj_t *self = checked(self_in);
    if (nb_obj_get_type(value) != &digitalio_direction_type) {
        nb_arg_error_invalid(NB_QSTR_direction);
    }
    digitalinout_result_t result;
    if (nb_obj_to_ptr<const kl_enum_obj_t>(value)->value == DIRECTION_INPUT) {
        result = common_hal_digitalio_digitalinout_switch_to_input(self, PULL_NONE);
    } else {
        result =
            common_hal_digitalio_digitalinout_switch_to_output(self, false, DRIVE_MODE_PUSH_PULL);
    }
    raise_digitalinout_result(result);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_direction_obj, digitalinout_set_direction);

static nb_obj_t digitalinout_get_value(nb_obj_t self_in) {
    return nb_obj_new_bool(common_hal_digitalio_digitalinout_get_value(checked(self_in)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_value_obj, digitalinout_get_value);

static nb_obj_t digitalinout_set_value(nb_obj_t self_in, nb_obj_t value) {
    digitalio_digitalinout_obj_t *self = checked(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        nb_raise_AttributeError(NB_ERROR_TEXT("Cannot set value when direction is input."));
    }
    common_hal_digitalio_digitalinout_set_value(self, nb_obj_is_true(value));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_value_obj, digitalinout_set_value);

static digitalio_digitalinout_obj_t *checked_output(nb_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = checked(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        nb_raise_AttributeError(NB_ERROR_TEXT("Drive mode not used when direction is input."));
    }
    return self;
}

static digitalio_digitalinout_obj_t *checked_input(nb_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = checked(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        nb_raise_AttributeError(NB_ERROR_TEXT("Pull not used when direction is output."));
    }
    return self;
}

static nb_obj_t digitalinout_get_drive_mode(nb_obj_t self_in) {
    return kl_enum_find(&digitalio_drive_mode_type,
                        common_hal_digitalio_digitalinout_get_drive_mode(checked_output(self_in)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_drive_mode_obj, digitalinout_get_drive_mode);

static nb_obj_t digitalinout_set_drive_mode(nb_obj_t self_in, nb_obj_t value) {
    digitalio_digitalinout_obj_t *self = checked_output(self_in);
    raise_digitalinout_result(
        common_hal_digitalio_digitalinout_set_drive_mode(self, drive_mode_from(value)));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_drive_mode_obj, digitalinout_set_drive_mode);

static nb_obj_t digitalinout_get_pull(nb_obj_t self_in) {
    digitalio_pull_t pull = common_hal_digitalio_digitalinout_get_pull(checked_input(self_in));
    return pull == PULL_NONE ? nb_const_none : kl_enum_find(&digitalio_pull_type, pull);
}
static NB_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_pull_obj, digitalinout_get_pull);

static nb_obj_t digitalinout_set_pull(nb_obj_t self_in, nb_obj_t value) {
    digitalio_digitalinout_obj_t *self = checked_input(self_in);
    raise_digitalinout_result(common_hal_digitalio_digitalinout_set_pull(self, pull_from(value)));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_pull_obj, digitalinout_set_pull);

static const nb_obj_property_t digitalinout_direction = {
    {&nb_type_property},
    NB_ROM_PTR(&digitalinout_get_direction_obj),
    NB_ROM_PTR(&digitalinout_set_direction_obj),
    nb_const_none};
static const nb_obj_property_t digitalinout_value = {{&nb_type_property},
                                                     NB_ROM_PTR(&digitalinout_get_value_obj),
                                                     NB_ROM_PTR(&digitalinout_set_value_obj),
                                                     nb_const_none};
static const nb_obj_property_t digitalinout_drive_mode = {
    {&nb_type_property},
    NB_ROM_PTR(&digitalinout_get_drive_mode_obj),
    NB_ROM_PTR(&digitalinout_set_drive_mode_obj),
    nb_const_none};
static const nb_obj_property_t digitalinout_pull = {{&nb_type_property},
                                                    NB_ROM_PTR(&digitalinout_get_pull_obj),
                                                    NB_ROM_PTR(&digitalinout_set_pull_obj),
                                                    nb_const_none};

static const nb_rom_map_elem_t digitalinout_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_deinit), NB_ROM_PTR(&digitalinout_deinit_obj)},
    {NB_ROM_QSTR(NB_QSTR___enter__), NB_ROM_PTR(&default___enter___obj)},
    {NB_ROM_QSTR(NB_QSTR___exit__), NB_ROM_PTR(&default___exit___obj)},
    {NB_ROM_QSTR(NB_QSTR_switch_to_output), NB_ROM_PTR(&digitalinout_switch_to_output_obj)},
    {NB_ROM_QSTR(NB_QSTR_switch_to_input), NB_ROM_PTR(&digitalinout_switch_to_input_obj)},
    {NB_ROM_QSTR(NB_QSTR_direction), NB_ROM_PTR(&digitalinout_direction)},
    {NB_ROM_QSTR(NB_QSTR_value), NB_ROM_PTR(&digitalinout_value)},
    {NB_ROM_QSTR(NB_QSTR_drive_mode), NB_ROM_PTR(&digitalinout_drive_mode)},
    {NB_ROM_QSTR(NB_QSTR_pull), NB_ROM_PTR(&digitalinout_pull)},
};
static NB_DEFINE_CONST_DICT(digitalinout_locals_dict, digitalinout_locals_table);

NB_DEFINE_TYPE(digitalio_digitalinout_type, 2, NB_QSTR_DigitalInOut,
               NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, nb_slot_make_new(digitalinout_make_new),
               nb_slot_locals_dict(&digitalinout_locals_dict));

// ---- For other modules --------------------------------------------------------------------------

nb_obj_t digitalinout_protocol_from_pin(nb_obj_t pin_or_none, qstr arg_name, bool allow_none,
                                        bool use_port_allocation, bool *owns_pin) {
    *owns_pin = false;
    if (allow_none && pin_or_none == nb_const_none) {
        return nb_const_none;
    }
    if (nb_obj_get_type(pin_or_none) != &mcu_pin_type) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("'%q' object does not support '%q'"),
                                unsigned(nb_obj_get_type_qstr(pin_or_none)),
                                unsigned(NB_QSTR_DigitalInOut));
    }
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(pin_or_none, arg_name);
    digitalio_digitalinout_obj_t *self;
    if (use_port_allocation) {
        void *memory = port_malloc(sizeof(digitalio_digitalinout_obj_t), false);
        if (memory == nullptr) {
            m_malloc_fail(sizeof(digitalio_digitalinout_obj_t));
        }
        self = new (memory) digitalio_digitalinout_obj_t{};
        self->base.type = &digitalio_digitalinout_type;
    } else {
        self = nb_obj_malloc<digitalio_digitalinout_obj_t>(&digitalio_digitalinout_type);
    }
    if (common_hal_digitalio_digitalinout_construct(self, pin) != DIGITALINOUT_OK) {
        if (use_port_allocation) {
            port_free(self);
        }
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q init failed"), unsigned(arg_name));
    }
    *owns_pin = true;
    return NB_OBJ_FROM_PTR(self);
}
