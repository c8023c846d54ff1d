// The rotaryio module: IncrementalEncoder.

#include "shared-bindings/rotaryio/IncrementalEncoder.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/util/util.h"

// The constructor checks its arguments, allocates the encoder and has the common_hal code attach
// it to the pins, after which interrupts update the position while Python code runs. The property
// functions reach the object through checked, which raises once it has been deinitialised. deinit
// skips that check so that it can be repeated, and the same function serves as the finaliser, so
// an encoder that is merely dropped is still detached.
static nb_obj_t encoder_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                 const nb_obj_t *args) {
    (void)type;
    // The order must match allowed, as vals is filled by position in that table.
    enum { ARG_pin_a, ARG_pin_b, ARG_divisor };
    // The default divisor of 4 gives one count for a full quadrature cycle, which has four state
    // changes; with 1, each change counts.
    static const nb_arg_t allowed[] = {
        {NB_QSTR_pin_a, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_pin_b, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_divisor, NB_ARG_INT, {.u_int = 4}},
    };
    nb_arg_val_t vals[3];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    // Both pins are checked before anything is allocated, so a bad or busy pin raises without
    // leaving a half-built encoder behind.
    const mcu_pin_obj_t *pin_a = validate_obj_is_free_pin(vals[ARG_pin_a].u_obj, NB_QSTR_pin_a);
    const mcu_pin_obj_t *pin_b = validate_obj_is_free_pin(vals[ARG_pin_b].u_obj, NB_QSTR_pin_b);
    // 0 would count every bounce, and past 127 the signed count wraps.
    nb_int_t divisor = nb_arg_validate_int_range(vals[ARG_divisor].u_int, 1, 127, NB_QSTR_divisor);
    // A finaliser: an encoder dropped without deinit must still leave the interrupt lists.
    rotaryio_incrementalencoder_obj_t *self =
        static_cast<rotaryio_incrementalencoder_obj_t *>(nb_obj_malloc_with_finaliser_helper(
            sizeof(rotaryio_incrementalencoder_obj_t), &rotaryio_incrementalencoder_type));
    // When this raises on an RTOS error the encoder is already deinitialised; the finaliser may
    // still run on it later, which is harmless because deinit is idempotent.
    common_hal_rotaryio_incrementalencoder_construct(self, pin_a, pin_b);
    // The cast loses nothing, as the value was limited to 1 to 127 above.
    common_hal_rotaryio_incrementalencoder_set_divisor(self, int8_t(divisor));
    return NB_OBJ_FROM_PTR(self);
}

// Returns the typed pointer so that callers can check and use the object in one expression. After
// deinit pin_a is null, and the accessors raise instead of working on a detached encoder.
static rotaryio_incrementalencoder_obj_t *checked(nb_obj_t self_in) {
    rotaryio_incrementalencoder_obj_t *self =
        nb_obj_to_ptr<rotaryio_incrementalencoder_obj_t>(self_in);
    if (common_hal_rotaryio_incrementalencoder_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Goes to the common_hal function without checked: an explicit deinit is followed by the
// finaliser's call on the same object, and that second call must not raise.
static nb_obj_t encoder_deinit(nb_obj_t self) {
    common_hal_rotaryio_incrementalencoder_deinit(
        nb_obj_to_ptr<rotaryio_incrementalencoder_obj_t>(self));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(encoder_deinit_obj, encoder_deinit);

static nb_obj_t encoder_get_position(nb_obj_t self) {
    // The position can be any machine integer, so it needs the general constructor; the divisor
    // below is at most 127 and always fits a small int.
    return nb_obj_new_int(common_hal_rotaryio_incrementalencoder_get_position(checked(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(encoder_get_position_obj, encoder_get_position);

static nb_obj_t encoder_set_position(nb_obj_t self, nb_obj_t value) {
    // The state check comes before the value is converted, so a deinitialised encoder is reported
    // as such even when the value is also bad.
    rotaryio_incrementalencoder_obj_t *encoder = checked(self);
    common_hal_rotaryio_incrementalencoder_set_position(encoder, nb_obj_get_int(value));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(encoder_set_position_obj, encoder_set_position);

static nb_obj_t encoder_get_divisor(nb_obj_t self) {
    return nb_obj_new_small_int(common_hal_rotaryio_incrementalencoder_get_divisor(checked(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(encoder_get_divisor_obj, encoder_get_divisor);

static nb_obj_t encoder_set_divisor(nb_obj_t self, nb_obj_t value) {
    rotaryio_incrementalencoder_obj_t *encoder = checked(self);
    // Repeats the constructor's limits because the common_hal setter expects a divisor that was
    // already checked, and the value must fit int8_t.
    nb_int_t divisor = nb_arg_validate_int_range(nb_obj_get_int(value), 1, 127, NB_QSTR_divisor);
    common_hal_rotaryio_incrementalencoder_set_divisor(encoder, int8_t(divisor));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(encoder_set_divisor_obj, encoder_set_divisor);

// The entries are getter, setter and deleter; None in the last place means the attribute cannot be
// deleted.
static const nb_obj_property_t encoder_position = {{&nb_type_property},
                                                   NB_ROM_PTR(&encoder_get_position_obj),
                                                   NB_ROM_PTR(&encoder_set_position_obj),
                                                   nb_const_none};
static const nb_obj_property_t encoder_divisor = {{&nb_type_property},
                                                  NB_ROM_PTR(&encoder_get_divisor_obj),
                                                  NB_ROM_PTR(&encoder_set_divisor_obj),
                                                  nb_const_none};

// __del__ is what the finaliser allocation in encoder_make_new relies on. Without this entry, a
// collected encoder would stay in the interrupt lists with its memory already freed.
static const nb_rom_map_elem_t encoder_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_deinit), NB_ROM_PTR(&encoder_deinit_obj)},
    {NB_ROM_QSTR(NB_QSTR___del__), NB_ROM_PTR(&encoder_deinit_obj)},
    {NB_ROM_QSTR(NB_QSTR___enter__), NB_ROM_PTR(&default___enter___obj)},
    {NB_ROM_QSTR(NB_QSTR___exit__), NB_ROM_PTR(&default___exit___obj)},
    {NB_ROM_QSTR(NB_QSTR_position), NB_ROM_PTR(&encoder_position)},
    {NB_ROM_QSTR(NB_QSTR_divisor), NB_ROM_PTR(&encoder_divisor)},
};
static NB_DEFINE_CONST_DICT(encoder_locals_dict, encoder_locals_table);

// The accessor flag makes attribute lookup run the property functions; without it, reading
// position would not go through the getter.
NB_DEFINE_TYPE(rotaryio_incrementalencoder_type, 2, NB_QSTR_IncrementalEncoder,
               NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, nb_slot_make_new(encoder_make_new),
               nb_slot_locals_dict(&encoder_locals_dict));

static const nb_rom_map_elem_t rotaryio_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_rotaryio)},
    {NB_ROM_QSTR(NB_QSTR_IncrementalEncoder), NB_ROM_PTR(&rotaryio_incrementalencoder_type)},
};
static NB_DEFINE_CONST_DICT(rotaryio_globals, rotaryio_globals_table);

NB_REGISTER_MODULE(NB_QSTR_rotaryio, nb_module_rotaryio);
// const is cast away only to suit the field's type; the dictionary remains constant data.
const nb_obj_module_t nb_module_rotaryio = {{&nb_type_module},
                                            const_cast<nb_obj_dict_t *>(&rotaryio_globals)};
