// Fixture of the str/bytes tests, and minimal stand-ins for the parts of the interpreter that do
// not exist yet (containers, bytearray, native function types, integer text, the console and
// the port). The stand-ins are weak: once the real part is in the py library, it wins.

#include "str_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objstr_deps.h"
#include "py/port_hooks.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"

#define WEAK __attribute__((weak))

// ---------------------------------------------------------------------------------------------
// Fixture

// Recorded before main runs, so every test frame lies below it.
static char *stack_top_at_start = static_cast<char *>(__builtin_frame_address(0));

alignas(16) static uint8_t test_heap[TEST_HEAP_BYTES];

void StrTest::SetUp() {
    gc_init(test_heap, test_heap + sizeof(test_heap));
    nb_state_core_init();
    nb_stack_set_top(stack_top_at_start);
    nb_stack_set_limit(512 * 1024);
    console_output().clear();
}

void StrTest::TearDown() {
    gc_deinit();
}

std::string &console_output() {
    static std::string out;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Port, supervisor and console hooks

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

WEAK void nb_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    for (size_t i = 0; i < len; i++) {
        if (str[i] == '\n' && (i == 0 || str[i - 1] != '\r')) {
            console_output() += '\r';
        }
        console_output() += str[i];
    }
}

// ---------------------------------------------------------------------------------------------
// Integers

WEAK char *nb_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, nb_obj_t self_in,
                                int base, const char *prefix, char base_char, char comma) {
    // Small ints only: the big-int type is not here yet.
    EXPECT_TRUE(nb_obj_is_small_int(self_in));
    nb_int_t v = nb_obj_small_int_value(self_in);
    unsigned long mag = v < 0 ? 0ul - (unsigned long)v : (unsigned long)v;
    std::string digits;
    int group = base == 10 ? 3 : 4;
    int n = 0;
    do {
        if (comma != 0 && n > 0 && n % group == 0) {
            digits.insert(digits.begin(), comma);
        }
        unsigned d = unsigned(mag % unsigned(base));
        digits.insert(digits.begin(), char(d < 10 ? '0' + d : base_char + d - 10));
        mag /= unsigned(base);
        n++;
    } while (mag != 0);
    std::string t = std::string(v < 0 ? "-" : "") + (prefix ? prefix : "") + digits;
    if (t.size() + 1 > *buf_size) {
        *buf = static_cast<char *>(m_malloc(t.size() + 1));
        *buf_size = t.size() + 1;
    }
    memcpy(*buf, t.c_str(), t.size() + 1);
    *fmt_size = t.size();
    return *buf;
}

WEAK nb_obj_t nb_obj_new_int_from_float(nb_float_t f) {
    if (!(f > -1073741824.0f && f < 1073741824.0f)) {
        nb_raise_msg(&nb_type_OverflowError, nullptr);
    }
    return nb_obj_new_small_int(nb_int_t(f));
}

// ---------------------------------------------------------------------------------------------
// Native function types

static nb_obj_t fun_fixed_call(nb_obj_t self_in, size_t n_args, size_t n_kw, const nb_obj_t *args) {
    const nb_obj_fun_builtin_fixed_t *f = nb_obj_to_ptr<const nb_obj_fun_builtin_fixed_t>(self_in);
    const nb_obj_type_t *t = nb_obj_get_type(self_in);
    size_t arity = t == &nb_type_fun_builtin_0   ? 0
                   : t == &nb_type_fun_builtin_1 ? 1
                   : t == &nb_type_fun_builtin_2 ? 2
                                                 : 3;
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(uint32_t(arity), uint32_t(arity), false));
    switch (arity) {
    case 0:
        return f->fun._0();
    case 1:
        return f->fun._1(args[0]);
    case 2:
        return f->fun._2(args[0], args[1]);
    default:
        return f->fun._3(args[0], args[1], args[2]);
    }
}

static nb_obj_t fun_var_call(nb_obj_t self_in, size_t n_args, size_t n_kw, const nb_obj_t *args) {
    const nb_obj_fun_builtin_var_t *f = nb_obj_to_ptr<const nb_obj_fun_builtin_var_t>(self_in);
    nb_arg_check_num_sig(n_args, n_kw, f->sig);
    if (f->sig & 1) {
        nb_map_t kw;
        nb_map_init_fixed_table(&kw, n_kw,
                                reinterpret_cast<const nb_rom_map_elem_t *>(args + n_args));
        return f->fun.kw(n_args, args, &kw);
    }
    return f->fun.var(n_args, args);
}

constexpr uint16_t FUN_FLAGS = NB_TYPE_FLAG_BINDS_SELF | NB_TYPE_FLAG_BUILTIN_FUN;
extern WEAK NB_DEFINE_TYPE(nb_type_fun_builtin_0, 1, NB_QSTR_function, FUN_FLAGS,
                           nb_slot_call(fun_fixed_call));
extern WEAK NB_DEFINE_TYPE(nb_type_fun_builtin_1, 1, NB_QSTR_function, FUN_FLAGS,
                           nb_slot_call(fun_fixed_call));
extern WEAK NB_DEFINE_TYPE(nb_type_fun_builtin_2, 1, NB_QSTR_function, FUN_FLAGS,
                           nb_slot_call(fun_fixed_call));
extern WEAK NB_DEFINE_TYPE(nb_type_fun_builtin_3, 1, NB_QSTR_function, FUN_FLAGS,
                           nb_slot_call(fun_fixed_call));
extern WEAK NB_DEFINE_TYPE(nb_type_fun_builtin_var, 1, NB_QSTR_function, FUN_FLAGS,
                           nb_slot_call(fun_var_call));

static void unused_print(const nb_print_t *print, nb_obj_t, nb_print_kind_t) {
    nb_print_str(print, "<classmethod>");
}
extern WEAK NB_DEFINE_TYPE(nb_type_classmethod, 1, NB_QSTR_classmethod, 0,
                           nb_slot_print(unused_print));

// ---------------------------------------------------------------------------------------------
// Containers: just what the string code and the tests use

static const nb_rom_map_elem_t empty_table[1] = {{NB_OBJ_NULL, NB_OBJ_NULL}};
static const nb_obj_dict_t empty_locals = {{&nb_type_dict},
                                           {1, 1, 1, 0, 0, (nb_map_elem_t *)empty_table}};

static nb_obj_t no_make_new(const nb_obj_type_t *, size_t, size_t, const nb_obj_t *) {
    ADD_FAILURE() << "constructor of a stand-in type called";
    return nb_const_none;
}
static nb_obj_t no_unary(nb_unary_op_t op, nb_obj_t o) {
    if (op == NB_UNARY_OP_LEN) {
        size_t n;
        nb_obj_t *items;
        nb_obj_get_array(o, &n, &items);
        return nb_obj_new_small_int(nb_int_t(n));
    }
    return NB_OBJ_NULL;
}
static nb_obj_t no_binary(nb_binary_op_t, nb_obj_t, nb_obj_t) {
    return NB_OBJ_NULL;
}
static nb_obj_t no_subscr(nb_obj_t, nb_obj_t, nb_obj_t) {
    return NB_OBJ_NULL;
}

static void seq_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    size_t n;
    nb_obj_t *items;
    nb_obj_get_array(o, &n, &items);
    bool is_tuple = nb_obj_get_type(o) == &nb_type_tuple;
    nb_print_str(print, is_tuple ? "(" : "[");
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            nb_print_str(print, ", ");
        }
        nb_obj_print_helper(print, items[i], kind == PRINT_JSON ? PRINT_JSON : PRINT_REPR);
    }
    nb_print_str(print, is_tuple ? (n == 1 ? ",)" : ")") : "]");
}

struct seq_it_t {
    nb_obj_base_t base;
    nb_fun_1_t iternext;
    nb_obj_t seq;
    size_t cur;
};
static nb_obj_t seq_it_next(nb_obj_t self_in) {
    seq_it_t *it = nb_obj_to_ptr<seq_it_t>(self_in);
    size_t n;
    nb_obj_t *items;
    nb_obj_get_array(it->seq, &n, &items);
    return it->cur < n ? items[it->cur++] : NB_OBJ_NULL;
}
static nb_obj_t seq_getiter(nb_obj_t o, nb_obj_iter_buf_t *iter_buf) {
    if (iter_buf == nullptr) {
        iter_buf = static_cast<nb_obj_iter_buf_t *>(m_malloc(sizeof(nb_obj_iter_buf_t)));
    }
    seq_it_t *it = reinterpret_cast<seq_it_t *>(iter_buf);
    it->base.type = &nb_type_polymorph_iter;
    it->iternext = seq_it_next;
    it->seq = o;
    it->cur = 0;
    return NB_OBJ_FROM_PTR(it);
}

// Lists need a getiter of their own: the object core recognises tuple-like types by theirs.
static nb_obj_t list_getiter(nb_obj_t o, nb_obj_iter_buf_t *iter_buf) {
    return seq_getiter(o, iter_buf);
}

extern WEAK NB_DEFINE_TYPE(nb_type_tuple, 7, NB_QSTR_tuple, NB_TYPE_FLAG_PRINT_JSON,
                           nb_slot_make_new(no_make_new), nb_slot_print(seq_print),
                           nb_slot_unary_op(no_unary), nb_slot_binary_op(no_binary),
                           nb_slot_subscr(no_subscr), nb_slot_getiter(seq_getiter),
                           nb_slot_locals_dict(&empty_locals));
extern WEAK NB_DEFINE_TYPE(nb_type_list, 7, NB_QSTR_list, NB_TYPE_FLAG_PRINT_JSON,
                           nb_slot_make_new(no_make_new), nb_slot_print(seq_print),
                           nb_slot_unary_op(no_unary), nb_slot_binary_op(no_binary),
                           nb_slot_subscr(no_subscr), nb_slot_getiter(list_getiter),
                           nb_slot_locals_dict(&empty_locals));
extern WEAK NB_DEFINE_TYPE(nb_type_dict, 7, NB_QSTR_dict, NB_TYPE_FLAG_PRINT_JSON,
                           nb_slot_make_new(no_make_new), nb_slot_print(unused_print),
                           nb_slot_unary_op(no_unary), nb_slot_binary_op(no_binary),
                           nb_slot_subscr(no_subscr), nb_slot_getiter(list_getiter),
                           nb_slot_locals_dict(&empty_locals));
static void slice_attr(nb_obj_t, qstr, nb_obj_t *) {}
extern WEAK NB_DEFINE_TYPE(nb_type_slice, 4, NB_QSTR_slice, 0, nb_slot_unary_op(no_unary),
                           nb_slot_attr(slice_attr), nb_slot_make_new(no_make_new),
                           nb_slot_print(unused_print));

WEAK nb_obj_t nb_obj_new_tuple(size_t n, const nb_obj_t *items) {
    if (n == 0) {
        return nb_const_empty_tuple;
    }
    nb_obj_tuple_t *t = nb_obj_malloc_var<nb_obj_tuple_t, nb_obj_t>(&nb_type_tuple, n);
    t->len = n;
    if (items != nullptr) {
        memcpy(t->items, items, n * sizeof(nb_obj_t));
    }
    return NB_OBJ_FROM_PTR(t);
}

WEAK void nb_obj_tuple_get(nb_obj_t t, size_t *len, nb_obj_t **items) {
    nb_obj_tuple_t *tu = nb_obj_to_ptr<nb_obj_tuple_t>(t);
    *len = tu->len;
    *items = tu->items;
}

WEAK nb_obj_t nb_obj_new_list(size_t n, const nb_obj_t *items) {
    nb_obj_list_t *l = nb_obj_malloc<nb_obj_list_t>(&nb_type_list);
    l->alloc = n < 4 ? 4 : n;
    l->len = n;
    l->items = static_cast<nb_obj_t *>(m_malloc(l->alloc * sizeof(nb_obj_t)));
    if (items != nullptr) {
        memcpy(l->items, items, n * sizeof(nb_obj_t));
    }
    return NB_OBJ_FROM_PTR(l);
}

WEAK nb_obj_t nb_obj_list_append(nb_obj_t list, nb_obj_t item) {
    nb_obj_list_t *l = nb_obj_to_ptr<nb_obj_list_t>(list);
    if (l->len >= l->alloc) {
        l->items = static_cast<nb_obj_t *>(m_realloc(l->items, 2 * l->alloc * sizeof(nb_obj_t)));
        l->alloc *= 2;
    }
    l->items[l->len++] = item;
    return nb_const_none;
}

WEAK void nb_obj_list_get(nb_obj_t list, size_t *len, nb_obj_t **items) {
    nb_obj_list_t *l = nb_obj_to_ptr<nb_obj_list_t>(list);
    *len = l->len;
    *items = l->items;
}

WEAK bool nb_obj_list_get_items(nb_obj_t o, size_t *len, nb_obj_t **items) {
    if (!nb_obj_is_exact_type(o, &nb_type_list)) {
        return false;
    }
    nb_obj_list_get(o, len, items);
    return true;
}

// bytearray: storage taken over, the bytes methods through the shared method entries.
static void bytearray_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t) {
    const nb_obj_array_t *a = nb_obj_to_ptr<const nb_obj_array_t>(o);
    nb_print_str(print, "bytearray(");
    nb_str_print_quoted(print, static_cast<const uint8_t *>(a->items), a->len, true);
    nb_print_str(print, ")");
}
static int bytearray_buffer(nb_obj_t o, nb_buffer_info_t *info, unsigned) {
    nb_obj_array_t *a = nb_obj_to_ptr<nb_obj_array_t>(o);
    info->buf = a->items;
    info->len = a->len;
    info->typecode = 'B';
    return 0;
}
static const nb_rom_map_elem_t bytearray_locals_table[] = {
    NB_STR_COMMON_METHOD_ENTRIES,
    NB_BYTES_EXTRA_METHOD_ENTRIES,
};
static NB_DEFINE_CONST_DICT(bytearray_locals, bytearray_locals_table);
extern WEAK
    NB_DEFINE_TYPE(nb_type_bytearray, 8, NB_QSTR_bytearray,
                   NB_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | NB_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
                   nb_slot_make_new(no_make_new), nb_slot_print(bytearray_print),
                   nb_slot_unary_op(no_unary), nb_slot_binary_op(no_binary),
                   nb_slot_subscr(no_subscr), nb_slot_getiter(list_getiter),
                   nb_slot_buffer(bytearray_buffer), nb_slot_locals_dict(&bytearray_locals));

WEAK nb_obj_t nb_obj_new_bytearray_by_ref(size_t n, void *items) {
    nb_obj_array_t *a = nb_obj_malloc<nb_obj_array_t>(&nb_type_bytearray);
    a->typecode = 1;
    a->free = 0;
    a->len = n;
    a->items = items;
    return NB_OBJ_FROM_PTR(a);
}

// ---------------------------------------------------------------------------------------------
// Pieces the runtime refers to on paths these tests never take

[[noreturn]] static void not_here(const char *what) {
    fprintf(stderr, "stand-in %s called\n", what);
    abort();
}
static void no_print(const nb_print_t *, nb_obj_t, nb_print_kind_t) {
    not_here("print");
}
extern WEAK NB_DEFINE_TYPE(nb_type_staticmethod, 1, NB_QSTR_staticmethod, 0,
                           nb_slot_print(no_print));
extern WEAK NB_DEFINE_TYPE(nb_type_property, 2, NB_QSTR_property, 0, nb_slot_print(no_print),
                           nb_slot_make_new(no_make_new));
extern WEAK NB_DEFINE_TYPE(nb_type_complex, 5, NB_QSTR_complex, 0, nb_slot_print(no_print),
                           nb_slot_make_new(no_make_new), nb_slot_unary_op(no_unary),
                           nb_slot_binary_op(no_binary), nb_slot_subscr(no_subscr));
static nb_obj_t no_next(nb_obj_t) {
    not_here("next");
}
extern WEAK NB_DEFINE_CONST_FUN_OBJ_1(nb_builtin_next_obj, no_next);
WEAK nb_obj_t nb_stream_unbuffered_iter(nb_obj_t) {
    not_here("stream iterator");
}
WEAK nb_obj_t nb_obj_new_getitem_iter(nb_obj_t *, nb_obj_iter_buf_t *) {
    not_here("getitem iterator");
}
WEAK nb_obj_t nb_obj_instance_getiter(nb_obj_t, nb_obj_iter_buf_t *) {
    not_here("instance getiter");
}
WEAK nb_obj_t nb_obj_int_binary_op(nb_binary_op_t, nb_obj_t, nb_obj_t) {
    return NB_OBJ_NULL;
}
WEAK nb_obj_t nb_obj_float_binary_op(nb_binary_op_t, nb_float_t, nb_obj_t) {
    return NB_OBJ_NULL;
}
WEAK nb_obj_t nb_obj_complex_binary_op(nb_binary_op_t, nb_float_t, nb_float_t, nb_obj_t) {
    return NB_OBJ_NULL;
}

// ---------------------------------------------------------------------------------------------
// Builders and helpers

nb_obj_t S(const std::string &utf8) {
    return nb_obj_new_str(utf8.data(), utf8.size());
}

nb_obj_t B(const std::string &bytes) {
    return nb_obj_new_bytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

nb_obj_t T(std::initializer_list<nb_obj_t> items) {
    return nb_obj_new_tuple(items.size(), items.begin());
}

nb_obj_t L(std::initializer_list<nb_obj_t> items) {
    return nb_obj_new_list(items.size(), items.begin());
}

nb_obj_t BA(const std::string &bytes) {
    vstr_t v;
    vstr_init_len(&v, bytes.size());
    memcpy(v.buf, bytes.data(), bytes.size());
    return nb_obj_new_str_type_from_vstr(&nb_type_bytearray, &v);
}

nb_obj_t D(std::initializer_list<std::pair<const char *, nb_obj_t>> items) {
    nb_obj_dict_t *d = nb_obj_malloc<nb_obj_dict_t>(&nb_type_dict);
    nb_map_init(&d->map, 0);
    for (auto &kv : items) {
        nb_map_lookup(&d->map, S(kv.first), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = kv.second;
    }
    return NB_OBJ_FROM_PTR(d);
}

nb_obj_t qs(const char *name) {
    return nb_obj_new_qstr(qstr_from_str(name));
}

std::string text(nb_obj_t o) {
    size_t len;
    if (nb_obj_is_exact_type(o, &nb_type_bytearray)) {
        nb_buffer_info_t info;
        nb_get_buffer(o, &info, NB_BUFFER_READ);
        return std::string(static_cast<const char *>(info.buf), info.len);
    }
    const char *d = nb_obj_str_get_data(o, &len);
    return std::string(d, len);
}

std::string printed(nb_obj_t o, nb_print_kind_t kind) {
    vstr_t v;
    nb_print_t print;
    vstr_init_print(&v, 16, &print);
    nb_obj_print_helper(&print, o, kind);
    std::string s(v.buf, v.len);
    vstr_clear(&v);
    return s;
}

std::vector<std::string> texts(nb_obj_t seq) {
    size_t n;
    nb_obj_t *items;
    nb_obj_get_array(seq, &n, &items);
    std::vector<std::string> out;
    for (size_t i = 0; i < n; i++) {
        out.push_back(text(items[i]));
    }
    return out;
}

nb_obj_t call(nb_obj_t self, const char *name, std::initializer_list<nb_obj_t> args,
              std::initializer_list<std::pair<const char *, nb_obj_t>> kw) {
    const nb_obj_type_t *type = nb_obj_get_type(self);
    const nb_obj_dict_t *locals = nb_type_get_locals_dict(type);
    EXPECT_NE(locals, nullptr);
    nb_map_elem_t *e = nb_map_lookup(const_cast<nb_map_t *>(&locals->map), qs(name), NB_MAP_LOOKUP);
    EXPECT_NE(e, nullptr) << "no method " << name;
    if (e == nullptr) {
        return NB_OBJ_NULL;
    }
    nb_obj_t fun = e->value;
    std::vector<nb_obj_t> argv;
    if (nb_obj_is_exact_type(fun, &nb_type_classmethod)) {
        fun = nb_obj_to_ptr<nb_obj_static_class_method_t>(fun)->fun;
        argv.push_back(NB_OBJ_FROM_PTR(type));
    } else {
        argv.push_back(self);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    size_t n_args = argv.size();
    for (auto &kv : kw) {
        argv.push_back(qs(kv.first));
        argv.push_back(kv.second);
    }
    return nb_type_get_call(nb_obj_get_type(fun))(fun, n_args, kw.size(), argv.data());
}

nb_obj_t make(const nb_obj_type_t *type, std::initializer_list<nb_obj_t> args, size_t n_kw) {
    return nb_type_get_make_new(type)(type, args.size() - 2 * n_kw, n_kw, args.begin());
}

nb_obj_t binop(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    return nb_type_get_binary_op(nb_obj_get_type(lhs))(op, lhs, rhs);
}

nb_obj_t subscr(nb_obj_t o, nb_obj_t index) {
    return nb_type_get_subscr(nb_obj_get_type(o))(o, index, NB_OBJ_SENTINEL);
}

nb_obj_t slice(nb_obj_t start, nb_obj_t stop, nb_obj_t step) {
    nb_obj_slice_t *s = nb_obj_malloc<nb_obj_slice_t>(&nb_type_slice);
    s->start = start;
    s->stop = stop;
    s->step = step;
    return NB_OBJ_FROM_PTR(s);
}
