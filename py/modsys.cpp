// The sys module: the run's path, argv and module table, version records, exit and the console
// streams.

#include "py/builtin.h"
#include "py/mpz.h"
#include "py/objattrtuple.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "py/state.h"

// A read-only tuple of N items (the layout of nb_obj_tuple_t).
template <size_t N> struct rom_tuple_t {
    // The order and types of these fields must follow nb_obj_tuple_t, because code that receives
    // one of these objects reads it as an ordinary tuple.
    nb_obj_base_t base;
    size_t len;
    nb_obj_t items[N];
};

static const uint8_t version_text[] =
    "3.4.0; " KELPIE_PRODUCT_NAME " " KELPIE_VERSION " on " KELPIE_BUILD_DATE;
// sizeof counts the closing NUL, which is not part of the string's length, hence the minus one.
static const nb_obj_str_t version_obj = {{&nb_type_str}, 0, sizeof(version_text) - 1, version_text};

// The length is written by hand and must equal the template argument, here 3.
static const rom_tuple_t<3> version_info_obj = {
    {&nb_type_tuple},
    3,
    {nb_obj_new_small_int(3), nb_obj_new_small_int(4), nb_obj_new_small_int(0)}};

// The version parts are stored as numbers, not text, so that comparing tuples puts 1.10 after 1.9.
static const rom_tuple_t<4> impl_version_obj = {
    {&nb_type_tuple},
    4,
    {nb_obj_new_small_int(nb_version_component(KELPIE_VERSION, 0)),
     nb_obj_new_small_int(nb_version_component(KELPIE_VERSION, 1)),
     nb_obj_new_small_int(nb_version_component(KELPIE_VERSION, 2)), nb_obj_new_qstr(NB_QSTR_)}};

static const uint8_t machine_text[] = KELPIE_BOARD_TEXT;
static const nb_obj_str_t machine_obj = {{&nb_type_str}, 0, sizeof(machine_text) - 1, machine_text};

// Position ties a name to its value: impl_fields[i] names items[i] of implementation_obj, so both
// lists must be changed together.
static const qstr impl_fields[] = {NB_QSTR_name, NB_QSTR_version, NB_QSTR__machine, NB_QSTR__nbc};
static const nb_rom_attrtuple_t<4> implementation_obj = {
    {&nb_type_attrtuple},
    4,
    {nb_obj_new_qstr(NB_QSTR_kelpie), NB_ROM_PTR(&impl_version_obj), NB_ROM_PTR(&machine_obj),
     nb_obj_new_small_int(nb_int_t(NB_NBC_FORMAT))},
    impl_fields};

// 2**31 - 1 does not fit a small int: a read-only big int over fixed digits.
static const mpz_dig_t maxsize_digits[2] = {0xffff, 0x7fff};
// With 16-bit digits, lowest first, the value is 0x7fff * 65536 + 0xffff = 2147483647. The digits
// are marked fixed, so the mpz code neither frees nor reallocates this constant array.
static const nb_obj_int_t maxsize_obj = {{&nb_type_int},
                                         {0, 1, 2, 2, const_cast<mpz_dig_t *>(maxsize_digits)}};

// exit([arg]): SystemExit, with arg as its argument when given.
static nb_obj_t sys_exit(size_t n_args, const nb_obj_t *args) {
    // nlr_raise does not return, so args[0] is read only when an argument was passed.
    if (n_args == 0) {
        nlr_raise(nb_obj_new_exception(&nb_type_SystemExit));
    }
    nlr_raise(nb_obj_new_exception_arg1(&nb_type_SystemExit, args[0]));
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_exit_obj, 0, 1, sys_exit);

// Turns the value carried by a SystemExit into a status from 0 to 255: None gives 0, a bool or an
// int gives its low 8 bits, and anything else, such as a string, gives 1.
int nb_system_exit_status(nb_obj_t exc) {
    nb_obj_t value = nb_obj_exception_get_value(exc);
    if (value == nb_const_none) {
        return 0;
    }
    nb_int_t status;
    if (value == nb_const_false || value == nb_const_true) {
        status = value == nb_const_true; // bools count as the ints they stand for
    } else if (nb_obj_is_small_int(value)) {
        status = nb_obj_small_int_value(value);
    } else if (nb_obj_is_int(value)) {
        // Only the low byte is used below, so a big int may be cut down here.
        status = nb_obj_int_get_truncated(value);
    } else {
        return 1;
    }
    // The mask wraps instead of clamping: 256 becomes 0, 300 becomes 44 and -1 becomes 255.
    return int(status & 0xFF);
}

// The argv and modules entries hold addresses inside nb_state_ctx, so the table stays constant
// while the objects behind them can change. The path attribute is absent here because
// nb_module_sys_attr serves it.
static const nb_rom_map_elem_t sys_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_sys)},
    {NB_ROM_QSTR(NB_QSTR_argv), NB_ROM_PTR(&nb_state_ctx.vm.nb_sys_argv_obj)},
    {NB_ROM_QSTR(NB_QSTR_version), NB_ROM_PTR(&version_obj)},
    {NB_ROM_QSTR(NB_QSTR_version_info), NB_ROM_PTR(&version_info_obj)},
    {NB_ROM_QSTR(NB_QSTR_implementation), NB_ROM_PTR(&implementation_obj)},
    {NB_ROM_QSTR(NB_QSTR_platform), NB_ROM_QSTR(NB_QSTR_Zephyr)},
    {NB_ROM_QSTR(NB_QSTR_byteorder), NB_ROM_QSTR(NB_QSTR_little)},
    {NB_ROM_QSTR(NB_QSTR_maxsize), NB_ROM_PTR(&maxsize_obj)},
    {NB_ROM_QSTR(NB_QSTR_exit), NB_ROM_PTR(&sys_exit_obj)},
    {NB_ROM_QSTR(NB_QSTR_stdin), NB_ROM_PTR(&nb_sys_stdin_obj)},
    {NB_ROM_QSTR(NB_QSTR_stdout), NB_ROM_PTR(&nb_sys_stdout_obj)},
    {NB_ROM_QSTR(NB_QSTR_stderr), NB_ROM_PTR(&nb_sys_stderr_obj)},
    {NB_ROM_QSTR(NB_QSTR_modules), NB_ROM_PTR(&nb_state_ctx.vm.nb_loaded_modules_dict)},
};
static NB_DEFINE_CONST_DICT(sys_globals, sys_globals_table);

const nb_obj_module_t nb_module_sys = {{&nb_type_module},
                                       const_cast<nb_obj_dict_t *>(&sys_globals)};

// The writable attributes, in the order of the state's sys_mutable slots.
static const uint16_t sys_mutable_keys[NB_SYS_MUTABLE_NUM + 1] = {NB_QSTR_path, 0};

// Handles the attributes that scripts may assign, which the constant globals cannot hold. A key's
// index selects its slot, so path uses sys_mutable[0]. A new one needs a key before the closing 0
// and a larger NB_SYS_MUTABLE_NUM.
void nb_module_sys_attr(nb_obj_t self, qstr attr, nb_obj_t *dest) {
    (void)self;
    nb_module_generic_attr(attr, dest, sys_mutable_keys, NB_STATE_VM(sys_mutable));
}
