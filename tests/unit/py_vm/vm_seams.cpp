// Seams through which the runtime and loop tests watch the parts the runtime calls: the importer
// (an __import__ in the built-ins override, which the runtime asks before the default one) and
// the int type's big-number path (weak: where the real int engine is linked it takes over, and
// the tests check either).

#include <cstdio>
#include <cstdlib>

#include "vm_support.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/state.h"

#define WEAK [[gnu::weak]]

// ---- The importer -------------------------------------------------------------------------------

std::vector<std::vector<nb_obj_t>> vm_import_calls;
std::function<nb_obj_t(qstr name)> vm_import_result;

static nb_obj_t recording_import(size_t n_args, const nb_obj_t *args) {
    vm_import_calls.emplace_back(args, args + n_args);
    if (!vm_import_result) {
        fprintf(stderr, "vm tests: import without vm_import_result\n");
        abort();
    }
    return vm_import_result(nb_obj_qstr_value(args[0]));
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(recording_import_obj, 1, 5, recording_import);

void vm_install_importer() {
    vm_import_calls.clear();
    vm_import_result = nullptr;
    nb_obj_t override = nb_obj_new_dict(1);
    nb_obj_dict_store(override, nb_obj_new_qstr(NB_QSTR___import__),
                      NB_ROM_PTR(&recording_import_obj));
    NB_STATE_VM(nb_module_builtins_override_dict) = nb_obj_to_ptr<nb_obj_dict_t>(override);
}

// ---- Numbers ------------------------------------------------------------------------------------

struct big_marker_t {
    nb_obj_base_t base;
    qstr name;
};
static const big_marker_t big_marker = {{&nb_type_singleton}, NB_QSTR_int};
nb_obj_t vm_big_marker = NB_OBJ_FROM_PTR(&big_marker);
int vm_big_calls = 0;
nb_binary_op_t vm_big_last_op;
nb_obj_t vm_big_last_lhs;
nb_obj_t vm_big_last_rhs;

WEAK nb_obj_t nb_obj_int_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    if (!nb_obj_is_small_int(lhs) || !nb_obj_is_small_int(rhs)) {
        return NB_OBJ_NULL;
    }
    if (op < NB_BINARY_OP_OR || op > NB_BINARY_OP_DIVMOD || op == NB_BINARY_OP_MAT_MULTIPLY) {
        return NB_OBJ_NULL;
    }
    ++vm_big_calls;
    vm_big_last_op = op;
    vm_big_last_lhs = lhs;
    vm_big_last_rhs = rhs;
    return vm_big_marker;
}
