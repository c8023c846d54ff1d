// tuple: construction, printing, operators, subscription, iteration and its two methods.

#include "py/objtuple.h"

#include <cstring>

#include "py/misc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/stackctrl.h"

// ---- Construction -----------------------------------------------------------------------------

// A tuple record of n items of type `type` (zeroed; n may be 0). Raises MemoryError, also when
// the size does not fit the machine word.
static nb_obj_tuple_t *tuple_alloc(const nb_obj_type_t *type, size_t n) {
    // Both steps are checked for overflow. With 4-byte words, 0x40000000 items would otherwise
    // wrap to 0 bytes, and the record would have no room for the items its length promises.
    size_t bytes = m_size_add(sizeof(nb_obj_tuple_t), m_size_mul(n, sizeof(nb_obj_t)));
    nb_obj_tuple_t *t = static_cast<nb_obj_tuple_t *>(nb_obj_malloc_helper(bytes, type));
    t->len = n;
    return t;
}

// With null items the slots stay zeroed, and the caller must fill each one before the tuple is
// used. This does not work for n = 0, where the shared empty tuple is returned.
nb_obj_t nb_obj_new_tuple(size_t n, const nb_obj_t *items) {
    if (n == 0) {
        return nb_const_empty_tuple;
    }
    nb_obj_tuple_t *t = tuple_alloc(&nb_type_tuple, n);
    if (items != nullptr) {
        memcpy(t->items, items, n * sizeof(nb_obj_t));
    }
    return NB_OBJ_FROM_PTR(t);
}

// Frees the record at once, so the caller must hold the only reference. The empty tuple is shared
// by all users and is left alone.
void nb_obj_tuple_del(nb_obj_t t) {
    if (t != nb_const_empty_tuple) {
        m_free(nb_obj_to_ptr<void>(t));
    }
}

bool nb_type_is_tuple_like(const nb_obj_type_t *type) {
    if (type == &nb_type_tuple) {
        return true;
    }
    // A type counts as tuple-like when it iterates with nb_obj_tuple_getiter, which reads the
    // record as a tuple. A type with another layout must therefore not use that function. The
    // flags are tested first because the slot may hold something other than a getiter.
    return nb_type_has_slot(type, NB_SLOT_iter) &&
           !(type->flags & (NB_TYPE_FLAG_ITER_IS_ITERNEXT | NB_TYPE_FLAG_ITER_IS_CUSTOM)) &&
           nb_type_get_slot(type, NB_SLOT_iter).getiter == nb_obj_tuple_getiter;
}

// The tuple record of a tuple-like object or of a user subclass of tuple, or null.
static nb_obj_tuple_t *tuple_native(nb_obj_t o) {
    // The reserved values up to the sentinel, null among them, are markers rather than pointers,
    // and reading a type through them would access invalid memory.
    if (!nb_obj_is_obj(o) || o <= NB_OBJ_SENTINEL) {
        return nullptr;
    }
    if (nb_type_is_tuple_like(nb_obj_to_ptr<nb_obj_base_t>(o)->type)) {
        return nb_obj_to_ptr<nb_obj_tuple_t>(o);
    }
    // An instance of a user subclass has its own layout and holds the tuple as a separate native
    // object, so that object's record is returned instead.
    nb_obj_t native = nb_obj_container_native(o, &nb_type_tuple);
    return native == NB_OBJ_NULL ? nullptr : nb_obj_to_ptr<nb_obj_tuple_t>(native);
}

// Hands out a pointer to the record's own items, not a copy. The caller must keep the tuple alive
// while using it and must not write through it.
void nb_obj_tuple_get(nb_obj_t t, size_t *len, nb_obj_t **items) {
    nb_obj_tuple_t *self = tuple_native(t);
    if (self == nullptr) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q, not %q"),
                                unsigned(NB_QSTR_self), unsigned(NB_QSTR_tuple),
                                unsigned(nb_obj_get_type_qstr(t)));
    }
    *len = self->len;
    *items = self->items;
}

nb_obj_t nb_obj_tuple_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                               const nb_obj_t *args) {
    (void)type;
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(0, 1, false));
    if (n_args == 0) {
        return nb_const_empty_tuple;
    }
    nb_obj_t iterable = args[0];
    // Tuples are immutable, so the argument itself can serve as the result. Only the exact type
    // qualifies; a named tuple goes on to be copied into a plain tuple.
    if (nb_obj_is_exact_type(iterable, &nb_type_tuple)) {
        return iterable;
    }
    size_t len;
    nb_obj_t *items;
    if (nb_seq_get_items(iterable, &len, &items)) {
        return nb_obj_new_tuple(len, items); // copying runs no user code
    }
    // Gather into a temporary array that doubles as needed.
    size_t alloc = 4;
    size_t n = 0;
    nb_obj_t *buf = m_new<nb_obj_t>(alloc);
    nb_obj_iter_buf_t iter_buf;
    nb_obj_t iter = nb_getiter(iterable, &iter_buf);
    nb_obj_t item;
    while ((item = nb_iternext(iter)) != NB_OBJ_NULL) {
        if (n == alloc) {
            // The doubled size is checked for overflow in this call, so the plain doubling on the
            // next line cannot wrap.
            buf = m_renew<nb_obj_t>(buf, m_size_mul(alloc, 2));
            alloc *= 2;
        }
        buf[n++] = item;
    }
    // Copies into a record of the exact size, or yields the shared empty tuple if nothing was
    // produced. The temporary array is then freed without waiting for a collection.
    nb_obj_t result = nb_obj_new_tuple(n, buf);
    m_free(buf);
    return result;
}

// ---- Printing ---------------------------------------------------------------------------------

void nb_obj_tuple_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    // Reads o directly as a tuple record, without the subclass lookup of tuple_native.
    const nb_obj_tuple_t *t = nb_obj_to_ptr<const nb_obj_tuple_t>(o);
    if (kind == PRINT_JSON) {
        // JSON output needs the separator stored in the extended print record, so whoever asks for
        // PRINT_JSON must pass a printer of that larger type.
        const char *sep = reinterpret_cast<const nb_print_ext_t *>(print)->item_separator;
        nb_print_str(print, "[");
        for (size_t i = 0; i < t->len; ++i) {
            if (i > 0) {
                nb_print_str(print, sep);
            }
            nb_obj_print_helper(print, t->items[i], PRINT_JSON);
        }
        nb_print_str(print, "]");
        return;
    }
    nb_print_str(print, "(");
    for (size_t i = 0; i < t->len; ++i) {
        if (i > 0) {
            nb_print_str(print, ", ");
        }
        // Items are printed as repr even when the tuple is printed as str, so ("a",) shows its
        // quotes.
        nb_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    // A single item needs the trailing comma, as (1) would read as a parenthesised number. The
    // empty tuple prints as ().
    nb_print_str(print, t->len == 1 ? ",)" : ")");
}

// ---- Operators --------------------------------------------------------------------------------

nb_obj_t nb_obj_tuple_unary_op(nb_unary_op_t op, nb_obj_t self) {
    const nb_obj_tuple_t *t = nb_obj_to_ptr<const nb_obj_tuple_t>(self);
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_obj_new_bool(t->len != 0);
    case NB_UNARY_OP_LEN:
        return nb_obj_new_small_int(nb_int_t(t->len));
    case NB_UNARY_OP_HASH: {
        nb_cstack_check(); // nested tuples hash recursively
        // Unsigned arithmetic: the sum wraps, and the small-int encoding drops the top bit.
        nb_uint_t h = nb_uint_t(NB_OBJ_FROM_PTR(&nb_const_empty_tuple_obj));
        for (size_t i = 0; i < t->len; ++i) {
            h += nb_uint_t(nb_obj_small_int_value(nb_obj_hash(t->items[i])));
        }
        return nb_obj_new_small_int(nb_int_t(h));
    }
    default:
        // Null tells the caller that the operator is not supported.
        return NB_OBJ_NULL;
    }
}

// A new tuple of the n items repeated times times (times > 0).
static nb_obj_t tuple_repeat(const nb_obj_t *items, size_t n, nb_int_t times) {
    size_t len = nb_seq_multiply_len(n, size_t(times));
    // Repeating an empty tuple also ends here, so a zero-length record is never allocated.
    if (len == 0) {
        return nb_const_empty_tuple;
    }
    nb_obj_tuple_t *t = tuple_alloc(&nb_type_tuple, len);
    nb_seq_multiply(items, sizeof(nb_obj_t), n, size_t(times), t->items);
    return NB_OBJ_FROM_PTR(t);
}

// Operands are reduced to native records first, so subclass instances behave like tuples and the
// results of + and * are plain tuples. Null means that the operation is not supported for these
// operands.
nb_obj_t nb_obj_tuple_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    const nb_obj_tuple_t *l = tuple_native(lhs);
    if (l == nullptr) {
        return NB_OBJ_NULL;
    }
    switch (op) {
    case NB_BINARY_OP_LESS:
    case NB_BINARY_OP_MORE:
    case NB_BINARY_OP_EQUAL:
    case NB_BINARY_OP_LESS_EQUAL:
    case NB_BINARY_OP_MORE_EQUAL: {
        // Any tuple-like object may be compared, while addition below also asks for a real
        // subclass of tuple.
        const nb_obj_tuple_t *r = tuple_native(rhs);
        if (r == nullptr) {
            return NB_OBJ_NULL;
        }
        return nb_obj_new_bool(nb_seq_cmp_objs(op, NB_OBJ_FROM_PTR(l), NB_OBJ_FROM_PTR(r)));
    }
    case NB_BINARY_OP_ADD:
    case NB_BINARY_OP_INPLACE_ADD: {
        // Both tests are needed: the first rejects objects that merely iterate like a tuple, and
        // the second finds the record that holds the items.
        if (!nb_obj_is_subclass_fast(NB_OBJ_FROM_PTR(nb_obj_get_type(rhs)),
                                     NB_OBJ_FROM_PTR(&nb_type_tuple))) {
            return NB_OBJ_NULL;
        }
        const nb_obj_tuple_t *r = tuple_native(rhs);
        if (r == nullptr) {
            return NB_OBJ_NULL;
        }
        size_t n = m_size_add(l->len, r->len);
        // The in-place form also builds a new tuple, since other references may share the left
        // one. Two empty operands give the shared empty tuple.
        if (n == 0) {
            return nb_const_empty_tuple;
        }
        nb_obj_tuple_t *t = tuple_alloc(&nb_type_tuple, n);
        memcpy(t->items, l->items, l->len * sizeof(nb_obj_t));
        memcpy(t->items + l->len, r->items, r->len * sizeof(nb_obj_t));
        return NB_OBJ_FROM_PTR(t);
    }
    case NB_BINARY_OP_MULTIPLY:
    case NB_BINARY_OP_INPLACE_MULTIPLY:
    case NB_BINARY_OP_REVERSE_MULTIPLY: { // n * tuple, when the int operator passes it on
        nb_int_t times;
        if (!nb_obj_get_int_maybe(rhs, &times)) {
            return NB_OBJ_NULL;
        }
        // Zero or a negative count gives an empty tuple, which also meets tuple_repeat's need for
        // a positive count before the cast to size_t.
        if (times <= 0) {
            return nb_const_empty_tuple;
        }
        return tuple_repeat(l->items, l->len, times);
    }
    default:
        return NB_OBJ_NULL;
    }
}

// ---- Subscription and iteration -----------------------------------------------------------------

nb_obj_t nb_obj_tuple_subscr(nb_obj_t self, nb_obj_t index, nb_obj_t value) {
    // The sentinel as value marks a read; any other value asks for a store or a delete.
    if (value != NB_OBJ_SENTINEL) {
        return NB_OBJ_NULL; // tuples are immutable
    }
    const nb_obj_type_t *type = nb_obj_get_type(self);
    // A type that has this very function in its subscr slot has the tuple layout and can be read
    // directly. For others the type is switched along with self, so the index check below gets the
    // type that matches the record.
    if (nb_type_get_subscr(type) != nb_obj_tuple_subscr) {
        // An instance of a user subclass: work on its native tuple.
        const nb_obj_tuple_t *native = tuple_native(self);
        if (native == nullptr) {
            return NB_OBJ_NULL;
        }
        self = NB_OBJ_FROM_PTR(native);
        type = &nb_type_tuple;
    }
    const nb_obj_tuple_t *t = nb_obj_to_ptr<const nb_obj_tuple_t>(self);
    if (nb_obj_is_slice(index)) {
        nb_bound_slice_t b;
        if (!nb_seq_get_fast_slice_indexes(t->len, index, &b)) {
            nb_raise_NotImplementedError(
                NB_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // For [1:3] of five items the bounds are 1 and 3, so two items are copied from offset 1.
        // An empty range gives the shared empty tuple.
        return nb_obj_new_tuple(size_t(b.stop - b.start), t->items + b.start);
    }
    // A negative index counts from the end, so -1 in a tuple of three selects item 2. The final
    // false asks for an error, not clamping, when the index is out of range.
    return t->items[nb_get_index(type, t->len, index, false)];
}

static nb_obj_t tuple_it_next(nb_obj_t self) {
    nb_obj_tuple_it_t *it = nb_obj_to_ptr<nb_obj_tuple_it_t>(self);
    // The cursor stops at the length, so calls after the end keep returning null.
    if (it->cur < it->tuple->len) {
        return it->tuple->items[it->cur++];
    }
    return NB_OBJ_NULL;
}

// The iterator is built in the caller's buffer without a heap allocation, so it is valid only as
// long as that buffer. It points to the tuple without copying the items, which is fine because
// they cannot change.
nb_obj_t nb_obj_tuple_getiter(nb_obj_t self, nb_obj_iter_buf_t *iter_buf) {
    // The assertion guards against writing past the caller's buffer if the iterator record grows.
    static_assert(sizeof(nb_obj_tuple_it_t) <= sizeof(nb_obj_iter_buf_t));
    nb_obj_tuple_it_t *it = reinterpret_cast<nb_obj_tuple_it_t *>(iter_buf);
    // The generic iterator type steps by calling the function stored in the record, so iternext
    // must be set along with it.
    it->base.type = &nb_type_polymorph_iter;
    it->iternext = tuple_it_next;
    it->tuple = nb_obj_to_ptr<nb_obj_tuple_t>(self);
    it->cur = 0;
    return NB_OBJ_FROM_PTR(it);
}

// ---- Methods ----------------------------------------------------------------------------------

static nb_obj_t tuple_count(nb_obj_t self, nb_obj_t value) {
    return nb_seq_count_obj(self, value);
}
NB_DEFINE_CONST_FUN_OBJ_2(nb_obj_tuple_count_obj, tuple_count);

static nb_obj_t tuple_index(size_t n_args, const nb_obj_t *args) {
    return nb_seq_index_obj(n_args, args);
}
// The limits include self: a value is required, and start and stop are optional.
NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nb_obj_tuple_index_obj, 2, 4, tuple_index);

static const nb_rom_map_elem_t tuple_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_count), NB_ROM_PTR(&nb_obj_tuple_count_obj)},
    {NB_ROM_QSTR(NB_QSTR_index), NB_ROM_PTR(&nb_obj_tuple_index_obj)},
};
static NB_DEFINE_CONST_DICT(tuple_locals_dict, tuple_locals_table);

// The number 7 must equal the count of slots listed. The getiter entry matters beyond iteration,
// because nb_type_is_tuple_like recognises related types by comparing theirs with it.
NB_DEFINE_TYPE(nb_type_tuple, 7, NB_QSTR_tuple, NB_TYPE_FLAG_PRINT_JSON,
               nb_slot_make_new(nb_obj_tuple_make_new), nb_slot_print(nb_obj_tuple_print),
               nb_slot_unary_op(nb_obj_tuple_unary_op), nb_slot_binary_op(nb_obj_tuple_binary_op),
               nb_slot_subscr(nb_obj_tuple_subscr), nb_slot_getiter(nb_obj_tuple_getiter),
               nb_slot_locals_dict(&tuple_locals_dict));
