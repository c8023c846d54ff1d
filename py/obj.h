#pragma once
// The object word, type records and the helpers every part of the interpreter uses.
//
// Conventions of the interpreter core (read this before writing code in py/):
// - Every Python value is one 32-bit word, nb_obj_t: a small int, an interned string, an
//   immediate (None/False/True), a packed float or a pointer to an object whose first field is
//   nb_obj_base_t. NB_OBJ_NULL (0) means "no object" / "not supported"; NB_OBJ_SENTINEL (4) is
//   the load marker of subscripts, "continue lookup" of attr slots and the map tombstone.
// - Memory: objects live on the collected heap (py/gc.h, py/misc.h). m_malloc* zero the memory;
//   the raising forms raise MemoryError, the _maybe forms return null. Any allocation may run a
//   collection, so keep every object you still need in a local (the machine stack is scanned)
//   or inside a reachable object, never only in memory the collector does not scan.
//   Nothing is owned by a C++ destructor; m_free is an optimisation, never required.
// - Errors: functions raise by non-local jump (py/nlr.h); the raise family and exception objects
//   are in py/objexcept.h. Messages are written once, verbatim, as NB_ERROR_TEXT with a string
//   literal (py/message.h); the build compresses them. Locals modified after nlr_push and read
//   after a landing must be volatile; no object with a non-trivial destructor may live in a
//   frame that a jump can cross.
// - Recursion driven by data (nested structures) calls nb_cstack_check() (py/stackctrl.h).
// - Type records are built at compile time with NB_DEFINE_TYPE / nb_type_build (below); a header
//   declares a type with its slot count, e.g. `extern const nb_obj_type_def_t<3> nb_type_x;`,
//   and `&nb_type_x` converts to `const nb_obj_type_t *`.
// - Interned names are NB_QSTR_<name> constants (py/qstr.h), collected from the sources.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "py/message.h"
#include "py/qstr.h"

static_assert(sizeof(void *) == 4, "the object word is 32 bits: build with -m32 on the host");

typedef uintptr_t nb_obj_t;
typedef intptr_t nb_int_t;   // signed machine word
typedef uintptr_t nb_uint_t; // unsigned machine word
typedef float nb_float_t;

constexpr nb_obj_t NB_OBJ_NULL = 0;
constexpr nb_obj_t NB_OBJ_SENTINEL = 4;

// The word of an object's address. The one place addresses become words (ROM tables use it).
#define NB_OBJ_FROM_PTR(p) (reinterpret_cast<nb_obj_t>(p))
#define NB_ROM_PTR(p) NB_OBJ_FROM_PTR(p)
// The address held in an object word.
template <typename T = void> inline T *nb_obj_to_ptr(nb_obj_t o) {
    return reinterpret_cast<T *>(o);
}

// ---- Encodings ------------------------------------------------------------------------------

constexpr nb_int_t NB_SMALL_INT_MIN = -(nb_int_t(1) << 30);
constexpr nb_int_t NB_SMALL_INT_MAX = (nb_int_t(1) << 30) - 1;

// True when the word is a small int.
constexpr bool nb_obj_is_small_int(nb_obj_t o) {
    return (o & 1) != 0;
}
// The value of a small-int word (arithmetic shift).
constexpr nb_int_t nb_obj_small_int_value(nb_obj_t o) {
    return nb_int_t(o) >> 1;
}
// The word of n; n must satisfy nb_small_int_fits.
constexpr nb_obj_t nb_obj_new_small_int(nb_int_t n) {
    return (nb_obj_t(n) << 1) | 1;
}
// True when n lies in NB_SMALL_INT_MIN .. NB_SMALL_INT_MAX.
constexpr bool nb_small_int_fits(nb_int_t n) {
    return n >= NB_SMALL_INT_MIN && n <= NB_SMALL_INT_MAX;
}

// True for an interned-string word.
constexpr bool nb_obj_is_qstr(nb_obj_t o) {
    return (o & 0xFF80000Fu) == 0x6u;
}
constexpr qstr nb_obj_qstr_value(nb_obj_t o) {
    return o >> 4;
}
// The word of interned string q (q below 2^19).
constexpr nb_obj_t nb_obj_new_qstr(qstr q) {
    return (nb_obj_t(q) << 4) | 6;
}

// True for an immediate constant (None, False, True).
constexpr bool nb_obj_is_immediate(nb_obj_t o) {
    return (o & 0xFF80000Fu) == 0xEu;
}
constexpr nb_uint_t nb_obj_immediate_value(nb_obj_t o) {
    return o >> 4;
}
constexpr nb_obj_t nb_obj_new_immediate(nb_uint_t v) {
    return (nb_obj_t(v) << 4) | 0xE;
}

// True for a word that addresses an object (heap or read-only); NB_OBJ_NULL and
// NB_OBJ_SENTINEL pass this bit test too, callers exclude them where they can occur.
constexpr bool nb_obj_is_obj(nb_obj_t o) {
    return (o & 3) == 0;
}

// True for a packed float.
constexpr bool nb_obj_is_float(nb_obj_t o) {
    return (o & 3) == 2 && !nb_obj_is_qstr(o) && !nb_obj_is_immediate(o);
}

constexpr nb_obj_t NB_FLOAT_NAN_WORD = 0x00400002;
constexpr uint32_t NB_FLOAT_BOX_OFFSET = 0x80800000u;

// Packs f, losing its two lowest mantissa bits; every NaN becomes the canonical quiet NaN.
constexpr nb_obj_t nb_obj_new_float(nb_float_t f) {
    if (f != f) {
        return NB_FLOAT_NAN_WORD;
    }
    uint32_t b = std::bit_cast<uint32_t>(f);
    return ((b & ~3u) | 2u) + NB_FLOAT_BOX_OFFSET;
}
// Unpacks a float word: the two dropped bits are refilled from mantissa bits 3..2.
constexpr nb_float_t nb_obj_float_value(nb_obj_t o) {
    uint32_t u = (uint32_t(o) - NB_FLOAT_BOX_OFFSET) & ~3u;
    return std::bit_cast<nb_float_t>(u | ((u >> 2) & 3u));
}

// Immediate constants.
constexpr nb_obj_t nb_const_none = 0x0E;
constexpr nb_obj_t nb_const_false = 0x1E;
constexpr nb_obj_t nb_const_true = 0x3E;
static_assert(nb_const_none == nb_obj_new_immediate(0) &&
              nb_const_false == nb_obj_new_immediate(1) &&
              nb_const_true == nb_obj_new_immediate(3));
constexpr nb_obj_t nb_obj_new_bool(bool b) {
    return b ? nb_const_true : nb_const_false;
}
static_assert(nb_obj_is_float(nb_obj_new_float(1.0f)) && nb_obj_is_float(NB_FLOAT_NAN_WORD));
static_assert(!nb_obj_is_float(nb_const_none) && !nb_obj_is_float(nb_obj_new_qstr(1)));

// ---- Objects and type records ---------------------------------------------------------------

struct nb_obj_type_t;
struct nb_print_t;
struct nb_obj_dict_t;

// First field of every heap and read-only object.
struct nb_obj_base_t {
    const nb_obj_type_t *type;
};

// Print kinds.
enum nb_print_kind_t : unsigned {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    PRINT_EXC_SUBCLASS = 0x80,
};

enum nb_unary_op_t : unsigned {
    NB_UNARY_OP_POSITIVE,
    NB_UNARY_OP_NEGATIVE,
    NB_UNARY_OP_INVERT,
    NB_UNARY_OP_NOT,
    NB_UNARY_OP_BOOL,
    NB_UNARY_OP_LEN,
    NB_UNARY_OP_HASH,
    NB_UNARY_OP_ABS,
    NB_UNARY_OP_INT_MAYBE,
    NB_UNARY_OP_FLOAT_MAYBE,
    NB_UNARY_OP_COMPLEX_MAYBE,
    NB_UNARY_OP_SIZEOF,
    NB_UNARY_OP_NUM,
};
static_assert(NB_UNARY_OP_SIZEOF == 11);

enum nb_binary_op_t : unsigned {
    NB_BINARY_OP_LESS,
    NB_BINARY_OP_MORE,
    NB_BINARY_OP_EQUAL,
    NB_BINARY_OP_LESS_EQUAL,
    NB_BINARY_OP_MORE_EQUAL,
    NB_BINARY_OP_NOT_EQUAL,
    NB_BINARY_OP_IN,
    NB_BINARY_OP_IS,
    NB_BINARY_OP_EXCEPTION_MATCH,
    NB_BINARY_OP_INPLACE_OR,
    NB_BINARY_OP_INPLACE_XOR,
    NB_BINARY_OP_INPLACE_AND,
    NB_BINARY_OP_INPLACE_LSHIFT,
    NB_BINARY_OP_INPLACE_RSHIFT,
    NB_BINARY_OP_INPLACE_ADD,
    NB_BINARY_OP_INPLACE_SUBTRACT,
    NB_BINARY_OP_INPLACE_MULTIPLY,
    NB_BINARY_OP_INPLACE_MAT_MULTIPLY,
    NB_BINARY_OP_INPLACE_FLOOR_DIVIDE,
    NB_BINARY_OP_INPLACE_TRUE_DIVIDE,
    NB_BINARY_OP_INPLACE_MODULO,
    NB_BINARY_OP_INPLACE_POWER,
    NB_BINARY_OP_OR,
    NB_BINARY_OP_XOR,
    NB_BINARY_OP_AND,
    NB_BINARY_OP_LSHIFT,
    NB_BINARY_OP_RSHIFT,
    NB_BINARY_OP_ADD,
    NB_BINARY_OP_SUBTRACT,
    NB_BINARY_OP_MULTIPLY,
    NB_BINARY_OP_MAT_MULTIPLY,
    NB_BINARY_OP_FLOOR_DIVIDE,
    NB_BINARY_OP_TRUE_DIVIDE,
    NB_BINARY_OP_MODULO,
    NB_BINARY_OP_POWER,
    NB_BINARY_OP_DIVMOD,
    NB_BINARY_OP_CONTAINS,
    NB_BINARY_OP_REVERSE_OR,
    NB_BINARY_OP_REVERSE_XOR,
    NB_BINARY_OP_REVERSE_AND,
    NB_BINARY_OP_REVERSE_LSHIFT,
    NB_BINARY_OP_REVERSE_RSHIFT,
    NB_BINARY_OP_REVERSE_ADD,
    NB_BINARY_OP_REVERSE_SUBTRACT,
    NB_BINARY_OP_REVERSE_MULTIPLY,
    NB_BINARY_OP_REVERSE_MAT_MULTIPLY,
    NB_BINARY_OP_REVERSE_FLOOR_DIVIDE,
    NB_BINARY_OP_REVERSE_TRUE_DIVIDE,
    NB_BINARY_OP_REVERSE_MODULO,
    NB_BINARY_OP_REVERSE_POWER,
    NB_BINARY_OP_NOT_IN,
    NB_BINARY_OP_IS_NOT,
    NB_BINARY_OP_NUM,
};
static_assert(NB_BINARY_OP_INPLACE_OR == 9 && NB_BINARY_OP_INPLACE_POWER == 21);
static_assert(NB_BINARY_OP_OR == 22 && NB_BINARY_OP_POWER == 34 && NB_BINARY_OP_DIVMOD == 35);
static_assert(NB_BINARY_OP_CONTAINS == 36 && NB_BINARY_OP_REVERSE_POWER == 49);
static_assert(NB_BINARY_OP_NOT_IN == 50 && NB_BINARY_OP_IS_NOT == 51);
static_assert(NB_BINARY_OP_OR - NB_BINARY_OP_INPLACE_OR == 13);
static_assert(NB_BINARY_OP_REVERSE_OR - NB_BINARY_OP_OR == 15);

// Special-method names of the operators (qstr ids below 256; NB_QSTR_ where there is none).
extern const uint8_t nb_unary_op_method_name[NB_UNARY_OP_NUM];
extern const uint8_t nb_binary_op_method_name[NB_BINARY_OP_NUM];

// Type flags.
enum : uint16_t {
    NB_TYPE_FLAG_NONE = 0x0000,
    NB_TYPE_FLAG_IS_SUBCLASSED = 0x0001,
    NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS = 0x0002,
    NB_TYPE_FLAG_EQ_NOT_REFLEXIVE = 0x0004,
    NB_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE = 0x0008,
    NB_TYPE_FLAG_EQ_HAS_NEQ_TEST = 0x0010,
    NB_TYPE_FLAG_BINDS_SELF = 0x0020,
    NB_TYPE_FLAG_BUILTIN_FUN = 0x0040,
    NB_TYPE_FLAG_ITER_IS_ITERNEXT = 0x0080,
    NB_TYPE_FLAG_ITER_IS_CUSTOM = 0x0100,
    NB_TYPE_FLAG_ITER_IS_STREAM = 0x0180,
    NB_TYPE_FLAG_INSTANCE_TYPE = 0x0200,
    NB_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE = 0x0400,
    NB_TYPE_FLAG_PRINT_JSON = 0x0800,
};

// Iterator buffer: caller storage (four words) a getiter may build its iterator in.
struct nb_obj_iter_buf_t {
    nb_obj_base_t base;
    nb_obj_t buf[3];
};

// What the buffer slot fills in.
struct nb_buffer_info_t {
    void *buf;
    size_t len;
    int typecode;
};
enum : unsigned {
    NB_BUFFER_READ = 1,
    NB_BUFFER_WRITE = 2,
    NB_BUFFER_RW = 3,
    NB_BUFFER_RAISE_IF_UNSUPPORTED = 4,
};

// Slot signatures.
typedef nb_obj_t (*nb_make_new_fun_t)(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                      const nb_obj_t *args);
typedef void (*nb_print_fun_t)(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind);
typedef nb_obj_t (*nb_call_fun_t)(nb_obj_t fun, size_t n_args, size_t n_kw, const nb_obj_t *args);
typedef nb_obj_t (*nb_unary_op_fun_t)(nb_unary_op_t op, nb_obj_t o);
typedef nb_obj_t (*nb_binary_op_fun_t)(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs);
typedef void (*nb_attr_fun_t)(nb_obj_t self, qstr attr, nb_obj_t *dest);
typedef nb_obj_t (*nb_subscr_fun_t)(nb_obj_t self, nb_obj_t index, nb_obj_t value);
typedef nb_obj_t (*nb_getiter_fun_t)(nb_obj_t self, nb_obj_iter_buf_t *iter_buf);
typedef nb_obj_t (*nb_fun_1_t)(nb_obj_t);
typedef int (*nb_buffer_fun_t)(nb_obj_t self, nb_buffer_info_t *info, unsigned flags);

// The iter slot of a type with NB_TYPE_FLAG_ITER_IS_CUSTOM.
struct nb_getiter_iternext_custom_t {
    nb_getiter_fun_t getiter;
    nb_fun_1_t iternext;
};

// One entry of a type's compact slot array; which member is live follows from the slot.
union nb_type_slot_t {
    nb_make_new_fun_t make_new;
    nb_print_fun_t print;
    nb_call_fun_t call;
    nb_unary_op_fun_t unary_op;
    nb_binary_op_fun_t binary_op;
    nb_attr_fun_t attr;
    nb_subscr_fun_t subscr;
    nb_getiter_fun_t getiter;                        // iter slot, no iterator flag
    nb_fun_1_t iternext;                             // iter slot, NB_TYPE_FLAG_ITER_IS_ITERNEXT
    const nb_getiter_iternext_custom_t *iter_custom; // NB_TYPE_FLAG_ITER_IS_CUSTOM
    const void *iter_stream;                         // NB_TYPE_FLAG_ITER_IS_STREAM: unused
    nb_buffer_fun_t buffer;
    const void *protocol; // record whose first field is a uint16_t qstr
    const void *parent;   // a type record, or a tuple of type records
    const nb_obj_dict_t *locals_dict;
};

enum nb_type_slot_id_t : uint8_t {
    NB_SLOT_make_new,
    NB_SLOT_print,
    NB_SLOT_call,
    NB_SLOT_unary_op,
    NB_SLOT_binary_op,
    NB_SLOT_attr,
    NB_SLOT_subscr,
    NB_SLOT_iter,
    NB_SLOT_buffer,
    NB_SLOT_protocol,
    NB_SLOT_parent,
    NB_SLOT_locals_dict,
    NB_SLOT_NUM,
};

// The type record. Its compact slot array follows it directly in memory (see
// nb_obj_type_def_t); slot index 0 = absent, k = slots[k - 1].
struct nb_obj_type_t {
    nb_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    uint8_t slot_index_make_new;
    uint8_t slot_index_print;
    uint8_t slot_index_call;
    uint8_t slot_index_unary_op;
    uint8_t slot_index_binary_op;
    uint8_t slot_index_attr;
    uint8_t slot_index_subscr;
    uint8_t slot_index_iter;
    uint8_t slot_index_buffer;
    uint8_t slot_index_protocol;
    uint8_t slot_index_parent;
    uint8_t slot_index_locals_dict;
};
static_assert(sizeof(nb_obj_type_t) == 20 && sizeof(nb_obj_type_t) % alignof(nb_type_slot_t) == 0);
static_assert(offsetof(nb_obj_type_t, slot_index_locals_dict) -
                      offsetof(nb_obj_type_t, slot_index_make_new) ==
                  NB_SLOT_locals_dict,
              "slot index bytes in slot-id order");

// A type record with its n slots; what definitions and header declarations name.
template <size_t N> struct nb_obj_type_def_t : nb_obj_type_t { nb_type_slot_t slots[N]; };
template <> struct nb_obj_type_def_t<0> : nb_obj_type_t {};
static_assert(sizeof(nb_obj_type_def_t<2>) == sizeof(nb_obj_type_t) + 2 * sizeof(nb_type_slot_t));

// The slot array of any type record (read-only or built at run time on the heap).
inline const nb_type_slot_t *nb_type_slots(const nb_obj_type_t *t) {
    return reinterpret_cast<const nb_type_slot_t *>(t + 1);
}
// The slot index byte of slot id (a reference, so that builders can fill it).
constexpr uint8_t &nb_type_slot_index_ref(nb_obj_type_t &t, nb_type_slot_id_t id) {
    if (!std::is_constant_evaluated()) {
        // Every call and attribute lookup comes here: index the consecutive bytes rather than
        // switch (a libgcc helper call per lookup on the Cortex-M0+).
        size_t i = id < NB_SLOT_NUM ? id : NB_SLOT_locals_dict;
        return reinterpret_cast<uint8_t *>(&t)[offsetof(nb_obj_type_t, slot_index_make_new) + i];
    }
    switch (id) {
    case NB_SLOT_make_new:
        return t.slot_index_make_new;
    case NB_SLOT_print:
        return t.slot_index_print;
    case NB_SLOT_call:
        return t.slot_index_call;
    case NB_SLOT_unary_op:
        return t.slot_index_unary_op;
    case NB_SLOT_binary_op:
        return t.slot_index_binary_op;
    case NB_SLOT_attr:
        return t.slot_index_attr;
    case NB_SLOT_subscr:
        return t.slot_index_subscr;
    case NB_SLOT_iter:
        return t.slot_index_iter;
    case NB_SLOT_buffer:
        return t.slot_index_buffer;
    case NB_SLOT_protocol:
        return t.slot_index_protocol;
    case NB_SLOT_parent:
        return t.slot_index_parent;
    default:
        return t.slot_index_locals_dict;
    }
}
constexpr uint8_t nb_type_slot_index(const nb_obj_type_t *t, nb_type_slot_id_t id) {
    return nb_type_slot_index_ref(const_cast<nb_obj_type_t &>(*t), id);
}
// True when the type defines the slot.
constexpr bool nb_type_has_slot(const nb_obj_type_t *t, nb_type_slot_id_t id) {
    return nb_type_slot_index(t, id) != 0;
}
// The slot's value; the slot must be present.
inline const nb_type_slot_t &nb_type_get_slot(const nb_obj_type_t *t, nb_type_slot_id_t id) {
    return nb_type_slots(t)[nb_type_slot_index(t, id) - 1];
}

// Accessors returning null (or a null function) when the slot is absent.
#define NB_TYPE_SLOT_ACCESSOR(NAME, MEMBER, RET)                                                   \
    inline RET nb_type_get_##NAME(const nb_obj_type_t *t) {                                        \
        return nb_type_has_slot(t, NB_SLOT_##NAME) ? nb_type_get_slot(t, NB_SLOT_##NAME).MEMBER    \
                                                   : nullptr;                                      \
    }
NB_TYPE_SLOT_ACCESSOR(make_new, make_new, nb_make_new_fun_t)
NB_TYPE_SLOT_ACCESSOR(print, print, nb_print_fun_t)
NB_TYPE_SLOT_ACCESSOR(call, call, nb_call_fun_t)
NB_TYPE_SLOT_ACCESSOR(unary_op, unary_op, nb_unary_op_fun_t)
NB_TYPE_SLOT_ACCESSOR(binary_op, binary_op, nb_binary_op_fun_t)
NB_TYPE_SLOT_ACCESSOR(attr, attr, nb_attr_fun_t)
NB_TYPE_SLOT_ACCESSOR(subscr, subscr, nb_subscr_fun_t)
NB_TYPE_SLOT_ACCESSOR(buffer, buffer, nb_buffer_fun_t)
NB_TYPE_SLOT_ACCESSOR(protocol, protocol, const void *)
NB_TYPE_SLOT_ACCESSOR(parent, parent, const void *)
NB_TYPE_SLOT_ACCESSOR(locals_dict, locals_dict, const nb_obj_dict_t *)
#undef NB_TYPE_SLOT_ACCESSOR

// ---- Compile-time type builder ----------------------------------------------------------------
//
//   header:  extern const nb_obj_type_def_t<2> nb_type_thing;
//   source:  NB_DEFINE_TYPE(nb_type_thing, 2, NB_QSTR_object, NB_TYPE_FLAG_NONE,
//                           nb_slot_print(thing_print), nb_slot_unary_op(thing_unary_op));
//
// The slots are stored in the order given; naming a slot twice does not compile, nor does a
// slot count that differs from the header's. The record is constinit read-only data.

struct nb_type_slot_arg_t {
    nb_type_slot_id_t id;
    nb_type_slot_t value;
};
constexpr nb_type_slot_arg_t nb_slot_make_new(nb_make_new_fun_t f) {
    return {NB_SLOT_make_new, {.make_new = f}};
}
constexpr nb_type_slot_arg_t nb_slot_print(nb_print_fun_t f) {
    return {NB_SLOT_print, {.print = f}};
}
constexpr nb_type_slot_arg_t nb_slot_call(nb_call_fun_t f) {
    return {NB_SLOT_call, {.call = f}};
}
constexpr nb_type_slot_arg_t nb_slot_unary_op(nb_unary_op_fun_t f) {
    return {NB_SLOT_unary_op, {.unary_op = f}};
}
constexpr nb_type_slot_arg_t nb_slot_binary_op(nb_binary_op_fun_t f) {
    return {NB_SLOT_binary_op, {.binary_op = f}};
}
constexpr nb_type_slot_arg_t nb_slot_attr(nb_attr_fun_t f) {
    return {NB_SLOT_attr, {.attr = f}};
}
constexpr nb_type_slot_arg_t nb_slot_subscr(nb_subscr_fun_t f) {
    return {NB_SLOT_subscr, {.subscr = f}};
}
// iter slot of a type without iterator flags: a getiter function.
constexpr nb_type_slot_arg_t nb_slot_getiter(nb_getiter_fun_t f) {
    return {NB_SLOT_iter, {.getiter = f}};
}
// iter slot of a type with NB_TYPE_FLAG_ITER_IS_ITERNEXT.
constexpr nb_type_slot_arg_t nb_slot_iternext(nb_fun_1_t f) {
    return {NB_SLOT_iter, {.iternext = f}};
}
// iter slot of a type with NB_TYPE_FLAG_ITER_IS_CUSTOM.
constexpr nb_type_slot_arg_t nb_slot_iter_custom(const nb_getiter_iternext_custom_t *r) {
    return {NB_SLOT_iter, {.iter_custom = r}};
}
constexpr nb_type_slot_arg_t nb_slot_buffer(nb_buffer_fun_t f) {
    return {NB_SLOT_buffer, {.buffer = f}};
}
constexpr nb_type_slot_arg_t nb_slot_protocol(const void *p) {
    return {NB_SLOT_protocol, {.protocol = p}};
}
constexpr nb_type_slot_arg_t nb_slot_parent(const nb_obj_type_t *p) {
    return {NB_SLOT_parent, {.parent = p}};
}
// parent slot naming several bases (a tuple of type records).
constexpr nb_type_slot_arg_t nb_slot_parents(const void *tuple) {
    return {NB_SLOT_parent, {.parent = tuple}};
}
constexpr nb_type_slot_arg_t nb_slot_locals_dict(const nb_obj_dict_t *d) {
    return {NB_SLOT_locals_dict, {.locals_dict = d}};
}

// Not constexpr on purpose: reaching it in nb_type_build is the compile error "slot named twice".
void nb_type_build_error_slot_named_twice();

// Builds a read-only type record of `name` (a qstr) with `flags` and the given N slots.
template <size_t N, typename... S>
consteval nb_obj_type_def_t<N> nb_type_build(qstr name, uint16_t flags, S... slots) {
    static_assert(sizeof...(S) == N, "nb_type_build<N>: N must equal the number of slots");
    nb_obj_type_def_t<N> t{};
    t.base.type = nullptr;
    t.flags = flags;
    t.name = uint16_t(name);
    if constexpr (N > 0) {
        const nb_type_slot_arg_t args[] = {slots...};
        for (size_t i = 0; i < N; ++i) {
            uint8_t &idx = nb_type_slot_index_ref(t, args[i].id);
            if (idx != 0) {
                nb_type_build_error_slot_named_twice();
            }
            idx = uint8_t(i + 1);
            t.slots[i] = args[i].value;
        }
    }
    return t;
}

// Defines a type record: NB_DEFINE_TYPE(nb_type_bool, 2, NB_QSTR_bool, flags, slots...).
// Fills base.type with the type `type`; the header declares extern nb_obj_type_def_t<N>.
#define NB_DEFINE_TYPE(IDENT, N, NAME, FLAGS, ...)                                                 \
    constinit const nb_obj_type_def_t<N> IDENT =                                                   \
        nb_type_with_meta(nb_type_build<N>(NAME, FLAGS __VA_OPT__(, ) __VA_ARGS__))

// The type record t with base.type set to the type `type`.
template <size_t N> consteval nb_obj_type_def_t<N> nb_type_with_meta(nb_obj_type_def_t<N> t);

// ---- Core types --------------------------------------------------------------------------------

// The type of type records.
extern const nb_obj_type_def_t<4> nb_type_type;
extern const nb_obj_type_def_t<3> nb_type_object;
extern const nb_obj_type_def_t<2> nb_type_NoneType;
// bool: the immediates False and True; its parent is int (py/obj_const.cpp).
extern const nb_obj_type_def_t<5> nb_type_bool;
// int: small ints and heap ints (py/objint.h): make_new, print, unary_op, binary_op, locals_dict.
extern const nb_obj_type_def_t<5> nb_type_int;
// float: packed single-precision words (py/objfloat.h): make_new, print, unary_op, binary_op.
extern const nb_obj_type_def_t<4> nb_type_float;
// Type of Ellipsis and NotImplemented.
extern const nb_obj_type_def_t<1> nb_type_singleton;

template <size_t N> consteval nb_obj_type_def_t<N> nb_type_with_meta(nb_obj_type_def_t<N> t) {
    t.base.type = &nb_type_type;
    return t;
}

// A singleton object: Ellipsis, NotImplemented.
struct nb_obj_singleton_t {
    nb_obj_base_t base;
    qstr name;
};
extern const nb_obj_singleton_t nb_const_ellipsis_obj;
extern const nb_obj_singleton_t nb_const_notimplemented_obj;
#define nb_const_ellipsis (NB_OBJ_FROM_PTR(&nb_const_ellipsis_obj))
#define nb_const_notimplemented (NB_OBJ_FROM_PTR(&nb_const_notimplemented_obj))

// Container records the core reads (their types live with the containers).
struct nb_obj_tuple_t {
    nb_obj_base_t base;
    size_t len;
    nb_obj_t items[];
};
struct nb_obj_list_t {
    nb_obj_base_t base;
    size_t alloc;
    size_t len;
    nb_obj_t *items;
};
extern const nb_obj_type_def_t<7> nb_type_tuple;
extern const nb_obj_type_def_t<7> nb_type_list;
extern const nb_obj_type_def_t<7> nb_type_dict;

// The polymorphic iterator: an object whose second word is its iternext function; the type's
// iter slot calls that function (generic subscript iteration, str iterators and the like).
struct nb_obj_polymorph_iter_t {
    nb_obj_base_t base;
    nb_fun_1_t iternext;
};
extern const nb_obj_type_def_t<1> nb_type_polymorph_iter;

// ---- Allocation of objects -------------------------------------------------------------------

// num_bytes of zeroed, scanned heap memory with its type set. Raises MemoryError; may collect.
void *nb_obj_malloc_helper(size_t num_bytes, const nb_obj_type_t *type);
// The same, with the finaliser bit set so that __del__ runs when the object is collected.
void *nb_obj_malloc_with_finaliser_helper(size_t num_bytes, const nb_obj_type_t *type);
// Typed forms: nb_obj_malloc<T>(type) for a T, nb_obj_malloc_var<T, I>(type, n) for T plus n I.
template <typename T> inline T *nb_obj_malloc(const nb_obj_type_t *type) {
    return static_cast<T *>(nb_obj_malloc_helper(sizeof(T), type));
}
template <typename T, typename I> inline T *nb_obj_malloc_var(const nb_obj_type_t *type, size_t n) {
    return static_cast<T *>(nb_obj_malloc_helper(sizeof(T) + n * sizeof(I), type));
}

// ---- Type and identity ---------------------------------------------------------------------

// The type of any word (by the encoding; pointers read base.type).
const nb_obj_type_t *nb_obj_get_type(nb_obj_t o);
// The zero-terminated name of o's type.
const char *nb_obj_get_type_str(nb_obj_t o);
// The qstr of o's type name.
qstr nb_obj_get_type_qstr(nb_obj_t o);
// True when o is an object (not immediate, not null) of exactly type t.
inline bool nb_obj_is_exact_type(nb_obj_t o, const nb_obj_type_t *t) {
    return nb_obj_is_obj(o) && o != NB_OBJ_NULL && nb_obj_to_ptr<nb_obj_base_t>(o)->type == t;
}
// id(o): a pointer's address as an unsigned integer, any other word as its unsigned value
// (a big int when it does not fit a small int). May allocate.
nb_obj_t nb_obj_id(nb_obj_t o);
// True if o can be called.
bool nb_obj_is_callable(nb_obj_t o);

// ---- Integers (defined with the int type, py/objint.cpp) ------------------------------------

// Signed word n as an int object (small int, or big int through nb_obj_new_int_from_ll).
nb_obj_t nb_obj_new_int(nb_int_t n);
// Unsigned word n as an int object.
nb_obj_t nb_obj_new_int_from_uint(nb_uint_t n);
// 64-bit values as int objects (small when they fit, else heap ints; see py/objint.h).
nb_obj_t nb_obj_new_int_from_ll(long long n);
nb_obj_t nb_obj_new_int_from_ull(unsigned long long n);

// ---- Truth, equality, hashing ---------------------------------------------------------------

// Python truth of o (may call __bool__/__len__).
bool nb_obj_is_true(nb_obj_t o);
// a == b as a bool. May call user __eq__; checks the machine stack.
bool nb_obj_equal(nb_obj_t a, nb_obj_t b);
// EQUAL or NOT_EQUAL of a and b as True/False (the algorithm of the object core).
nb_obj_t nb_obj_equal_not_equal(nb_binary_op_t op, nb_obj_t a, nb_obj_t b);
// The hash of o as a small int word; raises TypeError "unsupported type for %q: '%s'" for
// unhashable objects. May call user __hash__.
nb_obj_t nb_obj_hash(nb_obj_t o);
// The hash of a heap str or bytes record: the stored hash, or computed when it is 0.
size_t nb_obj_str_bytes_hash(nb_obj_t o);

// ---- Conversions (raise unless _maybe) -------------------------------------------------------

// o as a machine int: bools, small ints, exact ints (overflow-checked), INT_MAYBE results.
bool nb_obj_get_int_maybe(nb_obj_t o, nb_int_t *value);
// As above; raises TypeError "can't convert %s to int".
nb_int_t nb_obj_get_int(nb_obj_t o);
// As nb_obj_get_int but big ints are truncated to the word.
nb_int_t nb_obj_get_int_truncated(nb_obj_t o);
// o as a float: bools, ints, floats, FLOAT_MAYBE results.
bool nb_obj_get_float_maybe(nb_obj_t o, nb_float_t *value);
// As above; raises TypeError "can't convert %s to float".
nb_float_t nb_obj_get_float(nb_obj_t o);
// o as a complex number; raises TypeError "can't convert %s to complex" (non-_maybe form).
bool nb_obj_get_complex_maybe(nb_obj_t o, nb_float_t *real, nb_float_t *imag);
void nb_obj_get_complex(nb_obj_t o, nb_float_t *real, nb_float_t *imag);
// The items of a tuple (or exact list); raises TypeError "object '%s' isn't a tuple or list".
void nb_obj_get_array(nb_obj_t o, size_t *len, nb_obj_t **items);
// As above, requiring exactly len items; raises ValueError otherwise.
void nb_obj_get_array_fixed_n(nb_obj_t o, size_t len, nb_obj_t **items);
// Converts index for a sequence of type `type` and length len (see the object core rules);
// raises TypeError / IndexError.
size_t nb_get_index(const nb_obj_type_t *type, size_t len, nb_obj_t index, bool is_slice);

// Hooks of the container and numeric types (false / 0 while a kind does not exist yet).
// The items of an exact list.
bool nb_obj_list_get_items(nb_obj_t o, size_t *len, nb_obj_t **items);
// The parts of an exact complex object.
bool nb_obj_complex_get_maybe(nb_obj_t o, nb_float_t *real, nb_float_t *imag);
// True when o is a big-int object (an int too large for a small int).
bool nb_obj_is_big_int(nb_obj_t o);
// A big int's value when it fits the machine word (false when not).
bool nb_obj_big_int_get_checked(nb_obj_t o, nb_int_t *value);
// A big int truncated to the machine word; as a float.
nb_int_t nb_obj_big_int_get_truncated(nb_obj_t o);
nb_float_t nb_obj_big_int_as_float(nb_obj_t o);

// ---- Length, subscription, protocols, buffers --------------------------------------------------

// len(o) as a small int word, or NB_OBJ_NULL when o has no length.
nb_obj_t nb_obj_len_maybe(nb_obj_t o);
// len(o); raises TypeError "object of type '%s' has no len()".
nb_obj_t nb_obj_len(nb_obj_t o);
// o[index] (value NB_OBJ_SENTINEL), del o[index] (NB_OBJ_NULL) or o[index] = value.
// Returns the loaded value, or None after a store or delete; raises TypeError.
nb_obj_t nb_obj_subscr(nb_obj_t o, nb_obj_t index, nb_obj_t value);
// An iterator walking o[0], o[1], ... while the index is below len(o), built in iter_buf.
nb_obj_t nb_obj_generic_subscript_getiter(nb_obj_t o, nb_obj_iter_buf_t *iter_buf);
// o's protocol record when its first field is `name`, else null.
const void *nb_proto_get(uint16_t name, nb_obj_t o);
// As above; raises TypeError "'%q' object does not support '%q'".
const void *nb_proto_get_or_throw(uint16_t name, nb_obj_t o);
// Fills info from o's buffer slot (flags & 3); false when refused, or raises TypeError when
// flags has NB_BUFFER_RAISE_IF_UNSUPPORTED.
bool nb_get_buffer(nb_obj_t o, nb_buffer_info_t *info, unsigned flags);
// As nb_get_buffer with NB_BUFFER_RAISE_IF_UNSUPPORTED added.
void nb_get_buffer_raise(nb_obj_t o, nb_buffer_info_t *info, unsigned flags);

// ---- Printing ------------------------------------------------------------------------------

// Prints o to print with kind; checks the stack, runs background work, prints nothing while a
// keyboard interrupt is pending. Raises TypeError for PRINT_JSON of a type without the flag.
void nb_obj_print_helper(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind);
// nb_obj_print_helper to the console sink.
void nb_obj_print(nb_obj_t o, nb_print_kind_t kind);
// Prints exc with its traceback and chained exceptions (see objexcept.h); never raises for a
// low stack (the chain is then cut short).
void nb_obj_print_exception(const nb_print_t *print, nb_obj_t exc);
// As above with a traceback entry limit: 0 all, L > 0 outermost L, -L innermost L.
void nb_obj_print_exception_with_limit(const nb_print_t *print, nb_obj_t exc, int limit);

// ---- Small-int arithmetic -----------------------------------------------------------------

// Python floor semantics: the result takes the sign of the divisor; divisor must not be 0.
nb_int_t nb_small_int_modulo(nb_int_t dividend, nb_int_t divisor);
nb_int_t nb_small_int_floor_divide(nb_int_t num, nb_int_t denom);
