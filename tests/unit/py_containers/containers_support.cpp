// The container tests' harness, the port hooks, and weak stand-ins for the parts of the
// interpreter that the containers' code reaches but that are written elsewhere. A real
// definition in the py library takes over from each stand-in.

#include "containers_support.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/port_hooks.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"

#define WEAK [[gnu::weak]]

// ---- Port and supervisor hooks ------------------------------------------------------------------

static std::vector<nb_obj_t> test_roots;

void *port_malloc(size_t, bool) {
    return nullptr;
}
void port_free(void *) {}
size_t port_heap_get_largest_free_size(void) {
    return 0;
}
void background_callback_run_all(void) {}
void supervisor_gc_collect_roots(void) {
    if (!test_roots.empty()) {
        gc_collect_root(reinterpret_cast<void **>(test_roots.data()), test_roots.size());
    }
}
void port_wake_main_task(void) {}
void common_hal_mcu_disable_interrupts(void) {}
void common_hal_mcu_enable_interrupts(void) {}
void nb_port_fatal(nb_fatal_reason_t reason) {
    fprintf(stderr, "fatal: safe mode %d (an exception nobody caught?)\n", int(reason));
    abort();
}
void nb_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    fwrite(str, 1, len, stdout);
}

// ---- Stand-ins ----------------------------------------------------------------------------------

[[noreturn]] static void unreachable(const char *what) {
    fprintf(stderr, "container tests: the stand-in for %s was reached\n", what);
    abort();
}

static nb_obj_t no_make_new(const nb_obj_type_t *, size_t, size_t, const nb_obj_t *) {
    unreachable("a constructor");
}

struct nb_reader_t;
struct nb_obj_static_class_method_t;
#define STUB_TYPE(IDENT, N, NAME, ...)                                                             \
    WEAK extern constinit const nb_obj_type_def_t<N> IDENT =                                       \
        nb_type_with_meta(nb_type_build<N>(NAME, NB_TYPE_FLAG_NONE __VA_OPT__(, ) __VA_ARGS__))
STUB_TYPE(nb_type_staticmethod, 1, NB_QSTR_staticmethod, nb_slot_make_new(no_make_new));
STUB_TYPE(nb_type_property, 2, NB_QSTR_property, nb_slot_make_new(no_make_new),
          nb_slot_locals_dict(nullptr));
STUB_TYPE(nb_type_module, 2, NB_QSTR_module, nb_slot_make_new(no_make_new),
          nb_slot_locals_dict(nullptr));
STUB_TYPE(nb_type_gen_wrap, 3, NB_QSTR_generator, nb_slot_make_new(no_make_new),
          nb_slot_print(nullptr), nb_slot_attr(nullptr));
STUB_TYPE(nb_type_coro_wrap, 3, NB_QSTR_generator, nb_slot_make_new(no_make_new),
          nb_slot_print(nullptr), nb_slot_attr(nullptr));
STUB_TYPE(nb_type_gen_instance, 3, NB_QSTR_generator, nb_slot_make_new(no_make_new),
          nb_slot_print(nullptr), nb_slot_attr(nullptr));
STUB_TYPE(nb_type_coro_instance, 3, NB_QSTR_coroutine, nb_slot_make_new(no_make_new),
          nb_slot_print(nullptr), nb_slot_attr(nullptr));
STUB_TYPE(nb_type_complex, 5, NB_QSTR_complex, nb_slot_make_new(no_make_new),
          nb_slot_print(nullptr), nb_slot_unary_op(nullptr), nb_slot_binary_op(nullptr),
          nb_slot_attr(nullptr));
STUB_TYPE(nb_type_bytearray, 8, NB_QSTR_bytearray, nb_slot_make_new(no_make_new),
          nb_slot_print(nullptr), nb_slot_unary_op(nullptr), nb_slot_binary_op(nullptr),
          nb_slot_subscr(nullptr), nb_slot_getiter(nullptr), nb_slot_buffer(nullptr),
          nb_slot_locals_dict(nullptr));

// classmethod: a native class method found on a type binds the type.
STUB_TYPE(nb_type_classmethod, 1, NB_QSTR_classmethod, nb_slot_make_new(no_make_new));

WEAK nb_obj_t nb_obj_instance_getiter(nb_obj_t, nb_obj_iter_buf_t *) {
    unreachable("user-class iteration");
}
WEAK void nb_load_super_method(qstr, nb_obj_t *) {
    unreachable("super()");
}
WEAK nb_vm_return_kind_t nb_obj_gen_resume(nb_obj_t, nb_obj_t, nb_obj_t, nb_obj_t *) {
    unreachable("generators");
}
WEAK nb_obj_t nb_stream_unbuffered_iter(nb_obj_t) {
    unreachable("streams");
}
WEAK nb_obj_t nb_builtin___import___default(size_t, const nb_obj_t *) {
    unreachable("import");
}

static const nb_rom_map_elem_t builtins_table[] = {
    {nb_obj_new_qstr(NB_QSTR___name__), nb_obj_new_qstr(NB_QSTR_builtins)},
};
static NB_DEFINE_CONST_DICT(builtins_globals, builtins_table);
struct nb_obj_module_t {
    nb_obj_base_t base;
    nb_obj_dict_t *globals;
};
WEAK extern const nb_obj_module_t nb_module_builtins = {
    {&nb_type_module}, const_cast<nb_obj_dict_t *>(&builtins_globals)};
static nb_obj_t builtin_next(nb_obj_t) {
    unreachable("next()");
}
WEAK extern const nb_obj_fun_builtin_fixed_t nb_builtin_next_obj = {{&nb_type_fun_builtin_1},
                                                                    {._1 = builtin_next}};
static nb_obj_t builtin_build_class(size_t, const nb_obj_t *) {
    unreachable("class");
}
WEAK extern const nb_obj_fun_builtin_var_t nb_builtin___build_class___obj = {
    {&nb_type_fun_builtin_var},
    nb_fun_sig(2, NB_OBJ_FUN_ARGS_MAX, false),
    {.var = builtin_build_class}};

// Numbers: small ints only (their big-number path does not exist here).
WEAK nb_obj_t nb_obj_int_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    (void)op;
    (void)lhs;
    (void)rhs;
    return NB_OBJ_NULL;
}
WEAK nb_obj_t nb_obj_float_binary_op(nb_binary_op_t op, nb_float_t a, nb_obj_t rhs) {
    nb_float_t b;
    if (!nb_obj_get_float_maybe(rhs, &b)) {
        return NB_OBJ_NULL;
    }
    switch (op) {
    case NB_BINARY_OP_LESS:
        return nb_obj_new_bool(a < b);
    case NB_BINARY_OP_MORE:
        return nb_obj_new_bool(a > b);
    default:
        return NB_OBJ_NULL;
    }
}
WEAK nb_obj_t nb_obj_complex_binary_op(nb_binary_op_t, nb_float_t, nb_float_t, nb_obj_t) {
    return NB_OBJ_NULL;
}
WEAK char *nb_obj_int_formatted(char **, size_t *, size_t *, nb_obj_t, int, const char *, char,
                                char) {
    unreachable("big-int text");
}
WEAK nb_obj_t nb_obj_new_int_from_float(nb_float_t) {
    unreachable("int(float)");
}
WEAK nb_obj_t nb_obj_new_int_from_str_len(const char **, size_t, bool, unsigned) {
    unreachable("int(text)");
}
WEAK nb_obj_t nb_obj_new_complex(nb_float_t, nb_float_t) {
    unreachable("complex");
}
WEAK void nb_reader_new_file(nb_reader_t *, qstr) {
    unreachable("files");
}
WEAK nb_obj_t nb_obj_new_bytearray_by_ref(size_t, void *) {
    unreachable("bytearray");
}

// ---- Builders and helpers
// -------------------------------------------------------------------------

nb_obj_t keep(nb_obj_t o) {
    test_roots.push_back(o);
    return o;
}

nb_obj_t I(nb_int_t n) {
    return nb_obj_new_small_int(n);
}
nb_obj_t Q(const char *text) {
    return nb_obj_new_qstr(qstr_from_str(text));
}

nb_obj_t L(std::initializer_list<nb_obj_t> items) {
    return nb_obj_new_list(items.size(), items.begin());
}
nb_obj_t T(std::initializer_list<nb_obj_t> items) {
    return nb_obj_new_tuple(items.size(), items.begin());
}
nb_obj_t S(std::initializer_list<nb_obj_t> items) {
    return nb_obj_new_set(items.size(), items.begin());
}
nb_obj_t D(std::initializer_list<std::pair<nb_obj_t, nb_obj_t>> entries) {
    nb_obj_t d = nb_obj_new_dict(0);
    for (const auto &e : entries) {
        nb_obj_dict_store(d, e.first, e.second);
    }
    return d;
}
nb_obj_t Lrange(nb_int_t lo, nb_int_t hi) {
    nb_obj_t list = nb_obj_new_list(0, nullptr);
    for (nb_int_t i = lo; i < hi; ++i) {
        nb_obj_list_append(list, I(i));
    }
    return list;
}

// Positional values then keyword pairs, as calls pass them.
static std::vector<nb_obj_t>
call_args(std::initializer_list<nb_obj_t> args,
          std::initializer_list<std::pair<const char *, nb_obj_t>> kw) {
    std::vector<nb_obj_t> v(args);
    for (const auto &k : kw) {
        v.push_back(Q(k.first));
        v.push_back(k.second);
    }
    return v;
}

nb_obj_t call(nb_obj_t obj, const char *name, std::initializer_list<nb_obj_t> args,
              std::initializer_list<std::pair<const char *, nb_obj_t>> kw) {
    std::vector<nb_obj_t> v(2);
    nb_load_method(obj, qstr_from_str(name), v.data());
    std::vector<nb_obj_t> rest = call_args(args, kw);
    v.insert(v.end(), rest.begin(), rest.end());
    return nb_call_method_n_kw(args.size(), kw.size(), v.data());
}

nb_obj_t make(const nb_obj_type_t *type, std::initializer_list<nb_obj_t> args,
              std::initializer_list<std::pair<const char *, nb_obj_t>> kw) {
    // Types are not callable objects yet (the class machinery brings that): use the slot.
    std::vector<nb_obj_t> v = call_args(args, kw);
    return nb_type_get_make_new(type)(type, args.size(), kw.size(), v.data());
}

nb_obj_t binop(nb_binary_op_t op, nb_obj_t a, nb_obj_t b) {
    return nb_binary_op(op, a, b);
}
nb_obj_t get(nb_obj_t o, nb_obj_t index) {
    return nb_obj_subscr(o, index, NB_OBJ_SENTINEL);
}
void set(nb_obj_t o, nb_obj_t index, nb_obj_t value) {
    nb_obj_subscr(o, index, value);
}
void del(nb_obj_t o, nb_obj_t index) {
    nb_obj_subscr(o, index, NB_OBJ_NULL);
}

nb_obj_t slice(nb_obj_t start, nb_obj_t stop, nb_obj_t step) {
    auto none = [](nb_obj_t o) { return o == NB_OBJ_NULL ? nb_const_none : o; };
    return nb_obj_new_slice(none(start), none(stop), none(step));
}

nb_obj_t to_list(nb_obj_t iterable) {
    nb_obj_t list = nb_obj_new_list(0, nullptr);
    nb_obj_list_extend(list, iterable);
    return list;
}

static void string_sink(void *data, const char *text, size_t len) {
    static_cast<std::string *>(data)->append(text, len);
}

static std::string print_to_string(nb_obj_t o, nb_print_kind_t kind) {
    std::string out;
    nb_print_t print = {&out, string_sink};
    nb_obj_print_helper(&print, o, kind);
    return out;
}
std::string repr(nb_obj_t o) {
    return print_to_string(o, PRINT_REPR);
}
std::string str(nb_obj_t o) {
    return print_to_string(o, PRINT_STR);
}

nb_obj_t catch_exc(const std::function<void()> &f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return NB_OBJ_NULL;
    }
    return nlr.ret_val;
}

std::string raises(const std::function<void()> &f) {
    nb_obj_t exc = catch_exc(f);
    if (exc == NB_OBJ_NULL) {
        return "(nothing raised)";
    }
    return print_to_string(exc, PRINT_EXC);
}

// ---- Native functions and probes
// ------------------------------------------------------------------

static std::vector<std::function<nb_obj_t(size_t, const nb_obj_t *)>> native_funs;

struct native_fun_t {
    nb_obj_base_t base;
    size_t index;
};

static nb_obj_t native_fun_call(nb_obj_t fun, size_t n_args, size_t n_kw, const nb_obj_t *args) {
    (void)n_kw;
    return native_funs[nb_obj_to_ptr<native_fun_t>(fun)->index](n_args, args);
}
NB_DEFINE_TYPE(test_type_native_fun, 1, NB_QSTR_function, NB_TYPE_FLAG_NONE,
               nb_slot_call(native_fun_call));

nb_obj_t native_fun(std::function<nb_obj_t(size_t n, const nb_obj_t *args)> f) {
    native_funs.push_back(std::move(f));
    native_fun_t *o = nb_obj_malloc<native_fun_t>(&test_type_native_fun);
    o->index = native_funs.size() - 1;
    return NB_OBJ_FROM_PTR(o);
}

struct probe_t {
    nb_obj_base_t base;
    nb_int_t value;
    nb_int_t tag;
};

std::function<void(nb_obj_t a, nb_obj_t b)> probe_on_eq;
std::function<void(nb_obj_t a, nb_obj_t b)> probe_on_lt;
int probe_eq_count = 0;

static nb_obj_t probe_binary_op(nb_binary_op_t op, nb_obj_t a, nb_obj_t b);
static nb_obj_t probe_unary_op(nb_unary_op_t op, nb_obj_t a) {
    return op == NB_UNARY_OP_HASH ? I(probe_value(a)) : NB_OBJ_NULL;
}
static void probe_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t) {
    nb_printf(print, "P%d/%d", int(probe_value(o)), int(probe_tag(o)));
}
NB_DEFINE_TYPE(test_type_probe, 3, NB_QSTR_object, NB_TYPE_FLAG_NONE,
               nb_slot_binary_op(probe_binary_op), nb_slot_unary_op(probe_unary_op),
               nb_slot_print(probe_print));

nb_obj_t probe(nb_int_t value, nb_int_t tag) {
    probe_t *p = nb_obj_malloc<probe_t>(&test_type_probe);
    p->value = value;
    p->tag = tag;
    return NB_OBJ_FROM_PTR(p);
}
nb_int_t probe_value(nb_obj_t p) {
    return nb_obj_to_ptr<probe_t>(p)->value;
}
nb_int_t probe_tag(nb_obj_t p) {
    return nb_obj_to_ptr<probe_t>(p)->tag;
}

static nb_obj_t probe_binary_op(nb_binary_op_t op, nb_obj_t a, nb_obj_t b) {
    if (!nb_obj_is_exact_type(b, &test_type_probe)) {
        return NB_OBJ_NULL;
    }
    if (op == NB_BINARY_OP_EQUAL) {
        ++probe_eq_count;
        if (probe_on_eq) {
            probe_on_eq(a, b);
        }
        return nb_obj_new_bool(probe_value(a) == probe_value(b));
    }
    if (op == NB_BINARY_OP_LESS) {
        if (probe_on_lt) {
            probe_on_lt(a, b);
        }
        return nb_obj_new_bool(probe_value(a) < probe_value(b));
    }
    return NB_OBJ_NULL;
}

// ---- Fixture ------------------------------------------------------------------------------------

static void *thread_stack_top() {
    pthread_attr_t attr;
    void *addr;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return static_cast<char *>(addr) + size;
}

void ContainerTest::SetUp() {
    constexpr size_t heap_bytes = 512 * 1024;
    constexpr size_t pystack_bytes = 16 * 1024;
    heap_ = aligned_alloc(16, heap_bytes);
    pystack_ = aligned_alloc(16, pystack_bytes);
    memset(static_cast<void *>(&nb_state_ctx), 0, sizeof(nb_state_ctx));
    nb_stack_set_top(thread_stack_top());
    // Well inside the test thread's 8 MiB stack, and deep enough for the tests' nesting.
    nb_stack_set_limit(256 * 1024);
    gc_init(heap_, static_cast<char *>(heap_) + heap_bytes);
    nb_pystack_init(pystack_, static_cast<char *>(pystack_) + pystack_bytes);
    test_roots.clear();
    native_funs.clear();
    probe_on_eq = nullptr;
    probe_on_lt = nullptr;
    probe_eq_count = 0;
    nb_init();
}

void ContainerTest::TearDown() {
    probe_on_eq = nullptr;
    probe_on_lt = nullptr;
    test_roots.clear();
    gc_deinit();
    free(pystack_);
    free(heap_);
}
