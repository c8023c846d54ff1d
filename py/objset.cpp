// set and frozenset: construction, printing, operators, iteration and the methods.
//
// Loops over a table read the set's table and size afresh at every step: a lookup in another
// set may run user __eq__ that changes the set being walked.

#include "py/objset.h"

#include <cstring>

#include "py/misc.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/stackctrl.h"

// ---- Records ------------------------------------------------------------------------------------

bool nb_obj_is_set_or_frozenset(nb_obj_t o) {
    // Matches the two exact types only; instances of user subclasses go through set_native, which
    // finds the set inside them.
    return nb_obj_is_exact_type(o, &nb_type_set) || nb_obj_is_exact_type(o, &nb_type_frozenset);
}

// The native set of a set, frozenset or user subclass instance, else NB_OBJ_NULL.
static nb_obj_t set_native(nb_obj_t o) {
    if (nb_obj_is_set_or_frozenset(o)) {
        return o;
    }
    nb_obj_t native = nb_obj_container_native(o, &nb_type_set);
    if (native == NB_OBJ_NULL) {
        native = nb_obj_container_native(o, &nb_type_frozenset);
    }
    return native;
}

// The native set of o; TypeError naming self for anything else.
static nb_obj_set_t *set_self(nb_obj_t o) {
    nb_obj_t native = set_native(o);
    if (native == NB_OBJ_NULL) {
        // The message names set as the expected type even when the call came through a frozenset
        // method.
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q, not %q"),
                                unsigned(NB_QSTR_self), unsigned(NB_QSTR_set),
                                unsigned(nb_obj_get_type_qstr(o)));
    }
    return nb_obj_to_ptr<nb_obj_set_t>(native);
}

// The caller picks the type. A size of 0 is used where the number of elements is not known
// beforehand.
static nb_obj_set_t *set_alloc(const nb_obj_type_t *type, size_t n) {
    nb_obj_set_t *s = nb_obj_malloc<nb_obj_set_t>(type);
    nb_set_init(&s->set, n);
    return s;
}

// A lookup can run user __eq__, so callers must not hold on to a table pointer or size across it.
static bool set_has(nb_obj_set_t *s, nb_obj_t item) {
    return nb_set_lookup(&s->set, item, NB_MAP_LOOKUP) != NB_OBJ_NULL;
}

// Shared by construction, update and union. Elements already present are left alone, so repeats in
// the iterable collapse and the first of several equal objects stays. Each element goes in as it
// is read, so if the iterable raises midway the earlier ones remain in s.
static void set_add_all(nb_obj_set_t *s, nb_obj_t iterable) {
    // The iterator may live in this stack buffer, so it must not outlast the call.
    nb_obj_iter_buf_t iter_buf;
    nb_obj_t iter = nb_getiter(iterable, &iter_buf);
    nb_obj_t item;
    while ((item = nb_iternext(iter)) != NB_OBJ_NULL) {
        nb_set_lookup(&s->set, item, NB_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
}

// The size n is given up front for the table; with equal items among them fewer than n elements
// end up stored.
nb_obj_t nb_obj_new_set(size_t n, const nb_obj_t *items) {
    nb_obj_set_t *s = set_alloc(&nb_type_set, n);
    for (size_t i = 0; i < n; ++i) {
        nb_set_lookup(&s->set, items[i], NB_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return NB_OBJ_FROM_PTR(s);
}

void nb_obj_set_store(nb_obj_t set, nb_obj_t item) {
    nb_set_lookup(&set_self(set)->set, item, NB_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

// A new object of s's type with a verbatim copy of the table.
static nb_obj_set_t *set_copy_of(const nb_obj_set_t *s) {
    // A set without a table gets a null pointer, which also skips the memcpy below.
    nb_obj_t *table = s->set.alloc == 0 ? nullptr : m_new<nb_obj_t>(s->set.alloc);
    // Taking the type from s is what makes union, difference and symmetric_difference of a
    // frozenset return a frozenset.
    nb_obj_set_t *copy = nb_obj_malloc<nb_obj_set_t>(s->base.type);
    copy->set.alloc = s->set.alloc;
    copy->set.used = s->set.used;
    copy->set.table = table;
    if (table != nullptr) {
        // Copies all slots, unfilled ones too, so each element keeps its position and no element
        // has to be hashed or compared again.
        memcpy(table, s->set.table, s->set.alloc * sizeof(nb_obj_t));
    }
    return copy;
}

// A plain set of iterable's elements.
static nb_obj_set_t *set_from(nb_obj_t iterable) {
    nb_obj_set_t *s = set_alloc(&nb_type_set, 0);
    set_add_all(s, iterable);
    return s;
}

// ---- Construction, printing, iteration
// -----------------------------------------------------------

static nb_obj_t set_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                             const nb_obj_t *args) {
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(0, 1, false));
    // The object is filled as a plain set and gets its final type only at the end, so a frozenset
    // is not labelled as one before it is complete. A frozenset passed as the argument is also
    // read into a new object.
    nb_obj_set_t *s = set_alloc(&nb_type_set, 0);
    if (n_args == 1) {
        set_add_all(s, args[0]);
    }
    // A type other than frozenset itself yields a plain set.
    s->base.type = type == &nb_type_frozenset ? &nb_type_frozenset : &nb_type_set;
    return NB_OBJ_FROM_PTR(s);
}

static void set_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    // For a user subclass this prints the set inside it, so the subclass name does not appear.
    const nb_obj_set_t *s = set_self(o);
    bool frozen = s->base.type == &nb_type_frozenset;
    // An empty set needs its own text, since a bare pair of braces denotes an empty dict.
    if (s->set.used == 0) {
        nb_print_str(print, frozen ? "frozenset()" : "set()");
        return;
    }
    if (frozen) {
        nb_print_str(print, "frozenset(");
    }
    nb_print_str(print, "{");
    bool first = true;
    // Walks slots rather than elements, so the output follows table order. The bounds are read
    // again on each pass because printing an item can run user code that changes the set.
    for (size_t i = 0; i < s->set.alloc; ++i) {
        nb_obj_t item = s->set.table[i];
        if (!nb_map_slot_is_filled(item)) {
            continue;
        }
        if (!first) {
            nb_print_str(print, ", ");
        }
        first = false;
        // Items are shown in repr form, so a string element appears with its quotes.
        nb_obj_print_helper(print, item, PRINT_REPR);
    }
    nb_print_str(print, "}");
    if (frozen) {
        nb_print_str(print, ")");
    }
}

// cur is a slot number, not a count of elements returned. Each call resumes there, skips unfilled
// slots and checks against the current table size, so a table that has shrunk since the last call
// is not read past its end. A change during iteration raises no error.
static nb_obj_t set_it_next(nb_obj_t self) {
    nb_obj_set_it_t *it = nb_obj_to_ptr<nb_obj_set_it_t>(self);
    const nb_set_t *set = &it->set->set;
    for (size_t i = it->cur; i < set->alloc; ++i) {
        nb_obj_t item = set->table[i];
        if (nb_map_slot_is_filled(item)) {
            it->cur = i + 1;
            return item;
        }
    }
    // Leaves the position at the end, so further calls return null unless the table has grown in
    // the meantime.
    it->cur = set->alloc;
    return NB_OBJ_NULL;
}

static nb_obj_t set_getiter(nb_obj_t o, nb_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(nb_obj_set_it_t) <= sizeof(nb_obj_iter_buf_t));
    // The iterator is built in iter_buf with no heap fallback, unlike the range iterator, so the
    // buffer must not be null.
    nb_obj_set_it_t *it = reinterpret_cast<nb_obj_set_it_t *>(iter_buf);
    // This shared iterator type relies on the function stored in the object itself, which is why
    // iternext must be filled in as well.
    it->base.type = &nb_type_polymorph_iter;
    it->iternext = set_it_next;
    // Unwraps a subclass instance once, so set_it_next can use the pointer directly.
    it->set = set_self(o);
    it->cur = 0;
    return NB_OBJ_FROM_PTR(it);
}

// ---- Set algebra ------------------------------------------------------------------------------

// Removes the elements of each other from s; other being self itself empties s.
static void set_diff_update(nb_obj_set_t *s, nb_obj_t self, size_t n, const nb_obj_t *others) {
    for (size_t i = 0; i < n; ++i) {
        // self is passed apart from s because set_difference works on a copy: s is then the copy,
        // while others may still name the original. Subtracting a set from itself leaves nothing,
        // and clearing avoids removing elements from a table while walking it. The loop goes on,
        // so the remaining arguments are still iterated.
        if (others[i] == self) {
            nb_set_clear(&s->set);
            continue;
        }
        nb_obj_iter_buf_t iter_buf;
        nb_obj_t iter = nb_getiter(others[i], &iter_buf);
        nb_obj_t item;
        while ((item = nb_iternext(iter)) != NB_OBJ_NULL) {
            // Elements that s does not have are ignored.
            nb_set_lookup(&s->set, item, NB_MAP_LOOKUP_REMOVE_IF_FOUND);
        }
    }
}

// The elements of other found in s, as a new plain set (in other's order).
static nb_obj_set_t *set_intersect(nb_obj_set_t *s, nb_obj_t other) {
    // Results go into a separate set, so s is only read here. For s = {1, 2, 3} and other = [3, 4,
    // 3], 4 is dropped and the second 3 finds itself already added, giving {3}.
    nb_obj_set_t *result = set_alloc(&nb_type_set, 0);
    nb_obj_iter_buf_t iter_buf;
    nb_obj_t iter = nb_getiter(other, &iter_buf);
    nb_obj_t item;
    while ((item = nb_iternext(iter)) != NB_OBJ_NULL) {
        if (set_has(s, item)) {
            nb_set_lookup(&result->set, item, NB_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    return result;
}

// s ^= other: toggles each element of other. A source that is not a set (so may repeat
// elements), or s itself, is first made into a separate set, so each element counts once.
static void set_symdiff_update(nb_obj_set_t *s, nb_obj_t other) {
    // For s = {1, 2} and other = [2, 3, 3], the list first becomes {2, 3}; then 2 is removed and 3
    // added, giving {1, 3}. Toggling straight from the list would add 3 and remove it again. When
    // other is s, the separate copy keeps the walk off the table being changed, and s ends up
    // empty.
    if (!nb_obj_is_set_or_frozenset(other) || nb_obj_to_ptr<nb_obj_set_t>(other) == s) {
        other = NB_OBJ_FROM_PTR(set_from(other));
    }
    nb_obj_iter_buf_t iter_buf;
    nb_obj_t iter = nb_getiter(other, &iter_buf);
    nb_obj_t item;
    while ((item = nb_iternext(iter)) != NB_OBJ_NULL) {
        nb_set_lookup(&s->set, item, NB_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    }
}

// Every element of a is in b (and, when proper, b has more). Either side that is not exactly a
// set or frozenset is first made into a temporary set.
static bool set_subset(nb_obj_t a, nb_obj_t b, bool proper) {
    // Converting a side also removes its repeats, so the sizes compared below count distinct
    // elements: [1, 1] counts as one.
    nb_obj_set_t *sa = nb_obj_is_set_or_frozenset(a) ? nb_obj_to_ptr<nb_obj_set_t>(a) : set_from(a);
    nb_obj_set_t *sb = nb_obj_is_set_or_frozenset(b) ? nb_obj_to_ptr<nb_obj_set_t>(b) : set_from(b);
    bool result;
    // With equal sizes a can't be a proper subset: either it equals b or it holds something b
    // lacks. The answer is false without any lookup.
    if (proper && sa->set.used == sb->set.used) {
        result = false;
    } else {
        result = true;
        // One missing element settles the answer and ends the loop; an empty a runs through it and
        // stays true.
        for (size_t i = 0; i < sa->set.alloc; ++i) {
            nb_obj_t item = sa->set.table[i];
            if (nb_map_slot_is_filled(item) && !set_has(sb, item)) {
                result = false;
                break;
            }
        }
    }
    // A pointer that differs from the argument shows that the set was made here. Only such
    // temporaries are emptied; clearing a set passed in would destroy the caller's data.
    if (NB_OBJ_FROM_PTR(sa) != a) {
        nb_set_clear(&sa->set);
    }
    if (NB_OBJ_FROM_PTR(sb) != b) {
        nb_set_clear(&sb->set);
    }
    return result;
}

// ---- Methods ----------------------------------------------------------------------------------

static nb_obj_t set_add(nb_obj_t self, nb_obj_t item) {
    // Adding an element that is already present changes nothing, and the caller is not told which
    // case occurred.
    nb_set_lookup(&set_self(self)->set, item, NB_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add);

static nb_obj_t set_clear(nb_obj_t self) {
    nb_set_clear(&set_self(self)->set);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear);

static nb_obj_t set_copy(nb_obj_t self) {
    return NB_OBJ_FROM_PTR(set_copy_of(set_self(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy);

static nb_obj_t set_discard(nb_obj_t self, nb_obj_t item) {
    // The lookup result is ignored, so a missing item is no error; this is the one difference from
    // set_remove.
    nb_set_lookup(&set_self(self)->set, item, NB_MAP_LOOKUP_REMOVE_IF_FOUND);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard);

static nb_obj_t set_remove(nb_obj_t self, nb_obj_t item) {
    // The removing lookup returns null when nothing matched, so a single lookup both removes the
    // item and detects its absence. The KeyError carries the item itself.
    if (nb_set_lookup(&set_self(self)->set, item, NB_MAP_LOOKUP_REMOVE_IF_FOUND) == NB_OBJ_NULL) {
        nb_raise_type_arg(&nb_type_KeyError, item);
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove);

static nb_obj_t set_pop(nb_obj_t self) {
    // Which element comes out depends on the table, not on insertion order. Null means the set was
    // empty.
    nb_obj_t item = nb_set_remove_first(&set_self(self)->set);
    if (item == NB_OBJ_NULL) {
        nb_raise_msg_varg(&nb_type_KeyError, NB_ERROR_TEXT("pop from empty %q"),
                          unsigned(NB_QSTR_set));
    }
    return item;
}
static NB_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop);

static nb_obj_t set_update(size_t n_args, const nb_obj_t *args) {
    nb_obj_set_t *s = set_self(args[0]);
    // args[0] is the set itself, so the sources start at 1; with none given the set stays as it
    // is.
    for (size_t i = 1; i < n_args; ++i) {
        set_add_all(s, args[i]);
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update);

static nb_obj_t set_union(nb_obj_t self, nb_obj_t other) {
    // Adding to a copy leaves self unchanged. Here other may be any iterable, whereas the |
    // operator reaches this method only with a set operand.
    nb_obj_set_t *copy = set_copy_of(set_self(self));
    set_add_all(copy, other);
    return NB_OBJ_FROM_PTR(copy);
}
static NB_DEFINE_CONST_FUN_OBJ_2(set_union_obj, set_union);

static nb_obj_t set_difference(size_t n_args, const nb_obj_t *args) {
    nb_obj_set_t *copy = set_copy_of(set_self(args[0]));
    // Passes the original as self, so set_diff_update recognises it among the others and empties
    // the copy.
    set_diff_update(copy, args[0], n_args - 1, args + 1);
    return NB_OBJ_FROM_PTR(copy);
}
static NB_DEFINE_CONST_FUN_OBJ_VAR(set_difference_obj, 1, set_difference);

static nb_obj_t set_difference_update(size_t n_args, const nb_obj_t *args) {
    // Here s is the table of args[0] itself, so subtracting the set from itself clears it in
    // place.
    set_diff_update(set_self(args[0]), args[0], n_args - 1, args + 1);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_VAR(set_difference_update_obj, 1, set_difference_update);

static nb_obj_t set_intersection(nb_obj_t self, nb_obj_t other) {
    nb_obj_set_t *s = set_self(self);
    // Intersecting a set with itself needs no lookups; a copy suffices, and it keeps the type of
    // self.
    if (other == self) {
        return NB_OBJ_FROM_PTR(set_copy_of(s));
    }
    return NB_OBJ_FROM_PTR(set_intersect(s, other));
}
static NB_DEFINE_CONST_FUN_OBJ_2(set_intersection_obj, set_intersection);

static nb_obj_t set_intersection_update(nb_obj_t self, nb_obj_t other) {
    nb_obj_set_t *s = set_self(self);
    // Intersecting with itself would change nothing, so that case does no work.
    if (other != self) {
        // The result is complete before s is touched: s must stay intact while it is being
        // searched, and an exception from other or from a comparison leaves it unchanged.
        nb_obj_set_t *result = set_intersect(s, other);
        m_free(s->set.table);
        // s takes over the result's table instead of copying it, after its own old table has been
        // freed.
        s->set = result->set;
        // Emptying the temporary leaves the table with a single owner, s.
        result->set = {0, 0, nullptr};
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(set_intersection_update_obj, set_intersection_update);

static nb_obj_t set_symmetric_difference(nb_obj_t self, nb_obj_t other) {
    nb_obj_set_t *copy = set_copy_of(set_self(self));
    // When both operands are the same object, the copy is passed as its own operand.
    // set_symdiff_update sees that other is s, toggles from a separate set and leaves the copy
    // empty.
    set_symdiff_update(copy, other == self ? NB_OBJ_FROM_PTR(copy) : other);
    return NB_OBJ_FROM_PTR(copy);
}
static NB_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference);

static nb_obj_t set_symmetric_difference_update(nb_obj_t self, nb_obj_t other) {
    // A list or other iterable is accepted here; set_symdiff_update turns it into a set first.
    set_symdiff_update(set_self(self), other);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj,
                                 set_symmetric_difference_update);

static nb_obj_t set_isdisjoint(nb_obj_t self, nb_obj_t other) {
    nb_obj_set_t *s = set_self(self);
    nb_obj_iter_buf_t iter_buf;
    nb_obj_t iter = nb_getiter(other, &iter_buf);
    nb_obj_t item;
    while ((item = nb_iternext(iter)) != NB_OBJ_NULL) {
        // The first shared element decides the answer and the rest of other is not read. An empty
        // other gives true.
        if (set_has(s, item)) {
            return nb_const_false;
        }
    }
    return nb_const_true;
}
static NB_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint);

static nb_obj_t set_issubset(nb_obj_t self, nb_obj_t other) {
    // The arguments go straight to set_subset, which turns a subclass instance or any other
    // iterable into a temporary set.
    return nb_obj_new_bool(set_subset(self, other, false));
}
static NB_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset);

static nb_obj_t set_issuperset(nb_obj_t self, nb_obj_t other) {
    // self contains other exactly when other is a subset of self, so the operands are swapped.
    return nb_obj_new_bool(set_subset(other, self, false));
}
static NB_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset);

// ---- Operators --------------------------------------------------------------------------------

static nb_obj_t set_unary_op(nb_unary_op_t op, nb_obj_t self) {
    // The type tested for hashing below is that of the unwrapped set, so an instance of a set
    // subclass is treated as a set here.
    const nb_obj_set_t *s = set_self(self);
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_obj_new_bool(s->set.used != 0);
    case NB_UNARY_OP_LEN:
        return nb_obj_new_small_int(nb_int_t(s->set.used));
    case NB_UNARY_OP_HASH: {
        if (s->base.type != &nb_type_frozenset) {
            return NB_OBJ_NULL; // a set is unhashable
        }
        nb_cstack_check(); // frozensets of frozensets hash recursively
        // The sum starts from the address of the frozenset type, which is therefore the hash of an
        // empty frozenset before conversion to a small int.
        nb_uint_t h = nb_uint_t(NB_OBJ_FROM_PTR(&nb_type_frozenset));
        for (size_t i = 0; i < s->set.alloc; ++i) {
            nb_obj_t item = s->set.table[i];
            if (nb_map_slot_is_filled(item)) {
                // Addition gives the same total in any order. That is required because equal
                // frozensets can hold their elements in different slots yet must hash alike. The
                // unsigned type makes overflow wrap in a defined way.
                h += nb_uint_t(nb_obj_small_int_value(nb_obj_hash(item)));
            }
        }
        return nb_obj_new_small_int(nb_int_t(h));
    }
    default:
        return NB_OBJ_NULL;
    }
}

static nb_obj_t set_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    nb_obj_set_t *s = set_self(lhs);
    // Handled before rhs is examined as a set, because here rhs is the element sought and may be
    // of any type: 1 in {1, 2} must not be turned away below.
    if (op == NB_BINARY_OP_CONTAINS) {
        return nb_obj_new_bool(set_has(s, rhs));
    }
    // Operators take only sets, frozensets and their subclasses; null reports an unsupported
    // operand. So {1} | [2] is refused while {1}.union([2]) works. Replacing rhs by its native set
    // also lets the identity tests in the methods called below compare like with like.
    rhs = set_native(rhs);
    if (rhs == NB_OBJ_NULL) {
        return NB_OBJ_NULL;
    }
    // In-place operators change the object only when it is a plain set. A frozenset gets a new
    // object instead, so other references to it see no change.
    bool mutable_lhs = s->base.type == &nb_type_set;
    nb_obj_t self = NB_OBJ_FROM_PTR(s);
    switch (op) {
    case NB_BINARY_OP_LESS:
        return nb_obj_new_bool(set_subset(self, rhs, true));
    case NB_BINARY_OP_MORE:
        // Greater-than is the proper subset test with the operands swapped.
        return nb_obj_new_bool(set_subset(rhs, self, true));
    case NB_BINARY_OP_EQUAL:
        // Elements within a set are distinct, so equal sizes plus every element of self being in
        // rhs means the sets are equal. {1, 2} and {1, 3} pass the size test, then fail because 2
        // is missing.
        if (s->set.used != nb_obj_to_ptr<nb_obj_set_t>(rhs)->set.used) {
            return nb_const_false;
        }
        return nb_obj_new_bool(set_subset(self, rhs, false));
    case NB_BINARY_OP_LESS_EQUAL:
        return set_issubset(self, rhs);
    case NB_BINARY_OP_MORE_EQUAL:
        return set_issuperset(self, rhs);
    case NB_BINARY_OP_INPLACE_OR:
        if (mutable_lhs) {
            set_add_all(s, rhs);
            // Returns lhs rather than self, so a subclass instance stays bound to the name instead
            // of being replaced by the set inside it.
            return lhs;
        }
        return set_union(self, rhs);
    case NB_BINARY_OP_INPLACE_XOR:
        if (mutable_lhs) {
            set_symdiff_update(s, rhs);
            return lhs;
        }
        return set_symmetric_difference(self, rhs);
    case NB_BINARY_OP_INPLACE_AND:
        if (mutable_lhs) {
            set_intersection_update(self, rhs);
            return lhs;
        }
        return set_intersection(self, rhs);
    case NB_BINARY_OP_INPLACE_SUBTRACT:
        if (mutable_lhs) {
            // Both sides are native sets here, so s -= s is recognised by identity and clears the
            // set.
            set_diff_update(s, self, 1, &rhs);
            return lhs;
        }
        [[fallthrough]];
    case NB_BINARY_OP_SUBTRACT: {
        // set_difference takes its operands as an array with the set first, so the pair is packed
        // to match.
        nb_obj_t args[2] = {self, rhs};
        return set_difference(2, args);
    }
    case NB_BINARY_OP_OR:
        return set_union(self, rhs);
    case NB_BINARY_OP_XOR:
        return set_symmetric_difference(self, rhs);
    case NB_BINARY_OP_AND:
        return set_intersection(self, rhs);
    default:
        return NB_OBJ_NULL;
    }
}

// ---- Types ------------------------------------------------------------------------------------

static const nb_rom_map_elem_t set_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_add), NB_ROM_PTR(&set_add_obj)},
    {NB_ROM_QSTR(NB_QSTR_clear), NB_ROM_PTR(&set_clear_obj)},
    {NB_ROM_QSTR(NB_QSTR_copy), NB_ROM_PTR(&set_copy_obj)},
    {NB_ROM_QSTR(NB_QSTR_discard), NB_ROM_PTR(&set_discard_obj)},
    {NB_ROM_QSTR(NB_QSTR_difference), NB_ROM_PTR(&set_difference_obj)},
    {NB_ROM_QSTR(NB_QSTR_difference_update), NB_ROM_PTR(&set_difference_update_obj)},
    {NB_ROM_QSTR(NB_QSTR_intersection), NB_ROM_PTR(&set_intersection_obj)},
    {NB_ROM_QSTR(NB_QSTR_intersection_update), NB_ROM_PTR(&set_intersection_update_obj)},
    {NB_ROM_QSTR(NB_QSTR_isdisjoint), NB_ROM_PTR(&set_isdisjoint_obj)},
    {NB_ROM_QSTR(NB_QSTR_issubset), NB_ROM_PTR(&set_issubset_obj)},
    {NB_ROM_QSTR(NB_QSTR_issuperset), NB_ROM_PTR(&set_issuperset_obj)},
    {NB_ROM_QSTR(NB_QSTR_pop), NB_ROM_PTR(&set_pop_obj)},
    {NB_ROM_QSTR(NB_QSTR_remove), NB_ROM_PTR(&set_remove_obj)},
    {NB_ROM_QSTR(NB_QSTR_symmetric_difference), NB_ROM_PTR(&set_symmetric_difference_obj)},
    {NB_ROM_QSTR(NB_QSTR_symmetric_difference_update),
     NB_ROM_PTR(&set_symmetric_difference_update_obj)},
    {NB_ROM_QSTR(NB_QSTR_union), NB_ROM_PTR(&set_union_obj)},
    {NB_ROM_QSTR(NB_QSTR_update), NB_ROM_PTR(&set_update_obj)},
    {NB_ROM_QSTR(NB_QSTR___contains__), NB_ROM_PTR(&nb_op_contains_obj)},
};
static NB_DEFINE_CONST_DICT(set_locals_dict, set_locals_table);

// Leaves out the methods that change a set, such as add, pop and update. The remaining ones are
// the same function objects that set uses; they only read self or work on a new object.
static const nb_rom_map_elem_t frozenset_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_copy), NB_ROM_PTR(&set_copy_obj)},
    {NB_ROM_QSTR(NB_QSTR_difference), NB_ROM_PTR(&set_difference_obj)},
    {NB_ROM_QSTR(NB_QSTR_intersection), NB_ROM_PTR(&set_intersection_obj)},
    {NB_ROM_QSTR(NB_QSTR_isdisjoint), NB_ROM_PTR(&set_isdisjoint_obj)},
    {NB_ROM_QSTR(NB_QSTR_issubset), NB_ROM_PTR(&set_issubset_obj)},
    {NB_ROM_QSTR(NB_QSTR_issuperset), NB_ROM_PTR(&set_issuperset_obj)},
    {NB_ROM_QSTR(NB_QSTR_symmetric_difference), NB_ROM_PTR(&set_symmetric_difference_obj)},
    {NB_ROM_QSTR(NB_QSTR_union), NB_ROM_PTR(&set_union_obj)},
    {NB_ROM_QSTR(NB_QSTR___contains__), NB_ROM_PTR(&nb_op_contains_obj)},
};
static NB_DEFINE_CONST_DICT(frozenset_locals_dict, frozenset_locals_table);

NB_DEFINE_TYPE(nb_type_set, 6, NB_QSTR_set, NB_TYPE_FLAG_NONE, nb_slot_make_new(set_make_new),
               nb_slot_print(set_print), nb_slot_unary_op(set_unary_op),
               nb_slot_binary_op(set_binary_op), nb_slot_getiter(set_getiter),
               nb_slot_locals_dict(&set_locals_dict));

// Shares its slot functions with set, apart from the method table. The shared code tells the two
// apart by the type stored in the object, for instance when hashing or choosing between in-place
// change and a new object, so base.type must be right for every set created.
NB_DEFINE_TYPE(nb_type_frozenset, 6, NB_QSTR_frozenset, NB_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
               nb_slot_make_new(set_make_new), nb_slot_print(set_print),
               nb_slot_unary_op(set_unary_op), nb_slot_binary_op(set_binary_op),
               nb_slot_getiter(set_getiter), nb_slot_locals_dict(&frozenset_locals_dict));
