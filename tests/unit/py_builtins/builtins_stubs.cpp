// Weak stand-ins for the parts of the interpreter these tests reach that are not built yet; a
// real definition in the py library takes over. A stand-in records what was reached and raises,
// and the test that reached it is skipped (bi_stub_reached, builtins_support.cpp).

#include <string>

#include "py/map.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"

#define WEAK [[gnu::weak]]

extern std::string bi_stub_reached;

[[noreturn]] static void stand_in(const char *what) {
    bi_stub_reached = what;
    nb_raise_msg_str(&nb_type_NotImplementedError, "stand-in");
}

// ---- Types known only by address ----------------------------------------------------------------

static nb_obj_t no_make_new(const nb_obj_type_t *, size_t, size_t, const nb_obj_t *) {
    stand_in("a constructor");
}

// N is the number of slot arguments that follow NAME, null ones included: property passes make_new
// and locals_dict, so its N is 2. The extern gives the const object external linkage, which a
// namespace-scope const lacks by default in C++.
#define STAND_IN_TYPE(IDENT, N, NAME, ...)                                                         \
    WEAK extern constinit const nb_obj_type_def_t<N> IDENT =                                       \
        nb_type_with_meta(nb_type_build<N>(NAME, NB_TYPE_FLAG_NONE, __VA_ARGS__))

STAND_IN_TYPE(nb_type_staticmethod, 1, NB_QSTR_staticmethod, nb_slot_make_new(no_make_new));
STAND_IN_TYPE(nb_type_classmethod, 1, NB_QSTR_classmethod, nb_slot_make_new(no_make_new));
STAND_IN_TYPE(nb_type_property, 2, NB_QSTR_property, nb_slot_make_new(no_make_new),
              nb_slot_locals_dict(nullptr));
STAND_IN_TYPE(nb_type_super, 3, NB_QSTR_super, nb_slot_make_new(no_make_new),
              nb_slot_print(nullptr), nb_slot_attr(nullptr));
STAND_IN_TYPE(nb_type_gen_wrap, 3, NB_QSTR_generator, nb_slot_make_new(no_make_new),
              nb_slot_print(nullptr), nb_slot_attr(nullptr));
STAND_IN_TYPE(nb_type_coro_wrap, 3, NB_QSTR_generator, nb_slot_make_new(no_make_new),
              nb_slot_print(nullptr), nb_slot_attr(nullptr));
STAND_IN_TYPE(nb_type_gen_instance, 3, NB_QSTR_generator, nb_slot_make_new(no_make_new),
              nb_slot_print(nullptr), nb_slot_attr(nullptr));
STAND_IN_TYPE(nb_type_coro_instance, 3, NB_QSTR_coroutine, nb_slot_make_new(no_make_new),
              nb_slot_print(nullptr), nb_slot_attr(nullptr));

// Raises before any kind is returned, so the out parameter is never written.
WEAK nb_vm_return_kind_t nb_obj_gen_resume(nb_obj_t, nb_obj_t, nb_obj_t, nb_obj_t *) {
    stand_in("generators");
}
WEAK nb_obj_t nb_obj_instance_getiter(nb_obj_t, nb_obj_iter_buf_t *) {
    stand_in("classes");
}
WEAK void nb_load_super_method(qstr, nb_obj_t *) {
    stand_in("super()");
}

// ---- Functions and modules of other parts -------------------------------------------------------

static nb_obj_t build_class(size_t, const nb_obj_t *) {
    stand_in("classes");
}
WEAK extern const nb_obj_fun_builtin_var_t nb_builtin___build_class___obj = {
    {&nb_type_fun_builtin_var}, nb_fun_sig(2, NB_OBJ_FUN_ARGS_MAX, false), {.var = build_class}};

static nb_obj_t open_file(size_t, const nb_obj_t *, nb_map_t *) {
    stand_in("open()");
}
// At least one argument, with keywords allowed, so the function goes in .kw and takes the extra
// map parameter.
WEAK extern const nb_obj_fun_builtin_var_t nb_builtin_open_obj = {
    {&nb_type_fun_builtin_var}, nb_fun_sig(1, NB_OBJ_FUN_ARGS_MAX, true), {.kw = open_file}};
