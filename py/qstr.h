#pragma once
// Interned strings: names referred to by a small integer, the qstr.
//
// NB_QSTR_<name> constants come from the generated header qstrdefs_generated.h: ids 0..216 are
// the fixed static pool (py/qstr_static.txt, part of the compiled-module format), then the
// sorted main pool of every NB_QSTR_... the firmware's sources name. Names that are not C
// identifiers are spelt as listed in py/qstr_static.txt and py/qstr_nonident.txt (for example
// NB_QSTR__lt_module_gt_ is "<module>", NB_QSTR_ is the empty string, NB_QSTR_NULL is id 0).
// Names interned at run time live in pools on the heap and vanish with the run.

#include <cstddef>
#include <cstdint>

#include "qstrdefs_generated.h"

typedef size_t qstr;
typedef uint8_t qstr_hash_t;
typedef uint8_t qstr_len_t;

constexpr size_t QSTR_MAX_LEN = 255;
constexpr qstr QSTR_STATIC_POOL_COUNT = 217;

// A pool of interned strings. The array of text pointers follows the record directly
// (qstr_pool_qstrs); a heap pool is one block: record, pointers, hashes, lengths.
struct qstr_pool_t {
    const qstr_pool_t *prev;
    uint32_t total_prev_len : 31;
    uint32_t is_sorted : 1;
    size_t alloc;
    size_t len;
    const qstr_hash_t *hashes;
    const qstr_len_t *lengths;
};
// A pool record with its n text pointers (the form read-only pools are defined in).
template <size_t N> struct qstr_pool_def_t : qstr_pool_t { const char *qstrs[N]; };
// The text pointers of pool p.
inline const char *const *qstr_pool_qstrs(const qstr_pool_t *p) {
    return reinterpret_cast<const char *const *>(p + 1);
}

// Per run: last_pool = the main pool, no text chunk. Dynamic pools of a previous run are
// garbage with its heap.
void qstr_init(void);
void qstr_reset(void);

// The 8-bit hash of len bytes (djb2 with XOR; 0 becomes 1).
qstr_hash_t qstr_compute_hash(const uint8_t *data, size_t len);

// The id of the interned string with these bytes, or 0 when there is none (len 0 gives 1).
qstr qstr_find_strn(const char *str, size_t len);
// False when len exceeds the length of every interned string (no text of len bytes can be
// interned, so no search is needed).
bool qstr_may_hold_len(size_t len);
// The same for a caller that already has the bytes' qstr_compute_hash.
qstr qstr_find_strn_hashed(const char *str, size_t len, qstr_hash_t hash);

// The id of these bytes, interning them when new. Raises RuntimeError "name too long" past
// 255 bytes and MemoryError when the text or a new pool cannot be allocated; may collect.
qstr qstr_from_strn(const char *str, size_t len);
// qstr_from_strn for a zero-terminated text.
qstr qstr_from_str(const char *str);

// Properties of an existing id q.
qstr_hash_t qstr_hash(qstr q);
size_t qstr_len(qstr q);
// The zero-terminated text of q.
const char *qstr_str(qstr q);
// The text of q and its length.
const uint8_t *qstr_data(qstr q, size_t *len);

// Statistics of the dynamic pools: pools, interned strings, bytes of text, bytes of chunks.
void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes,
                    size_t *n_total_bytes);
