// The traceback module's Python functions and table.

#include "shared-bindings/traceback/traceback.h"

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"

// Offers print_exception and format_exception to Python as two front ends for one printer. Both
// parse the arguments after exc with the same table, choose where the text goes, and call
// traceback_print, which checks the values and hands them to
// shared_module_traceback_print_exception. The first writes to the platform output or a given
// stream, the second into a string returned in a list. The enumerators index the parsed values, so
// their order must stay that of traceback_args.
enum { ARG_value, ARG_tb, ARG_limit, ARG_file, ARG_chain };
// The arguments after exc, which is positional only. tb defaults to null: "not given" differs
// from an explicit None (no traceback).
static const nb_arg_t traceback_args[] = {
    {NB_QSTR_value, NB_ARG_OBJ, {.u_obj = nb_const_none}},
    {NB_QSTR_tb, NB_ARG_OBJ, {.u_obj = NB_OBJ_NULL}},
    {NB_QSTR_limit, NB_ARG_OBJ, {.u_obj = nb_const_none}},
    {NB_QSTR_file, NB_ARG_OBJ, {.u_obj = nb_const_none}},
    {NB_QSTR_chain, NB_ARG_BOOL, {.u_bool = true}},
};

// Checks the arguments and prints the exception to print.
static void traceback_print(const nb_obj_t *args, const nb_arg_val_t *vals,
                            const nb_print_t *print) {
    // A given value takes the place of exc: both print_exception(e) and print_exception(None, e)
    // print e. Only the chosen one is type-checked.
    nb_obj_t exc = vals[ARG_value].u_obj != nb_const_none ? vals[ARG_value].u_obj : args[0];
    if (!nb_obj_is_exception_instance(exc)) {
        nb_raise_TypeError(NB_ERROR_TEXT("invalid exception"));
    }
    nb_obj_t limit_in = vals[ARG_limit].u_obj;
    // None and an explicit 0 both become 0, so the test below goes back to limit_in to tell them
    // apart.
    int limit = limit_in == nb_const_none ? 0 : int(nb_obj_get_int(limit_in));
    nb_obj_t tb = vals[ARG_tb].u_obj;
    // Taken before tb is rewritten: a None turns into null below, and use_tb still says that a
    // choice was made.
    bool use_tb = tb != NB_OBJ_NULL;
    // A given traceback is printed unless the limit asks for none: an explicit 0. The default
    // limit (None, all entries) prints it.
    if (use_tb && (tb == nb_const_none || (limit_in != nb_const_none && limit == 0))) {
        tb = NB_OBJ_NULL;
    } else if (use_tb && !nb_obj_is_exact_type(tb, &nb_type_traceback)) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q, not %q"),
                                unsigned(NB_QSTR_tb), unsigned(NB_QSTR_traceback),
                                unsigned(nb_obj_get_type_qstr(tb)));
    }
    shared_module_traceback_print_exception(exc, limit, use_tb, tb, vals[ARG_chain].u_bool, print);
}

static nb_obj_t traceback_print_exception(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    nb_arg_val_t vals[5];
    // exc is skipped in the parse: for print_exception(e, None, tb) n_args is 3 and the table sees
    // two positional values.
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 5, traceback_args, vals);
    const nb_print_t *print = &nb_plat_print;
    nb_print_t stream_print;
    nb_obj_t file = vals[ARG_file].u_obj;
    if (file != nb_const_none) {
        // Checked before any text is produced, so an unsuitable file raises with nothing written.
        nb_get_stream_raise(file, NB_STREAM_OP_WRITE);
        stream_print = {reinterpret_cast<void *>(file), nb_stream_write_adaptor};
        print = &stream_print;
    }
    traceback_print(args, vals, print);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(traceback_print_exception_obj, 1, traceback_print_exception);

static nb_obj_t traceback_format_exception(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    nb_arg_val_t vals[5];
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 5, traceback_args, vals);
    // The shared table accepts file, so it is refused here by hand; file=None still passes.
    if (vals[ARG_file].u_obj != nb_const_none) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("unexpected keyword argument '%q'"),
                                unsigned(NB_QSTR_file));
    }
    vstr_t vstr;
    nb_print_t print;
    vstr_init_print(&vstr, 16, &print);
    traceback_print(args, vals, &print);
    nb_obj_t text = nb_obj_new_str_from_vstr(&vstr);
    // The whole text is one list item, however many lines it has.
    return nb_obj_new_list(1, &text);
}
static NB_DEFINE_CONST_FUN_OBJ_KW(traceback_format_exception_obj, 1, traceback_format_exception);

static const nb_rom_map_elem_t traceback_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_traceback)},
    {NB_ROM_QSTR(NB_QSTR_format_exception), NB_ROM_PTR(&traceback_format_exception_obj)},
    {NB_ROM_QSTR(NB_QSTR_print_exception), NB_ROM_PTR(&traceback_print_exception_obj)},
};
static NB_DEFINE_CONST_DICT(traceback_globals, traceback_globals_table);

const nb_obj_module_t nb_module_traceback = {{&nb_type_module},
                                             const_cast<nb_obj_dict_t *>(&traceback_globals)};
NB_REGISTER_MODULE(NB_QSTR_traceback, nb_module_traceback);
