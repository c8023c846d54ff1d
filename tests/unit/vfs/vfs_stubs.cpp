// Stand-ins for the parts of the interpreter and the port that the libraries under test refer to
// but that these tests never reach (or that are written elsewhere and not linked here). Every
// definition is weak, so a real one takes over; the ones reached only abort the test.

#include <cstdio>
#include <cstdlib>

#include "py/builtin.h"
#include "py/obj.h"
#include "py/objfun.h"
#include "py/objstr_deps.h"
#include "py/port_hooks.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"

// Gives the linker a weak definition for each symbol the libraries under test name. Most functions
// end in stub_unreachable, which prints what was wanted and aborts; the port hooks do nothing or
// report that no memory is to be had; the operator functions hand back a null object, and two
// integer helpers work for small ints. STUB_TYPE builds the type objects, whose slots are all
// null. Nothing here keeps state between calls.
#define WEAK [[gnu::weak]]

[[noreturn]] static void stub_unreachable(const char *what) {
    fprintf(stderr, "vfs tests: the stand-in for %s was reached\n", what);
    abort();
}

// ---- Port and supervisor hooks -------------------------------------------------------------

WEAK void supervisor_gc_collect_roots(void) {}
// Ends the whole test process, not just the running test, so the reason number on stderr is the
// clue to start from.
WEAK void nb_port_fatal(nb_fatal_reason_t reason) {
    fprintf(stderr, "fatal: safe mode %d (an exception nobody caught?)\n", int(reason));
    abort();
}
// No area is ever handed out, so port_free has nothing to release; port_heap_get_largest_free_size
// agrees by answering 0.
WEAK void *port_malloc(size_t, bool) {
    return nullptr;
}
WEAK void port_free(void *) {}
WEAK size_t port_heap_get_largest_free_size(void) {
    return 0;
}
WEAK void background_callback_run_all(void) {}
WEAK void port_wake_main_task(void) {}

// ---- Types the runtime names ------------------------------------------------------------------

#define STUB_TYPE(IDENT, N, NAME)                                                                  \
    WEAK extern constinit const nb_obj_type_def_t<N> IDENT =                                       \
        nb_type_with_meta(nb_type_build<N>(NAME, NB_TYPE_FLAG_NONE, STUB_SLOTS_##N))
// STUB_TYPE pastes its N onto this name, so the list must hold exactly N slots: nb_type_property
// passes 2 and gets print and attr. A count without a list, such as 4, does not compile.
#define STUB_SLOTS_1 nb_slot_print(nullptr)
#define STUB_SLOTS_2 nb_slot_print(nullptr), nb_slot_attr(nullptr)
#define STUB_SLOTS_3 nb_slot_print(nullptr), nb_slot_attr(nullptr), nb_slot_call(nullptr)
#define STUB_SLOTS_5                                                                               \
    nb_slot_print(nullptr), nb_slot_attr(nullptr), nb_slot_call(nullptr),                          \
        nb_slot_unary_op(nullptr), nb_slot_binary_op(nullptr)
#define STUB_SLOTS_8                                                                               \
    nb_slot_print(nullptr), nb_slot_attr(nullptr), nb_slot_call(nullptr),                          \
        nb_slot_unary_op(nullptr), nb_slot_binary_op(nullptr), nb_slot_subscr(nullptr),            \
        nb_slot_buffer(nullptr), nb_slot_locals_dict(nullptr)

// The slot count is part of the object's C++ type, so it must agree with any header declaration of
// the same name.
STUB_TYPE(nb_type_bytearray, 8, NB_QSTR_bytearray);
STUB_TYPE(nb_type_property, 2, NB_QSTR_property);
STUB_TYPE(nb_type_staticmethod, 1, NB_QSTR_staticmethod);
STUB_TYPE(nb_type_classmethod, 1, NB_QSTR_classmethod);
STUB_TYPE(nb_type_gen_wrap, 3, NB_QSTR_generator);
STUB_TYPE(nb_type_coro_wrap, 3, NB_QSTR_generator);
STUB_TYPE(nb_type_gen_instance, 3, NB_QSTR_generator);
STUB_TYPE(nb_type_coro_instance, 3, NB_QSTR_coroutine);
STUB_TYPE(nb_type_complex, 5, NB_QSTR_complex);

// A const object at namespace scope is local to its file in C++; extern gives it the external
// linkage that a weak symbol needs.
WEAK extern const nb_obj_module_t nb_module_builtins = {{&nb_type_module}, nullptr};
WEAK extern const nb_obj_module_t nb_module_errno = {{&nb_type_module}, nullptr};
WEAK extern const nb_obj_module_t nb_module_array = {{&nb_type_module}, nullptr};

// Only the base, which is enough for an object with an address and a type.
struct nb_sys_stdio_obj_t {
    nb_obj_base_t base;
};
WEAK extern const nb_sys_stdio_obj_t nb_sys_stdin_obj = {{&nb_type_object}};
WEAK extern const nb_sys_stdio_obj_t nb_sys_stdout_obj = {{&nb_type_object}};
WEAK extern const nb_sys_stdio_obj_t nb_sys_stderr_obj = {{&nb_type_object}};

// Takes one object so that it fits the _1 member of the initialiser below.
static nb_obj_t no_next(nb_obj_t) {
    stub_unreachable("next()");
}
WEAK extern const nb_obj_fun_builtin_fixed_t nb_builtin_next_obj = {{&nb_type_fun_builtin_1},
                                                                    {._1 = no_next}};
static nb_obj_t no_build_class(size_t, const nb_obj_t *) {
    stub_unreachable("class");
}
// The .var member matches no_build_class, which takes a count and an array; the signature asks for
// at least two arguments.
WEAK extern const nb_obj_fun_builtin_var_t nb_builtin___build_class___obj = {
    {&nb_type_fun_builtin_var}, nb_fun_sig(2, NB_OBJ_FUN_ARGS_MAX, false), {.var = no_build_class}};

// ---- Functions of parts not linked here
// -----------------------------------------------------------

WEAK nb_obj_t nb_obj_int_binary_op(nb_binary_op_t, nb_obj_t, nb_obj_t) {
    // This and the two operators below return no object instead of aborting, so reaching one does
    // not by itself end the process.
    return NB_OBJ_NULL;
}
WEAK nb_obj_t nb_obj_float_binary_op(nb_binary_op_t, nb_float_t, nb_obj_t) {
    return NB_OBJ_NULL;
}
WEAK nb_obj_t nb_obj_complex_binary_op(nb_binary_op_t, nb_float_t, nb_float_t, nb_obj_t) {
    return NB_OBJ_NULL;
}
WEAK nb_obj_t nb_obj_new_complex(nb_float_t, nb_float_t) {
    stub_unreachable("complex");
}
WEAK nb_obj_t nb_obj_new_int_from_str_len(const char **, size_t, bool, unsigned) {
    stub_unreachable("int(text)");
}
WEAK nb_obj_t nb_obj_new_int_from_float(nb_float_t) {
    stub_unreachable("int(float)");
}
WEAK nb_obj_t nb_obj_new_bytearray_by_ref(size_t, void *) {
    stub_unreachable("bytearray");
}
// Answers true for small ints alone, which keeps nb_obj_int_get_truncated within what it can read.
WEAK bool nb_obj_is_int(nb_obj_t o) {
    return nb_obj_is_small_int(o);
}
// Makes no check of its own: o must be a small int, and its value comes back whole.
WEAK nb_int_t nb_obj_int_get_truncated(nb_obj_t o) {
    return nb_obj_small_int_value(o);
}
WEAK char *nb_obj_int_formatted(char **, size_t *, size_t *, nb_obj_t, int, const char *, char,
                                char) {
    stub_unreachable("big-int text");
}
WEAK nb_obj_t nb_obj_instance_getiter(nb_obj_t, nb_obj_iter_buf_t *) {
    stub_unreachable("user-class iteration");
}
WEAK nb_vm_return_kind_t nb_obj_gen_resume(nb_obj_t, nb_obj_t, nb_obj_t, nb_obj_t *) {
    stub_unreachable("generators");
}
// With no return value to signal failure, a quiet return would leave the caller's array unfilled,
// hence the abort.
WEAK void nb_load_super_method(qstr, nb_obj_t *) {
    stub_unreachable("super()");
}
