// Stand-ins for the parts of the interpreter the parser and the compiler reach but that are
// written elsewhere: complex numbers, the number types' operations, a few types and functions.
// Every definition is weak, so the real one in the py library takes over; only what these tests
// reach behaves, the rest stops the test.

#include <cstdio>
#include <cstdlib>

#include "py/misc.h"
#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr_deps.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"

// Lets the parser and compiler tests link without the full runtime. The replacements behave in a
// few ways: arithmetic reports itself unsupported, complex constants can be built and printed,
// some types exist only as objects with minimal slots, and calls that should not happen end the
// process with a message. The type macros name stub functions defined after them, which works
// because a macro is expanded only where it is used, further down.
#define WEAK [[gnu::weak]]

// Being noreturn, it can be the whole body of a function that must return a value. The abort ends
// the entire test process, not just the current test, so the message goes out first.
[[noreturn]] static void stub_unreachable(const char *what) {
    fprintf(stderr, "compiler tests: the stand-in for %s was reached\n", what);
    abort();
}

// ---- Numbers ------------------------------------------------------------------------------------

// Without the number types the operations are unsupported: constant folding then leaves the
// expression to run time.
WEAK nb_obj_t nb_obj_int_binary_op(nb_binary_op_t, nb_obj_t, nb_obj_t) {
    return NB_OBJ_NULL;
}
WEAK nb_obj_t nb_obj_float_binary_op(nb_binary_op_t, nb_float_t, nb_obj_t) {
    return NB_OBJ_NULL;
}
WEAK nb_obj_t nb_obj_complex_binary_op(nb_binary_op_t, nb_float_t, nb_float_t, nb_obj_t) {
    return NB_OBJ_NULL;
}
WEAK nb_obj_t nb_obj_new_int_from_str_len(const char **, size_t, bool, unsigned) {
    // Raises instead of aborting, so a caller can catch this as an ordinary interpreter exception.
    nb_raise_msg(&nb_type_OverflowError, nullptr);
}
WEAK nb_obj_t nb_obj_new_int_from_float(nb_float_t) {
    stub_unreachable("int(float)");
}
WEAK char *nb_obj_int_formatted(char **, size_t *, size_t *, nb_obj_t, int, const char *, char,
                                char) {
    stub_unreachable("int formatting");
}

// The base has to stay first, because object pointers are converted directly to this record.
struct stub_complex_t {
    nb_obj_base_t base;
    nb_float_t real;
    nb_float_t imag;
};
static void complex_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t) {
    const stub_complex_t *c = nb_obj_to_ptr<const stub_complex_t>(o);
    // The casts drop the fraction: an imaginary part of 2.5 with a zero real part prints as
    // complex(0, 2).
    nb_printf(print, "complex(%d, %d)", int(c->real), int(c->imag));
}
// A const object at namespace scope is local to its file by default; extern makes it visible to
// the linker. constinit demands initialization at compile time, so the type is ready before any
// dynamic initializer runs. The 5 must equal the number of slots listed.
WEAK extern constinit const nb_obj_type_def_t<5> nb_type_complex =
    nb_type_with_meta(nb_type_build<5>(
        NB_QSTR_complex, NB_TYPE_FLAG_NONE, nb_slot_print(complex_print),
        nb_slot_unary_op([](nb_unary_op_t, nb_obj_t) { return NB_OBJ_NULL; }),
        nb_slot_binary_op([](nb_binary_op_t, nb_obj_t, nb_obj_t) { return NB_OBJ_NULL; }),
        nb_slot_attr([](nb_obj_t, qstr, nb_obj_t *) {}),
        nb_slot_make_new([](const nb_obj_type_t *, size_t, size_t, const nb_obj_t *) -> nb_obj_t {
            // The lambda spells out its return type because, with no return statement, it would
            // otherwise be deduced as void and not fit the slot.
            stub_unreachable("complex()");
        })));
WEAK nb_obj_t nb_obj_new_complex(nb_float_t real, nb_float_t imag) {
    stub_complex_t *c = nb_obj_malloc<stub_complex_t>(&nb_type_complex);
    c->real = real;
    c->imag = imag;
    return NB_OBJ_FROM_PTR(c);
}

// ---- Types without behaviour and the rest -------------------------------------------

#define STUB_TYPE(NAME, QSTR, N)                                                                   \
    WEAK extern constinit const nb_obj_type_def_t<N> nb_type_##NAME =                              \
        nb_type_with_meta(nb_type_build<N>(QSTR, NB_TYPE_FLAG_NONE, STUB_SLOTS_##N));
// STUB_TYPE pastes its N onto this name, so N picks the slot list as well as the size of the type.
// Only 1, 2 and 8 have a list, and each list must hold exactly that many slots.
#define STUB_SLOTS_1 nb_slot_print(stub_print)
#define STUB_SLOTS_2 nb_slot_print(stub_print), nb_slot_attr(stub_attr)
// Two slots come from STUB_SLOTS_2 and six are added here.
#define STUB_SLOTS_8                                                                               \
    STUB_SLOTS_2, nb_slot_unary_op(stub_unary), nb_slot_binary_op(stub_binary),                    \
        nb_slot_getiter(stub_getiter), nb_slot_make_new(stub_make_new),                            \
        nb_slot_buffer(stub_buffer),                                                               \
        nb_slot_subscr([](nb_obj_t, nb_obj_t, nb_obj_t) { return NB_OBJ_NULL; })

static void stub_print(const nb_print_t *print, nb_obj_t, nb_print_kind_t) {
    nb_print_str(print, "<stub>");
}
// Writes nothing to the result array, so the caller finds it as it was.
static void stub_attr(nb_obj_t, qstr, nb_obj_t *) {}
static nb_obj_t stub_unary(nb_unary_op_t, nb_obj_t) {
    return NB_OBJ_NULL;
}
static nb_obj_t stub_binary(nb_binary_op_t, nb_obj_t, nb_obj_t) {
    return NB_OBJ_NULL;
}
static nb_obj_t stub_getiter(nb_obj_t, nb_obj_iter_buf_t *) {
    stub_unreachable("iteration");
}
static nb_obj_t stub_make_new(const nb_obj_type_t *, size_t, size_t, const nb_obj_t *) {
    stub_unreachable("a constructor");
}
static int stub_buffer(nb_obj_t, nb_buffer_info_t *, unsigned) {
    return 1;
}

// The macro supplies its own semicolon, so these uses have none. With eight slots, operators and
// subscripts on a bytearray answer null, while iterating or constructing one aborts.
STUB_TYPE(bytearray, NB_QSTR_bytearray, 8)
STUB_TYPE(staticmethod, NB_QSTR_staticmethod, 1)
STUB_TYPE(classmethod, NB_QSTR_classmethod, 1)
STUB_TYPE(property, NB_QSTR_property, 2)

WEAK nb_obj_t nb_obj_new_bytearray_by_ref(size_t, void *) {
    stub_unreachable("bytearray");
}
WEAK nb_obj_t nb_obj_instance_getiter(nb_obj_t, nb_obj_iter_buf_t *) {
    stub_unreachable("iter(instance)");
}
static nb_obj_t stub_next(nb_obj_t) {
    stub_unreachable("next()");
}
// The function object itself is complete, so code may refer to it; only calling it aborts. The
// type for one-argument functions and the _1 member have to match.
WEAK extern const nb_obj_fun_builtin_fixed_t nb_builtin_next_obj = {{&nb_type_fun_builtin_1},
                                                                    {._1 = stub_next}};
// Console output is discarded.
WEAK void nb_hal_stdout_tx_strn_cooked(const char *, size_t) {}
