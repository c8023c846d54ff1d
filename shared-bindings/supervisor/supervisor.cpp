// The supervisor module's functions and table.

#include "shared-bindings/supervisor/supervisor.h"

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "supervisor/run_loop.h"
#include "supervisor/reload.h"
#include "supervisor/terminal.h"
#include "supervisor/tick.h"

// Forms the supervisor module that programs import. Its functions check and convert Python
// arguments, then pass plain C values to the run loop, terminal and settings code, which hold the
// state; nothing is stored here between calls. The time function is the exception in that it does
// its own arithmetic on the supervisor's tick count. A constant table ties the Python names to the
// function objects and to the objects defined for the runtime and the status bar, and the
// registration at the end makes the module importable.
static nb_obj_t supervisor_reload(void) {
    // Names the cause, so that it can be reported as RunReason.SUPERVISOR_RELOAD and told apart
    // from an auto-reload.
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_0(supervisor_reload_obj, supervisor_reload);

// A str argument's text, null for None (TypeError naming str and None otherwise).
static const char *str_or_none(nb_obj_t o, qstr arg_name) {
    // Anything other than a str or None raises here, so the text is taken only from a real str.
    nb_arg_validate_type_or_none(o, &nb_type_str, arg_name);
    return o == nb_const_none ? nullptr : nb_obj_str_get_str(o);
}

static nb_obj_t supervisor_set_next_code_file(size_t n_args, const nb_obj_t *args,
                                              nb_map_t *kw_args) {
    // These are indexes into the table below and must follow its order. ARG_first_option (2) marks
    // where the bool options begin.
    enum { ARG_filename, ARG_working_directory, ARG_first_option };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_filename, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_working_directory, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
        {NB_QSTR_reload_on_success, NB_ARG_BOOL | NB_ARG_KW_ONLY, {.u_bool = false}},
        {NB_QSTR_reload_on_error, NB_ARG_BOOL | NB_ARG_KW_ONLY, {.u_bool = false}},
        {NB_QSTR_sticky_on_success, NB_ARG_BOOL | NB_ARG_KW_ONLY, {.u_bool = false}},
        {NB_QSTR_sticky_on_error, NB_ARG_BOOL | NB_ARG_KW_ONLY, {.u_bool = false}},
        {NB_QSTR_sticky_on_reload, NB_ARG_BOOL | NB_ARG_KW_ONLY, {.u_bool = false}},
    };
    constexpr size_t n_allowed = sizeof allowed / sizeof allowed[0];
    nb_arg_val_t vals[n_allowed];
    nb_arg_parse_all(n_args, args, kw_args, n_allowed, allowed, vals);
    const char *filename = str_or_none(vals[ARG_filename].u_obj, NB_QSTR_filename);
    const char *working_directory =
        str_or_none(vals[ARG_working_directory].u_obj, NB_QSTR_working_directory);
    // The options follow the argument order: reload_on_success is bit 0 ... sticky_on_reload 4.
    uint8_t options = 0;
    // Turns each true option into its bit. For example, sticky_on_error is entry 5, so it sets bit
    // 5 - 2 = 3, which adds 8.
    for (size_t i = ARG_first_option; i < n_allowed; i++) {
        if (vals[i].u_bool) {
            options |= uint8_t(1u << (i - ARG_first_option));
        }
    }
    // Pins the two ends of the bit order at compile time. The three options between them rely on
    // the table keeping its order.
    static_assert(SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS == 1 &&
                  SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD == 16);
    common_hal_supervisor_set_next_code_file(filename, working_directory, options);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_next_code_file_obj, 1,
                                  supervisor_set_next_code_file);

static nb_obj_t supervisor_ticks_ms(void) {
    // Starts 65.536 s before the 29-bit wrap so that programs meet the wrap early.
    constexpr uint64_t period = uint64_t(1) << 29;
    // Adding the period before subtracting keeps the sum from dropping below zero in the first
    // 65536 ms. At tick 0 the result is 536870912 - 65536 = 536805376; at tick 65536 it is 0.
    // Results stay below 2^29 and so fit a small int, and programs have to compare two readings
    // modulo 2^29.
    uint64_t ticks = (supervisor_ticks_ms64() + period - 65536) % period;
    return nb_obj_new_small_int(nb_int_t(ticks));
}
static NB_DEFINE_CONST_FUN_OBJ_0(supervisor_ticks_ms_obj, supervisor_ticks_ms);

static nb_obj_t supervisor_get_previous_traceback(void) {
    return common_hal_supervisor_get_previous_traceback();
}
static NB_DEFINE_CONST_FUN_OBJ_0(supervisor_get_previous_traceback_obj,
                                 supervisor_get_previous_traceback);

static nb_obj_t supervisor_get_setting(size_t n_args, const nb_obj_t *args) {
    // The second argument is read only when it was passed; args holds a single entry otherwise.
    nb_obj_t default_value = n_args > 1 ? args[1] : nb_const_none;
    return common_hal_supervisor_get_setting(nb_obj_str_get_str(args[0]), default_value);
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(supervisor_get_setting_obj, 1, 2,
                                           supervisor_get_setting);

static nb_obj_t supervisor_reset_terminal(nb_obj_t x_pixels, nb_obj_t y_pixels) {
    nb_int_t x = nb_arg_validate_type_int(x_pixels, NB_QSTR_x_pixels);
    nb_int_t y = nb_arg_validate_type_int(y_pixels, NB_QSTR_y_pixels);
    // The lower bound refuses zero and negative sizes, and the upper bound keeps both values
    // within uint16_t for the casts below.
    x = nb_arg_validate_int_range(x, 1, 32767, NB_QSTR_x_pixels);
    y = nb_arg_validate_int_range(y, 1, 32767, NB_QSTR_y_pixels);
    // Stops only after both sizes have passed, so a bad argument leaves the running terminal
    // alone. The old terminal must go before one with the new size is started.
    supervisor_terminal_stop();
    supervisor_terminal_start(uint16_t(x), uint16_t(y));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(supervisor_reset_terminal_obj, supervisor_reset_terminal);

static nb_obj_t supervisor_set_usb_identification(size_t n_args, const nb_obj_t *args,
                                                  nb_map_t *kw_args) {
    (void)n_args;
    (void)args;
    (void)kw_args;
    nb_raise_NotImplementedError(nullptr); // the USB identity is fixed on this board
}
// With a minimum of 0 positional arguments, even a bare call gets as far as the
// NotImplementedError.
static NB_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_usb_identification_obj, 0,
                                  supervisor_set_usb_identification);

// SafeModeReason is present as None, so looking up the name works although it has no members.
static const nb_rom_map_elem_t supervisor_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_supervisor)},
    {NB_ROM_QSTR(NB_QSTR_runtime), NB_ROM_PTR(&supervisor_runtime_obj)},
    {NB_ROM_QSTR(NB_QSTR_reload), NB_ROM_PTR(&supervisor_reload_obj)},
    {NB_ROM_QSTR(NB_QSTR_RunReason), NB_ROM_PTR(&supervisor_run_reason_type)},
    {NB_ROM_QSTR(NB_QSTR_SafeModeReason), nb_const_none},
    {NB_ROM_QSTR(NB_QSTR_set_next_code_file), NB_ROM_PTR(&supervisor_set_next_code_file_obj)},
    {NB_ROM_QSTR(NB_QSTR_ticks_ms), NB_ROM_PTR(&supervisor_ticks_ms_obj)},
    {NB_ROM_QSTR(NB_QSTR_get_previous_traceback),
     NB_ROM_PTR(&supervisor_get_previous_traceback_obj)},
    {NB_ROM_QSTR(NB_QSTR_get_setting), NB_ROM_PTR(&supervisor_get_setting_obj)},
    {NB_ROM_QSTR(NB_QSTR_reset_terminal), NB_ROM_PTR(&supervisor_reset_terminal_obj)},
    {NB_ROM_QSTR(NB_QSTR_set_usb_identification),
     NB_ROM_PTR(&supervisor_set_usb_identification_obj)},
    {NB_ROM_QSTR(NB_QSTR_status_bar), NB_ROM_PTR(&supervisor_status_bar_obj)},
};
static NB_DEFINE_CONST_DICT(supervisor_globals, supervisor_globals_table);

// The module record takes a non-const dict pointer, hence the cast. The dict is still a constant
// table and must not be written to.
const nb_obj_module_t nb_module_supervisor = {{&nb_type_module},
                                              const_cast<nb_obj_dict_t *>(&supervisor_globals)};
NB_REGISTER_MODULE(NB_QSTR_supervisor, nb_module_supervisor);
