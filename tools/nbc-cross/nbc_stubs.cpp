// Weak stand-ins for the parts of the interpreter core that are not built yet: classes and
// generators. The core is linked whole (--whole-archive), so each real definition takes over as
// soon as its file exists; delete a stand-in once its part has landed. nbc-cross and the .nbc
// tests and fuzz target link them; none is reached on the compiler's or the loader's path.

#include <cstdio>
#include <cstdlib>

#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"

#define WEAK [[gnu::weak]]

[[noreturn]] static void stub_unreachable(const char *what) {
    fprintf(stderr, "nbc-cross: the stand-in for %s was reached\n", what);
    abort();
}

// ---- Types named by the runtime -----------------------------------------------------------------

#define STUB_TYPE(IDENT, N, NAME)                                                                  \
    WEAK extern constinit const nb_obj_type_def_t<N> IDENT =                                       \
        nb_type_with_meta(nb_type_build<N>(NAME, NB_TYPE_FLAG_NONE, STUB_SLOTS_##N))
#define STUB_SLOTS_1 nb_slot_print(nullptr)
#define STUB_SLOTS_2 nb_slot_print(nullptr), nb_slot_attr(nullptr)
#define STUB_SLOTS_3 nb_slot_print(nullptr), nb_slot_attr(nullptr), nb_slot_call(nullptr)

STUB_TYPE(nb_type_property, 2, NB_QSTR_property);
STUB_TYPE(nb_type_staticmethod, 1, NB_QSTR_staticmethod);
STUB_TYPE(nb_type_classmethod, 1, NB_QSTR_classmethod);
STUB_TYPE(nb_type_super, 3, NB_QSTR_super);
STUB_TYPE(nb_type_gen_wrap, 3, NB_QSTR_generator);
STUB_TYPE(nb_type_coro_wrap, 3, NB_QSTR_generator);
STUB_TYPE(nb_type_gen_instance, 3, NB_QSTR_generator);
STUB_TYPE(nb_type_coro_instance, 3, NB_QSTR_coroutine);

WEAK nb_obj_t nb_obj_instance_getiter(nb_obj_t, nb_obj_iter_buf_t *) {
    stub_unreachable("iter(instance)");
}
WEAK nb_vm_return_kind_t nb_obj_gen_resume(nb_obj_t, nb_obj_t, nb_obj_t, nb_obj_t *) {
    stub_unreachable("generators");
}
WEAK void nb_load_super_method(qstr, nb_obj_t *) {
    stub_unreachable("super()");
}
static nb_obj_t stub_build_class(size_t, const nb_obj_t *) {
    stub_unreachable("classes");
}
WEAK extern const nb_obj_fun_builtin_var_t nb_builtin___build_class___obj = {
    {&nb_type_fun_builtin_var},
    nb_fun_sig(2, NB_OBJ_FUN_ARGS_MAX, true),
    {.var = stub_build_class}};
