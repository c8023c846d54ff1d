// bytearray, array.array and memoryview: growth (append, extend), operators, subscription with
// slices, and memoryview.cast.
//
// Storage grows through nb_array_reserve, which never frees the old block (a memoryview may
// still look at it). Slice assignment from an object that shares the target's storage copies
// the source out of the way first, so overlapping moves cannot corrupt it.

#include <cstring>

#include "py/misc.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objarray_internal.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"

// The record of o. Methods and the subscript handler are also given an instance of a user
// subclass itself; its native part is used (NotImplementedError while that is not built).
static nb_obj_array_t *array_record(nb_obj_t o) {
    // Finds the record in two ways: an object whose type lacks the instance flag is the record
    // itself, while an instance of a user class is followed to its native part in subobj[0]. The
    // type is read through a pointer at once, so o must be a heap object. Callers with an operand
    // of unknown type test it first, as slice_store does with nb_obj_is_array_like.
    const nb_obj_base_t *base = nb_obj_to_ptr<const nb_obj_base_t>(o);
    if (base->type->flags & NB_TYPE_FLAG_INSTANCE_TYPE) {
        if (nb_obj_native_base(base->type) == nullptr) {
            nb_raise_TypeError(nullptr); // no native part: not reachable through the method tables
        }
        nb_obj_t sub = reinterpret_cast<const nb_obj_instance_t *>(base)->subobj[0];
        nb_obj_assert_native_inited(sub);
        o = sub;
    }
    return nb_obj_to_ptr<nb_obj_array_t>(o);
}

// `free` grows by n spare items, saturating at what the 24-bit field holds (the storage is then
// just larger than recorded).
static void add_spare(nb_obj_array_t *a, size_t n) {
    // The sum is formed in size_t because adding straight into the 24-bit field would wrap. With
    // free at 16777210 and n = 10 the sum is 16777220, so 16777215 is stored. Recording too few
    // spare slots costs an earlier reallocation; a wrapped count would no longer describe the
    // storage.
    size_t spare = a->free + n;
    a->free = uint32_t(spare < NB_OBJ_ARRAY_FREE_LIMIT ? spare : NB_OBJ_ARRAY_FREE_LIMIT - 1);
}

[[noreturn]] static void raise_not_implemented(void) {
    nlr_raise(nb_obj_new_exception(&nb_type_NotImplementedError));
}

[[noreturn]] static void raise_incompatible(void) {
    nb_raise_ValueError(NB_ERROR_TEXT("lhs and rhs should be compatible"));
}

// ---- Growth -----------------------------------------------------------------------------------

nb_obj_t nb_obj_array_append(nb_obj_t self, nb_obj_t item) {
    nb_obj_array_t *a = array_record(self);
    // Reserving eight slots at a time lets the next seven appends store without reallocating.
    if (a->free == 0) {
        nb_array_reserve(a, 8);
    }
    // The conversion may raise, so it runs before len and free change. A rejected item leaves the
    // length as it was, with at most some extra spare room.
    nb_binary_set_val_array(nb_array_code(a), a->items, a->len, item);
    a->len++;
    a->free--;
    return nb_const_none;
}
NB_DEFINE_CONST_FUN_OBJ_2(nb_array_append_obj, nb_obj_array_append);

nb_obj_t nb_obj_array_extend(nb_obj_t self, nb_obj_t x) {
    nb_obj_array_t *a = array_record(self);
    size_t sz = nb_array_item_size(a);
    nb_buffer_info_t info;
    if (nb_get_buffer(x, &info, NB_BUFFER_READ)) {
        // The source bytes are taken as they are, whatever item code the source has, and an
        // incomplete last item is dropped: 5 bytes added to an array of 2-byte items give count =
        // 2.
        size_t count = info.len / sz;
        // Growth here is by exactly the number of items needed. With enough spare slots nothing
        // moves, and the buffer address already fetched stays valid.
        if (a->free < count) {
            nb_array_reserve(a, count);
            nb_get_buffer(x, &info, NB_BUFFER_READ); // x may be self, which just moved
        }
        if (count != 0) {
            memmove(static_cast<uint8_t *>(a->items) + a->len * sz, info.buf, count * sz);
        }
        a->len += count;
        // Each item added uses up one spare slot, which keeps len + free equal to the capacity the
        // record knows of.
        a->free -= uint32_t(count);
        return nb_const_none;
    }
    // The iterator may live inside this stack buffer, so the buffer has to outlast the loop.
    nb_obj_iter_buf_t iter_buf;
    nb_obj_t iter = nb_getiter(x, &iter_buf);
    nb_obj_t item;
    // Items go in one by one, so when the iterator or a conversion raises, those already appended
    // stay in the array.
    while ((item = nb_iternext(iter)) != NB_OBJ_NULL) {
        nb_obj_array_append(self, item);
    }
    return nb_const_none;
}
NB_DEFINE_CONST_FUN_OBJ_2(nb_array_extend_obj, nb_obj_array_extend);

// ---- Operators --------------------------------------------------------------------------------

// A repeat count: negative counts give 0; a heap int that large can never be stored.
static size_t repeat_count(nb_obj_t n) {
    // The value is unboxed for small ints alone; for a heap int the sign is enough to decide
    // between zero and failure.
    if (nb_obj_is_small_int(n)) {
        nb_int_t v = nb_obj_small_int_value(n);
        return v > 0 ? size_t(v) : 0;
    }
    if (nb_obj_int_sign(n) < 0) {
        return 0;
    }
    m_malloc_fail(SIZE_MAX);
}

// dest[0 .. count * n) = count copies of src[0 .. n) (dest may start with the first copy).
static void fill_copies(uint8_t *dest, const uint8_t *src, size_t n, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        // Every copy is read from the first one, so source and destination never overlap and
        // memcpy is allowed. When repeating in place the first copy is its own source and is
        // skipped: 3 bytes times 3 writes at offsets 3 and 6, both from offset 0.
        if (dest + k * n != src) {
            memcpy(dest + k * n, src, n);
        }
    }
}

static nb_obj_t array_repeat(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    // Returning NB_OBJ_NULL reports the operation as unsupported for these operands instead of
    // raising here.
    if (!nb_obj_is_int(rhs)) {
        return NB_OBJ_NULL;
    }
    nb_obj_array_t *a = array_record(lhs);
    size_t count = repeat_count(rhs);
    size_t sz = nb_array_item_size(a);
    // Both products are checked before anything is written, so a repeat too large to represent
    // raises with the array unchanged.
    size_t new_len = m_size_mul(a->len, count);
    m_size_mul(new_len, sz); // the byte count must fit too
    if (op == NB_BINARY_OP_INPLACE_MULTIPLY) {
        // A view is refused because its free is an offset, not spare room, so the capacity sum
        // below would be meaningless for it.
        if (nb_array_is_view(a)) {
            return NB_OBJ_NULL;
        }
        size_t old_bytes = a->len * sz;
        if (new_len > a->len + a->free) {
            nb_array_reserve(a, new_len - a->len);
        }
        // The items pointer is read again here because the reserve above may have replaced the
        // block. old_bytes was taken from the old length, which is still the size of one copy.
        fill_copies(static_cast<uint8_t *>(a->items), static_cast<uint8_t *>(a->items), old_bytes,
                    count);
        a->len = new_len;
        // Spare slots beyond the new length are no longer recorded. With len 3, free 5 and a count
        // of 2, len becomes 6 and free 0, so the next append reserves again.
        a->free = 0;
        return lhs;
    }
    // The result is a fresh object with the operand's item code. A view is accepted here, which is
    // why the source address comes from nb_array_start, with the view offset applied, and not from
    // items.
    nb_obj_t res = nb_obj_new_array(nb_array_code(a), new_len);
    if (new_len != 0) {
        fill_copies(static_cast<uint8_t *>(array_record(res)->items), nb_array_start(a),
                    a->len * sz, count);
    }
    return res;
}

static nb_obj_t array_concat(nb_obj_t lhs, nb_obj_t rhs) {
    nb_obj_array_t *a = array_record(lhs);
    if (nb_array_is_view(a)) {
        return NB_OBJ_NULL;
    }
    nb_buffer_info_t info;
    nb_get_buffer_raise(rhs, &info, NB_BUFFER_READ);
    size_t sz = nb_array_item_size(a);
    // As in extend, raw bytes are counted in items of the left operand and a trailing partial item
    // is dropped. The result also takes the left operand's item code.
    size_t n = info.len / sz;
    nb_obj_t res = nb_obj_new_array(nb_array_code(a), m_size_add(a->len, n));
    uint8_t *items = static_cast<uint8_t *>(array_record(res)->items);
    if (a->len != 0) {
        memcpy(items, a->items, a->len * sz);
    }
    if (n != 0) {
        memcpy(items + a->len * sz, info.buf, n * sz);
    }
    return res;
}

// The comparable form of an item code: the bytearray code is 'B'.
static char compare_code(int code) {
    return code == NB_BYTEARRAY_TYPECODE ? 'B' : char(code);
}

// Sign of lhs - rhs over the raw items: bytes lexicographically; wider unsigned items by value
// (their little-endian bytes do not sort as numbers).
static int compare_items(const uint8_t *l, size_t llen, const uint8_t *r, size_t rlen, size_t sz) {
    // n and both lengths are in bytes, hence the division by sz in the item loop. For example, 256
    // and 1 as 2-byte items are stored as 00 01 and 01 00, so memcmp would wrongly put 256 first.
    size_t n = llen < rlen ? llen : rlen;
    if (sz == 1) {
        int c = n != 0 ? memcmp(l, r, n) : 0;
        if (c != 0) {
            return c < 0 ? -1 : 1;
        }
    } else {
        for (size_t i = 0; i < n / sz; ++i) {
            unsigned long long a =
                (unsigned long long)nb_binary_get_int(sz, false, false, l + i * sz);
            unsigned long long b =
                (unsigned long long)nb_binary_get_int(sz, false, false, r + i * sz);
            if (a != b) {
                return a < b ? -1 : 1;
            }
        }
    }
    // Reached when the common part is equal: the shorter operand then sorts first, and equal
    // lengths give 0.
    return llen < rlen ? -1 : llen > rlen ? 1 : 0;
}

static nb_obj_t array_compare(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    if (nb_obj_is_str(rhs)) {
        return NB_OBJ_NULL; // text is not bytes: unequal, and unordered
    }
    nb_buffer_info_t info;
    if (!nb_get_buffer(rhs, &info, NB_BUFFER_READ)) {
        // An object without a buffer is simply unequal, while ordering against it is unsupported.
        return op == NB_BINARY_OP_EQUAL ? nb_const_false : NB_OBJ_NULL;
    }
    nb_obj_array_t *a = array_record(lhs);
    char lc = compare_code(nb_array_code(a));
    char rc = compare_code(info.typecode);
    bool is_unsigned = (lc >= 'A' && lc <= 'Z') || (rc >= 'A' && rc <= 'Z');
    // Setting bit 0x20 turns an upper-case code into its lower-case form, so signed and unsigned
    // codes of the same letter match below. is_unsigned must be worked out before this, while the
    // case is still there.
    lc = char(lc | 0x20);
    rc = char(rc | 0x20);
    bool ordering = op != NB_BINARY_OP_EQUAL;
    // Raw bytes cannot stand in for float comparison: 0.0 and -0.0 are equal but differ in their
    // bits. Ordering is also refused when both codes are signed, since compare_items reads
    // unsigned values and would place -1 above 1.
    if (lc != rc || lc == 'f' || lc == 'd' || lc == 'e' || (ordering && !is_unsigned)) {
        raise_not_implemented();
    }
    const uint8_t *l = nb_array_start(a);
    size_t llen = a->len * nb_array_item_size(a);
    const uint8_t *r = static_cast<const uint8_t *>(info.buf);
    if (!ordering) {
        // The length test comes first so that memcmp never reads past the shorter operand, and the
        // zero test avoids handing it pointers from empty buffers.
        return nb_obj_new_bool(llen == info.len && (llen == 0 || memcmp(l, r, llen) == 0));
    }
    int c = compare_items(l, llen, r, info.len, nb_array_item_size(a));
    switch (op) {
    case NB_BINARY_OP_LESS:
        return nb_obj_new_bool(c < 0);
    case NB_BINARY_OP_LESS_EQUAL:
        return nb_obj_new_bool(c <= 0);
    case NB_BINARY_OP_MORE:
        return nb_obj_new_bool(c > 0);
    default:
        return nb_obj_new_bool(c >= 0);
    }
}

// needle in a bytearray (lhs is the container).
static nb_obj_t array_contains(nb_obj_t container, nb_obj_t needle) {
    if (nb_obj_is_int(needle) || nb_obj_is_float(needle) || needle == nb_const_false ||
        needle == nb_const_true) {
        raise_not_implemented();
    }
    if (nb_obj_is_str(needle)) {
        // Text is not bytes, although it offers its UTF-8 as a buffer.
        nb_raise_TypeError_varg(NB_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                                unsigned(NB_QSTR_str), unsigned(NB_QSTR_bytes));
    }
    nb_buffer_info_t info;
    if (!nb_get_buffer(needle, &info, NB_BUFFER_READ) ||
        !nb_obj_is_exact_type(container, &nb_type_bytearray)) {
        return nb_const_false;
    }
    const nb_obj_array_t *a = array_record(container);
    const uint8_t *hay = static_cast<const uint8_t *>(a->items);
    const uint8_t *pin = static_cast<const uint8_t *>(info.buf);
    if (info.len == 0) {
        return nb_const_true;
    }
    // Adding the needle length to i, instead of subtracting it from a->len, avoids unsigned
    // wrap-around when the needle is longer than the array; the loop then does not run. The
    // first-byte test saves most memcmp calls.
    for (size_t i = 0; i + info.len <= a->len; ++i) {
        if (hay[i] == pin[0] && memcmp(hay + i, pin, info.len) == 0) {
            return nb_const_true;
        }
    }
    return nb_const_false;
}

nb_obj_t nb_array_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    switch (op) {
    case NB_BINARY_OP_ADD:
        return array_concat(lhs, rhs);
    case NB_BINARY_OP_INPLACE_ADD:
        // Extending a view would treat its offset as spare room, so views are turned away before
        // nb_obj_array_extend is called.
        if (nb_array_is_view(array_record(lhs))) {
            return NB_OBJ_NULL;
        }
        nb_obj_array_extend(lhs, rhs);
        // Returns the object passed in and not its record, so an instance of a user subclass
        // remains that instance after +=.
        return lhs;
    case NB_BINARY_OP_MULTIPLY:
    case NB_BINARY_OP_REVERSE_MULTIPLY:
    case NB_BINARY_OP_INPLACE_MULTIPLY:
        return array_repeat(op, lhs, rhs);
    case NB_BINARY_OP_EQUAL:
    case NB_BINARY_OP_LESS:
    case NB_BINARY_OP_LESS_EQUAL:
    case NB_BINARY_OP_MORE:
    case NB_BINARY_OP_MORE_EQUAL:
        return array_compare(op, lhs, rhs);
    case NB_BINARY_OP_CONTAINS:
        return array_contains(lhs, rhs);
    default:
        return NB_OBJ_NULL;
    }
}

// ---- Subscription -----------------------------------------------------------------------------

// a[start:stop] = value.
static nb_obj_t slice_store(nb_obj_array_t *a, size_t start, size_t stop, nb_obj_t value) {
    size_t sz = nb_array_item_size(a);
    const uint8_t *src;
    size_t src_n;
    if (nb_obj_is_array_like(value)) {
        const nb_obj_array_t *v = array_record(value);
        // Item sizes have to agree, but item codes are not compared: the bytes are copied without
        // conversion.
        if (nb_array_item_size(v) != sz) {
            raise_incompatible();
        }
        src = nb_array_start(v);
        src_n = v->len;
    } else if (nb_obj_is_exact_type(value, &nb_type_bytes)) {
        if (sz != 1) {
            raise_incompatible();
        }
        src = reinterpret_cast<const uint8_t *>(nb_obj_str_get_data(value, &src_n));
    } else {
        nb_raise_NotImplementedError(NB_ERROR_TEXT("array/bytes required on right side"));
    }
    size_t old_n = stop - start;
    if (nb_array_is_view(a)) {
        if (!(a->typecode & NB_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
            return NB_OBJ_NULL; // the runtime's item-assignment TypeError
        }
        if (src_n != old_n) {
            raise_incompatible(); // a view cannot resize what it looks at
        }
        if (src_n != 0) {
            // Two views may look at overlapping parts of one block, so this must be memmove.
            memmove(nb_array_start(a) + start * sz, src, src_n * sz);
        }
        return nb_const_none;
    }
    // A source inside our own storage (a[...] = a, or a view of a) would be overwritten by the
    // moves below: take a copy first.
    uint8_t *tmp = nullptr;
    uintptr_t lo = reinterpret_cast<uintptr_t>(a->items);
    uintptr_t at = reinterpret_cast<uintptr_t>(src);
    if (src_n != 0 && at >= lo && at < lo + (a->len + a->free) * sz) {
        tmp = static_cast<uint8_t *>(m_malloc_without_collect(src_n * sz));
        memcpy(tmp, src, src_n * sz);
        src = tmp;
    }
    if (src_n > old_n) {
        size_t d = src_n - old_n;
        nb_array_reserve(a, d);
        uint8_t *items = static_cast<uint8_t *>(a->items);
        // The tail has to move up before the new items are written, or they would overwrite it.
        // With len 5, a[1:3] = four items gives d = 2: items 3 and 4 move to 5 and 6, the new ones
        // fill 1 to 4, and len becomes 7.
        memmove(items + (stop + d) * sz, items + stop * sz, (a->len - stop) * sz);
        memcpy(items + start * sz, src, src_n * sz);
        a->len += d;
        a->free -= uint32_t(d);
    } else {
        size_t d = old_n - src_n;
        uint8_t *items = static_cast<uint8_t *>(a->items);
        if (src_n != 0) {
            // When shrinking, the new items fit inside the replaced range, so they can be written
            // before the tail moves. With len 6, a[1:4] = one item gives d = 2: index 1 is
            // written, items 4 and 5 move to 2 and 3, and len becomes 4.
            memcpy(items + start * sz, src, src_n * sz);
        }
        if (d != 0) {
            memmove(items + (start + src_n) * sz, items + stop * sz, (a->len - stop) * sz);
            a->len -= d;
            // len is already reduced here, so this clears exactly the d vacated slots at the end,
            // which then become spare.
            memset(items + a->len * sz, 0, d * sz);
            add_spare(a, d);
        }
    }
    if (tmp != nullptr) {
        m_free(tmp);
    }
    return nb_const_none;
}

nb_obj_t nb_array_subscr(nb_obj_t self, nb_obj_t index, nb_obj_t value) {
    // The value argument selects the operation: NB_OBJ_NULL deletes, NB_OBJ_SENTINEL loads, and
    // any other object is stored.
    if (value == NB_OBJ_NULL) {
        return NB_OBJ_NULL; // deletion is not supported
    }
    nb_obj_array_t *a = array_record(self);
    const nb_obj_type_t *type = a->base.type;
    char code = nb_array_code(a);
    if (nb_obj_is_exact_type(index, &nb_type_slice)) {
        const nb_obj_slice_t *s = nb_obj_to_ptr<const nb_obj_slice_t>(index);
        if (s->step != nb_const_none && s->step != nb_obj_new_small_int(1)) {
            nb_raise_NotImplementedError(
                NB_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        size_t start = s->start == nb_const_none ? 0 : nb_get_index(type, a->len, s->start, true);
        size_t stop = s->stop == nb_const_none ? a->len : nb_get_index(type, a->len, s->stop, true);
        // A reversed range becomes an empty one at start, so a[3:1] = x inserts before item 3.
        // This also keeps stop - start from wrapping in the code below.
        if (stop < start) {
            stop = start;
        }
        if (value != NB_OBJ_SENTINEL) {
            return slice_store(a, start, stop, value);
        }
        if (nb_array_is_view(a)) {
            // The new view keeps the same items base and adds up the offsets: slicing a view at
            // offset 4 from 2 gives offset 6. The typecode is passed on with its writable bit, so
            // a slice of a read-only view is read-only too.
            size_t offset = a->free + start;
            if (offset >= NB_OBJ_ARRAY_FREE_LIMIT) {
                nb_raise_msg(&nb_type_OverflowError, NB_ERROR_TEXT("memoryview offset too large"));
            }
            nb_obj_t v = nb_obj_new_memoryview(uint8_t(a->typecode), stop - start, a->items);
            // The constructor sets offset 0, so the real one is stored afterwards.
            array_record(v)->free = uint32_t(offset);
            return v;
        }
        size_t sz = nb_array_item_size(a);
        nb_obj_t res = nb_obj_new_array(code, stop - start);
        if (stop != start) {
            memcpy(array_record(res)->items, static_cast<uint8_t *>(a->items) + start * sz,
                   (stop - start) * sz);
        }
        return res;
    }
    size_t i = nb_get_index(type, a->len, index, false);
    if (nb_array_is_view(a)) {
        if (value != NB_OBJ_SENTINEL && !(a->typecode & NB_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
            return NB_OBJ_NULL;
        }
        // The index was checked against the view's own length; the offset is added after that
        // because the accessors below count from the start of items.
        i += a->free;
    }
    if (value == NB_OBJ_SENTINEL) {
        return nb_binary_get_val_array(code, a->items, i);
    }
    nb_binary_set_val_array(code, a->items, i, value);
    return nb_const_none;
}

// ---- memoryview.cast --------------------------------------------------------------------------

static nb_obj_t memoryview_cast(nb_obj_t self, nb_obj_t code_in) {
    const nb_obj_array_t *a = array_record(self);
    size_t clen;
    const char *text = nb_obj_str_get_data(code_in, &clen);
    char code = clen != 0 ? text[0] : 0;
    size_t new_sz = nb_binary_code_size(code);
    if (new_sz == 0 || code == 'x' || code == NB_BYTEARRAY_TYPECODE) {
        nb_raise_ValueError(NB_ERROR_TEXT("bad typecode"));
    }
    size_t old_sz = nb_array_item_size(a);
    // The window keeps its extent in bytes and is only recounted. A view of 8 one-byte items at
    // offset 4, cast to 2-byte items, has 4 items at offset 2; at offset 3 it is refused.
    size_t bytes = a->len * old_sz;
    if (bytes % new_sz != 0) {
        nb_raise_TypeError(NB_ERROR_TEXT("memoryview: length is not a multiple of itemsize"));
    }
    // The offset counts items of the new size; refuse a window that does not start on one
    // rather than move it.
    size_t byte_offset = size_t(a->free) * old_sz;
    if (byte_offset % new_sz != 0) {
        nb_raise_TypeError(NB_ERROR_TEXT("memoryview: offset is not a multiple of itemsize"));
    }
    size_t offset = byte_offset / new_sz;
    // Casting to smaller items raises the offset count, so it can outgrow the 24-bit field even
    // though the old offset fitted.
    if (offset >= NB_OBJ_ARRAY_FREE_LIMIT) {
        nb_raise_msg(&nb_type_OverflowError, NB_ERROR_TEXT("memoryview offset too large"));
    }
    // The writable bit is carried over, so a cast cannot make a read-only view writable.
    uint8_t typecode = uint8_t(code) | (a->typecode & NB_OBJ_ARRAY_TYPECODE_FLAG_RW);
    nb_obj_t v = nb_obj_new_memoryview(typecode, bytes / new_sz, a->items);
    array_record(v)->free = uint32_t(offset);
    return v;
}
NB_DEFINE_CONST_FUN_OBJ_2(nb_memoryview_cast_obj, memoryview_cast);
