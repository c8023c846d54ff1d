// Stand-ins for the parts of the interpreter the runtime and the loop call but that are written
// elsewhere: containers, class helpers, modules and built-ins, generators, the number types'
// operations. Every definition is weak, so a real one in the py library takes over; only what
// these tests reach behaves, the rest stops the test.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vm_support.h"

#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"

#define WEAK [[gnu::weak]]

[[noreturn]] static void stub_unreachable(const char *what) {
    fprintf(stderr, "vm tests: the stand-in for %s was reached\n", what);
    abort();
}

// Items inside a container are shown as reprs even when the container is printed as str, so a
// string item keeps its quotes. Other print kinds pass through unchanged.
static void print_items(const nb_print_t *print, const char *open, const char *close, size_t len,
                        const nb_obj_t *items, nb_print_kind_t kind) {
    nb_print_str(print, open);
    for (size_t i = 0; i < len; ++i) {
        if (i > 0) {
            nb_print_str(print, ", ");
        }
        nb_obj_print_helper(print, items[i], kind == PRINT_STR ? PRINT_REPR : kind);
    }
    nb_print_str(print, close);
}

// Iterator over items[0 .. len) of a tuple or list, in the caller's four-word buffer.
struct seq_it_t {
    nb_obj_base_t base;
    // The type set in seq_getiter() is the shared polymorph iterator, so each object carries its
    // own step function right behind the base.
    nb_fun_1_t iternext;
    nb_obj_t seq;
    size_t cur;
};

// Declared ahead because the slot functions need it, while its body needs nb_type_tuple, which in
// turn is built from those slot functions.
static bool seq_items(nb_obj_t o, size_t *len, nb_obj_t **items);

static nb_obj_t seq_it_next(nb_obj_t self) {
    seq_it_t *it = nb_obj_to_ptr<seq_it_t>(self);
    size_t len;
    nb_obj_t *items;
    // Length and items are fetched again on each step, so a list that grows or moves its storage
    // during the loop is still read correctly, and items appended on the way are visited too.
    seq_items(it->seq, &len, &items);
    return it->cur < len ? items[it->cur++] : NB_OBJ_NULL;
}

// Nothing is allocated: the iterator is laid over the caller's buffer, which must stay in place as
// long as the iteration runs.
static nb_obj_t seq_getiter(nb_obj_t o, nb_obj_iter_buf_t *buf) {
    seq_it_t *it = reinterpret_cast<seq_it_t *>(buf);
    it->base.type = &nb_type_polymorph_iter;
    it->iternext = seq_it_next;
    it->seq = o;
    it->cur = 0;
    return NB_OBJ_FROM_PTR(it);
}

static nb_obj_t seq_unary_op(nb_unary_op_t op, nb_obj_t o) {
    size_t len;
    nb_obj_t *items;
    seq_items(o, &len, &items);
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_obj_new_bool(len != 0);
    case NB_UNARY_OP_LEN:
        return nb_obj_new_small_int(nb_int_t(len));
    default:
        return NB_OBJ_NULL;
    }
}

static nb_obj_t seq_binary_op(nb_binary_op_t op, nb_obj_t a, nb_obj_t b) {
    // Only equality between two objects of the same type is handled. A tuple against a list gives
    // NB_OBJ_NULL, not false, which leaves the answer to the caller.
    if (op != NB_BINARY_OP_EQUAL || nb_obj_get_type(a) != nb_obj_get_type(b)) {
        return NB_OBJ_NULL;
    }
    size_t la, lb;
    nb_obj_t *ia, *ib;
    seq_items(a, &la, &ia);
    seq_items(b, &lb, &ib);
    // Different lengths settle the result before any item is compared; two empty sequences skip
    // the loop and are equal.
    if (la != lb) {
        return nb_const_false;
    }
    for (size_t i = 0; i < la; ++i) {
        if (!nb_obj_equal(ia[i], ib[i])) {
            return nb_const_false;
        }
    }
    return nb_const_true;
}

// The value argument selects the action: NB_OBJ_SENTINEL loads, NB_OBJ_NULL deletes, and anything
// else stores. Only loads, and stores into a list, are done here; deletes and tuple stores return
// NB_OBJ_NULL.
static nb_obj_t seq_subscr(nb_obj_t o, nb_obj_t index, nb_obj_t value) {
    size_t len;
    nb_obj_t *items;
    seq_items(o, &len, &items);
    if (nb_obj_is_exact_type(index, &nb_type_slice)) {
        return NB_OBJ_NULL;
    }
    // The result indexes items without another check, so nb_get_index has to deal with negative
    // and out-of-range indexes itself.
    size_t i = nb_get_index(nb_obj_get_type(o), len, index, false);
    if (value == NB_OBJ_SENTINEL) {
        return items[i];
    }
    if (value != NB_OBJ_NULL && nb_obj_is_exact_type(o, &nb_type_list)) {
        items[i] = value;
        return nb_const_none;
    }
    return NB_OBJ_NULL;
}

static void tuple_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    const nb_obj_tuple_t *t = nb_obj_to_ptr<const nb_obj_tuple_t>(o);
    // A tuple of one item closes with ",)", so (1,) is not printed as (1).
    print_items(print, "(", t->len == 1 ? ",)" : ")", t->len, t->items, kind);
}

static void list_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    const nb_obj_list_t *l = nb_obj_to_ptr<const nb_obj_list_t>(o);
    print_items(print, "[", "]", l->len, l->items, kind);
}

// Fills the make_new slot of the types below: their objects come from the nb_obj_new_* functions,
// and calling such a type from Python code stops the test.
static nb_obj_t no_make_new(const nb_obj_type_t *, size_t, size_t, const nb_obj_t *) {
    stub_unreachable("a constructor");
}

// The template argument must agree with the number of slots listed, null ones included: seven
// here.
WEAK extern constinit const nb_obj_type_def_t<7> nb_type_tuple = nb_type_with_meta(nb_type_build<7>(
    NB_QSTR_tuple, NB_TYPE_FLAG_PRINT_JSON, nb_slot_make_new(no_make_new),
    nb_slot_print(tuple_print), nb_slot_unary_op(seq_unary_op), nb_slot_binary_op(seq_binary_op),
    nb_slot_subscr(seq_subscr), nb_slot_getiter(seq_getiter), nb_slot_locals_dict(nullptr)));

WEAK extern constinit const nb_obj_type_def_t<7> nb_type_list = nb_type_with_meta(nb_type_build<7>(
    NB_QSTR_list, NB_TYPE_FLAG_PRINT_JSON, nb_slot_make_new(no_make_new), nb_slot_print(list_print),
    nb_slot_unary_op(seq_unary_op), nb_slot_binary_op(seq_binary_op), nb_slot_subscr(seq_subscr),
    nb_slot_getiter(seq_getiter), nb_slot_locals_dict(nullptr)));

// Anything that is not exactly a tuple is taken to be a list, so callers may pass nothing else.
// The pointer handed out leads into the object's own storage, and for a list it goes stale when an
// append moves the items.
static bool seq_items(nb_obj_t o, size_t *len, nb_obj_t **items) {
    if (nb_obj_is_exact_type(o, &nb_type_tuple)) {
        nb_obj_tuple_t *t = nb_obj_to_ptr<nb_obj_tuple_t>(o);
        *len = t->len;
        *items = t->items;
        return true;
    }
    nb_obj_list_t *l = nb_obj_to_ptr<nb_obj_list_t>(o);
    *len = l->len;
    *items = l->items;
    return true;
}

// Length 0 yields the shared empty tuple, so no new object is made. With items null the slots are
// left for the caller to fill.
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

WEAK void nb_obj_tuple_get(nb_obj_t o, size_t *len, nb_obj_t **items) {
    seq_items(o, len, items);
}

WEAK nb_obj_t nb_obj_new_list(size_t n, const nb_obj_t *items) {
    nb_obj_list_t *l = nb_obj_malloc<nb_obj_list_t>(&nb_type_list);
    // At least four slots are reserved even for an empty list. Append grows by doubling, which
    // would never get away from 0.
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
    // With four of four slots used, the storage is renewed to eight, slots 4 to 7 are zeroed, and
    // the item lands in slot 4. The memset relies on alloc still being the old size, so alloc is
    // doubled last.
    if (l->len >= l->alloc) {
        l->items = m_renew<nb_obj_t>(l->items, l->alloc * 2);
        memset(l->items + l->alloc, 0, l->alloc * sizeof(nb_obj_t));
        l->alloc *= 2;
    }
    l->items[l->len++] = item;
    return nb_const_none;
}

WEAK void nb_obj_list_get(nb_obj_t list, size_t *len, nb_obj_t **items) {
    seq_items(list, len, items);
}

// ---- Dicts, sets, slices ------------------------------------------------------------------------

struct dict_it_t {
    nb_obj_base_t base;
    nb_fun_1_t iternext;
    nb_obj_t dict;
    // Position in the hash table, not a count of keys returned.
    size_t cur;
};

static nb_obj_t dict_it_next(nb_obj_t self) {
    dict_it_t *it = nb_obj_to_ptr<dict_it_t>(self);
    nb_map_t *map = &nb_obj_to_ptr<nb_obj_dict_t>(it->dict)->map;
    // Empty and deleted slots are stepped over. With keys in slots 0 and 2 of 4, the first call
    // returns slot 0 and leaves cur at 1, and the second skips slot 1, returns slot 2 and leaves
    // cur at 3.
    while (it->cur < map->alloc) {
        nb_map_elem_t *e = &map->table[it->cur++];
        if (nb_map_slot_is_filled(e->key)) {
            return e->key;
        }
    }
    return NB_OBJ_NULL;
}

static nb_obj_t dict_getiter(nb_obj_t o, nb_obj_iter_buf_t *buf) {
    dict_it_t *it = reinterpret_cast<dict_it_t *>(buf);
    it->base.type = &nb_type_polymorph_iter;
    it->iternext = dict_it_next;
    it->dict = o;
    it->cur = 0;
    return NB_OBJ_FROM_PTR(it);
}

static nb_obj_t dict_unary_op(nb_unary_op_t op, nb_obj_t o) {
    size_t used = nb_obj_to_ptr<nb_obj_dict_t>(o)->map.used;
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_obj_new_bool(used != 0);
    case NB_UNARY_OP_LEN:
        return nb_obj_new_small_int(nb_int_t(used));
    default:
        return NB_OBJ_NULL;
    }
}

// Uses the same value convention as seq_subscr(). Loading or deleting a missing key raises
// KeyError, the delete by way of nb_obj_dict_delete().
static nb_obj_t dict_subscr(nb_obj_t o, nb_obj_t index, nb_obj_t value) {
    nb_map_t *map = &nb_obj_to_ptr<nb_obj_dict_t>(o)->map;
    if (value == NB_OBJ_SENTINEL) {
        nb_map_elem_t *e = nb_map_lookup(map, index, NB_MAP_LOOKUP);
        if (e == nullptr) {
            nb_raise_type_arg(&nb_type_KeyError, index);
        }
        return e->value;
    }
    if (value == NB_OBJ_NULL) {
        nb_obj_dict_delete(o, index);
    } else {
        nb_obj_dict_store(o, index, value);
    }
    return nb_const_none;
}

static void dict_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    nb_map_t *map = &nb_obj_to_ptr<nb_obj_dict_t>(o)->map;
    nb_print_str(print, "{");
    // A flag is needed instead of i > 0, because slot 0 may be empty and the first key printed may
    // sit further on.
    bool first = true;
    for (size_t i = 0; i < map->alloc; ++i) {
        if (nb_map_slot_is_filled(map->table[i].key)) {
            if (!first) {
                nb_print_str(print, ", ");
            }
            first = false;
            nb_obj_print_helper(print, map->table[i].key, PRINT_REPR);
            nb_print_str(print, ": ");
            nb_obj_print_helper(print, map->table[i].value, kind == PRINT_STR ? PRINT_REPR : kind);
        }
    }
    nb_print_str(print, "}");
}

WEAK extern constinit const nb_obj_type_def_t<7> nb_type_dict = nb_type_with_meta(nb_type_build<7>(
    NB_QSTR_dict, NB_TYPE_FLAG_PRINT_JSON, nb_slot_make_new(no_make_new), nb_slot_print(dict_print),
    nb_slot_unary_op(dict_unary_op),
    nb_slot_binary_op([](nb_binary_op_t, nb_obj_t, nb_obj_t) -> nb_obj_t { return NB_OBJ_NULL; }),
    nb_slot_subscr(dict_subscr), nb_slot_getiter(dict_getiter), nb_slot_locals_dict(nullptr)));

WEAK void nb_obj_dict_init(nb_obj_dict_t *dict, size_t n) {
    // The type is set here as well as in nb_obj_new_dict(), so a dict structure that was not
    // allocated there is also complete after this call.
    dict->base.type = &nb_type_dict;
    nb_map_init(&dict->map, n);
}

WEAK nb_obj_t nb_obj_new_dict(size_t n) {
    nb_obj_dict_t *d = nb_obj_malloc<nb_obj_dict_t>(&nb_type_dict);
    nb_obj_dict_init(d, n);
    return NB_OBJ_FROM_PTR(d);
}

WEAK nb_obj_t nb_obj_dict_store(nb_obj_t dict, nb_obj_t key, nb_obj_t value) {
    nb_map_t *map = &nb_obj_to_ptr<nb_obj_dict_t>(dict)->map;
    // This check must come before the lookup, which would otherwise add the key to a fixed table.
    if (map->is_fixed) {
        nb_raise_TypeError(nullptr);
    }
    // The lookup returns the existing slot for a known key and a new one otherwise, so storing a
    // key twice keeps one entry with the last value.
    nb_map_lookup(map, key, NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return dict;
}

WEAK nb_obj_t nb_obj_dict_delete(nb_obj_t dict, nb_obj_t key) {
    nb_map_t *map = &nb_obj_to_ptr<nb_obj_dict_t>(dict)->map;
    // The lookup both finds and removes the entry; a null result means that the key was not there.
    if (nb_map_lookup(map, key, NB_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        nb_raise_type_arg(&nb_type_KeyError, key);
    }
    return dict;
}

WEAK bool nb_obj_is_dict_or_ordereddict(nb_obj_t o) {
    // Exact type only: an object of a class derived from dict gives false.
    return nb_obj_is_exact_type(o, &nb_type_dict);
}

// The set's layout is known only to the set functions below.
struct set_obj_t {
    nb_obj_base_t base;
    nb_set_t set;
};

// len() is the only operation that has code; print, binary operators and iteration have null
// slots.
WEAK extern constinit const nb_obj_type_def_t<6> nb_type_set = nb_type_with_meta(nb_type_build<6>(
    NB_QSTR_set, NB_TYPE_FLAG_NONE, nb_slot_make_new(no_make_new), nb_slot_print(nullptr),
    nb_slot_unary_op([](nb_unary_op_t op, nb_obj_t o) -> nb_obj_t {
        return op == NB_UNARY_OP_LEN
                   ? nb_obj_new_small_int(nb_int_t(nb_obj_to_ptr<set_obj_t>(o)->set.used))
                   : NB_OBJ_NULL;
    }),
    nb_slot_binary_op(nullptr), nb_slot_getiter(nullptr), nb_slot_locals_dict(nullptr)));

WEAK nb_obj_t nb_obj_new_set(size_t n, const nb_obj_t *items) {
    set_obj_t *s = nb_obj_malloc<set_obj_t>(&nb_type_set);
    // n sizes the set for the case that all items differ. Equal items share a slot, so 1, 1, 2
    // gives a length of 2.
    nb_set_init(&s->set, n);
    for (size_t i = 0; i < n; ++i) {
        nb_set_lookup(&s->set, items[i], NB_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return NB_OBJ_FROM_PTR(s);
}

WEAK void nb_obj_set_store(nb_obj_t set, nb_obj_t item) {
    nb_set_lookup(&nb_obj_to_ptr<set_obj_t>(set)->set, item, NB_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

WEAK extern constinit const nb_obj_type_def_t<4> nb_type_slice = nb_type_with_meta(
    nb_type_build<4>(NB_QSTR_slice, NB_TYPE_FLAG_NONE, nb_slot_make_new(no_make_new),
                     nb_slot_print(nullptr), nb_slot_unary_op(nullptr), nb_slot_attr(nullptr)));

// The three parts are stored as given, without checks or defaults.
WEAK nb_obj_t nb_obj_new_slice(nb_obj_t start, nb_obj_t stop, nb_obj_t step) {
    nb_obj_slice_t *s = nb_obj_malloc<nb_obj_slice_t>(&nb_type_slice);
    s->start = start;
    s->stop = stop;
    s->step = step;
    return NB_OBJ_FROM_PTR(s);
}

// The iterator over obj.__getitem__(0), (1), ... until IndexError or StopIteration.
struct getitem_it_t {
    nb_obj_base_t base;
    // The first two entries stay fixed while the third advances. Together with the base they make
    // four words, the same size as the sequence iterator.
    nb_obj_t args[3]; // function, self, next index
};

static nb_obj_t getitem_it_next(nb_obj_t self) {
    getitem_it_t *it = nb_obj_to_ptr<getitem_it_t>(self);
    // The call gets a copy laid out as function, self, argument, which keeps the iterator's own
    // state out of the callee's reach.
    nb_obj_t call[3] = {it->args[0], it->args[1], it->args[2]};
    nb_obj_t value = NB_OBJ_NULL;
    nb_obj_t exc = vm_catch([&] { value = nb_call_method_n_kw(1, 0, call); });
    if (exc != NB_OBJ_NULL) {
        // These two exceptions are the normal end of the iteration and become NB_OBJ_NULL. Any
        // other is raised again as the same object, so the loop's caller sees it.
        if (nb_obj_exception_match(exc, &nb_type_IndexError) ||
            nb_obj_exception_match(exc, &nb_type_StopIteration)) {
            return NB_OBJ_NULL;
        }
        nlr_raise(exc);
    }
    // The index moves on only after a successful call. If __getitem__ accepts 0 and 1 and raises
    // IndexError for 2, two values come out and args[2] stays at 2.
    it->args[2] = nb_obj_new_small_int(nb_obj_small_int_value(it->args[2]) + 1);
    return value;
}

// The step function sits in the type here, unlike in the sequence and dict iterators, which carry
// it in the object.
NB_DEFINE_TYPE(test_type_getitem_it, 1, NB_QSTR_iterator, NB_TYPE_FLAG_ITER_IS_ITERNEXT,
               nb_slot_iternext(getitem_it_next));

WEAK nb_obj_t nb_obj_new_getitem_iter(nb_obj_t *args, nb_obj_iter_buf_t *iter_buf) {
    getitem_it_t *it = reinterpret_cast<getitem_it_t *>(iter_buf);
    it->base.type = &test_type_getitem_it;
    it->args[0] = args[0];
    it->args[1] = args[1];
    // Counting starts at 0 for each new iterator; args supplies only the function and self.
    it->args[2] = nb_obj_new_small_int(0);
    return NB_OBJ_FROM_PTR(it);
}

// ---- Class helpers ------------------------------------------------------------------------------

WEAK extern constinit const nb_obj_type_def_t<1> nb_type_staticmethod = nb_type_with_meta(
    nb_type_build<1>(NB_QSTR_staticmethod, NB_TYPE_FLAG_NONE, nb_slot_make_new(no_make_new)));
// This type and the property type below exist so that type checks against them link; constructing
// one stops the test.
WEAK extern constinit const nb_obj_type_def_t<1> nb_type_classmethod = nb_type_with_meta(
    nb_type_build<1>(NB_QSTR_classmethod, NB_TYPE_FLAG_NONE, nb_slot_make_new(no_make_new)));
WEAK extern constinit const nb_obj_type_def_t<2> nb_type_property = nb_type_with_meta(
    nb_type_build<2>(NB_QSTR_property, NB_TYPE_FLAG_NONE, nb_slot_make_new(no_make_new),
                     nb_slot_locals_dict(nullptr)));

WEAK nb_obj_t nb_obj_instance_getiter(nb_obj_t, nb_obj_iter_buf_t *) {
    stub_unreachable("user-class iteration");
}
WEAK void nb_load_super_method(qstr, nb_obj_t *) {
    stub_unreachable("super()");
}

// ---- Modules and built-ins ----------------------------------------------------------------------

static void module_attr(nb_obj_t self, qstr attr, nb_obj_t *dest) {
    // A non-null dest[0] asks for a store or delete. Returning with dest untouched leaves that
    // request unhandled, so only loads work here.
    if (dest[0] != NB_OBJ_NULL) {
        return;
    }
    nb_obj_dict_t *globals = nb_obj_to_ptr<nb_obj_module_t>(self)->globals;
    nb_map_elem_t *e = nb_map_lookup(&globals->map, nb_obj_new_qstr(attr), NB_MAP_LOOKUP);
    // A missing name leaves dest[0] null, and the caller decides how to report it.
    if (e != nullptr) {
        dest[0] = e->value;
    }
}

WEAK extern constinit const nb_obj_type_def_t<2> nb_type_module =
    nb_type_with_meta(nb_type_build<2>(NB_QSTR_module, NB_TYPE_FLAG_NONE, nb_slot_attr(module_attr),
                                       nb_slot_print(nullptr)));

static nb_obj_t builtin_next(nb_obj_t it) {
    // The end of an iterator may show as NB_OBJ_NULL or as a raised StopIteration. The first is
    // turned into an exception here; the second simply passes through.
    nb_obj_t v = nb_iternext_allow_raise(it);
    if (v == NB_OBJ_NULL) {
        nb_raise_StopIteration(NB_OBJ_NULL);
    }
    return v;
}
WEAK extern const nb_obj_fun_builtin_fixed_t nb_builtin_next_obj = {{&nb_type_fun_builtin_1},
                                                                    {._1 = builtin_next}};

static nb_obj_t builtin_build_class(size_t, const nb_obj_t *) {
    stub_unreachable("class");
}
// The signature demands at least two arguments, though any accepted call ends in the abort above.
WEAK extern const nb_obj_fun_builtin_var_t nb_builtin___build_class___obj = {
    {&nb_type_fun_builtin_var},
    nb_fun_sig(2, NB_OBJ_FUN_ARGS_MAX, false),
    {.var = builtin_build_class}};

// NB_EXCEPTION_TYPES applies this to each exception type it lists, pairing its name with its type
// object. The trailing comma is part of the entry, since the list adds none between them.
#define EXC_ENTRY(NAME) {nb_obj_new_qstr(NB_QSTR_##NAME), NB_ROM_PTR(&nb_type_##NAME)},
static const nb_rom_map_elem_t builtins_table[] = {
    {nb_obj_new_qstr(NB_QSTR_next), NB_ROM_PTR(&nb_builtin_next_obj)},
    {nb_obj_new_qstr(NB_QSTR_BaseException), NB_ROM_PTR(&nb_type_BaseException)},
    NB_EXCEPTION_TYPES(EXC_ENTRY)};
#undef EXC_ENTRY
// The map lies directly over the constant table. Both sizes are its entry count, so the table is
// exactly full and has no free slot for another name.
static const nb_obj_dict_t builtins_globals = {
    {&nb_type_dict},
    {1, 1, 1, sizeof(builtins_table) / sizeof(builtins_table[0]),
     sizeof(builtins_table) / sizeof(builtins_table[0]), (nb_map_elem_t *)(builtins_table)}};
// The cast only satisfies the field's type; the dict is constant data and must not be written
// through it.
WEAK extern const nb_obj_module_t nb_module_builtins = {
    {&nb_type_module}, const_cast<nb_obj_dict_t *>(&builtins_globals)};

// One entry per import, holding the full argument list in call order; args[0] is the module name.
std::vector<std::vector<nb_obj_t>> vm_import_calls;
std::function<nb_obj_t(qstr name)> vm_import_result;

WEAK nb_obj_t nb_builtin___import___default(size_t n_args, const nb_obj_t *args) {
    // The call is recorded before the result function is looked at, so it is in the list even if
    // that function raises.
    vm_import_calls.emplace_back(args, args + n_args);
    if (!vm_import_result) {
        stub_unreachable("import");
    }
    return vm_import_result(nb_obj_qstr_value(args[0]));
}

// ---- Generators ---------------------------------------------------------------------------------

#define STUB_TYPE3(IDENT, NAME, FLAGS)                                                             \
    WEAK extern constinit const nb_obj_type_def_t<3> IDENT =                                       \
        nb_type_with_meta(nb_type_build<3>(NAME, FLAGS, nb_slot_make_new(no_make_new),             \
                                           nb_slot_print(nullptr), nb_slot_attr(nullptr)))
// The two wrap types bind self as functions do, so a generator function stored in a class can act
// as a method. The instance types below do not.
STUB_TYPE3(nb_type_gen_wrap, NB_QSTR_generator, NB_TYPE_FLAG_BINDS_SELF);
STUB_TYPE3(nb_type_coro_wrap, NB_QSTR_generator, NB_TYPE_FLAG_BINDS_SELF);
STUB_TYPE3(nb_type_gen_instance, NB_QSTR_generator, NB_TYPE_FLAG_NONE);
STUB_TYPE3(nb_type_coro_instance, NB_QSTR_coroutine, NB_TYPE_FLAG_NONE);

// Resuming any generator stops the test, so only code that never runs one can be tested against
// this file.
WEAK nb_vm_return_kind_t nb_obj_gen_resume(nb_obj_t, nb_obj_t, nb_obj_t, nb_obj_t *) {
    stub_unreachable("generators");
}
WEAK nb_obj_t nb_stream_unbuffered_iter(nb_obj_t) {
    stub_unreachable("streams");
}

// ---- Numbers ------------------------------------------------------------------------------------

struct big_marker_t {
    nb_obj_base_t base;
    qstr name;
};
// A recognisable object that stands for any big-number result. It holds no value, so a test can
// only compare its identity with vm_big_marker.
static const big_marker_t big_marker = {{&nb_type_singleton}, NB_QSTR_int};
nb_obj_t vm_big_marker = NB_OBJ_FROM_PTR(&big_marker);
// Counts the operations that returned the marker. Nothing in this file sets it back to 0.
int vm_big_calls = 0;
nb_binary_op_t vm_big_last_op;
nb_obj_t vm_big_last_lhs;
nb_obj_t vm_big_last_rhs;

// Computes nothing: it records the operator and operands and returns the marker, which shows that
// the runtime left its small-int path. Refused calls return NB_OBJ_NULL and leave the record as it
// was.
WEAK nb_obj_t nb_obj_int_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    if (!nb_obj_is_small_int(lhs) || !nb_obj_is_small_int(rhs)) {
        return NB_OBJ_NULL;
    }
    // The range test depends on the enum keeping the accepted operators between OR and DIVMOD.
    // MAT_MULTIPLY lies inside that range and has to be excluded by name.
    if (op < NB_BINARY_OP_OR || op > NB_BINARY_OP_DIVMOD || op == NB_BINARY_OP_MAT_MULTIPLY) {
        return NB_OBJ_NULL;
    }
    ++vm_big_calls;
    vm_big_last_op = op;
    vm_big_last_lhs = lhs;
    vm_big_last_rhs = rhs;
    return vm_big_marker;
}

WEAK nb_obj_t nb_obj_float_binary_op(nb_binary_op_t op, nb_float_t a, nb_obj_t rhs) {
    nb_float_t b;
    // The left operand is already a float; a right one that cannot be converted makes the
    // operation unsupported rather than an error here.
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
        return nb_obj_new_float(a / b);
    case NB_BINARY_OP_POWER:
        // powf works in single precision, so the result is rounded to that.
        return nb_obj_new_float(powf(a, b));
    case NB_BINARY_OP_LESS:
        return nb_obj_new_bool(a < b);
    case NB_BINARY_OP_MORE:
        return nb_obj_new_bool(a > b);
    // Operators without a case, equality among them, are reported as unsupported.
    default:
        return NB_OBJ_NULL;
    }
}

WEAK extern constinit const nb_obj_type_def_t<5> nb_type_complex =
    nb_type_with_meta(nb_type_build<5>(
        NB_QSTR_complex, NB_TYPE_FLAG_NONE, nb_slot_make_new(no_make_new), nb_slot_print(nullptr),
        nb_slot_unary_op(nullptr), nb_slot_binary_op(nullptr), nb_slot_attr(nullptr)));

// Every complex operation counts as unsupported, so the caller goes on as it does for operands
// that do not fit.
WEAK nb_obj_t nb_obj_complex_binary_op(nb_binary_op_t, nb_float_t, nb_float_t, nb_obj_t) {
    return NB_OBJ_NULL;
}

// ---- Pieces the rest of the library refers to --------------------------------------------------

WEAK char *nb_obj_int_formatted(char **, size_t *, size_t *, nb_obj_t, int, const char *, char,
                                char) {
    stub_unreachable("big-int text");
}
WEAK nb_obj_t nb_obj_new_int_from_float(nb_float_t) {
    stub_unreachable("int(float)");
}
WEAK nb_obj_t nb_obj_new_int_from_str_len(const char **, size_t, bool, unsigned) {
    stub_unreachable("int(text)");
}
WEAK nb_obj_t nb_obj_new_complex(nb_float_t, nb_float_t) {
    stub_unreachable("complex");
}
WEAK void nb_reader_new_file(nb_reader_t *, qstr) {
    stub_unreachable("files");
}
WEAK nb_obj_t nb_obj_new_bytearray_by_ref(size_t, void *) {
    stub_unreachable("bytearray");
}
// Apart from the constructor, which aborts, the slots are null: the type can be named and
// compared, but its objects have no behaviour.
WEAK extern constinit const nb_obj_type_def_t<8> nb_type_bytearray =
    nb_type_with_meta(nb_type_build<8>(
        NB_QSTR_bytearray, NB_TYPE_FLAG_NONE, nb_slot_make_new(no_make_new), nb_slot_print(nullptr),
        nb_slot_unary_op(nullptr), nb_slot_binary_op(nullptr), nb_slot_subscr(nullptr),
        nb_slot_getiter(nullptr), nb_slot_buffer(nullptr), nb_slot_locals_dict(nullptr)));
