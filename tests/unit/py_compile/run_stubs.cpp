// Stand-ins for what the bytecode loop reaches that the programs of test_run.cpp never use:
// generators, classes, imports, the console streams. Weak, so the real parts take over; the
// builtins module holds only the exception types the programs name.

#include <cstdio>
#include <cstdlib>

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"

#define WEAK [[gnu::weak]]

[[noreturn]] static void run_unreachable(const char *what) {
    fprintf(stderr, "compiler run tests: the stand-in for %s was reached\n", what);
    abort();
}

static const nb_rom_map_elem_t builtins_table[] = {
    {NB_ROM_QSTR(NB_QSTR_Exception), NB_ROM_PTR(&nb_type_Exception)},
    {NB_ROM_QSTR(NB_QSTR_NameError), NB_ROM_PTR(&nb_type_NameError)},
    {NB_ROM_QSTR(NB_QSTR_ValueError), NB_ROM_PTR(&nb_type_ValueError)},
    {NB_ROM_QSTR(NB_QSTR_KeyError), NB_ROM_PTR(&nb_type_KeyError)},
    {NB_ROM_QSTR(NB_QSTR_AssertionError), NB_ROM_PTR(&nb_type_AssertionError)},
};
static NB_DEFINE_CONST_DICT(builtins_dict, builtins_table);
WEAK extern const nb_obj_module_t nb_module_builtins = {
    {&nb_type_module}, const_cast<nb_obj_dict_t *>(&builtins_dict)};

static void stub_print(const nb_print_t *print, nb_obj_t, nb_print_kind_t) {
    nb_print_str(print, "<stub>");
}
static nb_obj_t stub_call(nb_obj_t, size_t, size_t, const nb_obj_t *) {
    run_unreachable("generators");
}
static void stub_attr(nb_obj_t, qstr, nb_obj_t *) {}
#define RUN_STUB_TYPE(NAME)                                                                        \
    WEAK extern constinit const nb_obj_type_def_t<3> NAME = nb_type_with_meta(                     \
        nb_type_build<3>(NB_QSTR_generator, NB_TYPE_FLAG_NONE, nb_slot_print(stub_print),          \
                         nb_slot_call(stub_call), nb_slot_attr(stub_attr)));
RUN_STUB_TYPE(nb_type_gen_wrap)
RUN_STUB_TYPE(nb_type_coro_wrap)
RUN_STUB_TYPE(nb_type_gen_instance)
RUN_STUB_TYPE(nb_type_coro_instance)

WEAK nb_vm_return_kind_t nb_obj_gen_resume(nb_obj_t, nb_obj_t, nb_obj_t, nb_obj_t *) {
    run_unreachable("generator resumption");
}
WEAK void nb_load_super_method(qstr, nb_obj_t *) {
    run_unreachable("super()");
}
WEAK nb_obj_t nb_builtin___import___default(size_t, const nb_obj_t *) {
    run_unreachable("import");
}
static nb_obj_t stub_build_class(size_t, const nb_obj_t *) {
    run_unreachable("classes");
}
WEAK extern const nb_obj_fun_builtin_var_t nb_builtin___build_class___obj = {
    {&nb_type_fun_builtin_var},
    nb_fun_sig(2, NB_OBJ_FUN_ARGS_MAX, true),
    {.var = stub_build_class}};

// The console streams are only named by the sys module's table: their addresses suffice.
extern "C" {
WEAK extern const uint32_t nb_sys_stdin_obj[4] = {};
WEAK extern const uint32_t nb_sys_stdout_obj[4] = {};
WEAK extern const uint32_t nb_sys_stderr_obj[4] = {};
}
