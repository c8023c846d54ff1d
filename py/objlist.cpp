// list: storage, the native entry points, operators, subscription, iteration and methods.

#include "py/objlist.h"

#include <cstring>

#include "py/misc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"

// ---- Storage ----------------------------------------------------------------------------------

nb_obj_t nb_obj_new_list(size_t n, const nb_obj_t *items) {
    // With null items the list has length n but its slots hold null, so the caller must fill them
    // before the list is used; concatenation and repetition do this. The minimum of 4 slots also
    // keeps alloc above zero, which the doubling in nb_obj_list_append depends on.
    nb_obj_list_t *list = nb_obj_malloc<nb_obj_list_t>(&nb_type_list);
    size_t alloc = n < 4 ? 4 : n;
    list->items = m_new<nb_obj_t>(alloc); // zeroed: unused slots hold null
    list->alloc = alloc;
    list->len = n;
    if (items != nullptr) {
        memcpy(list->items, items, n * sizeof(nb_obj_t));
    }
    return NB_OBJ_FROM_PTR(list);
}

// Finds the list record behind a list or an instance of a user subclass, and raises TypeError for
// other objects. The functions below call it first, so they can work on the record's fields
// directly.
nb_obj_list_t *nb_obj_list_native(nb_obj_t list) {
    nb_obj_t native = nb_obj_container_native(list, &nb_type_list);
    if (native == NB_OBJ_NULL) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q, not %q"),
                                unsigned(NB_QSTR_self), unsigned(NB_QSTR_list),
                                unsigned(nb_obj_get_type_qstr(list)));
    }
    return nb_obj_to_ptr<nb_obj_list_t>(native);
}

// Resizes the array to alloc slots (alloc >= len), zeroing new slots. Raises MemoryError with
// the list unchanged.
static void list_realloc(nb_obj_list_t *self, size_t alloc) {
    // The fields are written only after the allocation has succeeded. The array may move, so
    // pointers into the old one must not be used after this call.
    nb_obj_t *items = m_renew<nb_obj_t>(self->items, alloc);
    if (alloc > self->alloc) {
        memset(items + self->alloc, 0, (alloc - self->alloc) * sizeof(nb_obj_t));
    }
    self->items = items;
    self->alloc = alloc;
}

// After a removal: halve a mostly empty array (never below 4 slots); a failed shrink is ignored.
static void list_maybe_shrink(nb_obj_list_t *self) {
    // When alloc is more than twice len, half of it still holds every item. With 16 slots and 7
    // items the array drops to 8; with 6 slots and 2 items half would be 3, so it drops to 4.
    if (self->alloc > 4 && self->alloc > 2 * self->len) {
        size_t alloc = self->alloc / 2 < 4 ? 4 : self->alloc / 2;
        void *items = m_realloc_maybe(self->items, alloc * sizeof(nb_obj_t), true);
        if (items != nullptr) {
            self->items = static_cast<nb_obj_t *>(items);
            self->alloc = alloc;
        }
    }
}

nb_obj_t nb_obj_list_append(nb_obj_t list, nb_obj_t item) {
    nb_obj_list_t *self = nb_obj_list_native(list);
    if (self->len >= self->alloc) {
        // Doubling keeps the average cost of an append constant: a full array of 4 slots becomes
        // 8, then 16.
        list_realloc(self, m_size_mul(self->alloc, 2));
    }
    self->items[self->len++] = item;
    return nb_const_none;
}

// The index must already lie between 0 and len, as list_insert makes sure; it is not checked here.
void nb_obj_list_insert(nb_obj_t list, size_t index, nb_obj_t item) {
    nb_obj_list_t *self = nb_obj_list_native(list);
    // Appending None makes room for one more item and reuses the growth code. The array is read
    // from self only afterwards, because the append may have moved it.
    nb_obj_list_append(list, nb_const_none);
    // The placeholder at the end is overwritten by the shift. Inserting at 1 into 3 items gives
    // len 4, so 4 - 1 - 1 = 2 items move up.
    memmove(self->items + index + 1, self->items + index,
            (self->len - 1 - index) * sizeof(nb_obj_t));
    self->items[index] = item;
}

// The index must be a slot below len; only the empty list is caught here. Callers turn a Python
// index into a slot with nb_get_index first.
nb_obj_t nb_obj_list_pop(nb_obj_t list, size_t index) {
    nb_obj_list_t *self = nb_obj_list_native(list);
    if (self->len == 0) {
        nb_raise_IndexError_varg(NB_ERROR_TEXT("pop from empty %q"), unsigned(NB_QSTR_list));
    }
    nb_obj_t item = self->items[index];
    // The length drops before the move so that it counts the items that stay. Popping slot 1 of 4
    // leaves len 3 and moves 3 - 1 = 2 items down.
    self->len -= 1;
    memmove(self->items + index, self->items + index + 1, (self->len - index) * sizeof(nb_obj_t));
    // The freed slot is set to null so that it does not keep a reference to an object the list no
    // longer holds.
    self->items[self->len] = NB_OBJ_NULL;
    list_maybe_shrink(self);
    return item;
}

void nb_obj_list_store(nb_obj_t list, nb_obj_t index, nb_obj_t value) {
    nb_obj_list_t *self = nb_obj_list_native(list);
    self->items[nb_get_index(&nb_type_list, self->len, index, false)] = value;
}

// Hands out the live array, not a copy. The pointer goes stale as soon as an operation on the list
// reallocates or replaces the array.
void nb_obj_list_get(nb_obj_t list, size_t *len, nb_obj_t **items) {
    nb_obj_list_t *self = nb_obj_list_native(list);
    *len = self->len;
    *items = self->items;
}

// Changes the count alone: the array is neither grown nor cleared, so len must not exceed the
// allocated slots.
void nb_obj_list_set_len(nb_obj_t list, size_t len) {
    nb_obj_list_native(list)->len = len;
}

void nb_obj_list_remove(nb_obj_t list, nb_obj_t value) {
    nb_obj_t args[2] = {list, value};
    // The search is shared with list.index, so both pick the same item. Its result is a small int
    // object and has to be unwrapped before it serves as a slot number.
    nb_obj_t index = nb_seq_index_obj(2, args);
    nb_obj_list_pop(list, size_t(nb_obj_small_int_value(index)));
}

void nb_obj_list_clear(nb_obj_t list) {
    nb_obj_list_t *self = nb_obj_list_native(list);
    // The new array is allocated before the old one is freed, so running out of memory leaves the
    // list as it was.
    nb_obj_t *items = m_new<nb_obj_t>(4);
    m_free(self->items);
    self->items = items;
    self->alloc = 4;
    self->len = 0;
}

nb_obj_t nb_obj_list_extend(nb_obj_t list, nb_obj_t iterable) {
    nb_obj_list_t *self = nb_obj_list_native(list);
    // Only an exact list is copied as a block. A user subclass goes through the iterator protocol
    // below, so that its own way of iterating is respected.
    if (nb_obj_is_exact_type(iterable, &nb_type_list)) {
        nb_obj_list_t *other = nb_obj_to_ptr<nb_obj_list_t>(iterable);
        size_t m = other->len; // read before growing: other may be self
        size_t need = m_size_add(self->len, m);
        if (self->alloc < need) {
            list_realloc(self, m_size_add(need, 4));
        }
        // The source array is read after the growth, so extending a list by itself copies from the
        // moved array. With 3 items in 4 slots, need is 6, the array grows to 10 slots, and slots
        // 0 to 2 are copied to 3 to 5. The two ranges never overlap, so memcpy is enough.
        memcpy(self->items + self->len, other->items, m * sizeof(nb_obj_t));
        self->len = need;
        return nb_const_none;
    }
    nb_obj_iter_buf_t iter_buf;
    nb_obj_t iter = nb_getiter(iterable, &iter_buf);
    nb_obj_t item;
    while ((item = nb_iternext(iter)) != NB_OBJ_NULL) {
        // Items are added one at a time as the iterator yields them. If it raises halfway, those
        // already appended stay in the list.
        nb_obj_list_append(list, item);
    }
    return nb_const_none;
}

// ---- Constructor and printing -------------------------------------------------------------------

static nb_obj_t list_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                              const nb_obj_t *args) {
    (void)type;
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(0, 1, false));
    nb_obj_t list = nb_obj_new_list(0, nullptr);
    if (n_args == 1) {
        nb_obj_list_extend(list, args[0]);
    }
    return list;
}

static void list_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    const nb_obj_list_t *self = nb_obj_list_native(o);
    const char *sep = ", ";
    if (kind == PRINT_JSON) {
        // Printing as JSON requires print to be the start of an nb_print_ext_t, because the
        // separator is read through this cast.
        sep = reinterpret_cast<const nb_print_ext_t *>(print)->item_separator;
    } else {
        // Items are shown in repr form even when the list itself is printed as str, so str(['a'])
        // keeps the quotes around a.
        kind = PRINT_REPR;
    }
    nb_print_str(print, "[");
    // A user __repr__ may change the list: length and items are read at every step.
    for (size_t i = 0; i < self->len; ++i) {
        if (i > 0) {
            nb_print_str(print, sep);
        }
        nb_obj_print_helper(print, self->items[i], kind);
    }
    nb_print_str(print, "]");
}

// ---- Operators --------------------------------------------------------------------------------

static nb_obj_t list_unary_op(nb_unary_op_t op, nb_obj_t o) {
    const nb_obj_list_t *self = nb_obj_list_native(o);
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_obj_new_bool(self->len != 0);
    case NB_UNARY_OP_LEN:
        return nb_obj_new_small_int(nb_int_t(self->len));
    default:
        return NB_OBJ_NULL; // lists are unhashable
    }
}

static nb_obj_t list_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    nb_obj_list_t *self = nb_obj_list_native(lhs);
    switch (op) {
    case NB_BINARY_OP_LESS:
    case NB_BINARY_OP_MORE:
    case NB_BINARY_OP_EQUAL:
    case NB_BINARY_OP_LESS_EQUAL:
    case NB_BINARY_OP_MORE_EQUAL:
        // A user subclass of list compares and concatenates through its native list.
        if (nb_obj_container_native(rhs, &nb_type_list) == NB_OBJ_NULL) {
            // Equality with something that is not a list has an answer, False. For the orderings
            // null is returned, to say that the operation is not supported.
            return op == NB_BINARY_OP_EQUAL ? nb_const_false : NB_OBJ_NULL;
        }
        return nb_obj_new_bool(nb_seq_cmp_objs(op, NB_OBJ_FROM_PTR(self), rhs));
    case NB_BINARY_OP_ADD: {
        nb_obj_t native = nb_obj_container_native(rhs, &nb_type_list);
        if (native == NB_OBJ_NULL) {
            return NB_OBJ_NULL;
        }
        const nb_obj_list_t *other = nb_obj_to_ptr<const nb_obj_list_t>(native);
        // The result is a plain list even when an operand is an instance of a subclass. It is
        // created with null slots, which the two copies then fill completely.
        nb_obj_t result = nb_obj_new_list(m_size_add(self->len, other->len), nullptr);
        nb_obj_t *items = nb_obj_to_ptr<nb_obj_list_t>(result)->items;
        memcpy(items, self->items, self->len * sizeof(nb_obj_t));
        memcpy(items + self->len, other->items, other->len * sizeof(nb_obj_t));
        return result;
    }
    case NB_BINARY_OP_INPLACE_ADD:
        // Unlike +, this accepts any iterable, since it goes through extend. It returns lhs and
        // not the native record, so a subclass instance stays the same object after +=.
        nb_obj_list_extend(lhs, rhs);
        return lhs;
    case NB_BINARY_OP_MULTIPLY:
    case NB_BINARY_OP_REVERSE_MULTIPLY: { // n * seq, when the int operator passes it on
        nb_int_t times;
        if (!nb_obj_get_int_maybe(rhs, &times)) {
            return NB_OBJ_NULL;
        }
        // A negative count acts like zero and gives an empty list. Clamping comes before the cast
        // to size_t, which would turn -1 into an enormous count.
        if (times < 0) {
            times = 0;
        }
        size_t len = nb_seq_multiply_len(self->len, size_t(times));
        nb_obj_t result = nb_obj_new_list(len, nullptr);
        nb_seq_multiply(self->items, sizeof(nb_obj_t), self->len, size_t(times),
                        nb_obj_to_ptr<nb_obj_list_t>(result)->items);
        return result;
    }
    default:
        return NB_OBJ_NULL;
    }
}

// ---- Subscription -----------------------------------------------------------------------------

// list[slice] = value (null value: delete) for a step-1 slice.
static void list_store_slice(nb_obj_list_t *self, nb_obj_t index, nb_obj_t value) {
    nb_bound_slice_t b;
    // Slices that do not qualify as fast, such as those with a step other than 1, can be read but
    // not assigned or deleted, so they end in NotImplementedError.
    if (!nb_seq_get_fast_slice_indexes(self->len, index, &b)) {
        nb_raise_msg(&nb_type_NotImplementedError, nullptr);
    }
    size_t vlen;
    nb_obj_t *vitems;
    // Deletion is treated as assigning an empty sequence: vlen becomes 0 and the branch that
    // shortens the list does the rest.
    value = value == NB_OBJ_NULL ? nb_const_empty_tuple : value;
    if (!nb_seq_get_items(value, &vlen, &vitems)) { // also a user subclass of list or tuple
        nb_obj_get_array(value, &vlen, &vitems);    // raises its TypeError
    }
    // Without the copy, moving the tail would overwrite items still to be read, and a reallocation
    // could leave vitems pointing at the old array. An empty source reads nothing and needs no
    // copy.
    if (vitems == self->items && vlen != 0) {
        // a[i:j] = a: take the items as they are now, before the list changes.
        nb_obj_t *copy = m_new<nb_obj_t>(vlen);
        memcpy(copy, vitems, vlen * sizeof(nb_obj_t));
        vitems = copy;
    }
    size_t start = size_t(b.start);
    size_t stop = size_t(b.stop);
    size_t len = self->len;
    // The replacement is no longer than the slice, so the tail moves down or stays. For 6 items
    // and a[1:4] = [x], removed is 2: x goes to slot 1, slots 4 and 5 move to 2 and 3, the last
    // two slots are zeroed and len becomes 4. The copy cannot reach the tail, because start + vlen
    // is at most stop. The subtraction relies on stop not being below start.
    if (vlen <= stop - start) {
        size_t removed = (stop - start) - vlen;
        memcpy(self->items + start, vitems, vlen * sizeof(nb_obj_t));
        memmove(self->items + start + vlen, self->items + stop, (len - stop) * sizeof(nb_obj_t));
        memset(self->items + len - removed, 0, removed * sizeof(nb_obj_t));
        self->len = len - removed;
    } else {
        size_t added = vlen - (stop - start);
        size_t need = m_size_add(len, added);
        if (need > self->alloc) {
            list_realloc(self, need);
        }
        // The tail has to move before the new items are written, or they would overwrite it. For 4
        // items and a[1:2] = [x, y, z], added is 2: slots 2 and 3 move to 4 and 5, then x, y and z
        // fill slots 1 to 3. The ranges of the tail can overlap, hence memmove.
        memmove(self->items + start + vlen, self->items + stop, (len - stop) * sizeof(nb_obj_t));
        memcpy(self->items + start, vitems, vlen * sizeof(nb_obj_t));
        self->len = need;
    }
}

// One entry point serves three operations, chosen by value: the sentinel reads, null deletes and
// anything else stores.
static nb_obj_t list_subscr(nb_obj_t o, nb_obj_t index, nb_obj_t value) {
    nb_obj_list_t *self = nb_obj_list_native(o);
    nb_obj_t list = NB_OBJ_FROM_PTR(self);
    if (nb_obj_is_slice(index)) {
        if (value != NB_OBJ_SENTINEL) {
            list_store_slice(self, index, value);
            return nb_const_none;
        }
        nb_bound_slice_t b;
        // A step-1 slice is one contiguous run and is copied as a block. For other slices the same
        // call must have left usable bounds in b, because nb_seq_extract_slice continues from
        // them.
        if (nb_seq_get_fast_slice_indexes(self->len, index, &b)) {
            return nb_obj_new_list(size_t(b.stop - b.start), self->items + b.start);
        }
        return nb_seq_extract_slice(self->items, &b);
    }
    if (value == NB_OBJ_SENTINEL) {
        return self->items[nb_get_index(&nb_type_list, self->len, index, false)];
    }
    if (value == NB_OBJ_NULL) {
        nb_obj_list_pop(list, nb_get_index(&nb_type_list, self->len, index, false));
    } else {
        nb_obj_list_store(list, index, value);
    }
    return nb_const_none;
}

// ---- Iteration ----------------------------------------------------------------------------------

static nb_obj_t list_it_next(nb_obj_t self) {
    nb_obj_list_it_t *it = nb_obj_to_ptr<nb_obj_list_it_t>(self);
    const nb_obj_list_t *list = nb_obj_to_ptr<const nb_obj_list_t>(it->list);
    // The length and the array are read from the list at every step, so a loop sees items appended
    // while it runs and ends early if the list shrinks. Holding the list and not its array keeps
    // the iterator valid across reallocations.
    if (it->cur < list->len) {
        return list->items[it->cur++];
    }
    return NB_OBJ_NULL;
}

static nb_obj_t list_getiter(nb_obj_t o, nb_obj_iter_buf_t *iter_buf) {
    // The iterator is built in the caller's buffer without a heap allocation, so it must fit there
    // and the buffer must outlive it. The record stores the native list, which lets list_it_next
    // cast without checking for a subclass.
    static_assert(sizeof(nb_obj_list_it_t) <= sizeof(nb_obj_iter_buf_t));
    nb_obj_list_it_t *it = reinterpret_cast<nb_obj_list_it_t *>(iter_buf);
    it->base.type = &nb_type_polymorph_iter;
    it->iternext = list_it_next;
    it->list = NB_OBJ_FROM_PTR(nb_obj_list_native(o));
    it->cur = 0;
    return NB_OBJ_FROM_PTR(it);
}

// ---- Sort ---------------------------------------------------------------------------------------

namespace {

// While a sort runs the list holds a stand-in array, so key functions and comparisons that
// change the list cannot touch the items being sorted; this puts the items back on any exit.
struct sort_guard_t {
    // Must stay the first member: sort_restore receives a pointer to this node and casts it back
    // to the whole guard.
    nlr_jump_callback_node_t node;
    nb_obj_list_t *list;
    nb_obj_t *items;
    size_t len;
    size_t alloc;
};

} // namespace

static void sort_restore(nlr_jump_callback_node_t *node) {
    sort_guard_t *g = reinterpret_cast<sort_guard_t *>(node);
    // Whatever the list holds by now is dropped in favour of the saved array, length and capacity.
    // The sort works in place on that array, so after an exception the list has all its items
    // back, possibly in a partly sorted order.
    g->list->items = g->items;
    g->list->len = g->len;
    g->list->alloc = g->alloc;
}

nb_obj_t nb_obj_list_sort(size_t n_args, const nb_obj_t *args, nb_map_t *kwargs) {
    static const nb_arg_t allowed[] = {
        {NB_QSTR_key, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
        {NB_QSTR_reverse, NB_ARG_BOOL | NB_ARG_KW_ONLY, {.u_bool = false}},
    };
    // The values come back in the order of the table above: vals[0] is key and vals[1] is reverse.
    nb_arg_val_t vals[2];
    nb_arg_parse_all(n_args - 1, args + 1, kwargs, 2, allowed, vals);
    nb_obj_list_t *self = nb_obj_list_native(args[0]);
    // Fewer than two items are in order already, so the call returns without allocating anything
    // or calling the key function.
    if (self->len < 2) {
        return nb_const_none;
    }
    // Allocated while the list is still intact, so a MemoryError here needs no restoring.
    nb_obj_t *stand_in = m_new<nb_obj_t>(4);
    sort_guard_t guard;
    guard.list = self;
    guard.items = self->items;
    guard.len = self->len;
    guard.alloc = self->alloc;
    self->items = stand_in;
    self->len = 0;
    self->alloc = 4;
    // Registered after the guard has been filled in and the list switched over; nothing between
    // those steps can raise. From here on an exception from a key function or a comparison runs
    // sort_restore.
    nlr_push_jump_callback(&guard.node, sort_restore);
    nb_seq_sort(guard.items, guard.len, vals[0].u_obj, vals[1].u_bool);
    // The check has to come before the callback is popped, because the pop also runs sort_restore
    // and that overwrites the three fields being compared. A single append during the sort shows
    // up as len 1.
    bool modified = self->items != stand_in || self->len != 0 || self->alloc != 4;
    nlr_pop_jump_callback(true);
    if (modified) {
        nb_raise_ValueError(NB_ERROR_TEXT("list modified during sort"));
    }
    // Freed only if the list was left alone. A change such as clear or a growing append may
    // already have released or moved this array, which is why the exception above leaves first.
    m_free(stand_in);
    return nb_const_none;
}
NB_DEFINE_CONST_FUN_OBJ_KW(nb_obj_list_sort_obj, 1, nb_obj_list_sort);

// ---- Methods ----------------------------------------------------------------------------------

static nb_obj_t list_append(nb_obj_t self, nb_obj_t item) {
    return nb_obj_list_append(self, item);
}
static NB_DEFINE_CONST_FUN_OBJ_2(list_append_obj, list_append);

static nb_obj_t list_extend(nb_obj_t self, nb_obj_t iterable) {
    return nb_obj_list_extend(self, iterable);
}
static NB_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, list_extend);

static nb_obj_t list_clear(nb_obj_t self) {
    nb_obj_list_clear(self);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, list_clear);

static nb_obj_t list_copy(nb_obj_t self) {
    const nb_obj_list_t *list = nb_obj_list_native(self);
    // The copy is shallow: both lists refer to the same items but own separate arrays. Copying an
    // instance of a subclass gives a plain list.
    return nb_obj_new_list(list->len, list->items);
}
static NB_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy);

static nb_obj_t list_count(nb_obj_t self, nb_obj_t value) {
    return nb_seq_count_obj(self, value);
}
static NB_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count);

static nb_obj_t list_index(size_t n_args, const nb_obj_t *args) {
    return nb_seq_index_obj(n_args, args);
}
// Takes the list, the value and optionally the start and end of the search.
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index);

static nb_obj_t list_insert(nb_obj_t self, nb_obj_t index, nb_obj_t item) {
    nb_obj_list_t *list = nb_obj_list_native(self);
    nb_int_t i = nb_obj_get_int(index);
    // Positions out of range are clamped and do not raise, as usual for insert in Python. With 3
    // items, -1 becomes 2, -5 becomes -2 and then 0, and 10 becomes 3, which appends.
    if (i < 0) {
        i += nb_int_t(list->len);
        if (i < 0) {
            i = 0;
        }
    }
    if (size_t(i) > list->len) {
        i = nb_int_t(list->len);
    }
    nb_obj_list_insert(self, size_t(i), item);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, list_insert);

static nb_obj_t list_pop(size_t n_args, const nb_obj_t *args) {
    nb_obj_list_t *list = nb_obj_list_native(args[0]);
    // Without an argument the index is -1, the last item, and it is converted in the same way as
    // one given by the caller.
    nb_obj_t index = n_args == 2 ? args[1] : nb_obj_new_small_int(-1);
    return nb_obj_list_pop(args[0], nb_get_index(&nb_type_list, list->len, index, false));
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop);

static nb_obj_t list_remove(nb_obj_t self, nb_obj_t value) {
    nb_obj_list_remove(self, value);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, list_remove);

static nb_obj_t list_reverse(nb_obj_t self) {
    nb_obj_list_t *list = nb_obj_list_native(self);
    size_t lo = 0;
    size_t hi = list->len;
    // Here hi is one past the next item to swap. With 5 items, slots 0 and 4 and then 1 and 3 are
    // swapped, and the loop stops at lo 2 and hi 3 with the middle item in place. Writing the test
    // as lo + 1 < hi also handles the empty list, where hi - 1 would wrap around.
    while (lo + 1 < hi) {
        --hi;
        nb_obj_t t = list->items[lo];
        list->items[lo] = list->items[hi];
        list->items[hi] = t;
        ++lo;
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse);

static const nb_rom_map_elem_t list_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_append), NB_ROM_PTR(&list_append_obj)},
    {NB_ROM_QSTR(NB_QSTR_clear), NB_ROM_PTR(&list_clear_obj)},
    {NB_ROM_QSTR(NB_QSTR_copy), NB_ROM_PTR(&list_copy_obj)},
    {NB_ROM_QSTR(NB_QSTR_count), NB_ROM_PTR(&list_count_obj)},
    {NB_ROM_QSTR(NB_QSTR_extend), NB_ROM_PTR(&list_extend_obj)},
    {NB_ROM_QSTR(NB_QSTR_index), NB_ROM_PTR(&list_index_obj)},
    {NB_ROM_QSTR(NB_QSTR_insert), NB_ROM_PTR(&list_insert_obj)},
    {NB_ROM_QSTR(NB_QSTR_pop), NB_ROM_PTR(&list_pop_obj)},
    {NB_ROM_QSTR(NB_QSTR_remove), NB_ROM_PTR(&list_remove_obj)},
    {NB_ROM_QSTR(NB_QSTR_reverse), NB_ROM_PTR(&list_reverse_obj)},
    {NB_ROM_QSTR(NB_QSTR_sort), NB_ROM_PTR(&nb_obj_list_sort_obj)},
};
static NB_DEFINE_CONST_DICT(list_locals_dict, list_locals_table);

// The 7 is the number of slots listed after the flags and has to change along with them. The JSON
// flag goes together with list_print, which handles PRINT_JSON itself.
NB_DEFINE_TYPE(nb_type_list, 7, NB_QSTR_list, NB_TYPE_FLAG_PRINT_JSON,
               nb_slot_make_new(list_make_new), nb_slot_print(list_print),
               nb_slot_unary_op(list_unary_op), nb_slot_binary_op(list_binary_op),
               nb_slot_subscr(list_subscr), nb_slot_getiter(list_getiter),
               nb_slot_locals_dict(&list_locals_dict));
