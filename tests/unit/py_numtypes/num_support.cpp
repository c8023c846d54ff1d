// Fixture and helpers of the number and array tests, and weak stand-ins for the containers and
// hooks these tests reach but that may not be in the py library yet (tuple, list, slice, dict
// and module records, the class-method wrapper, the port). A real definition in the library
// takes over from each of them.

#include "num_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/port_hooks.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"
#include "py/stackctrl.h"
#include "py/state.h"

#define WEAK __attribute__((weak))

// ---- Fixture --------------------------------------------------------------------------------

// Recorded before main runs, so every test frame lies below it.
static char *stack_top_at_start = static_cast<char *>(__builtin_frame_address(0));

alignas(16) static uint8_t test_heap[NUM_TEST_HEAP_BYTES];

void NumTest::SetUp() {
    gc_init(test_heap, test_heap + sizeof(test_heap));
    nb_state_core_init();
    nb_stack_set_top(stack_top_at_start);
    nb_stack_set_limit(512 * 1024);
}

void NumTest::TearDown() {
    gc_deinit();
}

// ---- Builders -------------------------------------------------------------------------------

nb_obj_t Z(const char *decimal) {
    bool neg = decimal[0] == '-';
    const char *p = decimal + neg;
    return nb_obj_new_int_from_str_len(&p, strlen(p), neg, 10);
}

nb_obj_t S(const std::string &text) {
    return nb_obj_new_str(text.data(), text.size());
}

nb_obj_t B(const std::string &bytes) {
    return nb_obj_new_bytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

nb_obj_t BA(const std::string &bytes) {
    return nb_obj_new_bytearray(bytes.size(), bytes.data());
}

nb_obj_t T(std::initializer_list<nb_obj_t> items) {
    return nb_obj_new_tuple(items.size(), items.begin());
}

nb_obj_t L(std::initializer_list<nb_obj_t> items) {
    return nb_obj_new_list(items.size(), items.begin());
}

nb_obj_t slice(nb_obj_t start, nb_obj_t stop, nb_obj_t step) {
    return nb_obj_new_slice(start, stop, step);
}

nb_obj_t qs(const char *name) {
    return nb_obj_new_qstr(qstr_from_str(name));
}

// ---- Printing and errors --------------------------------------------------------------------

static void string_sink(void *data, const char *s, size_t len) {
    static_cast<std::string *>(data)->append(s, len);
}

static std::string printed(nb_obj_t o, nb_print_kind_t kind) {
    std::string out;
    nb_print_t print = {&out, string_sink};
    nb_obj_print_helper(&print, o, kind);
    return out;
}

std::string repr(nb_obj_t o) {
    return printed(o, PRINT_REPR);
}

std::string str(nb_obj_t o) {
    return printed(o, PRINT_STR);
}

std::string bytes_of(nb_obj_t o) {
    nb_buffer_info_t info;
    nb_get_buffer_raise(o, &info, NB_BUFFER_READ);
    return std::string(static_cast<const char *>(info.buf), info.len);
}

std::string raised(const std::function<void()> &f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return "";
    }
    nb_obj_t exc = nlr.ret_val;
    std::string text = qstr_str(nb_obj_get_type_qstr(exc));
    std::string msg = printed(exc, PRINT_EXC);
    // PRINT_EXC gives "Type: message", and "Type: " without a message.
    return msg == text + ": " ? text : msg;
}

// ---- Operators and calls --------------------------------------------------------------------

struct op_name_t {
    const char *name;
    nb_binary_op_t op;
};
static const op_name_t binary_ops[] = {
    {"<", NB_BINARY_OP_LESS},
    {">", NB_BINARY_OP_MORE},
    {"==", NB_BINARY_OP_EQUAL},
    {"<=", NB_BINARY_OP_LESS_EQUAL},
    {">=", NB_BINARY_OP_MORE_EQUAL},
    {"!=", NB_BINARY_OP_NOT_EQUAL},
    {"in", NB_BINARY_OP_IN},
    {"|=", NB_BINARY_OP_INPLACE_OR},
    {"^=", NB_BINARY_OP_INPLACE_XOR},
    {"&=", NB_BINARY_OP_INPLACE_AND},
    {"<<=", NB_BINARY_OP_INPLACE_LSHIFT},
    {">>=", NB_BINARY_OP_INPLACE_RSHIFT},
    {"+=", NB_BINARY_OP_INPLACE_ADD},
    {"-=", NB_BINARY_OP_INPLACE_SUBTRACT},
    {"*=", NB_BINARY_OP_INPLACE_MULTIPLY},
    {"//=", NB_BINARY_OP_INPLACE_FLOOR_DIVIDE},
    {"/=", NB_BINARY_OP_INPLACE_TRUE_DIVIDE},
    {"%=", NB_BINARY_OP_INPLACE_MODULO},
    {"**=", NB_BINARY_OP_INPLACE_POWER},
    {"|", NB_BINARY_OP_OR},
    {"^", NB_BINARY_OP_XOR},
    {"&", NB_BINARY_OP_AND},
    {"<<", NB_BINARY_OP_LSHIFT},
    {">>", NB_BINARY_OP_RSHIFT},
    {"+", NB_BINARY_OP_ADD},
    {"-", NB_BINARY_OP_SUBTRACT},
    {"*", NB_BINARY_OP_MULTIPLY},
    {"@", NB_BINARY_OP_MAT_MULTIPLY},
    {"//", NB_BINARY_OP_FLOOR_DIVIDE},
    {"/", NB_BINARY_OP_TRUE_DIVIDE},
    {"%", NB_BINARY_OP_MODULO},
    {"**", NB_BINARY_OP_POWER},
    {"divmod", NB_BINARY_OP_DIVMOD},
};

nb_obj_t op(nb_obj_t lhs, const char *name, nb_obj_t rhs) {
    for (const op_name_t &o : binary_ops) {
        if (strcmp(o.name, name) == 0) {
            return nb_binary_op(o.op, lhs, rhs);
        }
    }
    ADD_FAILURE() << "unknown operator " << name;
    return nb_const_none;
}

nb_obj_t unary(const char *name, nb_obj_t o) {
    static const struct {
        const char *name;
        nb_unary_op_t op;
    } ops[] = {{"+", NB_UNARY_OP_POSITIVE}, {"-", NB_UNARY_OP_NEGATIVE}, {"~", NB_UNARY_OP_INVERT},
               {"not", NB_UNARY_OP_NOT},    {"bool", NB_UNARY_OP_BOOL},  {"len", NB_UNARY_OP_LEN},
               {"hash", NB_UNARY_OP_HASH},  {"abs", NB_UNARY_OP_ABS}};
    for (const auto &u : ops) {
        if (strcmp(u.name, name) == 0) {
            return nb_unary_op(u.op, o);
        }
    }
    ADD_FAILURE() << "unknown unary operator " << name;
    return nb_const_none;
}

nb_obj_t make(const nb_obj_type_t *type, std::initializer_list<nb_obj_t> args) {
    return nb_type_get_make_new(type)(type, args.size(), 0, args.begin());
}

nb_obj_t call(nb_obj_t self, const char *name, std::initializer_list<nb_obj_t> args,
              std::initializer_list<std::pair<const char *, nb_obj_t>> kw) {
    std::vector<nb_obj_t> a(2);
    nb_load_method(self, qstr_from_str(name), a.data());
    a.insert(a.end(), args.begin(), args.end());
    for (const auto &k : kw) {
        a.push_back(qs(k.first));
        a.push_back(k.second);
    }
    return nb_call_method_n_kw(args.size(), kw.size(), a.data());
}

nb_obj_t call_class(const nb_obj_type_t *type, const char *name,
                    std::initializer_list<nb_obj_t> args,
                    std::initializer_list<std::pair<const char *, nb_obj_t>> kw) {
    nb_map_t *locals = const_cast<nb_map_t *>(&nb_type_get_locals_dict(type)->map);
    nb_map_elem_t *e = nb_map_lookup(locals, qs(name), NB_MAP_LOOKUP);
    if (e == nullptr) {
        ADD_FAILURE() << "no " << name;
        return nb_const_none;
    }
    std::vector<nb_obj_t> a;
    nb_obj_t fun = e->value;
    if (nb_obj_is_exact_type(fun, &nb_type_classmethod)) {
        fun = nb_obj_to_ptr<nb_obj_static_class_method_t>(fun)->fun;
        a.push_back(NB_OBJ_FROM_PTR(type));
    }
    a.insert(a.end(), args.begin(), args.end());
    size_t n_args = a.size();
    for (const auto &k : kw) {
        a.push_back(qs(k.first));
        a.push_back(k.second);
    }
    return nb_call_function_n_kw(fun, n_args, kw.size(), a.data());
}

nb_obj_t get(nb_obj_t obj, nb_obj_t index) {
    return nb_obj_subscr(obj, index, NB_OBJ_SENTINEL);
}

void set(nb_obj_t obj, nb_obj_t index, nb_obj_t value) {
    nb_obj_subscr(obj, index, value);
}

bool truth(nb_obj_t o) {
    return nb_obj_is_true(o);
}

// ---- Port and supervisor hooks ----------------------------------------------------------------

WEAK void *port_malloc(size_t, bool) {
    return nullptr;
}
WEAK void port_free(void *) {}
WEAK size_t port_heap_get_largest_free_size(void) {
    return 0;
}
WEAK void background_callback_run_all(void) {}
WEAK void supervisor_gc_collect_roots(void) {}
WEAK void port_wake_main_task(void) {}
WEAK void common_hal_mcu_disable_interrupts(void) {}
WEAK void common_hal_mcu_enable_interrupts(void) {}
WEAK void nb_port_fatal(nb_fatal_reason_t reason) {
    fprintf(stderr, "fatal fault %d (an exception nobody caught?)\n", int(reason));
    abort();
}
WEAK void nb_hal_stdout_tx_strn_cooked(const char *, size_t) {}

// ---- Container stand-ins ----------------------------------------------------------------------

// Sequences (tuple and list): print, len, iteration and index loads.
static bool seq_items(nb_obj_t o, size_t *len, nb_obj_t **items) {
    if (nb_obj_is_exact_type(o, &nb_type_tuple)) {
        nb_obj_tuple_t *t = nb_obj_to_ptr<nb_obj_tuple_t>(o);
        *len = t->len;
        *items = t->items;
        return true;
    }
    if (nb_obj_is_exact_type(o, &nb_type_list)) {
        nb_obj_list_t *l = nb_obj_to_ptr<nb_obj_list_t>(o);
        *len = l->len;
        *items = l->items;
        return true;
    }
    return false;
}

static void seq_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    size_t n = 0;
    nb_obj_t *items = nullptr;
    seq_items(o, &n, &items);
    bool is_tuple = nb_obj_is_exact_type(o, &nb_type_tuple);
    nb_print_str(print, is_tuple ? "(" : "[");
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            nb_print_str(print, ", ");
        }
        nb_obj_print_helper(print, items[i], kind == PRINT_STR ? PRINT_REPR : kind);
    }
    nb_print_str(print, is_tuple && n == 1 ? ",)" : is_tuple ? ")" : "]");
}

static nb_obj_t seq_unary(nb_unary_op_t op, nb_obj_t o) {
    size_t n = 0;
    nb_obj_t *items = nullptr;
    seq_items(o, &n, &items);
    if (op == NB_UNARY_OP_LEN) {
        return nb_obj_new_small_int(nb_int_t(n));
    }
    if (op == NB_UNARY_OP_BOOL) {
        return nb_obj_new_bool(n != 0);
    }
    return NB_OBJ_NULL;
}

static nb_obj_t seq_binary(nb_binary_op_t op, nb_obj_t a, nb_obj_t b) {
    size_t na = 0, nbb = 0;
    nb_obj_t *ia = nullptr, *ib = nullptr;
    if (op == NB_BINARY_OP_EQUAL && seq_items(a, &na, &ia) && seq_items(b, &nbb, &ib)) {
        if (na != nbb) {
            return nb_const_false;
        }
        for (size_t i = 0; i < na; ++i) {
            if (!nb_obj_equal(ia[i], ib[i])) {
                return nb_const_false;
            }
        }
        return nb_const_true;
    }
    return NB_OBJ_NULL;
}

static nb_obj_t seq_subscr(nb_obj_t o, nb_obj_t index, nb_obj_t value) {
    size_t n = 0;
    nb_obj_t *items = nullptr;
    seq_items(o, &n, &items);
    if (value != NB_OBJ_SENTINEL) {
        return NB_OBJ_NULL;
    }
    return items[nb_get_index(nb_obj_get_type(o), n, index, false)];
}

struct seq_it_t {
    nb_obj_base_t base;
    nb_fun_1_t iternext;
    nb_obj_t seq;
    size_t cur;
};

static nb_obj_t seq_it_next(nb_obj_t self) {
    seq_it_t *it = nb_obj_to_ptr<seq_it_t>(self);
    size_t n = 0;
    nb_obj_t *items = nullptr;
    seq_items(it->seq, &n, &items);
    return it->cur < n ? items[it->cur++] : NB_OBJ_NULL;
}

static nb_obj_t seq_getiter(nb_obj_t o, nb_obj_iter_buf_t *buf) {
    seq_it_t *it = reinterpret_cast<seq_it_t *>(buf);
    it->base.type = &nb_type_polymorph_iter;
    it->iternext = seq_it_next;
    it->seq = o;
    it->cur = 0;
    return NB_OBJ_FROM_PTR(it);
}

static nb_obj_t no_make_new(const nb_obj_type_t *, size_t, size_t, const nb_obj_t *) {
    ADD_FAILURE() << "constructor of a stand-in type called";
    return nb_const_none;
}
static void no_attr(nb_obj_t, qstr, nb_obj_t *) {}

extern WEAK NB_DEFINE_TYPE(nb_type_tuple, 7, NB_QSTR_tuple, NB_TYPE_FLAG_NONE,
                           nb_slot_make_new(no_make_new), nb_slot_print(seq_print),
                           nb_slot_unary_op(seq_unary), nb_slot_binary_op(seq_binary),
                           nb_slot_subscr(seq_subscr), nb_slot_getiter(seq_getiter),
                           nb_slot_attr(no_attr));
extern WEAK NB_DEFINE_TYPE(nb_type_list, 7, NB_QSTR_list, NB_TYPE_FLAG_NONE,
                           nb_slot_make_new(no_make_new), nb_slot_print(seq_print),
                           nb_slot_unary_op(seq_unary), nb_slot_binary_op(seq_binary),
                           nb_slot_subscr(seq_subscr), nb_slot_getiter(seq_getiter),
                           nb_slot_attr(no_attr));

WEAK nb_obj_t nb_obj_new_tuple(size_t n, const nb_obj_t *items) {
    nb_obj_tuple_t *t = nb_obj_malloc_var<nb_obj_tuple_t, nb_obj_t>(&nb_type_tuple, n);
    t->len = n;
    if (items != nullptr) {
        memcpy(t->items, items, n * sizeof(nb_obj_t));
    }
    return NB_OBJ_FROM_PTR(t);
}

WEAK void nb_obj_tuple_get(nb_obj_t t, size_t *len, nb_obj_t **items) {
    seq_items(t, len, items);
}

WEAK nb_obj_t nb_obj_new_list(size_t n, const nb_obj_t *items) {
    nb_obj_list_t *l = nb_obj_malloc<nb_obj_list_t>(&nb_type_list);
    l->alloc = n < 4 ? 4 : n;
    l->len = n;
    l->items = m_new<nb_obj_t>(l->alloc);
    if (items != nullptr) {
        memcpy(l->items, items, n * sizeof(nb_obj_t));
    }
    return NB_OBJ_FROM_PTR(l);
}

WEAK nb_obj_t nb_obj_list_append(nb_obj_t list, nb_obj_t item) {
    nb_obj_list_t *l = nb_obj_to_ptr<nb_obj_list_t>(list);
    if (l->len == l->alloc) {
        l->alloc *= 2;
        l->items = m_renew<nb_obj_t>(l->items, l->alloc);
    }
    l->items[l->len++] = item;
    return nb_const_none;
}

WEAK void nb_obj_list_get(nb_obj_t list, size_t *len, nb_obj_t **items) {
    seq_items(list, len, items);
}

static void slice_print(const nb_print_t *print, nb_obj_t, nb_print_kind_t) {
    nb_print_str(print, "slice(...)");
}
extern WEAK NB_DEFINE_TYPE(nb_type_slice, 4, NB_QSTR_slice, NB_TYPE_FLAG_NONE,
                           nb_slot_make_new(no_make_new), nb_slot_print(slice_print),
                           nb_slot_attr(no_attr), nb_slot_subscr(seq_subscr));

WEAK nb_obj_t nb_obj_new_slice(nb_obj_t start, nb_obj_t stop, nb_obj_t step) {
    nb_obj_slice_t *s = nb_obj_malloc<nb_obj_slice_t>(&nb_type_slice);
    s->start = start;
    s->stop = stop;
    s->step = step;
    return NB_OBJ_FROM_PTR(s);
}

// Only read-only method tables are dicts in these tests: lookups go through their maps.
extern WEAK NB_DEFINE_TYPE(nb_type_dict, 7, NB_QSTR_dict, NB_TYPE_FLAG_NONE,
                           nb_slot_make_new(no_make_new), nb_slot_print(slice_print),
                           nb_slot_unary_op(seq_unary), nb_slot_binary_op(seq_binary),
                           nb_slot_subscr(seq_subscr), nb_slot_getiter(seq_getiter),
                           nb_slot_attr(no_attr));
extern WEAK NB_DEFINE_TYPE(nb_type_module, 2, NB_QSTR_module, NB_TYPE_FLAG_NONE,
                           nb_slot_print(slice_print), nb_slot_attr(no_attr));
extern WEAK NB_DEFINE_TYPE(nb_type_classmethod, 1, NB_QSTR_classmethod, NB_TYPE_FLAG_NONE,
                           nb_slot_print(slice_print));
extern WEAK NB_DEFINE_TYPE(nb_type_staticmethod, 1, NB_QSTR_staticmethod, NB_TYPE_FLAG_NONE,
                           nb_slot_print(slice_print));
extern WEAK NB_DEFINE_TYPE(nb_type_property, 2, NB_QSTR_property, NB_TYPE_FLAG_NONE,
                           nb_slot_print(slice_print), nb_slot_attr(no_attr));

[[noreturn]] static void stub_unreachable(const char *what) {
    fprintf(stderr, "number tests: the stand-in for %s was reached\n", what);
    abort();
}
static nb_obj_t no_next(nb_obj_t) {
    stub_unreachable("next()");
}
extern WEAK const nb_obj_fun_builtin_fixed_t nb_builtin_next_obj = {{&nb_type_fun_builtin_1},
                                                                    {._1 = no_next}};
WEAK nb_obj_t nb_stream_unbuffered_iter(nb_obj_t) {
    stub_unreachable("stream iteration");
}
WEAK nb_obj_t nb_obj_new_getitem_iter(nb_obj_t *, nb_obj_iter_buf_t *) {
    stub_unreachable("__getitem__ iteration");
}
WEAK nb_obj_t nb_obj_instance_getiter(nb_obj_t, nb_obj_iter_buf_t *) {
    stub_unreachable("instance iteration");
}

// Parts the runtime refers to that these tests never reach (linked only without
// --gc-sections, as in sanitizer builds).
static nb_obj_t no_fun_var(size_t, const nb_obj_t *) {
    stub_unreachable("a built-in");
}
extern WEAK const nb_obj_fun_builtin_var_t nb_builtin___build_class___obj = {
    {&nb_type_fun_builtin_var}, 0, {.var = no_fun_var}};
WEAK nb_obj_t nb_builtin___import___default(size_t, const nb_obj_t *) {
    stub_unreachable("__import__");
}
WEAK void nb_load_super_method(qstr, nb_obj_t *) {
    stub_unreachable("super()");
}
extern WEAK const nb_obj_module_t nb_module_builtins = {{&nb_type_module}, nullptr};
WEAK nb_obj_t nb_obj_new_dict(size_t) {
    stub_unreachable("dict()");
}
WEAK nb_obj_t nb_obj_dict_store(nb_obj_t, nb_obj_t, nb_obj_t) {
    stub_unreachable("dict store");
}
WEAK nb_obj_t nb_obj_dict_delete(nb_obj_t, nb_obj_t) {
    stub_unreachable("dict delete");
}
WEAK bool nb_obj_is_dict_or_ordereddict(nb_obj_t) {
    return false;
}
WEAK nb_obj_t nb_obj_new_set(size_t, const nb_obj_t *) {
    stub_unreachable("set()");
}
WEAK void nb_obj_set_store(nb_obj_t, nb_obj_t) {
    stub_unreachable("set store");
}
WEAK nb_vm_return_kind_t nb_obj_gen_resume(nb_obj_t, nb_obj_t, nb_obj_t, nb_obj_t *) {
    stub_unreachable("generators");
}
extern WEAK NB_DEFINE_TYPE(nb_type_gen_wrap, 3, NB_QSTR_generator, NB_TYPE_FLAG_NONE,
                           nb_slot_print(slice_print), nb_slot_attr(no_attr),
                           nb_slot_make_new(no_make_new));
extern WEAK NB_DEFINE_TYPE(nb_type_coro_wrap, 3, NB_QSTR_generator, NB_TYPE_FLAG_NONE,
                           nb_slot_print(slice_print), nb_slot_attr(no_attr),
                           nb_slot_make_new(no_make_new));
extern WEAK NB_DEFINE_TYPE(nb_type_gen_instance, 3, NB_QSTR_generator, NB_TYPE_FLAG_NONE,
                           nb_slot_print(slice_print), nb_slot_attr(no_attr),
                           nb_slot_make_new(no_make_new));
extern WEAK NB_DEFINE_TYPE(nb_type_coro_instance, 3, NB_QSTR_generator, NB_TYPE_FLAG_NONE,
                           nb_slot_print(slice_print), nb_slot_attr(no_attr),
                           nb_slot_make_new(no_make_new));
