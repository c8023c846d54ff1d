// The object-word helpers: types, identity, truth, equality, hashing, conversions, length,
// subscription, protocols, buffers and printing.

#include "py/obj.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/port_hooks.h"
#include "py/print.h"
#include "py/stackctrl.h"

// ---- Type and identity ---------------------------------------------------------------------

const nb_obj_type_t *nb_obj_get_type(nb_obj_t o) {
    if (nb_obj_is_small_int(o)) {
        return &nb_type_int;
    }
    // The low two bits are clear for an address, and the type then comes from the record itself.
    // NB_OBJ_NULL and NB_OBJ_SENTINEL pass this bit test too, so a caller that can hold either has
    // to rule it out before asking for a type.
    if (nb_obj_is_obj(o)) {
        return nb_obj_to_ptr<const nb_obj_base_t>(o)->type;
    }
    // Interned strings and immediates both end in binary 110 and have their top nine bits clear,
    // so one mask finds both. Floats miss it: 1.0f packs to 0xC0000002, whose top bits are set,
    // and the NaN word 0x00400002 ends in 010. That is why whatever is left at the end must be a
    // float.
    if ((o & 0xFF800007u) == 6) {
        // Bits 4..3: 0 and 2 interned strings, 1 None, 3 the booleans.
        switch ((o >> 3) & 3) {
        case 1:
            return &nb_type_NoneType;
        case 3:
            return &nb_type_bool;
        default:
            return &nb_type_str;
        }
    }
    return &nb_type_float;
}

qstr nb_obj_get_type_qstr(nb_obj_t o) {
    return nb_obj_get_type(o)->name;
}

const char *nb_obj_get_type_str(nb_obj_t o) {
    return qstr_str(nb_obj_get_type_qstr(o));
}

// The encoded word itself is the id, so the small int 5 has id 11. A word above NB_SMALL_INT_MAX
// does not fit a small int, so the call may allocate and thus run a collection.
nb_obj_t nb_obj_id(nb_obj_t o) {
    // Every word as an unsigned value: id(1 << 29) and id(-(1 << 29)) differ, and addresses
    // above 2^31 stay positive.
    return nb_obj_new_int_from_uint(o);
}

bool nb_obj_is_callable(nb_obj_t o) {
    nb_call_fun_t call = nb_type_get_call(nb_obj_get_type(o));
    if (call == nullptr) {
        return false;
    }
    // A user instance is callable only when its class has __call__.
    if (call == nb_obj_instance_call) {
        return nb_obj_instance_is_callable(o);
    }
    return true;
}

// ---- Truth, equality, hashing ---------------------------------------------------------------

bool nb_obj_is_true(nb_obj_t o) {
    if (o == nb_const_false || o == nb_const_none) {
        return false;
    }
    if (o == nb_const_true) {
        return true;
    }
    if (nb_obj_is_small_int(o)) {
        return nb_obj_small_int_value(o) != 0;
    }
    // The type is asked for its truth first and for its length only if it gives no answer. An
    // object whose type answers neither counts as true.
    const nb_obj_type_t *t = nb_obj_get_type(o);
    nb_unary_op_fun_t un = nb_type_get_unary_op(t);
    if (un != nullptr) {
        nb_obj_t r = un(NB_UNARY_OP_BOOL, o);
        if (r != NB_OBJ_NULL) {
            // Only the True word counts as true here, so a handler for NB_UNARY_OP_BOOL has to
            // answer with the bool constants and not with some other truthy object.
            return r == nb_const_true;
        }
        r = un(NB_UNARY_OP_LEN, o);
        if (r != NB_OBJ_NULL) {
            // Comparing words is enough because a small int has exactly one encoding; length 0 is
            // the word 1.
            return r != nb_obj_new_small_int(0);
        }
    }
    return true;
}

// Asks type t's binary operator about self == other (or !=). NB_OBJ_NULL: no answer.
static nb_obj_t ask_type_equal(nb_binary_op_t op, const nb_obj_type_t *t, nb_obj_t self,
                               nb_obj_t other) {
    nb_binary_op_fun_t bin = nb_type_get_binary_op(t);
    if (bin == nullptr) {
        return NB_OBJ_NULL;
    }
    // Without this flag the handler is not called for an operand of another type, so such a
    // handler may assume that both sides have type t. Setting the flag on a type means its handler
    // must check other itself.
    if (!(t->flags & NB_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE) && nb_obj_get_type(other) != t) {
        return NB_OBJ_NULL;
    }
    // User __eq__ may compare nested data: bound the recursion.
    nb_cstack_check();
    // A type with its own != test is asked that first. If it gives no answer, or lacks the flag,
    // the result is derived below by negating ==.
    if (op == NB_BINARY_OP_NOT_EQUAL && (t->flags & NB_TYPE_FLAG_EQ_HAS_NEQ_TEST)) {
        nb_obj_t r = bin(NB_BINARY_OP_NOT_EQUAL, self, other);
        if (r != NB_OBJ_NULL) {
            return r;
        }
    }
    nb_obj_t r = bin(NB_BINARY_OP_EQUAL, self, other);
    if (r == NB_OBJ_NULL || op == NB_BINARY_OP_EQUAL) {
        return r;
    }
    // An == handler may return any object, so its truth is taken before negating: an answer of 0
    // to == makes != True.
    return nb_obj_new_bool(!nb_obj_is_true(r));
}

nb_obj_t nb_obj_equal_not_equal(nb_binary_op_t op, nb_obj_t o1, nb_obj_t o2) {
    // yes and no are the answers for "equal" and "not equal" already turned round for the
    // operator, so the paths below need not look at op again.
    nb_obj_t yes = op == NB_BINARY_OP_EQUAL ? nb_const_true : nb_const_false;
    nb_obj_t no = op == NB_BINARY_OP_EQUAL ? nb_const_false : nb_const_true;
    // Identical words are equal without calling a handler, unless the type is flagged as one whose
    // values may differ from themselves. Small ints skip the type lookup altogether.
    if (o1 == o2 && (nb_obj_is_small_int(o1) ||
                     !(nb_obj_get_type(o1)->flags & NB_TYPE_FLAG_EQ_NOT_REFLEXIVE))) {
        return yes;
    }
    nb_obj_t r;
    if (nb_obj_is_str(o1)) {
        if (nb_obj_is_str(o2)) {
            return nb_obj_str_equal(o1, o2) ? yes : no;
        }
        // A str on the left has nothing to say about other types, so only the right operand's type
        // is asked, with the operands swapped so that it is self.
        r = ask_type_equal(op, nb_obj_get_type(o2), o2, o1);
    } else if (nb_obj_is_small_int(o1)) {
        // Two small ints reaching this point have different words and therefore different values.
        // For a mixed pair such as 1 == 1.0 the other operand's type decides.
        if (nb_obj_is_small_int(o2)) {
            return no;
        }
        r = ask_type_equal(op, nb_obj_get_type(o2), o2, o1);
    } else {
        r = ask_type_equal(op, nb_obj_get_type(o1), o1, o2);
        // The right operand's type gets its turn only when the left one has no answer. Both calls
        // may run user code.
        if (r == NB_OBJ_NULL) {
            r = ask_type_equal(op, nb_obj_get_type(o2), o2, o1);
        }
    }
    if (r != NB_OBJ_NULL) {
        return r;
    }
    // Neither type had an answer, so identity decides. The words can still be the same here when
    // the type is flagged as not reflexive.
    return o1 == o2 ? yes : no;
}

bool nb_obj_equal(nb_obj_t a, nb_obj_t b) {
    return nb_obj_equal_not_equal(NB_BINARY_OP_EQUAL, a, b) == nb_const_true;
}

// Objects that compare equal must hash equal for dict lookups to work. A str can be an interned
// word or a heap record, so the two string paths below have to yield the same hash for the same
// text.
nb_obj_t nb_obj_hash(nb_obj_t o) {
    if (nb_obj_is_small_int(o)) {
        return o;
    }
    if (nb_obj_is_qstr(o)) {
        return nb_obj_new_small_int(qstr_hash(nb_obj_qstr_value(o)));
    }
    const nb_obj_type_t *t = nb_obj_get_type(o);
    if (t == &nb_type_str || t == &nb_type_bytes) {
        // Encoding as a small int shifts left by one, so the top bit of the hash is lost. Code
        // that compares this result with a raw stored hash has to allow for that.
        return nb_obj_new_small_int(nb_int_t(nb_obj_str_get_hash(o)));
    }
    nb_unary_op_fun_t un = nb_type_get_unary_op(t);
    if (un == nullptr) {
        // Identity hash: the address as a small int (its top bit folds away).
        return nb_obj_new_small_int(nb_int_t(o));
    }
    nb_obj_t h = un(NB_UNARY_OP_HASH, o);
    if (h == NB_OBJ_NULL) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("unsupported type for %q: '%s'"),
                                unsigned(NB_QSTR___hash__), nb_obj_get_type_str(o));
    }
    return h;
}

size_t nb_obj_str_bytes_hash(nb_obj_t o) {
    return nb_obj_str_get_hash(o);
}

bool nb_obj_list_get_items(nb_obj_t o, size_t *len, nb_obj_t **items) {
    // Only the exact type passes; an instance of a list subclass gives false and leaves the
    // outputs unset. On success the caller gets the list's own storage, not a copy, so it should
    // not hold the pointer across an operation that may resize the list.
    if (!nb_obj_is_exact_type(o, &nb_type_list)) {
        return false;
    }
    nb_obj_list_t *l = nb_obj_to_ptr<nb_obj_list_t>(o);
    *len = l->len;
    *items = l->items;
    return true;
}

// ---- Conversions --------------------------------------------------------------------------

bool nb_obj_get_int_maybe(nb_obj_t o, nb_int_t *value) {
    // The booleans are immediates, not small ints, so they need their own test: True gives 1 and
    // False gives 0.
    if (o == nb_const_false || o == nb_const_true) {
        *value = o == nb_const_true;
        return true;
    }
    if (nb_obj_is_small_int(o)) {
        *value = nb_obj_small_int_value(o);
        return true;
    }
    if (nb_obj_is_big_int(o)) {
        // Despite the _maybe name this raises when the value does not fit the machine word. False
        // is kept for "not an integer", so callers can report a type error on it without
        // mislabelling an overflow.
        if (!nb_obj_big_int_get_checked(o, value)) {
            nb_raise_msg(&nb_type_OverflowError,
                         NB_ERROR_TEXT("overflow converting long int to machine word"));
        }
        return true;
    }
    nb_unary_op_fun_t un = nb_type_get_unary_op(nb_obj_get_type(o));
    if (un != nullptr) {
        nb_obj_t r = un(NB_UNARY_OP_INT_MAYBE, o);
        // Only a small-int answer is accepted; a handler that returns a big int is treated as if
        // it had no conversion.
        if (r != NB_OBJ_NULL && nb_obj_is_small_int(r)) {
            *value = nb_obj_small_int_value(r);
            return true;
        }
    }
    return false;
}

nb_int_t nb_obj_get_int(nb_obj_t o) {
    nb_int_t v;
    if (!nb_obj_get_int_maybe(o, &v)) {
        nb_raise_TypeError_int_conversion(o);
    }
    return v;
}

nb_int_t nb_obj_get_int_truncated(nb_obj_t o) {
    // Big ints are taken out first because nb_obj_get_int would raise OverflowError for one that
    // is too wide. Other objects convert, or fail, as usual.
    if (nb_obj_is_big_int(o)) {
        return nb_obj_big_int_get_truncated(o);
    }
    return nb_obj_get_int(o);
}

bool nb_obj_get_float_maybe(nb_obj_t o, nb_float_t *value) {
    if (o == nb_const_false || o == nb_const_true) {
        *value = o == nb_const_true ? 1.0f : 0.0f;
        return true;
    }
    if (nb_obj_is_small_int(o)) {
        *value = nb_float_t(nb_obj_small_int_value(o));
        return true;
    }
    if (nb_obj_is_float(o)) {
        *value = nb_obj_float_value(o);
        return true;
    }
    if (nb_obj_is_big_int(o)) {
        *value = nb_obj_big_int_as_float(o);
        return true;
    }
    nb_unary_op_fun_t un = nb_type_get_unary_op(nb_obj_get_type(o));
    if (un != nullptr) {
        nb_obj_t r = un(NB_UNARY_OP_FLOAT_MAYBE, o);
        if (r != NB_OBJ_NULL && nb_obj_is_float(r)) {
            *value = nb_obj_float_value(r);
            return true;
        }
    }
    return false;
}

nb_float_t nb_obj_get_float(nb_obj_t o) {
    nb_float_t f;
    if (!nb_obj_get_float_maybe(o, &f)) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("can't convert %s to float"), nb_obj_get_type_str(o));
    }
    return f;
}

bool nb_obj_get_complex_maybe(nb_obj_t o, nb_float_t *real, nb_float_t *imag) {
    // Anything that converts to a float is a complex number with a zero imaginary part. Complex
    // objects and the type's own conversion are tried only after that fails.
    if (nb_obj_get_float_maybe(o, real)) {
        *imag = 0.0f;
        return true;
    }
    if (nb_obj_complex_get_maybe(o, real, imag)) {
        return true;
    }
    nb_unary_op_fun_t un = nb_type_get_unary_op(nb_obj_get_type(o));
    if (un != nullptr) {
        nb_obj_t r = un(NB_UNARY_OP_COMPLEX_MAYBE, o);
        if (r != NB_OBJ_NULL && nb_obj_complex_get_maybe(r, real, imag)) {
            return true;
        }
    }
    return false;
}

void nb_obj_get_complex(nb_obj_t o, nb_float_t *real, nb_float_t *imag) {
    if (!nb_obj_get_complex_maybe(o, real, imag)) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("can't convert %s to complex"),
                                nb_obj_get_type_str(o));
    }
}

// True for a tuple or anything iterating like one (named tuples share the tuple getiter).
static bool is_tuple_like(const nb_obj_type_t *t) {
    if (t == &nb_type_tuple) {
        return true;
    }
    // NB_TYPE_FLAG_ITER_IS_STREAM is 0x0180, the ITERNEXT and CUSTOM bits together, so a zero
    // result means no iterator flag is set at all. Only then is getiter the live member of the
    // slot union, which makes the comparison below valid. A type that shares the tuple's getiter
    // must also share the layout of nb_obj_tuple_t, because callers read it as one.
    return nb_type_has_slot(t, NB_SLOT_iter) && !(t->flags & NB_TYPE_FLAG_ITER_IS_STREAM) &&
           nb_type_has_slot(&nb_type_tuple, NB_SLOT_iter) &&
           nb_type_get_slot(t, NB_SLOT_iter).getiter ==
               nb_type_get_slot(&nb_type_tuple, NB_SLOT_iter).getiter;
}

void nb_obj_get_array(nb_obj_t o, size_t *len, nb_obj_t **items) {
    if (nb_obj_is_obj(o) && o > NB_OBJ_SENTINEL) {
        const nb_obj_type_t *t = nb_obj_get_type(o);
        // In both cases items points into the object itself, so the object must stay reachable
        // while the caller uses the array, and a write through it changes the object.
        if (is_tuple_like(t)) {
            nb_obj_tuple_t *tu = nb_obj_to_ptr<nb_obj_tuple_t>(o);
            *len = tu->len;
            *items = tu->items;
            return;
        }
        if (nb_obj_list_get_items(o, len, items)) {
            return;
        }
    }
    nb_raise_TypeError_varg(NB_ERROR_TEXT("object '%s' isn't a tuple or list"),
                            nb_obj_get_type_str(o));
}

void nb_obj_get_array_fixed_n(nb_obj_t o, size_t len, nb_obj_t **items) {
    size_t n;
    nb_obj_get_array(o, &n, items);
    if (n != len) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("requested length %d but object has length %d"),
                                 int(len), int(n));
    }
}

size_t nb_get_index(const nb_obj_type_t *type, size_t len, nb_obj_t index, bool is_slice) {
    nb_int_t i;
    if (!nb_obj_get_int_maybe(index, &i)) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q indices must be integers, not %s"),
                                unsigned(type->name), nb_obj_get_type_str(index));
    }
    // Negative indices count from the end: with len 5, -2 becomes 3, while -7 becomes -2 and is
    // still out of range.
    if (i < 0) {
        i += nb_int_t(len);
    }
    // A slice bound is clamped instead of rejected, and len itself is a valid bound. With len 5,
    // -7 gives 0 and 9 gives 5; as plain indices both raise IndexError, as does 5.
    if (is_slice) {
        if (i < 0) {
            return 0;
        }
        return size_t(i) > len ? len : size_t(i);
    }
    if (i < 0 || size_t(i) >= len) {
        nb_raise_IndexError_varg(NB_ERROR_TEXT("%q out of range"), unsigned(NB_QSTR_index));
    }
    return size_t(i);
}

// ---- Length, subscription, protocols, buffers --------------------------------------------------

nb_obj_t nb_obj_len_maybe(nb_obj_t o) {
    // An exact bytes object is measured from its record, without going through the type's unary
    // operator.
    if (nb_obj_is_exact_type(o, &nb_type_bytes)) {
        return nb_obj_new_small_int(nb_int_t(nb_obj_to_ptr<nb_obj_str_t>(o)->len));
    }
    nb_unary_op_fun_t un = nb_type_get_unary_op(nb_obj_get_type(o));
    if (un == nullptr) {
        return NB_OBJ_NULL;
    }
    return un(NB_UNARY_OP_LEN, o);
}

nb_obj_t nb_obj_len(nb_obj_t o) {
    nb_obj_t len = nb_obj_len_maybe(o);
    if (len == NB_OBJ_NULL) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("object of type '%s' has no len()"),
                                nb_obj_get_type_str(o));
    }
    return len;
}

// The one entry for load, store and delete, chosen by value. A missing slot and a handler
// returning NB_OBJ_NULL are treated alike, and since such cases end in a raise, callers never
// receive NB_OBJ_NULL. The value also picks the error text, so a load has to pass NB_OBJ_SENTINEL
// exactly.
nb_obj_t nb_obj_subscr(nb_obj_t o, nb_obj_t index, nb_obj_t value) {
    nb_subscr_fun_t subscr = nb_type_get_subscr(nb_obj_get_type(o));
    if (subscr != nullptr) {
        nb_obj_t r = subscr(o, index, value);
        if (r != NB_OBJ_NULL) {
            return r;
        }
    }
    if (value == NB_OBJ_SENTINEL) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("'%s' object isn't subscriptable"),
                                nb_obj_get_type_str(o));
    }
    if (value == NB_OBJ_NULL) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("'%s' object doesn't support item deletion"),
                                nb_obj_get_type_str(o));
    }
    nb_raise_TypeError_varg(NB_ERROR_TEXT("'%s' object doesn't support item assignment"),
                            nb_obj_get_type_str(o));
}

static nb_obj_t polymorph_iternext(nb_obj_t it) {
    return nb_obj_to_ptr<nb_obj_polymorph_iter_t>(it)->iternext(it);
}
// A single type serves every iterator that keeps its step function in its second word, so a new
// kind of iterator needs only a function and a record, not a type of its own.
NB_DEFINE_TYPE(nb_type_polymorph_iter, 1, NB_QSTR_iterator, NB_TYPE_FLAG_ITER_IS_ITERNEXT,
               nb_slot_iternext(polymorph_iternext));

// The generic iterator over o[0], o[1], ...: {base, iternext, o, index}.
struct subscript_iter_t {
    // The first two fields must match nb_obj_polymorph_iter_t, since polymorph_iternext reads the
    // step function through that layout.
    nb_obj_base_t base;
    nb_fun_1_t iternext;
    nb_obj_t obj;
    nb_obj_t index; // a small int
};
// The record takes four words, 16 bytes, which is all the caller's buffer holds; another field
// would not fit.
static_assert(sizeof(subscript_iter_t) <= sizeof(nb_obj_iter_buf_t));

static nb_obj_t subscript_iternext(nb_obj_t self) {
    subscript_iter_t *it = nb_obj_to_ptr<subscript_iter_t>(self);
    nb_int_t i = nb_obj_small_int_value(it->index);
    // The length is read again on each step, so a container that grows or shrinks during the loop
    // is followed. With two items the steps give index 0, then 1, then NB_OBJ_NULL for the end.
    nb_int_t len = nb_obj_small_int_value(nb_obj_len(it->obj));
    if (i >= len) {
        return NB_OBJ_NULL;
    }
    // The index moves on before the load, so if the subscript raises, the next step goes to the
    // following item instead of repeating this one.
    it->index = nb_obj_new_small_int(i + 1);
    return nb_obj_subscr(it->obj, nb_obj_new_small_int(i), NB_OBJ_SENTINEL);
}

nb_obj_t nb_obj_generic_subscript_getiter(nb_obj_t o, nb_obj_iter_buf_t *iter_buf) {
    // The iterator is built in the caller's storage and allocates nothing, so the returned word is
    // valid only as long as that buffer is.
    subscript_iter_t *it = reinterpret_cast<subscript_iter_t *>(iter_buf);
    it->base.type = &nb_type_polymorph_iter;
    it->iternext = subscript_iternext;
    it->obj = o;
    it->index = nb_obj_new_small_int(0);
    return NB_OBJ_FROM_PTR(it);
}

const void *nb_proto_get(uint16_t name, nb_obj_t o) {
    const void *proto = nb_type_get_protocol(nb_obj_get_type(o));
    // A protocol record starts with its 16-bit name, which is compared before the caller may cast
    // the pointer to the matching record type.
    if (proto == nullptr || *static_cast<const uint16_t *>(proto) != name) {
        return nullptr;
    }
    return proto;
}

const void *nb_proto_get_or_throw(uint16_t name, nb_obj_t o) {
    const void *proto = nb_proto_get(name, o);
    if (proto == nullptr) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("'%q' object does not support '%q'"),
                                unsigned(nb_obj_get_type_qstr(o)), unsigned(name));
    }
    return proto;
}

bool nb_get_buffer(nb_obj_t o, nb_buffer_info_t *info, unsigned flags) {
    nb_buffer_fun_t buffer = nb_type_get_buffer(nb_obj_get_type(o));
    // The slot returns 0 when it grants the request. It sees only the read and write bits; the
    // raise bit is handled here, so flags of 5 reach it as 1.
    if (buffer != nullptr && buffer(o, info, flags & NB_BUFFER_RW) == 0) {
        return true;
    }
    if (flags & NB_BUFFER_RAISE_IF_UNSUPPORTED) {
        nb_raise_TypeError(NB_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

void nb_get_buffer_raise(nb_obj_t o, nb_buffer_info_t *info, unsigned flags) {
    // The result can be ignored because a refusal raises instead of returning false.
    nb_get_buffer(o, info, flags | NB_BUFFER_RAISE_IF_UNSUPPORTED);
}

// ---- Printing ------------------------------------------------------------------------------

void nb_obj_print_helper(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    // Containers print their items through this function, so nested data recurses here and the
    // stack has to be checked at every level.
    nb_cstack_check();
    background_callback_run_all();
    if (nb_keyboard_interrupt_pending()) {
        return; // lets a huge structure's printing be interrupted
    }
    // This must come before the type lookup, which would treat the null word as an address and
    // read a type from it.
    if (o == NB_OBJ_NULL) {
        nb_print_str(print, "(nil)");
        return;
    }
    const nb_obj_type_t *t = nb_obj_get_type(o);
    // JSON is refused before the handler runs, so a type whose printer has no JSON form produces
    // no partial output of its own.
    if (kind == PRINT_JSON && !(t->flags & NB_TYPE_FLAG_PRINT_JSON)) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("can't convert %q to %q"), unsigned(t->name),
                                unsigned(NB_QSTR_json));
    }
    nb_print_fun_t pr = nb_type_get_print(t);
    if (pr != nullptr) {
        pr(print, o, kind);
    } else {
        nb_cprintf(print, NB_ERROR_TEXT("<%q>"), unsigned(t->name));
    }
}

void nb_obj_print(nb_obj_t o, nb_print_kind_t kind) {
    nb_obj_print_helper(&nb_plat_print, o, kind);
}

// ---- Small-int arithmetic -----------------------------------------------------------------

nb_int_t nb_small_int_modulo(nb_int_t dividend, nb_int_t divisor) {
    // C++ division truncates toward zero, so the remainder has the dividend's sign and is moved by
    // one divisor when the signs differ: -7 and 3 give -1, then 2; 7 and -3 give 1, then -2. A
    // zero remainder must stay as it is, or 6 and -3 would give -3.
    nb_int_t r = dividend % divisor;
    if (r != 0 && ((r < 0) != (divisor < 0))) {
        r += divisor;
    }
    return r;
}

nb_int_t nb_small_int_floor_divide(nb_int_t num, nb_int_t denom) {
    // The truncated quotient is one too high when the division is inexact and the signs differ: -7
    // by 2 gives -3, then -4, while -8 by 2 stays -4. This matches nb_small_int_modulo, as 2 * -4
    // + 1 is -7. NB_SMALL_INT_MIN divided by -1 gives 2^30, which fits the machine word but not a
    // small int, so the caller must check the range before encoding the result.
    nb_int_t q = num / denom;
    if ((num % denom != 0) && ((num < 0) != (denom < 0))) {
        q -= 1;
    }
    return q;
}
