// The harness of the class and generator tests. The programs' print() writes into the test
// console (test_port.h) through the built-ins override; the firmware's own console is not
// watched.

#include "classes_support.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "tests/support/test_exec.h"
#include "tests/support/test_port.h"

// ---- Captured output: print() of the programs, through the built-ins override ----------------

static nb_obj_t captured_print(size_t n_args, const nb_obj_t *args, nb_map_t *kw) {
    nb_print_t print = test_printer(&test_console());
    // A keyword that was not passed gives a null entry, and the defaults, a space and a newline,
    // are used below.
    nb_map_elem_t *sep = nb_map_lookup(kw, nb_obj_new_qstr(NB_QSTR_sep), NB_MAP_LOOKUP);
    nb_map_elem_t *end = nb_map_lookup(kw, nb_obj_new_qstr(NB_QSTR_end), NB_MAP_LOOKUP);
    for (size_t i = 0; i < n_args; ++i) {
        if (i > 0) {
            if (sep != nullptr) {
                nb_obj_print_helper(&print, sep->value, PRINT_STR);
            } else {
                nb_print_str(&print, " ");
            }
        }
        nb_obj_print_helper(&print, args[i], PRINT_STR);
    }
    if (end != nullptr) {
        nb_obj_print_helper(&print, end->value, PRINT_STR);
    } else {
        nb_print_str(&print, "\n");
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(captured_print_obj, 0, captured_print);

// ---- Harness ------------------------------------------------------------------------------------

void ClassesTest::SetUp() {
    // Has to come first: the dict below is allocated on the heap and stored in the state that this
    // call sets up.
    VmSession::SetUp();
    nb_obj_t overrides = nb_obj_new_dict(1);
    nb_obj_dict_store(overrides, nb_obj_new_qstr(NB_QSTR_print), NB_ROM_PTR(&captured_print_obj));
    // Names in this dict are found before the built-in ones, so a program's print() reaches
    // captured_print.
    NB_STATE_VM(nb_module_builtins_override_dict) = nb_obj_to_ptr<nb_obj_dict_t>(overrides);
}

nb_obj_t ClassesTest::global(const char *name) {
    nb_map_elem_t *e = nb_map_lookup(&NB_STATE_VM(dict_main).map,
                                     nb_obj_new_qstr(qstr_from_str(name)), NB_MAP_LOOKUP);
    return e != nullptr ? e->value : NB_OBJ_NULL;
}

void ClassesTest::limit_stack(size_t bytes) {
    // The limit counts from the current depth, so bytes is what may still be added below this
    // call.
    nb_stack_set_limit(nb_stack_usage() + bytes);
}

std::string ClassesTest::run(const std::string &src) {
    // Only the output is reset. The main module's globals stay, so a later run() in the same test
    // can use classes defined by an earlier one.
    test_console().clear();
    // Compiling happens inside the catch too, so a syntax error is reported like any other
    // exception.
    nb_obj_t exc = test_catch([&] { nb_call_function_0(test_compile(src)); });
    std::string out = test_console();
    if (exc != NB_OBJ_NULL) {
        out += test_exc_text(exc) + "\n";
    }
    return out;
}
