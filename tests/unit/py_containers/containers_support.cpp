// The container tests' builders, native functions and probes, and their fixture over the shared
// test support.

#include "containers_support.h"

#include <vector>

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/print.h"

// ---- Builders and helpers ----------------------------------------------------------------------

nb_obj_t I(nb_int_t n) {
    return nb_obj_new_small_int(n);
}
nb_obj_t Q(const char *text) {
    // Interning gives equal texts the same object, which lets tests compare strings with EXPECT_EQ
    // on the object words.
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
// Entries are stored one by one in the order given, so a repeated key keeps one entry with the
// later value, and storing equal probes runs the comparison hook.
nb_obj_t D(std::initializer_list<std::pair<nb_obj_t, nb_obj_t>> entries) {
    nb_obj_t d = nb_obj_new_dict(0);
    for (const auto &e : entries) {
        nb_obj_dict_store(d, e.first, e.second);
    }
    return d;
}
// An empty list results when hi is not above lo.
nb_obj_t Lrange(nb_int_t lo, nb_int_t hi) {
    nb_obj_t list = nb_obj_new_list(0, nullptr);
    for (nb_int_t i = lo; i < hi; ++i) {
        nb_obj_list_append(list, I(i));
    }
    return list;
}

nb_obj_t binop(nb_binary_op_t op, nb_obj_t a, nb_obj_t b) {
    return nb_binary_op(op, a, b);
}
// The third argument of nb_obj_subscr selects the operation: the sentinel loads, null deletes, and
// another value is stored. Passing NB_OBJ_NULL to set would therefore delete the entry.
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

// Drains its argument: an iterator passed in is used up afterwards.
nb_obj_t to_list(nb_obj_t iterable) {
    nb_obj_t list = nb_obj_new_list(0, nullptr);
    nb_obj_list_extend(list, iterable);
    return list;
}

// ---- Native functions and probes ---------------------------------------------------------------

static std::vector<std::function<nb_obj_t(size_t, const nb_obj_t *)>> native_funs;

// The object holds an index and not a pointer to the callable, because native_funs may move its
// elements when it grows.
struct native_fun_t {
    // Has to be the first field: the runtime finds an object's type at its start.
    nb_obj_base_t base;
    size_t index;
};

// Only the positional arguments are described to the callable; the keyword count is dropped.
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

// Declared ahead because the type below needs its address, while its body needs the type for the
// check on b.
static nb_obj_t probe_binary_op(nb_binary_op_t op, nb_obj_t a, nb_obj_t b);
static nb_obj_t probe_unary_op(nb_unary_op_t op, nb_obj_t a) {
    // Hashing by value keeps the rule that equal probes have equal hashes, whatever their tags. A
    // null answer means the operator is not supported.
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
    // probe_value casts without checking, so b must be known to be a probe first. It also means
    // the hooks and the counter see only comparisons between two probes.
    if (!nb_obj_is_exact_type(b, &test_type_probe)) {
        return NB_OBJ_NULL;
    }
    if (op == NB_BINARY_OP_EQUAL) {
        // Counted before the hook runs, so a hook reading the counter finds the current comparison
        // included.
        ++probe_eq_count;
        if (probe_on_eq) {
            // The hook runs before the answer is computed, in the middle of the container
            // operation that asked for it. It can change that container, or raise and leave the
            // comparison without an answer.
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

void ContainerTest::SetUp() {
    // Indices start again from 0, so a native function object must not be carried over from one
    // test to the next.
    native_funs.clear();
    probe_on_eq = nullptr;
    probe_on_lt = nullptr;
    probe_eq_count = 0;
    VmSession::SetUp();
}

void ContainerTest::TearDown() {
    // Hooks usually capture locals of the test body by reference, and those are gone by now.
    // Dropping the hooks first keeps a late comparison from reaching them.
    probe_on_eq = nullptr;
    probe_on_lt = nullptr;
    VmSession::TearDown();
}
