#pragma once
// vstr_t: a growable byte buffer on the collected heap (or over a caller's fixed buffer).
//
// The buffer is raw data; a vstr_t held in a local keeps its buffer alive through the
// conservative scan of the machine stack. Growth raises MemoryError when the heap cannot give
// the space or when a size would not fit the machine word; a fixed buffer that would have to grow
// raises RuntimeError (no message). Lengths are in bytes.

#include <cstddef>
#include <cstdint>

#include "py/unicode.h"

struct nb_print_t;

struct vstr_t {
    size_t alloc;   // capacity in bytes
    size_t len;     // bytes in use
    char *buf;      // the bytes; null after vstr_clear
    bool fixed_buf; // buf belongs to the caller and never grows or is freed
};

// Empty buffer of capacity n (at least 1). Raises MemoryError.
void vstr_init(vstr_t *vstr, size_t n);

// Buffer of length n (contents zero) and capacity n + 1. Raises MemoryError, also for n = SIZE_MAX.
void vstr_init_len(vstr_t *vstr, size_t n);

// Empty buffer over the caller's n bytes at buf; never reallocated or freed.
void vstr_init_fixed_buf(vstr_t *vstr, size_t n, char *buf);

// vstr_init(vstr, n) and a print sink appending to it. Raises MemoryError.
void vstr_init_print(vstr_t *vstr, size_t n, nb_print_t *print);

// Frees an owned buffer (not a fixed one); the vstr is then empty with no buffer.
void vstr_clear(vstr_t *vstr);

// Allocates a record and an empty buffer of capacity n. Raises MemoryError.
vstr_t *vstr_new(size_t n);

// vstr_clear and frees a record made by vstr_new; null is ignored.
void vstr_free(vstr_t *vstr);

inline char *vstr_str(vstr_t *vstr) {
    return vstr->buf;
}
inline size_t vstr_len(vstr_t *vstr) {
    return vstr->len;
}
inline void vstr_reset(vstr_t *vstr) {
    vstr->len = 0;
}

// Grows the capacity by exactly n bytes and returns where the new space starts (buf + old
// capacity). Raises MemoryError, or RuntimeError for a fixed buffer.
char *vstr_extend(vstr_t *vstr, size_t n);

// Makes room for n more bytes after len: when needed the capacity becomes
// ((len + n) rounded down to a multiple of 8) + 24. Raises MemoryError / RuntimeError.
void vstr_ensure_extra(vstr_t *vstr, size_t n);

// Reserves n bytes at the end (len grows by n) and returns where they start. Raises as above.
char *vstr_add_len(vstr_t *vstr, size_t n);

// Appends a 0 byte after the content without counting it in len, growing by one byte if needed;
// returns buf. Raises as above.
char *vstr_null_terminated_str(vstr_t *vstr);

// Appending; each raises as vstr_ensure_extra.
void vstr_add_byte(vstr_t *vstr, uint8_t b);
// Appends c (at most UNICHAR_MAX_CODE_POINT, checked by the caller) as 1..4 UTF-8 bytes.
void vstr_add_char(vstr_t *vstr, unichar c);
void vstr_add_str(vstr_t *vstr, const char *str);
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len);

// Inserts one byte at byte position pos (clamped to the end). Raises as vstr_ensure_extra.
void vstr_ins_byte(vstr_t *vstr, size_t pos, uint8_t b);
// Inserts c as its UTF-8 bytes at byte position pos (clamped to the end).
void vstr_ins_char(vstr_t *vstr, size_t pos, unichar c);

// Removes the first n bytes (all of them if n > len).
void vstr_cut_head_bytes(vstr_t *vstr, size_t n);
// Removes the last n bytes (all of them if n > len).
void vstr_cut_tail_bytes(vstr_t *vstr, size_t n);
// Removes n bytes at pos; a range past the end truncates the text at pos.
void vstr_cut_out_bytes(vstr_t *vstr, size_t pos, size_t n);

// Formats into the buffer as nb_printf does. Raises as vstr_ensure_extra or as the formatting.
void vstr_printf(vstr_t *vstr, const char *fmt, ...);
