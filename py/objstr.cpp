// str and bytes: records, creation, printing, operators, subscription, iteration, constructors.

#include "py/objstr.h"

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objstr_internal.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/unicode.h"

// Implements str and bytes over one record and a largely shared set of functions. A str may be an
// interned word or a heap record, so readers go through str_data, and creation looks for an
// already interned string before it allocates. Operators and subscription first reduce an instance
// of a user subclass to its native part, then work on a pointer and a byte length; str positions
// are found by walking the UTF-8 text. Results built in a vstr normally hand their buffer over to
// the new object instead of being copied.
static const uint8_t empty_data[1] = {0};

// The interned-string hash of "" (djb2 seed 5381, low byte), fixed for the constant.
constexpr size_t EMPTY_HASH = 5381 & 0xFF;

// The hash works out as 5381 & 0xFF = 5. It must not be 0, which the readers of the field take to
// mean that no hash has been computed yet.
const nb_obj_str_t nb_const_empty_bytes_obj = {{&nb_type_bytes}, EMPTY_HASH, 0, empty_data};

// ---------------------------------------------------------------------------------------------
// Kinds and data

static inline nb_obj_str_t *str_record(nb_obj_t o) {
    return nb_obj_to_ptr<nb_obj_str_t>(o);
}

bool nb_obj_is_str_like(nb_obj_t o) {
    if (nb_obj_is_qstr(o)) {
        return true;
    }
    // Null and the sentinel are ruled out by value because they are marker words with no type to
    // read.
    if (!nb_obj_is_obj(o) || o == NB_OBJ_NULL || o == NB_OBJ_SENTINEL) {
        return false;
    }
    // A type counts as string-like when its binary operator slot holds nb_obj_str_binary_op, so
    // one comparison covers both str and bytes. A type that shares the data layout but has another
    // operator function is not recognised.
    return nb_type_get_binary_op(nb_obj_get_type(o)) == nb_obj_str_binary_op;
}

bool nb_str_type_is_bytes(const nb_obj_type_t *t) {
    // Whatever is not str follows the byte rules, bytearray included.
    return t != &nb_type_str;
}

nb_obj_t nb_str_native(nb_obj_t o) {
    // The comparison with the sentinel must come before the flag test, since the marker words up
    // to it cannot be dereferenced.
    if (!nb_obj_is_obj(o) || o <= NB_OBJ_SENTINEL ||
        !(nb_obj_to_ptr<nb_obj_base_t>(o)->type->flags & NB_TYPE_FLAG_INSTANCE_TYPE)) {
        return o;
    }
    // The native part of a str subclass may be an interned string, not a str record.
    static const nb_obj_type_t *const kinds[] = {&nb_type_str, &nb_type_bytes, &nb_type_bytearray};
    for (const nb_obj_type_t *kind : kinds) {
        nb_obj_t native = nb_obj_cast_to_native_base(o, kind);
        if (native != NB_OBJ_NULL) {
            return native;
        }
    }
    return o;
}

const nb_obj_type_t *nb_str_result_type(nb_obj_t self) {
    // An interned word has no record to hold a type, so it is str by definition. A subclass
    // instance gives its native type, which is why operators on it produce plain str or bytes.
    return nb_obj_is_qstr(self) ? &nb_type_str : nb_obj_get_type(nb_str_native(self));
}

[[noreturn]] void nb_str_bad_implicit_conversion(nb_obj_t o) {
    // The wording depends on the argument alone: a str is reported as not convertible to bytes,
    // and any other object as not convertible to str.
    qstr other = nb_obj_is_str(o) ? NB_QSTR_bytes : NB_QSTR_str;
    nb_raise_TypeError_varg(NB_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                            nb_obj_get_type_qstr(o), other);
}

// Data of a str/bytes word whose kind the caller knows.
static inline const uint8_t *str_data(nb_obj_t o, size_t *len) {
    if (nb_obj_is_qstr(o)) {
        return qstr_data(nb_obj_qstr_value(o), len);
    }
    *len = str_record(o)->len;
    return str_record(o)->data;
}

// String-like objects are read directly; other objects have to offer a readable buffer, or this
// raises. The pointer is borrowed from the object, so it must not be used after the object is gone
// or, for a bytearray, after it has been resized.
const uint8_t *nb_str_self_data(nb_obj_t self, size_t *len) {
    self = nb_str_native(self);
    if (nb_obj_is_str_like(self)) {
        return str_data(self, len);
    }
    nb_buffer_info_t info;
    nb_get_buffer_raise(self, &info, NB_BUFFER_READ);
    *len = info.len;
    return static_cast<const uint8_t *>(info.buf);
}

// Keeps text and bytes from mixing: with a str self only str is accepted, with a bytes self bytes
// or another readable buffer. In the second case the str test has to precede the buffer query,
// because str objects expose a read buffer too and would otherwise pass as bytes.
const uint8_t *nb_str_arg_data(bool self_is_bytes, nb_obj_t arg, size_t *len) {
    arg = nb_str_native(arg);
    if (!self_is_bytes) {
        if (!nb_obj_is_str(arg)) {
            nb_str_bad_implicit_conversion(arg);
        }
        return str_data(arg, len);
    }
    if (nb_obj_is_str(arg)) {
        nb_str_bad_implicit_conversion(arg);
    }
    if (nb_obj_is_exact_type(arg, &nb_type_bytes)) {
        return str_data(arg, len);
    }
    nb_buffer_info_t info;
    if (!nb_get_buffer(arg, &info, NB_BUFFER_READ)) {
        nb_str_bad_implicit_conversion(arg);
    }
    *len = info.len;
    return static_cast<const uint8_t *>(info.buf);
}

// ---------------------------------------------------------------------------------------------
// Creation

static size_t compute_hash(const uint8_t *data, size_t len) {
    return qstr_compute_hash(data, len);
}

// new_str_copy_hashed's hash argument: leave the hash field 0 (computed on first use).
static constexpr size_t NO_HASH_YET = ~size_t(0);

// A new string object holding a copy of len bytes (their hash given, or 0 to compute it).
static nb_obj_t new_str_copy_hashed(const nb_obj_type_t *type, const uint8_t *data, size_t len,
                                    size_t hash) {
    size_t n = m_size_add(len, 1);
    nb_obj_str_t *o = nb_obj_malloc<nb_obj_str_t>(type);
    uint8_t *buf = static_cast<uint8_t *>(m_malloc_without_collect(n));
    if (data != nullptr) {
        memcpy(buf, data, len);
        o->hash = hash == NO_HASH_YET ? 0 : hash != 0 ? hash : compute_hash(buf, len);
    }
    buf[len] = 0;
    o->len = len;
    o->data = buf;
    return NB_OBJ_FROM_PTR(o);
}

nb_obj_t nb_obj_new_str_copy(const nb_obj_type_t *type, const uint8_t *data, size_t len) {
    return new_str_copy_hashed(type, data, len, 0);
}

// Call this after the last change to the bytes: with an outdated nonzero hash, nb_obj_str_equal
// would report equal strings as different.
void nb_obj_str_set_hash(nb_obj_t o) {
    nb_obj_str_t *r = str_record(o);
    r->hash = compute_hash(r->data, r->len);
}

// Adds the text to the interned strings if it is new, whereas nb_str_new_of_type only reuses one
// that is already there. Subscription and iteration use this for single characters, so a repeated
// character gives the same word again.
nb_obj_t nb_obj_new_str_via_qstr(const char *data, size_t len) {
    return nb_obj_new_qstr(qstr_from_strn(data, len));
}

nb_obj_t nb_str_new_of_type(const nb_obj_type_t *type, const uint8_t *data, size_t len) {
    if (type == &nb_type_str) {
        if (!qstr_may_hold_len(len)) {
            // Longer than any interned string: not interned, and the hash waits until needed.
            return new_str_copy_hashed(type, data, len, NO_HASH_YET);
        }
        // One hash serves the pool search and the new object.
        qstr_hash_t hash = qstr_compute_hash(data, len);
        qstr q = qstr_find_strn_hashed(reinterpret_cast<const char *>(data), len, hash);
        if (q != 0) {
            return nb_obj_new_qstr(q);
        }
        return new_str_copy_hashed(type, data, len, hash);
    } else if (type == &nb_type_bytes) {
        if (len == 0) {
            return nb_const_empty_bytes;
        }
    } else {
        vstr_t v;
        vstr_init_len(&v, len);
        memcpy(v.buf, data, len);
        return nb_obj_new_str_type_from_vstr(type, &v);
    }
    return nb_obj_new_str_copy(type, data, len);
}

nb_obj_t nb_str_empty_of_type(const nb_obj_type_t *type) {
    // Passes empty_data and not null, because null data tells nb_obj_new_str_copy to leave the
    // contents unfilled.
    return nb_str_new_of_type(type, empty_data, 0);
}

nb_obj_t nb_obj_new_str(const char *data, size_t len) {
    const uint8_t *d = reinterpret_cast<const uint8_t *>(data);
    // Checked on entry because later code walks the text character by character and relies on its
    // encoding.
    if (!utf8_check(d, len)) {
        nb_raise_msg(&nb_type_UnicodeError, nullptr);
    }
    return nb_str_new_of_type(&nb_type_str, d, len);
}

nb_obj_t nb_obj_new_bytes(const uint8_t *data, size_t len) {
    return nb_str_new_of_type(&nb_type_bytes, data, len);
}

// Leaves vstr without a buffer after its buffer was taken over or freed.
static void vstr_detach(vstr_t *vstr) {
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
}

nb_obj_t nb_obj_new_str_type_from_vstr(const nb_obj_type_t *type, vstr_t *vstr) {
    size_t len = vstr->len;
    if (vstr->fixed_buf) {
        // The caller's buffer cannot be taken over.
        return nb_str_new_of_type(type, reinterpret_cast<const uint8_t *>(vstr->buf), len);
    }
    if (type != &nb_type_str && type != &nb_type_bytes) {
        char *buf = vstr->buf;
        vstr_detach(vstr);
        return nb_obj_new_bytearray_by_ref(len, buf);
    }
    size_t hash = 0; // as for new_str_copy_hashed: 0 until known, or left for later
    if (type == &nb_type_str) {
        if (qstr_may_hold_len(len)) {
            hash = qstr_compute_hash(reinterpret_cast<const uint8_t *>(vstr->buf), len);
            qstr q = qstr_find_strn_hashed(vstr->buf, len, qstr_hash_t(hash));
            if (q != 0) {
                vstr_clear(vstr);
                return nb_obj_new_qstr(q);
            }
        } else {
            hash = NO_HASH_YET;
        }
    } else if (len == 0) {
        vstr_clear(vstr);
        return nb_const_empty_bytes;
    }
    size_t want = m_size_add(len, 1);
    if (vstr->alloc != want) {
        vstr->buf = static_cast<char *>(m_realloc(vstr->buf, want));
        vstr->alloc = want;
    }
    vstr->buf[len] = '\0';
    nb_obj_str_t *o = nb_obj_malloc<nb_obj_str_t>(type);
    o->len = len;
    o->data = reinterpret_cast<const uint8_t *>(vstr->buf);
    o->hash = hash == NO_HASH_YET ? 0 : hash != 0 ? hash : compute_hash(o->data, len);
    vstr_detach(vstr);
    return NB_OBJ_FROM_PTR(o);
}

nb_obj_t nb_obj_new_str_from_vstr(vstr_t *vstr) {
    if (!utf8_check(reinterpret_cast<const uint8_t *>(vstr->buf), vstr->len)) {
        nb_raise_msg(&nb_type_UnicodeError, nullptr);
    }
    return nb_obj_new_str_type_from_vstr(&nb_type_str, vstr);
}

nb_obj_t nb_obj_new_str_from_utf8_vstr(vstr_t *vstr) {
    // Takes the caller's word that the text is UTF-8 and saves the scan made by
    // nb_obj_new_str_from_vstr.
    return nb_obj_new_str_type_from_vstr(&nb_type_str, vstr);
}

nb_obj_t nb_obj_new_bytes_from_vstr(vstr_t *vstr) {
    return nb_obj_new_str_type_from_vstr(&nb_type_bytes, vstr);
}

// Makes a second record over the same bytes instead of copying them, which works because neither
// str nor bytes changes after creation. src must be a native str or bytes, and when the result is
// str its bytes must have been checked as UTF-8 beforehand.
nb_obj_t nb_str_share(const nb_obj_type_t *type, nb_obj_t src) {
    size_t len;
    const uint8_t *data = str_data(src, &len);
    if (len == 0) {
        return nb_str_empty_of_type(type);
    }
    // The hash carries over as well, since both kinds hash their bytes with the same function.
    size_t hash = nb_obj_str_get_hash(src);
    nb_obj_str_t *o = nb_obj_malloc<nb_obj_str_t>(type);
    o->hash = hash;
    o->len = len;
    o->data = data;
    return NB_OBJ_FROM_PTR(o);
}

nb_obj_t nb_str_from_print(nb_obj_t o, nb_print_kind_t kind) {
    vstr_t v;
    nb_print_t print;
    // The vstr acts as the output of the print function; 16 is only its starting size.
    vstr_init_print(&v, 16, &print);
    nb_obj_print_helper(&print, o, kind);
    return nb_obj_new_str_from_utf8_vstr(&v);
}

// ---------------------------------------------------------------------------------------------
// Access

bool nb_obj_str_equal(nb_obj_t a, nb_obj_t b) {
    if (nb_obj_is_qstr(a) && nb_obj_is_qstr(b)) {
        // An interned text has exactly one word, so comparing the words settles it without
        // touching the data.
        return a == b;
    }
    size_t ha = nb_obj_is_qstr(a) ? qstr_hash(nb_obj_qstr_value(a)) : str_record(a)->hash;
    size_t hb = nb_obj_is_qstr(b) ? qstr_hash(nb_obj_qstr_value(b)) : str_record(b)->hash;
    // Zero means not computed, so differing hashes prove inequality only when both are known.
    // Equal hashes prove nothing and fall through to the byte comparison. The kinds are not
    // compared: a str and a bytes object with the same bytes count as equal here.
    if (ha != 0 && hb != 0 && ha != hb) {
        return false;
    }
    size_t la, lb;
    const uint8_t *da = str_data(a, &la);
    const uint8_t *db = str_data(b, &lb);
    return la == lb && memcmp(da, db, la) == 0;
}

size_t nb_obj_str_get_hash(nb_obj_t o) {
    if (nb_obj_is_qstr(o)) {
        return qstr_hash(nb_obj_qstr_value(o));
    }
    nb_obj_str_t *r = str_record(o);
    if (r->hash != 0) {
        return r->hash;
    }
    // Not computed when the object was made (a text too long to be interned): computed now,
    // and kept when the record is writable (on the heap, not in read-only memory).
    size_t hash = compute_hash(r->data, r->len);
    if (gc_ptr_on_heap(r)) {
        r->hash = hash;
    }
    return hash;
}

size_t nb_obj_str_get_len(nb_obj_t o) {
    size_t len;
    str_data(o, &len);
    return len;
}

size_t nb_obj_str_get_charlen(nb_obj_t o) {
    size_t len;
    const uint8_t *data = str_data(o, &len);
    // A two-byte character such as é counts as 1 in a str and as 2 in bytes.
    return nb_obj_is_str(o) ? utf8_charlen(data, len) : len;
}

const char *nb_obj_str_get_data(nb_obj_t o, size_t *len) {
    o = nb_str_native(o);
    if (!nb_obj_is_str_like(o)) {
        nb_str_bad_implicit_conversion(o);
    }
    return reinterpret_cast<const char *>(str_data(o, len));
}

// Drops the length, so C code that stops at the first zero byte sees only part of a string that
// contains one. Use nb_obj_str_get_data where that can happen.
const char *nb_obj_str_get_str(nb_obj_t o) {
    size_t len;
    return nb_obj_str_get_data(o, &len);
}

qstr nb_obj_str_get_qstr(nb_obj_t o) {
    o = nb_str_native(o);
    if (nb_obj_is_qstr(o)) {
        return nb_obj_qstr_value(o);
    }
    // Bytes are refused here, although nb_obj_str_get_data accepts them, because an interned word
    // is always a str.
    if (!nb_obj_is_exact_type(o, &nb_type_str)) {
        nb_str_bad_implicit_conversion(o);
    }
    return qstr_from_strn(reinterpret_cast<const char *>(str_record(o)->data), str_record(o)->len);
}

nb_obj_t nb_obj_str_intern(nb_obj_t o) {
    return nb_obj_new_qstr(nb_obj_str_get_qstr(o));
}

nb_obj_t nb_obj_str_intern_checked(nb_obj_t o) {
    if (!nb_obj_is_str(o)) {
        nb_raise_TypeError(NB_ERROR_TEXT("keywords must be strings"));
    }
    return nb_obj_str_intern(o);
}

// ---------------------------------------------------------------------------------------------
// Printing

static const char hex_digits[] = "0123456789abcdef";

// Writes a backslash escape: \x and 2, \u and 4 or \U and 8 hex digits of c.
static void print_hex_escape(const nb_print_t *print, char letter, unichar c, unsigned n_digits) {
    char buf[10];
    buf[0] = '\\';
    buf[1] = letter;
    for (unsigned i = 0; i < n_digits; i++) {
        // Takes the digits from the top down. For c = 0xAD and two digits, the shifts are 4 and 0,
        // giving a and then d. The buffer of 10 fits the longest form, two characters and eight
        // digits.
        buf[2 + i] = hex_digits[(c >> (4 * (n_digits - 1 - i))) & 0xF];
    }
    print->print_strn(print->data, buf, 2 + n_digits);
}

// True for code points that repr writes as \u escapes.
static bool needs_u_escape(unichar c) {
    return (c >= 0x2000 && c <= 0x200F) || c == 0x2028 || c == 0x2029 || c == 0xFFFF ||
           (c >= 0xD800 && c <= 0xDFFF);
}

void nb_str_print_quoted(const nb_print_t *print, const uint8_t *data, size_t len, bool is_bytes) {
    bool has_single = memchr(data, '\'', len) != nullptr;
    bool has_double = memchr(data, '"', len) != nullptr;
    // Double quotes are used only for text that has a single quote and no double quote, so it's
    // needs no escape. Text with both kinds stays in single quotes and has its single quotes
    // escaped.
    char quote = has_single && !has_double ? '"' : '\'';
    if (is_bytes) {
        print->print_strn(print->data, "b", 1);
    }
    print->print_strn(print->data, &quote, 1);
    const uint8_t *end = data + len;
    const uint8_t *run = data; // start of the bytes written as they are
    for (const uint8_t *s = data; s < end;) {
        size_t n = 1;
        // Bytes advance one at a time; for str, decoding sets n to the size of the character, so
        // an escape replaces all of its bytes.
        unichar c = is_bytes ? *s : utf8_decode(s, end, &n);
        char esc = 0;
        unsigned hex = 0;
        char hex_letter = 'x';
        if (c == (unichar)quote || c == '\\') {
            esc = (char)c;
        } else if (c >= 0x20 && c < 0x7F) {
            // as is
        } else if (c == '\n') {
            esc = 'n';
        } else if (c == '\r') {
            esc = 'r';
        } else if (c == '\t') {
            esc = 't';
        } else if (is_bytes || c < 0x20 || (n == 1 && c >= 0x7F) || c <= 0xA0 || c == 0xAD) {
            // control bytes, bytes >= 0x7F, stray bytes of malformed text, 0x7F..0xA0, soft hyphen
            hex = 2;
        } else if (needs_u_escape(c)) {
            hex = 4;
            hex_letter = 'u';
        } else if (c == 0x1FFFF) {
            hex = 8;
            hex_letter = 'U';
        }
        // Plain text is written in runs, and a pending run has to go out before the escape to keep
        // the order. For ab, a newline and cd, the writes are ab, the two characters of the
        // escape, and cd.
        if (esc != 0 || hex != 0) {
            if (s > run) {
                print->print_strn(print->data, reinterpret_cast<const char *>(run),
                                  (size_t)(s - run));
            }
            if (esc != 0) {
                char buf[2] = {'\\', esc};
                print->print_strn(print->data, buf, 2);
            } else {
                print_hex_escape(print, hex_letter, c, hex);
            }
            run = s + n;
        }
        s += n;
    }
    if (end > run) {
        print->print_strn(print->data, reinterpret_cast<const char *>(run), (size_t)(end - run));
    }
    print->print_strn(print->data, &quote, 1);
}

// Works on bytes and not on characters. All bytes of a multi-byte UTF-8 character are 0x80 or
// more, so none can be taken for a quote, a backslash or a control character, and they pass
// through unchanged.
void nb_str_print_json(const nb_print_t *print, const uint8_t *data, size_t len) {
    print->print_strn(print->data, "\"", 1);
    const uint8_t *run = data;
    const uint8_t *end = data + len;
    for (const uint8_t *s = data; s < end; s++) {
        uint8_t b = *s;
        char esc = 0;
        if (b == '"' || b == '\\') {
            esc = (char)b;
        } else if (b == '\n') {
            esc = 'n';
        } else if (b == '\r') {
            esc = 'r';
        } else if (b == '\t') {
            esc = 't';
        } else if (b >= 0x20) {
            // Leaves the byte in the current run, to be written with the next escape or at the
            // end.
            continue;
        }
        if (s > run) {
            print->print_strn(print->data, reinterpret_cast<const char *>(run), (size_t)(s - run));
        }
        if (esc != 0) {
            char buf[2] = {'\\', esc};
            print->print_strn(print->data, buf, 2);
        } else {
            char buf[6] = {'\\', 'u', '0', '0', hex_digits[b >> 4], hex_digits[b & 0xF]};
            print->print_strn(print->data, buf, 6);
        }
        run = s + 1;
    }
    if (end > run) {
        print->print_strn(print->data, reinterpret_cast<const char *>(run), (size_t)(end - run));
    }
    print->print_strn(print->data, "\"", 1);
}

static void str_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    size_t len;
    const uint8_t *data = str_data(o, &len);
    bool is_bytes = !nb_obj_is_str(o);
    // The flag is an extra bit on top of the kind; left in place, it would make the comparisons
    // below fail.
    kind = (nb_print_kind_t)(kind & ~PRINT_EXC_SUBCLASS);
    if (kind == PRINT_JSON) {
        nb_str_print_json(print, data, len);
    } else if (is_bytes ? kind != PRINT_RAW : kind == PRINT_REPR) {
        // Bytes are quoted for each remaining kind except raw, so str(b'a') shows the b and the
        // quotes. A str is quoted only for repr.
        nb_str_print_quoted(print, data, len, is_bytes);
    } else if (len > 0) {
        print->print_strn(print->data, reinterpret_cast<const char *>(data), len);
    }
}

// ---------------------------------------------------------------------------------------------
// Operators

static nb_obj_t str_unary_op(nb_unary_op_t op, nb_obj_t o) {
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_obj_new_bool(nb_obj_str_get_len(o) != 0);
    case NB_UNARY_OP_LEN:
        return nb_obj_new_small_int((nb_int_t)nb_obj_str_get_charlen(o));
    case NB_UNARY_OP_HASH:
        return nb_obj_new_small_int((nb_int_t)nb_obj_str_get_hash(o));
    default:
        return NB_OBJ_NULL;
    }
}

// Lexicographic comparison of two byte strings with op LESS, MORE, EQUAL, LESS_EQUAL or
// MORE_EQUAL.
static bool cmp_bytes(nb_binary_op_t op, const uint8_t *d1, size_t l1, const uint8_t *d2,
                      size_t l2) {
    if (op == NB_BINARY_OP_EQUAL) {
        return l1 == l2 && memcmp(d1, d2, l1) == 0;
    }
    // Swapping the operands turns the two less-than forms into greater-than forms, so the rest
    // handles one direction. For ab < abc the question becomes abc > ab: the common two bytes are
    // equal, and 3 > 2 gives true.
    if (op == NB_BINARY_OP_LESS || op == NB_BINARY_OP_LESS_EQUAL) {
        const uint8_t *dt = d1;
        d1 = d2;
        d2 = dt;
        size_t lt = l1;
        l1 = l2;
        l2 = lt;
        op = op == NB_BINARY_OP_LESS ? NB_BINARY_OP_MORE : NB_BINARY_OP_MORE_EQUAL;
    }
    int c = memcmp(d1, d2, l1 < l2 ? l1 : l2);
    if (c != 0) {
        return c > 0;
    }
    if (l1 != l2) {
        return l1 > l2;
    }
    // The strings are identical here, which only the strict comparison rejects.
    return op != NB_BINARY_OP_MORE;
}

// self * n for a byte count n > 0, with the size checked.
static nb_obj_t str_repeat(const nb_obj_type_t *type, const uint8_t *data, size_t len, size_t n) {
    size_t total = m_size_mul(len, n);
    vstr_t v;
    vstr_init_len(&v, total);
    for (size_t i = 0; i < n; i++) {
        memcpy(v.buf + i * len, data, len);
    }
    return nb_obj_new_str_type_from_vstr(type, &v);
}

// True for an interned string or a str record (not a subclass instance, not bytes).
static inline bool is_plain_str(nb_obj_t o) {
    return nb_obj_is_qstr(o) || nb_obj_is_exact_type(o, &nb_type_str);
}

// The comparison of two plain strings (sorting, searching), straight from their bytes. Out of
// line, so that the general operation's frame stays as it is.
[[gnu::noinline]] static nb_obj_t plain_str_compare(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    size_t llen, rlen;
    const uint8_t *ldata = str_data(lhs, &llen);
    const uint8_t *rdata = str_data(rhs, &rlen);
    return nb_obj_new_bool(cmp_bytes(op, ldata, llen, rdata, rlen));
}

nb_obj_t nb_obj_str_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    static_assert(NB_BINARY_OP_LESS == 0 && NB_BINARY_OP_MORE_EQUAL == 4);
    if (op <= NB_BINARY_OP_MORE_EQUAL && is_plain_str(lhs) && is_plain_str(rhs)) {
        return plain_str_compare(op, lhs, rhs);
    }
    lhs = nb_str_native(lhs);
    rhs = nb_str_native(rhs); // a user subclass of str or bytes takes part as its native string
    const nb_obj_type_t *type = nb_str_result_type(lhs);
    bool is_bytes = nb_str_type_is_bytes(type);
    size_t llen;
    const uint8_t *ldata = nb_str_self_data(lhs, &llen);

    switch (op) {
    case NB_BINARY_OP_MODULO:
    case NB_BINARY_OP_INPLACE_MODULO:
        return nb_obj_str_percent(lhs, rhs);
    case NB_BINARY_OP_MULTIPLY:
    case NB_BINARY_OP_INPLACE_MULTIPLY: {
        nb_int_t n;
        if (!nb_obj_get_int_maybe(rhs, &n)) {
            return NB_OBJ_NULL;
        }
        if (n <= 0 || llen == 0) {
            return nb_str_empty_of_type(type);
        }
        return str_repeat(type, ldata, llen, (size_t)n);
    }
    default:
        break;
    }

    // The other operations need an operand of the same kind.
    size_t rlen;
    const uint8_t *rdata;
    if (!is_bytes) {
        if (!nb_obj_is_str(rhs)) {
            if (op == NB_BINARY_OP_CONTAINS) {
                nb_str_bad_implicit_conversion(rhs);
            }
            return NB_OBJ_NULL;
        }
        rdata = str_data(rhs, &rlen);
    } else if (nb_obj_is_exact_type(rhs, &nb_type_bytes)) {
        rdata = str_data(rhs, &rlen);
    } else {
        nb_buffer_info_t info;
        if (nb_obj_is_str(rhs) || !nb_get_buffer(rhs, &info, NB_BUFFER_READ)) {
            return NB_OBJ_NULL;
        }
        rdata = static_cast<const uint8_t *>(info.buf);
        rlen = info.len;
    }

    switch (op) {
    case NB_BINARY_OP_ADD:
    case NB_BINARY_OP_INPLACE_ADD: {
        if (rlen == 0) {
            return lhs;
        }
        if (llen == 0 && nb_str_result_type(rhs) == type) {
            return rhs;
        }
        vstr_t v;
        vstr_init_len(&v, m_size_add(llen, rlen));
        memcpy(v.buf, ldata, llen);
        memcpy(v.buf + llen, rdata, rlen);
        return nb_obj_new_str_type_from_vstr(type, &v);
    }
    case NB_BINARY_OP_CONTAINS:
        return nb_obj_new_bool(nb_str_find_bytes(ldata, llen, rdata, rlen, 1) != nullptr);
    case NB_BINARY_OP_EQUAL:
    case NB_BINARY_OP_LESS:
    case NB_BINARY_OP_LESS_EQUAL:
    case NB_BINARY_OP_MORE:
    case NB_BINARY_OP_MORE_EQUAL:
        return nb_obj_new_bool(cmp_bytes(op, ldata, llen, rdata, rlen));
    default:
        return NB_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------------------------
// Searching and indexing helpers

const uint8_t *nb_str_find_bytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle,
                                 size_t nlen, int direction) {
    // Also keeps the subtraction below from wrapping around.
    if (nlen > hlen) {
        return nullptr;
    }
    // The last offset where the needle fits: 5 bytes and a needle of 2 give 3. An empty needle
    // matches at once, at offset 0 going forward and at hlen going backward.
    size_t last = hlen - nlen;
    if (direction > 0) {
        for (size_t i = 0; i <= last; i++) {
            if (memcmp(haystack + i, needle, nlen) == 0) {
                return haystack + i;
            }
        }
    } else {
        // Testing before the decrement lets the loop visit offset 0 and then stop; a test for i >=
        // 0 would always hold for an unsigned i.
        for (size_t i = last + 1; i-- > 0;) {
            if (memcmp(haystack + i, needle, nlen) == 0) {
                return haystack + i;
            }
        }
    }
    return nullptr;
}

[[noreturn]] static void str_index_error() {
    nb_raise_IndexError(NB_ERROR_TEXT("string index out of range"));
}

const uint8_t *nb_str_index_to_ptr(bool is_bytes, const uint8_t *data, size_t len, nb_int_t index,
                                   bool is_slice) {
    const uint8_t *end = data + len;
    if (is_bytes) {
        size_t pos;
        if (index < 0) {
            size_t back = 0u - (size_t)index;
            if (back > len) {
                if (!is_slice) {
                    str_index_error();
                }
                back = len;
            }
            pos = len - back;
        } else {
            pos = (size_t)index;
            if (pos >= len) {
                if (!is_slice) {
                    str_index_error();
                }
                pos = len;
            }
        }
        return data + pos;
    }
    const uint8_t *p;
    if (index >= 0) {
        p = utf8_skip_chars(data, end, size_t(index));
        if (p >= end && !is_slice) {
            str_index_error();
        }
    } else {
        size_t back = 0u - size_t(index);
        p = utf8_skip_chars_back(data, end, back);
        // Short of characters: fewer than back lie before end.
        if (p == data && !is_slice && utf8_charlen(data, len) < back) {
            str_index_error();
        }
    }
    return p;
}

size_t nb_str_count_units(bool is_bytes, const uint8_t *data, size_t len) {
    return is_bytes ? len : utf8_charlen(data, len);
}

bool nb_str_resolve_range(bool is_bytes, const uint8_t *data, size_t len, size_t n,
                          const nb_obj_t *bounds, const uint8_t **start, const uint8_t **end) {
    *start = data;
    *end = data + len;
    bool start_inside = true;
    if (n >= 1 && bounds[0] != nb_const_none) {
        nb_int_t index = nb_obj_get_int(bounds[0]);
        *start = nb_str_index_to_ptr(is_bytes, data, len, index, true);
        // Clamping hides a start past the end; count the units only in that case.
        start_inside = *start != data + len || index <= 0 ||
                       size_t(index) <= nb_str_count_units(is_bytes, data, len);
    }
    if (n >= 2 && bounds[1] != nb_const_none) {
        nb_int_t stop = nb_obj_get_int(bounds[1]);
        nb_int_t from = n >= 1 && bounds[0] != nb_const_none ? nb_obj_get_int(bounds[0]) : 0;
        if (!is_bytes && from >= 0 && stop >= from) {
            // Walk on from the start rather than from the beginning again.
            *end = utf8_skip_chars(*start, data + len, size_t(stop - from));
        } else {
            *end = nb_str_index_to_ptr(is_bytes, data, len, stop, true);
        }
    }
    return start_inside;
}

// ---------------------------------------------------------------------------------------------
// Subscription

static nb_obj_t str_subscr(nb_obj_t self, nb_obj_t index, nb_obj_t value) {
    if (value != NB_OBJ_SENTINEL) {
        return NB_OBJ_NULL; // immutable
    }
    self = nb_str_native(self); // the instance handler passes a subclass instance itself
    const nb_obj_type_t *type = nb_str_result_type(self);
    bool is_bytes = nb_str_type_is_bytes(type);
    size_t len;
    const uint8_t *data = nb_str_self_data(self, &len);
    if (nb_obj_is_exact_type(index, &nb_type_slice)) {
        const nb_obj_slice_t *slice = nb_obj_to_ptr<nb_obj_slice_t>(index);
        nb_int_t step;
        // A step that is not an integer is refused in the same way as one other than 1; step is
        // read only after the conversion has succeeded.
        if (slice->step != nb_const_none &&
            (!nb_obj_get_int_maybe(slice->step, &step) || step != 1)) {
            nb_raise_NotImplementedError(
                NB_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        const uint8_t *start;
        const uint8_t *stop;
        nb_obj_t bounds[2] = {slice->start, slice->stop};
        (void)nb_str_resolve_range(is_bytes, data, len, 2, bounds, &start, &stop);
        // Crossed bounds, as in s[3:1], give an empty result, and the size computed below cannot
        // become negative.
        if (stop <= start) {
            return nb_str_empty_of_type(type);
        }
        return nb_str_new_of_type(type, start, (size_t)(stop - start));
    }
    if (is_bytes) {
        // Indexing bytes gives the integer value of the byte, where indexing text gives a string
        // of one character.
        size_t i = nb_get_index(type, len, index, false);
        return nb_obj_new_small_int(data[i]);
    }
    nb_int_t i;
    if (!nb_obj_get_int_maybe(index, &i)) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("string indices must be integers, not %s"),
                                nb_obj_get_type_str(index));
    }
    // Asking for a plain index makes this raise when out of range, so p points at a real character
    // and there is something to step over.
    const uint8_t *p = nb_str_index_to_ptr(false, data, len, i, false);
    const uint8_t *q = utf8_next_char(p, data + len);
    return nb_obj_new_str_via_qstr(reinterpret_cast<const char *>(p), (size_t)(q - p));
}

// ---------------------------------------------------------------------------------------------
// Iteration

static nb_obj_t str_it_iternext(nb_obj_t self_in) {
    nb_obj_str_it_t *it = nb_obj_to_ptr<nb_obj_str_it_t>(self_in);
    size_t len;
    const uint8_t *data = str_data(it->str, &len);
    if (it->cur >= len) {
        return NB_OBJ_NULL;
    }
    const uint8_t *p = data + it->cur;
    const uint8_t *q = utf8_next_char(p, data + len);
    // cur is a byte offset and not a character count, so no step has to walk from the start. For
    // éa it goes from 0 to 2 to 3, where the iteration ends.
    it->cur += (size_t)(q - p);
    return nb_obj_new_str_via_qstr(reinterpret_cast<const char *>(p), (size_t)(q - p));
}

static nb_obj_t bytes_it_iternext(nb_obj_t self_in) {
    nb_obj_str_it_t *it = nb_obj_to_ptr<nb_obj_str_it_t>(self_in);
    size_t len;
    const uint8_t *data = str_data(it->str, &len);
    if (it->cur >= len) {
        return NB_OBJ_NULL;
    }
    return nb_obj_new_small_int(data[it->cur++]);
}

// str_getiter places the iterator inside the caller's buffer, so a larger record would write past
// its end.
static_assert(sizeof(nb_obj_str_it_t) <= sizeof(nb_obj_iter_buf_t));

static nb_obj_t str_getiter(nb_obj_t o, nb_obj_iter_buf_t *iter_buf) {
    // Without a buffer from the caller, the iterator gets heap storage of the same size.
    if (iter_buf == nullptr) {
        iter_buf = static_cast<nb_obj_iter_buf_t *>(m_malloc(sizeof(nb_obj_iter_buf_t)));
    }
    nb_obj_str_it_t *it = reinterpret_cast<nb_obj_str_it_t *>(iter_buf);
    it->base.type = &nb_type_polymorph_iter;
    // The choice made here decides whether the iteration yields one-character strings or integers.
    it->iternext = nb_obj_is_str(o) ? str_it_iternext : bytes_it_iternext;
    it->str = o;
    it->cur = 0;
    return NB_OBJ_FROM_PTR(it);
}

// ---------------------------------------------------------------------------------------------
// Buffer

static int str_get_buffer(nb_obj_t o, nb_buffer_info_t *info, unsigned flags) {
    if (flags & NB_BUFFER_WRITE) {
        return 1; // read only
    }
    size_t len;
    const uint8_t *data = str_data(o, &len);
    // The info record holds a plain pointer, hence the cast. Write requests were turned down
    // above, so whoever receives the pointer must only read through it.
    info->buf = const_cast<uint8_t *>(data);
    info->len = len;
    info->typecode = 'B';
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Constructors

static nb_obj_t str_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                             const nb_obj_t *args) {
    (void)type;
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(0, 3, false));
    if (n_args == 0) {
        return nb_obj_new_qstr(NB_QSTR_);
    }
    nb_obj_t x = args[0];
    if (n_args == 1) {
        if (nb_obj_is_str(x)) {
            // A str is immutable, so it can be returned itself instead of being copied.
            return x;
        }
        return nb_str_from_print(x, PRINT_STR);
    }
    // Decoding: the encoding (and errors) are not examined; the text must be UTF-8.
    return nb_str_decode(x);
}

// Exact bytes are checked once and then matched to an interned string or shared without a copy.
// Other buffers, such as a bytearray, may change later, so nb_obj_new_str gives their text storage
// of its own.
nb_obj_t nb_str_decode(nb_obj_t b) {
    if (nb_obj_is_exact_type(b, &nb_type_bytes)) {
        size_t len;
        const uint8_t *data = str_data(b, &len);
        if (!utf8_check(data, len)) {
            nb_raise_msg(&nb_type_UnicodeError, nullptr);
        }
        qstr q = qstr_find_strn(reinterpret_cast<const char *>(data), len);
        if (q != 0) {
            return nb_obj_new_qstr(q);
        }
        return nb_str_share(&nb_type_str, b);
    }
    nb_buffer_info_t info;
    nb_get_buffer_raise(b, &info, NB_BUFFER_READ);
    return nb_obj_new_str(static_cast<const char *>(info.buf), info.len);
}

static nb_obj_t bytes_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                               const nb_obj_t *args) {
    (void)type;
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(0, 3, false));
    if (n_args == 0) {
        return nb_const_empty_bytes;
    }
    nb_obj_t x = args[0];
    // Tested ahead of the buffer case further down, which would accept a str without asking for an
    // encoding.
    if (nb_obj_is_str(x)) {
        if (n_args < 2) {
            nb_raise_TypeError(NB_ERROR_TEXT("string argument without an encoding"));
        }
        if (nb_obj_str_get_len(x) == 0) {
            return nb_const_empty_bytes;
        }
        // The stored UTF-8 bytes serve directly as the encoded form, whatever encoding is named.
        return nb_str_share(&nb_type_bytes, x);
    }
    if (n_args != 1) {
        nb_raise_TypeError(NB_ERROR_TEXT("wrong number of arguments"));
    }
    if (nb_obj_is_exact_type(x, &nb_type_bytes)) {
        return x;
    }
    nb_int_t n;
    // An integer is a length here and not a value. Booleans count as integers, so False gives
    // empty bytes and True a length of 1.
    if (nb_obj_is_small_int(x) || nb_obj_is_heap_int(x) || x == nb_const_false ||
        x == nb_const_true) {
        n = nb_obj_get_int(x);
        if (n < 0) {
            nb_raise_msg(&nb_type_ValueError, nullptr);
        }
        if (n == 0) {
            return nb_const_empty_bytes;
        }
        return nb_obj_new_str_copy(&nb_type_bytes, nullptr, (size_t)n);
    }
    nb_obj_t dest[2];
    // A __bytes__ method takes precedence over the buffer and the iteration below, and its result
    // is returned as it is.
    nb_load_method_maybe(x, NB_QSTR___bytes__, dest);
    if (dest[0] != NB_OBJ_NULL) {
        return nb_call_method_n_kw(0, 0, dest);
    }
    nb_buffer_info_t info;
    if (nb_get_buffer(x, &info, NB_BUFFER_READ)) {
        // Copied, so that later changes to the source buffer do not show in the bytes object.
        return nb_obj_new_bytes(static_cast<const uint8_t *>(info.buf), info.len);
    }
    // Any other iterable of integers 0..255.
    vstr_t v;
    nb_obj_t len_obj = nb_obj_len_maybe(x);
    // The length, where the object has one, only sizes the buffer in advance; the loop runs until
    // the iterator is exhausted, whatever that length said.
    vstr_init(&v, len_obj != NB_OBJ_NULL ? (size_t)nb_obj_small_int_value(len_obj) : 16);
    nb_obj_iter_buf_t iter_buf;
    nb_obj_t it = nb_getiter(x, &iter_buf);
    nb_obj_t item;
    while ((item = nb_iternext(it)) != NB_OBJ_NULL) {
        nb_int_t b = nb_obj_get_int(item);
        // Has to come before the cast, which would quietly turn 256 into 0.
        if (b < 0 || b > 255) {
            nb_raise_ValueError(NB_ERROR_TEXT("bytes value out of range"));
        }
        vstr_add_byte(&v, (uint8_t)b);
    }
    return nb_obj_new_bytes_from_vstr(&v);
}

// ---------------------------------------------------------------------------------------------
// Type records (method tables are in objstr_methods.cpp)

NB_DEFINE_TYPE(nb_type_str, 8, NB_QSTR_str, NB_TYPE_FLAG_PRINT_JSON, nb_slot_make_new(str_make_new),
               nb_slot_print(str_print), nb_slot_unary_op(str_unary_op),
               nb_slot_binary_op(nb_obj_str_binary_op), nb_slot_subscr(str_subscr),
               nb_slot_getiter(str_getiter), nb_slot_buffer(str_get_buffer),
               nb_slot_locals_dict(&nb_str_locals_dict));

// Apart from its name, bytes differs from str only in the constructor, the flags and the method
// table. The shared functions find out the kind from the object they are given.
NB_DEFINE_TYPE(nb_type_bytes, 8, NB_QSTR_bytes, NB_TYPE_FLAG_NONE, nb_slot_make_new(bytes_make_new),
               nb_slot_print(str_print), nb_slot_unary_op(str_unary_op),
               nb_slot_binary_op(nb_obj_str_binary_op), nb_slot_subscr(str_subscr),
               nb_slot_getiter(str_getiter), nb_slot_buffer(str_get_buffer),
               nb_slot_locals_dict(&nb_bytes_locals_dict));
