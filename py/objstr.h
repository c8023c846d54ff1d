#pragma once
// str and bytes: UTF-8 text and byte strings, immutable once made.
//
// A str is an interned string in the object word or a heap nb_obj_str_t; bytes is always a heap
// record (the empty bytes is one read-only object). The data of a record is always followed by a
// 0 byte and never changes, so records may share one data buffer (str(b), b.decode(), encode).
// Positions are characters for str and bytes for bytes. Text already interned is never
// duplicated: results are looked up in the interned pools first. Functions that make objects may
// collect and raise MemoryError; everything else raises only the errors its contract names.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/vstr.h"

struct nb_map_t;

// Record of heap str and bytes objects.
struct nb_obj_str_t {
    nb_obj_base_t base;
    size_t hash; // the interned-string hash of the bytes, 0 when not computed
    size_t len;  // bytes
    const uint8_t *data;
};

// The str and bytes types: make_new, print, unary_op, binary_op, subscr, iter, buffer,
// locals_dict.
extern const nb_obj_type_def_t<8> nb_type_str;
extern const nb_obj_type_def_t<8> nb_type_bytes;

// The shared empty bytes object.
extern const nb_obj_str_t nb_const_empty_bytes_obj;
#define nb_const_empty_bytes (NB_OBJ_FROM_PTR(&nb_const_empty_bytes_obj))

// True for an interned string or a heap str record.
inline bool nb_obj_is_str(nb_obj_t o) {
    return nb_obj_is_qstr(o) || nb_obj_is_exact_type(o, &nb_type_str);
}
// True for a str (interned or heap) or bytes.
inline bool nb_obj_is_str_or_bytes(nb_obj_t o) {
    return nb_obj_is_str(o) || nb_obj_is_exact_type(o, &nb_type_bytes);
}
// True when o's type uses the string binary operation (str and bytes, also subclasses' natives).
bool nb_obj_is_str_like(nb_obj_t o);

// ---- Creation -------------------------------------------------------------------------------

// A str of the bytes data[0 .. len): they must be valid UTF-8, else UnicodeError (no message).
// Returns the interned string when one exists, else a new record with a copy.
nb_obj_t nb_obj_new_str(const char *data, size_t len);
// A new record of type (str or bytes) always, with a copy of data[0 .. len) and its hash. A null
// data leaves the len bytes (and the terminator) zero for the caller to fill; the caller then
// computes the hash with nb_obj_str_set_hash.
nb_obj_t nb_obj_new_str_copy(const nb_obj_type_t *type, const uint8_t *data, size_t len);
// The interned string of data[0 .. len) (interning it). Raises as qstr_from_strn.
nb_obj_t nb_obj_new_str_via_qstr(const char *data, size_t len);
// A str from a finished buffer, which is taken over (the vstr is left without a buffer): checks
// UTF-8 (UnicodeError) / trusts it. The interned string when the text is interned.
nb_obj_t nb_obj_new_str_from_vstr(vstr_t *vstr);
nb_obj_t nb_obj_new_str_from_utf8_vstr(vstr_t *vstr);
// A str, bytes or bytearray of type from a finished buffer that is taken over (shrunk to fit,
// never copied, except that interned text frees the buffer). No UTF-8 check.
nb_obj_t nb_obj_new_str_type_from_vstr(const nb_obj_type_t *type, vstr_t *vstr);
// A bytes object with a copy of data[0 .. len) (the shared empty bytes for len 0).
nb_obj_t nb_obj_new_bytes(const uint8_t *data, size_t len);
// A bytes object from a finished buffer (taken over).
nb_obj_t nb_obj_new_bytes_from_vstr(vstr_t *vstr);
// Computes and stores the hash of a record whose bytes were filled in after nb_obj_new_str_copy.
void nb_obj_str_set_hash(nb_obj_t o);

// ---- Access ---------------------------------------------------------------------------------

// Equality of two strings of the same kind (interned ids, then hashes, then bytes).
bool nb_obj_str_equal(nb_obj_t a, nb_obj_t b);
// The hash of a str or bytes (interned hash, or the stored / computed hash).
size_t nb_obj_str_get_hash(nb_obj_t o);
// Length in bytes of a str or bytes.
size_t nb_obj_str_get_len(nb_obj_t o);
// Length in characters of a str (bytes of a bytes).
size_t nb_obj_str_get_charlen(nb_obj_t o);
// The bytes of a str or bytes (or of an instance of a user subclass of one) and their length;
// TypeError "can't convert '%q' object to %q implicitly" for anything else.
const char *nb_obj_str_get_data(nb_obj_t o, size_t *len);
// The zero-terminated text of a str or bytes; TypeError as above.
const char *nb_obj_str_get_str(nb_obj_t o);
// The qstr of a str or str subclass instance (interning a heap str); TypeError as above.
qstr nb_obj_str_get_qstr(nb_obj_t o);
// The interned form of a str (the word itself when already interned); TypeError for non-str.
nb_obj_t nb_obj_str_intern(nb_obj_t o);
// As nb_obj_str_intern; used for keyword names and attribute names given as strings.
nb_obj_t nb_obj_str_intern_checked(nb_obj_t o);

// ---- Printing -------------------------------------------------------------------------------

// Writes data[0 .. len) as a quoted literal: str repr rules, or bytes repr rules (with the b).
void nb_str_print_quoted(const nb_print_t *print, const uint8_t *data, size_t len, bool is_bytes);
// Writes data[0 .. len) as a JSON string.
void nb_str_print_json(const nb_print_t *print, const uint8_t *data, size_t len);

// ---- Operations used by other types -----------------------------------------------------------

// The binary operation of str and bytes (also bytearray's comparisons through the buffer).
nb_obj_t nb_obj_str_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs);
// format % args for a str or bytes format (the % operator). Raises the formatting errors.
nb_obj_t nb_obj_str_percent(nb_obj_t format, nb_obj_t args);
// format.format(*args, **kwargs): args[0] is the format (str or bytes). Raises the format errors.
nb_obj_t nb_obj_str_format(size_t n_args, const nb_obj_t *args, nb_map_t *kwargs);
// sep.join(iterable): the items (all of sep's kind) with sep between them, in one allocation.
// Raises TypeError for an item of another kind.
nb_obj_t nb_obj_str_join(nb_obj_t sep, nb_obj_t iterable);
// str.split(self[, sep[, maxsplit]]) and rsplit; returns a list.
nb_obj_t nb_obj_str_split(size_t n_args, const nb_obj_t *args);
nb_obj_t nb_obj_str_rsplit(size_t n_args, const nb_obj_t *args);

// ---- Method objects (bytearray's method table lists the bytes ones) -------------------------

struct nb_obj_fun_builtin_fixed_t;
struct nb_obj_fun_builtin_var_t;
struct nb_obj_static_class_method_t;
extern const nb_obj_fun_builtin_var_t nb_str_find_obj, nb_str_rfind_obj, nb_str_index_obj,
    nb_str_rindex_obj, nb_str_count_obj, nb_str_split_obj, nb_str_rsplit_obj, nb_str_startswith_obj,
    nb_str_endswith_obj, nb_str_strip_obj, nb_str_lstrip_obj, nb_str_rstrip_obj, nb_str_replace_obj,
    nb_str_encode_obj, nb_str_decode_obj, nb_str_hex_obj, nb_str_splitlines_obj, nb_str_format_obj;
extern const nb_obj_fun_builtin_fixed_t nb_str_join_obj, nb_str_partition_obj,
    nb_str_rpartition_obj, nb_str_center_obj, nb_str_lower_obj, nb_str_upper_obj,
    nb_str_isspace_obj, nb_str_isalpha_obj, nb_str_isdigit_obj, nb_str_isupper_obj,
    nb_str_islower_obj;
// bytes.fromhex (a class method; also bytearray.fromhex).
extern const nb_obj_static_class_method_t nb_bytes_fromhex_obj;

// Method-table entries (nb_rom_map_elem_t initialisers, comma-separated) of the methods str and
// bytes share, and of those only bytes (and bytearray) have; str adds encode.
// clang-format off
#define NB_STR_COMMON_METHOD_ENTRIES                                                               \
    {NB_ROM_QSTR(NB_QSTR_find), NB_ROM_PTR(&nb_str_find_obj)},                                     \
    {NB_ROM_QSTR(NB_QSTR_rfind), NB_ROM_PTR(&nb_str_rfind_obj)},                                   \
    {NB_ROM_QSTR(NB_QSTR_index), NB_ROM_PTR(&nb_str_index_obj)},                                   \
    {NB_ROM_QSTR(NB_QSTR_rindex), NB_ROM_PTR(&nb_str_rindex_obj)},                                 \
    {NB_ROM_QSTR(NB_QSTR_join), NB_ROM_PTR(&nb_str_join_obj)},                                     \
    {NB_ROM_QSTR(NB_QSTR_split), NB_ROM_PTR(&nb_str_split_obj)},                                   \
    {NB_ROM_QSTR(NB_QSTR_splitlines), NB_ROM_PTR(&nb_str_splitlines_obj)},                         \
    {NB_ROM_QSTR(NB_QSTR_rsplit), NB_ROM_PTR(&nb_str_rsplit_obj)},                                 \
    {NB_ROM_QSTR(NB_QSTR_startswith), NB_ROM_PTR(&nb_str_startswith_obj)},                         \
    {NB_ROM_QSTR(NB_QSTR_endswith), NB_ROM_PTR(&nb_str_endswith_obj)},                             \
    {NB_ROM_QSTR(NB_QSTR_strip), NB_ROM_PTR(&nb_str_strip_obj)},                                   \
    {NB_ROM_QSTR(NB_QSTR_lstrip), NB_ROM_PTR(&nb_str_lstrip_obj)},                                 \
    {NB_ROM_QSTR(NB_QSTR_rstrip), NB_ROM_PTR(&nb_str_rstrip_obj)},                                 \
    {NB_ROM_QSTR(NB_QSTR_format), NB_ROM_PTR(&nb_str_format_obj)},                                 \
    {NB_ROM_QSTR(NB_QSTR_replace), NB_ROM_PTR(&nb_str_replace_obj)},                               \
    {NB_ROM_QSTR(NB_QSTR_count), NB_ROM_PTR(&nb_str_count_obj)},                                   \
    {NB_ROM_QSTR(NB_QSTR_partition), NB_ROM_PTR(&nb_str_partition_obj)},                           \
    {NB_ROM_QSTR(NB_QSTR_rpartition), NB_ROM_PTR(&nb_str_rpartition_obj)},                         \
    {NB_ROM_QSTR(NB_QSTR_center), NB_ROM_PTR(&nb_str_center_obj)},                                 \
    {NB_ROM_QSTR(NB_QSTR_lower), NB_ROM_PTR(&nb_str_lower_obj)},                                   \
    {NB_ROM_QSTR(NB_QSTR_upper), NB_ROM_PTR(&nb_str_upper_obj)},                                   \
    {NB_ROM_QSTR(NB_QSTR_isspace), NB_ROM_PTR(&nb_str_isspace_obj)},                               \
    {NB_ROM_QSTR(NB_QSTR_isalpha), NB_ROM_PTR(&nb_str_isalpha_obj)},                               \
    {NB_ROM_QSTR(NB_QSTR_isdigit), NB_ROM_PTR(&nb_str_isdigit_obj)},                               \
    {NB_ROM_QSTR(NB_QSTR_isupper), NB_ROM_PTR(&nb_str_isupper_obj)},                               \
    {NB_ROM_QSTR(NB_QSTR_islower), NB_ROM_PTR(&nb_str_islower_obj)}
#define NB_BYTES_EXTRA_METHOD_ENTRIES                                                              \
    {NB_ROM_QSTR(NB_QSTR_hex), NB_ROM_PTR(&nb_str_hex_obj)},                                       \
    {NB_ROM_QSTR(NB_QSTR_decode), NB_ROM_PTR(&nb_str_decode_obj)},                                 \
    {NB_ROM_QSTR(NB_QSTR_fromhex), NB_ROM_PTR(&nb_bytes_fromhex_obj)}
// clang-format on

// Iterator over a str: yields each character as an interned one-character string.
struct nb_obj_str_it_t {
    nb_obj_base_t base;
    nb_fun_1_t iternext;
    nb_obj_t str;
    size_t cur; // byte position
};
