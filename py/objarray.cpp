// bytearray, array.array and memoryview: records and storage, construction, printing,
// iteration, the buffer protocol, the type records and the array module. Operators,
// subscription and growth through the methods are in objarray_ops.cpp.

#include "py/objarray.h"

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/objarray_internal.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"

// ---- Records and storage ------------------------------------------------------------------

bool nb_obj_is_array_like(nb_obj_t o) {
    // Only the three exact types match, so an instance of a subclass gives false here.
    return nb_obj_is_exact_type(o, &nb_type_bytearray) || nb_obj_is_exact_type(o, &nb_type_array) ||
           nb_obj_is_exact_type(o, &nb_type_memoryview);
}

// What empty storage points at: never null, so that buffers handed on are always valid
// pointers (memchr, memcpy). Nothing is ever written here: growth allocates a real block.
alignas(8) static uint8_t empty_storage[8];

// Raw storage for n items of sz bytes. Raises MemoryError, also when the byte count would not
// fit the machine word.
static void *new_storage(size_t n, size_t sz) {
    // The multiplication is checked because a wrapped product would yield a block far smaller than
    // the n items later written to it.
    size_t bytes = m_size_mul(n, sz);
    return bytes != 0 ? m_malloc_without_collect(bytes) : empty_storage;
}

// Makes the record of a bytearray or array with len n and no spare room, so the first append has
// to go through nb_array_reserve. Code must have a known item size, which nb_obj_new_array checks
// before it calls this.
nb_obj_array_t *nb_array_new_record(const nb_obj_type_t *type, char code, size_t n) {
    size_t sz = nb_binary_code_size(code);
    nb_obj_array_t *o = nb_obj_malloc<nb_obj_array_t>(type);
    o->typecode = uint8_t(code);
    o->free = 0;
    o->len = n;
    o->items = new_storage(n, sz);
    return o;
}

// Makes room for at least n more items after len without changing len. The storage may move, so a
// caller has to read a->items again afterwards. It is meant for bytearray and array records only:
// in a memoryview the free field holds the window's offset, not spare room.
void nb_array_reserve(nb_obj_array_t *a, size_t n) {
    if (a->free >= n) {
        return;
    }
    // The limit also keeps n storable in the free field, which array_construct respects by
    // clamping to one below it.
    if (n >= NB_OBJ_ARRAY_FREE_LIMIT) {
        m_malloc_fail(SIZE_MAX); // one growth step this large never fits the board
    }
    size_t sz = nb_array_item_size(a);
    // Spare slots count as part of the old block. With len 4, free 1, two-byte items and n 3,
    // old_bytes is 10 and new_bytes is 14; since free < n here, the new size is always the larger
    // one.
    size_t old_bytes = (a->len + a->free) * sz;
    size_t new_bytes = m_size_mul(m_size_add(a->len, n), sz);
    void *items = a->items;
    void *grown = nullptr;
    // Storage outside the heap, such as empty_storage or static memory given to
    // nb_obj_new_bytearray_by_ref, can't be resized, so it goes straight to a fresh block.
    if (gc_ptr_on_heap(items)) {
        grown = m_realloc_maybe(items, new_bytes, false); // in place, or null
    }
    if (grown == nullptr) {
        // A memoryview may still point at the old block: leave it to the collector.
        grown = m_malloc_without_collect(new_bytes);
        if (old_bytes != 0) {
            memcpy(grown, items, old_bytes);
        }
    }
    // Clearing starts at len, not at the end of the old block, so leftovers in the former spare
    // slots go too. In the example above, bytes 8 to 13 are zeroed.
    uint8_t *spare = static_cast<uint8_t *>(grown) + a->len * sz;
    memset(spare, 0, n * sz);
    // The record changes only once the new block exists, so a MemoryError leaves the array as it
    // was.
    a->items = grown;
    a->free = uint32_t(n);
}

// ---- Construction --------------------------------------------------------------------------

nb_obj_t nb_obj_new_array(char typecode, size_t n) {
    // A code of size 0 has to stop here, before it can give storage of no bytes to an array that
    // claims n items.
    if (nb_binary_code_size(typecode) == 0 || typecode == 'x') {
        nb_raise_ValueError(NB_ERROR_TEXT("bad typecode"));
    }
    const nb_obj_type_t *type =
        typecode == NB_BYTEARRAY_TYPECODE ? &nb_type_bytearray : &nb_type_array;
    return NB_OBJ_FROM_PTR(nb_array_new_record(type, typecode, n));
}

// Copies n bytes, so the result shares nothing with the source. With n 0, items isn't read and may
// be null.
nb_obj_t nb_obj_new_bytearray(size_t n, const void *items) {
    nb_obj_array_t *o = nb_array_new_record(&nb_type_bytearray, NB_BYTEARRAY_TYPECODE, n);
    if (n != 0) {
        memcpy(o->items, items, n);
    }
    return NB_OBJ_FROM_PTR(o);
}

nb_obj_t nb_obj_new_bytearray_of_zeros(size_t n) {
    return NB_OBJ_FROM_PTR(nb_array_new_record(&nb_type_bytearray, NB_BYTEARRAY_TYPECODE, n));
}

// Wraps the caller's memory without copying it: writes through the bytearray show there, and the
// memory has to stay valid as long as it is in use. The sharing ends if growth moves the contents
// to a new block.
nb_obj_t nb_obj_new_bytearray_by_ref(size_t n, void *items) {
    nb_obj_array_t *o = nb_obj_malloc<nb_obj_array_t>(&nb_type_bytearray);
    o->typecode = uint8_t(NB_BYTEARRAY_TYPECODE);
    o->free = 0;
    o->len = n;
    o->items = items != nullptr ? items : empty_storage;
    return NB_OBJ_FROM_PTR(o);
}

// The typecode is a full byte because it may carry the writable flag beside the item code. The
// free field serves as the window's offset in items; it starts at 0, and a caller that needs
// another offset sets it afterwards.
nb_obj_t nb_obj_new_memoryview(uint8_t typecode, size_t n, void *items) {
    nb_obj_array_t *o = nb_obj_malloc<nb_obj_array_t>(&nb_type_memoryview);
    o->typecode = typecode;
    o->free = 0;
    o->len = n;
    o->items = items;
    return NB_OBJ_FROM_PTR(o);
}

// A bytearray or array of code from initializer: the bytes of a buffer (always for a
// bytearray, for an array only from bytes or bytearray), else the items of an iterable.
static nb_obj_t array_construct(char code, nb_obj_t initializer) {
    size_t sz = nb_binary_code_size(code);
    nb_buffer_info_t info;
    // Only these sources are copied as raw bytes. An array built from another array or a
    // memoryview takes the path below, so values are converted item by item rather than
    // reinterpreted.
    if ((code == NB_BYTEARRAY_TYPECODE || nb_obj_is_exact_type(initializer, &nb_type_bytes) ||
         nb_obj_is_exact_type(initializer, &nb_type_bytearray)) &&
        nb_get_buffer(initializer, &info, NB_BUFFER_READ)) {
        // info.len counts bytes: with two-byte items, 6 bytes make 3 items and 5 bytes raise.
        if (info.len % sz != 0) {
            nb_raise_ValueError(NB_ERROR_TEXT("bytes length not a multiple of item size"));
        }
        nb_obj_t o = nb_obj_new_array(code, info.len / sz);
        if (info.len != 0) {
            memcpy(nb_obj_to_ptr<nb_obj_array_t>(o)->items, info.buf, info.len);
        }
        return o;
    }
    // The length is only a hint. An iterable without one, such as a generator, starts from n 0 and
    // has every item appended.
    nb_obj_t len_in = nb_obj_len_maybe(initializer);
    size_t n = 0;
    if (len_in != NB_OBJ_NULL) {
        nb_int_t l = nb_obj_get_int(len_in);
        n = l > 0 ? size_t(l) : 0;
    }
    nb_obj_t o = nb_obj_new_array(code, n);
    nb_obj_array_t *a = nb_obj_to_ptr<nb_obj_array_t>(o);
    nb_obj_iter_buf_t iter_buf;
    nb_obj_t iter = nb_getiter(initializer, &iter_buf);
    size_t i = 0;
    nb_obj_t item;
    while ((item = nb_iternext(iter)) != NB_OBJ_NULL) {
        // A __len__ may have promised fewer items than come: store by index only into the
        // storage made for them, append the rest.
        if (i < n) {
            // a->items is read anew for each item, because an append may have moved the storage.
            nb_binary_set_val_array(code, a->items, i, item);
        } else {
            nb_obj_array_append(o, item);
        }
        ++i;
    }
    if (i < n) {
        // ... or more: the unfilled slots become spare room.
        size_t spare = a->free + (n - i);
        // With a promised length of 5 and 3 items delivered, len becomes 3 and free 2. The clamp
        // only understates the room, which costs an earlier growth but never allows a write past
        // the block.
        a->free = uint32_t(spare < NB_OBJ_ARRAY_FREE_LIMIT ? spare : NB_OBJ_ARRAY_FREE_LIMIT - 1);
        a->len = i;
    }
    return o;
}

// The first argument's type decides: an int is a length, a str gives its stored bytes, and
// anything else is read as a buffer or iterable.
static nb_obj_t bytearray_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const nb_obj_t *args) {
    (void)type;
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(0, 3, false));
    if (n_args == 0) {
        return nb_obj_new_bytearray_of_zeros(0);
    }
    nb_obj_t x = args[0];
    if (nb_obj_is_int(x)) {
        if (n_args != 1) {
            nb_raise_TypeError(NB_ERROR_TEXT("wrong number of arguments"));
        }
        nb_int_t n = nb_obj_int_get_checked(x);
        // This has to come before the cast to size_t, which would turn -1 into a huge count.
        if (n < 0) {
            nb_raise_ValueError(NB_ERROR_TEXT("negative count"));
        }
        return nb_obj_new_bytearray_of_zeros(size_t(n));
    }
    if (nb_obj_is_str(x)) {
        // The further arguments only have to be present for a str; their values aren't read, and
        // the string's bytes are copied as they are.
        if (n_args == 1) {
            nb_raise_TypeError(NB_ERROR_TEXT("string argument without an encoding"));
        }
        size_t len;
        const char *data = nb_obj_str_get_data(x, &len);
        return nb_obj_new_bytearray(len, data);
    }
    if (n_args != 1) {
        nb_raise_TypeError(NB_ERROR_TEXT("wrong number of arguments"));
    }
    return array_construct(NB_BYTEARRAY_TYPECODE, x);
}

static nb_obj_t array_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                               const nb_obj_t *args) {
    (void)type;
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(1, 2, false));
    size_t len = 0;
    const char *code = nb_obj_is_str(args[0]) ? nb_obj_str_get_data(args[0], &len) : nullptr;
    // For a first argument that isn't a str, len stays 0 and the first test ends the condition
    // before the null code is read. The bytearray code is refused because nb_obj_new_array would
    // return a bytearray for it.
    if (len != 1 || nb_binary_code_size(code[0]) == 0 || code[0] == 'x' ||
        code[0] == NB_BYTEARRAY_TYPECODE) {
        nb_raise_ValueError(NB_ERROR_TEXT("bad typecode"));
    }
    if (n_args == 1) {
        return nb_obj_new_array(code[0], 0);
    }
    return array_construct(code[0], args[1]);
}

// The view shares the source's storage and copies no items.
static nb_obj_t memoryview_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                    const nb_obj_t *args) {
    (void)type;
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(1, 1, false));
    nb_obj_t x = args[0];
    if (nb_obj_is_exact_type(x, &nb_type_memoryview)) {
        // The same window: storage pointer, offset and writable bit.
        const nb_obj_array_t *v = nb_obj_to_ptr<const nb_obj_array_t>(x);
        nb_obj_t o = nb_obj_new_memoryview(uint8_t(v->typecode), v->len, v->items);
        // nb_obj_new_memoryview sets the offset to 0, so it has to be copied after the call.
        nb_obj_to_ptr<nb_obj_array_t>(o)->free = v->free;
        return o;
    }
    nb_buffer_info_t info;
    nb_get_buffer_raise(x, &info, NB_BUFFER_READ);
    uint8_t code = uint8_t(info.typecode);
    size_t sz = nb_binary_code_size(char(code));
    // An item size of 0 would divide by zero below, and a code at or above the flag would be
    // mistaken for a writable view. Both fall back to plain bytes.
    if (sz == 0 || code >= NB_OBJ_ARRAY_TYPECODE_FLAG_RW) {
        code = 'B';
        sz = 1;
    }
    nb_buffer_info_t winfo;
    // Only the success of this second request matters: it tells whether the source permits
    // writing. Address and length come from the read request.
    if (nb_get_buffer(x, &winfo, NB_BUFFER_RW)) {
        code |= NB_OBJ_ARRAY_TYPECODE_FLAG_RW;
    }
    // The record holds the address of the data, not x itself. If x later grows into another block,
    // the view keeps showing the old one.
    return nb_obj_new_memoryview(code, info.len / sz, info.buf);
}

// ---- Printing -------------------------------------------------------------------------------

static void bytearray_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    const nb_obj_array_t *a = nb_obj_to_ptr<const nb_obj_array_t>(o);
    nb_print_str(print, "bytearray(");
    nb_str_print_quoted(print, static_cast<const uint8_t *>(a->items), a->len, true);
    nb_print_str(print, ")");
}

// An empty array prints without a list, as array('H'); otherwise the items follow, as array('H',
// [1, 2]).
static void array_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    const nb_obj_array_t *a = nb_obj_to_ptr<const nb_obj_array_t>(o);
    char code = nb_array_code(a);
    nb_print_str(print, "array('");
    // code is a single char without a terminator, so its length has to be passed.
    print->print_strn(print->data, &code, 1);
    nb_print_str(print, "'");
    if (a->len != 0) {
        nb_print_str(print, ", [");
        for (size_t i = 0; i < a->len; ++i) {
            if (i != 0) {
                nb_print_str(print, ", ");
            }
            nb_obj_print_helper(print, nb_binary_get_val_array(code, a->items, i), PRINT_REPR);
        }
        nb_print_str(print, "]");
    }
    nb_print_str(print, ")");
}

// ---- Unary operations, iteration, buffers ----------------------------------------------------

static nb_obj_t array_unary_op(nb_unary_op_t op, nb_obj_t o) {
    const nb_obj_array_t *a = nb_obj_to_ptr<const nb_obj_array_t>(o);
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_obj_new_bool(a->len != 0);
    case NB_UNARY_OP_LEN:
        // The length counts items, not bytes.
        return nb_obj_new_int_from_uint(a->len);
    default:
        return NB_OBJ_NULL;
    }
}

// The end isn't remembered: cur stays where it is, so an array that grows after the iterator ran
// out yields its new items on the next call.
static nb_obj_t array_it_iternext(nb_obj_t self) {
    nb_obj_array_it_t *it = nb_obj_to_ptr<nb_obj_array_it_t>(self);
    // The length and storage are read on every step: the array may change while it is walked.
    const nb_obj_array_t *a = it->array;
    if (it->cur >= a->len) {
        return NB_OBJ_NULL;
    }
    // cur counts from the start of the window. In a view with offset 2, the first step reads item
    // 2 of the storage.
    return nb_binary_get_val_array(nb_array_code(a), a->items, it->offset + it->cur++);
}
NB_DEFINE_TYPE(nb_type_array_it, 1, NB_QSTR_iterator, NB_TYPE_FLAG_ITER_IS_ITERNEXT,
               nb_slot_iternext(array_it_iternext));
// array_getiter builds the iterator inside the caller's nb_obj_iter_buf_t, so a larger record
// would overwrite what lies behind it.
static_assert(sizeof(nb_obj_array_it_t) <= sizeof(nb_obj_iter_buf_t));

// With a caller's buffer nothing is allocated, but the iterator is then valid only as long as that
// buffer.
static nb_obj_t array_getiter(nb_obj_t o, nb_obj_iter_buf_t *iter_buf) {
    nb_obj_array_it_t *it = iter_buf != nullptr
                                ? reinterpret_cast<nb_obj_array_it_t *>(iter_buf)
                                : nb_obj_malloc<nb_obj_array_it_t>(&nb_type_array_it);
    nb_obj_array_t *a = nb_obj_to_ptr<nb_obj_array_t>(o);
    // Needed for the caller's buffer, which hasn't been through nb_obj_malloc and has no type yet.
    it->base.type = &nb_type_array_it;
    it->array = a;
    it->offset = nb_array_offset(a);
    it->cur = 0;
    return NB_OBJ_FROM_PTR(it);
}

// Returns 0 on success and 1 on refusal, leaving info untouched then. Only a view can refuse, when
// writing is asked of one without the writable flag. The address is good until the storage moves,
// so it shouldn't be kept across an append.
int nb_obj_array_get_buffer(nb_obj_t self, nb_buffer_info_t *info, unsigned flags) {
    const nb_obj_array_t *a = nb_obj_to_ptr<const nb_obj_array_t>(self);
    if (nb_array_is_view(a) && (flags & NB_BUFFER_WRITE) &&
        !(a->typecode & NB_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
        return 1;
    }
    info->buf = nb_array_start(a);
    // In bytes, as array_construct and memoryview_make_new expect when they divide by the item
    // size.
    info->len = a->len * nb_array_item_size(a);
    info->typecode = nb_array_code(a);
    return 0;
}

// ---- Types and the module --------------------------------------------------------------------

// The key word of an interned name in a read-only table (the same spelling as the string
// types use, so the method-entry lists shared with bytes expand here too).
#ifndef NB_ROM_QSTR
#define NB_ROM_QSTR(Q) (nb_obj_new_qstr(Q))
#endif

// A read-only dict over a table of nb_rom_map_elem_t.
#define ARRAY_ROM_DICT(IDENT, TABLE)                                                               \
    static const nb_obj_dict_t IDENT = {                                                           \
        {&nb_type_dict},                                                                           \
        {1, 1, 1, sizeof(TABLE) / sizeof(TABLE[0]), sizeof(TABLE) / sizeof(TABLE[0]),              \
         const_cast<nb_map_elem_t *>(reinterpret_cast<const nb_map_elem_t *>(TABLE))}}

static const nb_rom_map_elem_t bytearray_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_append), NB_ROM_PTR(&nb_array_append_obj)},
    {NB_ROM_QSTR(NB_QSTR_extend), NB_ROM_PTR(&nb_array_extend_obj)},
    NB_STR_COMMON_METHOD_ENTRIES,
    NB_BYTES_EXTRA_METHOD_ENTRIES,
};
// The dict lives in constant data: its table is exactly full and the macro casts const away, so
// nothing may insert into it.
ARRAY_ROM_DICT(bytearray_locals_dict, bytearray_locals_table);

static const nb_rom_map_elem_t array_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_append), NB_ROM_PTR(&nb_array_append_obj)},
    {NB_ROM_QSTR(NB_QSTR_extend), NB_ROM_PTR(&nb_array_extend_obj)},
};
ARRAY_ROM_DICT(array_locals_dict, array_locals_table);

// append and extend are absent because a view can't grow: it doesn't own its storage, and its free
// field is the offset.
static const nb_rom_map_elem_t memoryview_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_cast), NB_ROM_PTR(&nb_memoryview_cast_obj)},
    {NB_ROM_QSTR(NB_QSTR_hex), NB_ROM_PTR(&nb_str_hex_obj)},
};
ARRAY_ROM_DICT(memoryview_locals_dict, memoryview_locals_table);

// The number after the type's name equals the count of slots listed, so it has to change when a
// slot is added or removed.
NB_DEFINE_TYPE(nb_type_bytearray, 8, NB_QSTR_bytearray,
               NB_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | NB_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
               nb_slot_make_new(bytearray_make_new), nb_slot_print(bytearray_print),
               nb_slot_unary_op(array_unary_op), nb_slot_binary_op(nb_array_binary_op),
               nb_slot_subscr(nb_array_subscr), nb_slot_getiter(array_getiter),
               nb_slot_buffer(nb_obj_array_get_buffer),
               nb_slot_locals_dict(&bytearray_locals_dict));

NB_DEFINE_TYPE(nb_type_array, 8, NB_QSTR_array, NB_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
               nb_slot_make_new(array_make_new),
               nb_slot_print(array_print), nb_slot_unary_op(array_unary_op),
               nb_slot_binary_op(nb_array_binary_op), nb_slot_subscr(nb_array_subscr),
               nb_slot_getiter(array_getiter), nb_slot_buffer(nb_obj_array_get_buffer),
               nb_slot_locals_dict(&array_locals_dict));

// One slot fewer than the other two types, as a memoryview has no print function here.
NB_DEFINE_TYPE(nb_type_memoryview, 7, NB_QSTR_memoryview,
               NB_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | NB_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
               nb_slot_make_new(memoryview_make_new), nb_slot_unary_op(array_unary_op),
               nb_slot_binary_op(nb_array_binary_op), nb_slot_subscr(nb_array_subscr),
               nb_slot_getiter(array_getiter), nb_slot_buffer(nb_obj_array_get_buffer),
               nb_slot_locals_dict(&memoryview_locals_dict));

static const nb_rom_map_elem_t array_module_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_array)},
    {NB_ROM_QSTR(NB_QSTR_array), NB_ROM_PTR(&nb_type_array)},
};
ARRAY_ROM_DICT(array_module_globals, array_module_globals_table);

// The cast only satisfies the field's type; the globals stay read-only.
const nb_obj_module_t nb_module_array = {{&nb_type_module},
                                         const_cast<nb_obj_dict_t *>(&array_module_globals)};
