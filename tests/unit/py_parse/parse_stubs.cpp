// Stand-ins for the parts of the interpreter the parser tests link against but that do not exist
// yet (tuples, floats' and complex arithmetic, big ints, the file reader, containers). Every
// definition is weak, so the real one takes over as soon as the library carries it. Only what the
// tests reach behaves; the rest stops the test. Shared with the parser's fuzz target.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "py/formatfloat.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/parse_deps.h"
#include "py/print.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"

// Gives the parser enough of an object system to build constants and print them. Tuples and
// complex numbers are really allocated and printed, and float arithmetic is computed, which covers
// constant expressions. Operations outside that set either return null or raise, so the calling
// code carries on with its own handling, or they end the process with the name of what was
// reached. Source files are read from the host and handed over as a memory reader.
#define WEAK [[gnu::weak]]

// Being noreturn, this may end a function that has a result type without a return statement. The
// name goes to stderr before the abort, so a crash in a test or fuzz run shows which definition
// was needed.
[[noreturn]] static void stub_unreachable(const char *what) {
    fprintf(stderr, "parser tests: the stand-in for %s was reached\n", what);
    abort();
}

// ---- Tuples -------------------------------------------------------------------------------------

static void tuple_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    const nb_obj_tuple_t *t = nb_obj_to_ptr<const nb_obj_tuple_t>(o);
    nb_print_str(print, "(");
    for (size_t i = 0; i < t->len; ++i) {
        if (i > 0) {
            nb_print_str(print, ", ");
        }
        // Items print through the general helper with the same kind, so nested tuples recurse and
        // strings inside keep the quoting that was asked for.
        nb_obj_print_helper(print, t->items[i], kind);
    }
    // A single item needs the trailing comma, or (1,) would read back as a parenthesised 1; an
    // empty tuple prints as ().
    nb_print_str(print, t->len == 1 ? ",)" : ")");
}
static nb_obj_t tuple_unary_op(nb_unary_op_t op, nb_obj_t o) {
    const nb_obj_tuple_t *t = nb_obj_to_ptr<const nb_obj_tuple_t>(o);
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_obj_new_bool(t->len != 0);
    case NB_UNARY_OP_LEN:
        return nb_obj_new_small_int(nb_int_t(t->len));
    default:
        // Null reports that the operation is not handled, and the caller decides what follows.
        return NB_OBJ_NULL;
    }
}
static nb_obj_t tuple_binary_op(nb_binary_op_t, nb_obj_t, nb_obj_t) {
    return NB_OBJ_NULL;
}
static nb_obj_t tuple_subscr(nb_obj_t, nb_obj_t, nb_obj_t) {
    return NB_OBJ_NULL;
}
// The result slot is left untouched, so no attribute is ever reported as found.
static void tuple_attr(nb_obj_t, qstr, nb_obj_t *) {}
static nb_obj_t tuple_make_new(const nb_obj_type_t *, size_t, size_t, const nb_obj_t *) {
    stub_unreachable("tuple()");
}
static nb_obj_t tuple_getiter(nb_obj_t, nb_obj_iter_buf_t *) {
    stub_unreachable("iter(tuple)");
}

// The 7 in both template arguments counts the slots listed and changes along with them. The extern
// is needed because a const object at namespace scope would otherwise be local to this file and
// the library could not link to it.
WEAK extern constinit const nb_obj_type_def_t<7> nb_type_tuple = nb_type_with_meta(nb_type_build<7>(
    NB_QSTR_tuple, NB_TYPE_FLAG_NONE, nb_slot_make_new(tuple_make_new), nb_slot_print(tuple_print),
    nb_slot_unary_op(tuple_unary_op), nb_slot_binary_op(tuple_binary_op), nb_slot_attr(tuple_attr),
    nb_slot_subscr(tuple_subscr), nb_slot_getiter(tuple_getiter)));

// Empty tuples share one constant, so no zero-length object is allocated. With a null item array
// the slots are set to null and the caller must fill them before the tuple is printed or read.
WEAK nb_obj_t nb_obj_new_tuple(size_t n, const nb_obj_t *items) {
    if (n == 0) {
        return nb_const_empty_tuple;
    }
    nb_obj_tuple_t *t = nb_obj_malloc_var<nb_obj_tuple_t, nb_obj_t>(&nb_type_tuple, n);
    t->len = n;
    for (size_t i = 0; i < n; ++i) {
        t->items[i] = items != nullptr ? items[i] : NB_OBJ_NULL;
    }
    return NB_OBJ_FROM_PTR(t);
}

// The items pointer leads into the tuple itself, not to a copy, so it is valid as long as the
// tuple is. The object's type is not checked here.
WEAK void nb_obj_tuple_get(nb_obj_t o, size_t *len, nb_obj_t **items) {
    nb_obj_tuple_t *t = nb_obj_to_ptr<nb_obj_tuple_t>(o);
    *len = t->len;
    *items = t->items;
}

// ---- Numbers ------------------------------------------------------------------------------------

// Without the integer type there are no big ints: results beyond the small range overflow.
WEAK nb_obj_t nb_obj_int_binary_op(nb_binary_op_t, nb_obj_t, nb_obj_t) {
    nb_raise_msg(&nb_type_OverflowError, nullptr);
}
// Raising here lets a test see an oversized literal as an ordinary Python error, where an abort
// would end the whole run. The text pointer is not advanced.
WEAK nb_obj_t nb_obj_new_int_from_str_len(const char **, size_t, bool, unsigned) {
    nb_raise_msg(&nb_type_OverflowError, nullptr);
}
WEAK nb_obj_t nb_obj_new_int_from_float(nb_float_t) {
    stub_unreachable("int(float)");
}
WEAK char *nb_obj_int_formatted(char **, size_t *, size_t *, nb_obj_t, int, const char *, char,
                                char) {
    stub_unreachable("int formatting");
}

// The object header comes first so that a pointer to this struct works as an object pointer.
// nb_obj_new_complex fills the layout and the slots of nb_type_complex read it, so those two have
// to be replaced together.
struct test_complex_t {
    nb_obj_base_t base;
    nb_float_t real;
    nb_float_t imag;
};
static void complex_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t) {
    const test_complex_t *c = nb_obj_to_ptr<const test_complex_t>(o);
    char re[NB_FLOAT_BUF_SIZE], im[NB_FLOAT_BUF_SIZE];
    nb_format_float(c->real, re, sizeof(re), 'g', 99, 0);
    // The forced plus sign joins the two parts: 1 and 2 become 1+2j, while a negative part brings
    // its own minus.
    nb_format_float(c->imag, im, sizeof(im), 'g', 99, '+');
    // The parentheses are printed even for a zero real part. The joined string is a temporary that
    // lives until the call ends, so passing its characters on is valid.
    nb_print_str(print, ("(" + std::string(re) + im + "j)").c_str());
}
static nb_obj_t complex_unary_op(nb_unary_op_t op, nb_obj_t o) {
    const test_complex_t *c = nb_obj_to_ptr<const test_complex_t>(o);
    switch (op) {
    case NB_UNARY_OP_BOOL:
        // One nonzero part is enough to be true, and NaN counts as nonzero.
        return nb_obj_new_bool(c->real != 0.0f || c->imag != 0.0f);
    case NB_UNARY_OP_NEGATIVE:
        return nb_obj_new_complex(-c->real, -c->imag);
    case NB_UNARY_OP_POSITIVE:
        // Nothing here changes a complex number after it is built, so the operand itself can be
        // returned.
        return o;
    default:
        return NB_OBJ_NULL;
    }
}
static nb_obj_t complex_binary_op(nb_binary_op_t, nb_obj_t, nb_obj_t) {
    return NB_OBJ_NULL;
}
static nb_obj_t complex_make_new(const nb_obj_type_t *, size_t, size_t, const nb_obj_t *) {
    stub_unreachable("complex()");
}
static void complex_attr(nb_obj_t, qstr, nb_obj_t *) {}
WEAK extern constinit const nb_obj_type_def_t<5> nb_type_complex = nb_type_with_meta(
    nb_type_build<5>(NB_QSTR_complex, NB_TYPE_FLAG_NONE, nb_slot_make_new(complex_make_new),
                     nb_slot_print(complex_print), nb_slot_unary_op(complex_unary_op),
                     nb_slot_binary_op(complex_binary_op), nb_slot_attr(complex_attr)));

WEAK nb_obj_t nb_obj_new_complex(nb_float_t real, nb_float_t imag) {
    test_complex_t *c = nb_obj_malloc<test_complex_t>(&nb_type_complex);
    c->real = real;
    c->imag = imag;
    return NB_OBJ_FROM_PTR(c);
}

// The left operand arrives already unpacked. The right one is converted if it is a number;
// otherwise null is returned before any arithmetic is tried.
WEAK nb_obj_t nb_obj_float_binary_op(nb_binary_op_t op, nb_float_t a, nb_obj_t rhs) {
    nb_float_t b;
    if (!nb_obj_get_float_maybe(rhs, &b)) {
        return NB_OBJ_NULL;
    }
    switch (op) {
    case NB_BINARY_OP_ADD:
        return nb_obj_new_float(a + b);
    case NB_BINARY_OP_SUBTRACT:
        return nb_obj_new_float(a - b);
    case NB_BINARY_OP_MULTIPLY:
        return nb_obj_new_float(a * b);
    case NB_BINARY_OP_TRUE_DIVIDE:
        // The test also catches -0.0, which compares equal to 0.0.
        if (b == 0.0f) {
            nb_raise_ZeroDivisionError();
        }
        return nb_obj_new_float(a / b);
    case NB_BINARY_OP_POWER:
        // Comparing with the floor detects a fractional part: for -8 and 0.5 the size is 8 to the
        // power 0.5, about 2.83, turned by half of pi, which gives roughly 2.83j. With a whole
        // exponent such as 3 the result is real and powf handles the negative base.
        if (a < 0.0f && b != floorf(b)) {
            // A negative base with a fractional exponent gives a complex number.
            nb_float_t r = powf(-a, b);
            return nb_obj_new_complex(r * cosf(b * 3.14159265f), r * sinf(b * 3.14159265f));
        }
        return nb_obj_new_float(powf(a, b));
    case NB_BINARY_OP_LESS:
        return nb_obj_new_bool(a < b);
    case NB_BINARY_OP_MORE:
        return nb_obj_new_bool(a > b);
    // Floor division, modulo and the remaining comparisons end here with null.
    default:
        return NB_OBJ_NULL;
    }
}
WEAK nb_obj_t nb_obj_complex_binary_op(nb_binary_op_t, nb_float_t, nb_float_t, nb_obj_t) {
    return NB_OBJ_NULL;
}

// ---- The file reader: a host file read whole
// -----------------------------------------------------

WEAK void nb_reader_new_file(nb_reader_t *reader, qstr filename) {
    FILE *f = fopen(qstr_str(filename), "rb");
    if (f == nullptr) {
        // Error 2 is the usual code for a missing file, and it is raised for any failed open. This
        // comes before the read buffer is created, so nothing is left to clean up.
        nb_raise_OSError(2);
    }
    std::string data;
    char buf[256];
    size_t n;
    // The file is read in blocks of up to 256 bytes until a read returns nothing; 600 bytes arrive
    // as 256, 256 and 88.
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        data.append(buf, n);
    }
    fclose(f);
    // The extra byte keeps the request above zero for an empty file. The last argument of the
    // reader call repeats this allocated size, so the two must change together.
    uint8_t *copy = static_cast<uint8_t *>(m_malloc(data.size() + 1));
    memcpy(copy, data.data(), data.size());
    nb_reader_new_mem(reader, copy, data.size(), data.size() + 1);
}

// ---- Everything else the library refers to ------------------------------------------------------

#define STUB_FUNCTION(RET, NAME, ...)                                                              \
    WEAK RET NAME(__VA_ARGS__) {                                                                   \
        stub_unreachable(#NAME);                                                                   \
    }

// The parameter types must match the library's declarations exactly. A different list would define
// another overload, and the function that the library calls would stay undefined.
STUB_FUNCTION(nb_obj_t, nb_obj_dict_delete, nb_obj_t, nb_obj_t)
STUB_FUNCTION(void, nb_obj_dict_init, nb_obj_dict_t *, size_t)
STUB_FUNCTION(nb_obj_t, nb_obj_dict_store, nb_obj_t, nb_obj_t, nb_obj_t)
STUB_FUNCTION(bool, nb_obj_is_dict_or_ordereddict, nb_obj_t)
STUB_FUNCTION(nb_obj_t, nb_obj_new_list, size_t, const nb_obj_t *)
STUB_FUNCTION(nb_obj_t, nb_obj_list_append, nb_obj_t, nb_obj_t)
STUB_FUNCTION(void, nb_obj_list_get, nb_obj_t, size_t *, nb_obj_t **)
STUB_FUNCTION(nb_vm_return_kind_t, nb_obj_gen_resume, nb_obj_t, nb_obj_t, nb_obj_t, nb_obj_t *)
STUB_FUNCTION(nb_obj_t, nb_obj_instance_getiter, nb_obj_t, nb_obj_iter_buf_t *)
STUB_FUNCTION(nb_obj_t, nb_obj_new_bound_meth, nb_obj_t, nb_obj_t)
STUB_FUNCTION(nb_obj_t, nb_obj_new_bytearray_by_ref, size_t, void *)
STUB_FUNCTION(nb_obj_t, nb_obj_new_getitem_iter, nb_obj_t *, nb_obj_iter_buf_t *)
STUB_FUNCTION(nb_obj_t, nb_stream_unbuffered_iter, nb_obj_t)

WEAK int nb_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    // The bytes are written as given, without any newline translation.
    fwrite(str, 1, len, stdout);
    return int(len);
}

// Objects the library names but the tests never use.
#define STUB_OBJECT(TYPE, NAME)                                                                    \
    extern const TYPE NAME;                                                                        \
    WEAK extern const TYPE NAME {}

// These objects exist so that their addresses can be linked. They are initialised from empty
// braces, so the type objects carry no slots set up here.
STUB_OBJECT(nb_obj_type_def_t<7>, nb_type_list);
STUB_OBJECT(nb_obj_type_def_t<7>, nb_type_dict);
STUB_OBJECT(nb_obj_type_def_t<4>, nb_type_slice);
STUB_OBJECT(nb_obj_type_def_t<8>, nb_type_bytearray);
STUB_OBJECT(nb_obj_type_def_t<1>, nb_type_staticmethod);
STUB_OBJECT(nb_obj_type_def_t<1>, nb_type_classmethod);
STUB_OBJECT(nb_obj_type_def_t<2>, nb_type_property);
STUB_OBJECT(nb_obj_type_def_t<3>, nb_type_gen_instance);
STUB_OBJECT(nb_obj_type_def_t<3>, nb_type_coro_instance);
STUB_OBJECT(nb_obj_type_def_t<1>, nb_type_fun_builtin_2);
STUB_OBJECT(nb_obj_type_def_t<1>, nb_type_fun_builtin_3);
STUB_OBJECT(nb_obj_module_t, nb_module_builtins);
STUB_OBJECT(nb_obj_fun_builtin_fixed_t, nb_builtin_next_obj);
STUB_OBJECT(nb_obj_fun_builtin_var_t, nb_builtin___build_class___obj);
STUB_OBJECT(nb_obj_dict_t, nb_str_locals_dict);
STUB_OBJECT(nb_obj_dict_t, nb_bytes_locals_dict);

// ---- File system and console, which live above the interpreter core --------------------------

#include "py/builtin.h"
#include "py/modio.h"

// The answer is the same for any path and the disk is not consulted, whereas the reader above does
// open host files.
WEAK nb_import_stat_t nb_vfs_import_stat(const char *path) {
    (void)path;
    return nb_import_stat_t(0);
}

static nb_obj_t no_open(size_t n_args, const nb_obj_t *args) {
    (void)n_args;
    (void)args;
    // Calling open succeeds but yields None, and no file is touched.
    return nb_const_none;
}
WEAK extern NB_DEFINE_CONST_FUN_OBJ_VAR(nb_builtin_open_obj, 1, no_open);

struct nb_sys_stdio_obj_t {
    nb_obj_base_t base;
    int fd;
};
// The three objects carry the standard descriptors 0, 1 and 2. Their type is the plain object
// type, which gives them a valid header but no stream operations of their own.
WEAK extern const nb_sys_stdio_obj_t nb_sys_stdin_obj = {{&nb_type_object}, 0};
WEAK extern const nb_sys_stdio_obj_t nb_sys_stdout_obj = {{&nb_type_object}, 1};
WEAK extern const nb_sys_stdio_obj_t nb_sys_stderr_obj = {{&nb_type_object}, 2};
