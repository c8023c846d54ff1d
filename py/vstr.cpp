// vstr_t: growable byte buffer.

#include "py/vstr.h"

#include <cstring>

#include "py/misc.h"
#include "py/print.h"
#include "py/objexcept.h"

// Growth step: the capacity becomes the needed size rounded down to 8, plus this.
constexpr size_t VSTR_GROW_SLACK = 24;

// Adapts vstr_add_strn to the print sink signature; data must be the vstr_t that vstr_init_print
// or vstr_printf stored there.
static void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn((vstr_t *)data, str, len);
}

[[noreturn]] static void vstr_fixed_overflow() {
    nb_raise_msg(&nb_type_RuntimeError, nullptr);
}

void vstr_init(vstr_t *vstr, size_t n) {
    // Even a request for 0 allocates one byte, so buf never stems from a zero-sized allocation.
    if (n < 1) {
        n = 1;
    }
    vstr->alloc = n;
    vstr->len = 0;
    vstr->buf = (char *)m_malloc_without_collect(n);
    vstr->fixed_buf = false;
}

void vstr_init_len(vstr_t *vstr, size_t n) {
    // n + 1 would wrap to 0 here, and vstr_init would then make a one-byte buffer for a huge len.
    // The extra byte lets vstr_null_terminated_str work without growing.
    if (n == SIZE_MAX) {
        m_malloc_fail(n);
    }
    vstr_init(vstr, n + 1);
    vstr->len = n;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t n, char *buf) {
    vstr->alloc = n;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

void vstr_init_print(vstr_t *vstr, size_t n, nb_print_t *print) {
    vstr_init(vstr, n);
    // The sink keeps the address of vstr, so the record must stay in place for as long as print is
    // used.
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    // fixed_buf keeps its value, so adding bytes to a cleared fixed vstr raises RuntimeError.
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
}

vstr_t *vstr_new(size_t n) {
    vstr_t *vstr = (vstr_t *)m_malloc(sizeof(vstr_t));
    vstr_init(vstr, n);
    return vstr;
}

void vstr_free(vstr_t *vstr) {
    if (vstr != nullptr) {
        vstr_clear(vstr);
        m_free(vstr);
    }
}

// Reallocates an owned buffer to new_alloc bytes.
static void vstr_realloc(vstr_t *vstr, size_t new_alloc) {
    if (vstr->fixed_buf) {
        vstr_fixed_overflow();
    }
    // The fields change only after m_realloc returns, so a MemoryError raised there leaves buf and
    // alloc as they were. The block may move, which ends the validity of pointers taken earlier.
    vstr->buf = (char *)m_realloc(vstr->buf, new_alloc);
    vstr->alloc = new_alloc;
}

char *vstr_extend(vstr_t *vstr, size_t n) {
    // Unlike vstr_add_len, this leaves len alone: the new space counts as capacity, not content.
    size_t old = vstr->alloc;
    if (n > SIZE_MAX - old) {
        m_malloc_fail(SIZE_MAX);
    }
    vstr_realloc(vstr, old + n);
    return vstr->buf + old;
}

void vstr_ensure_extra(vstr_t *vstr, size_t n) {
    // Relies on len <= alloc; subtracting instead of adding n to len keeps a huge n from wrapping.
    if (n <= vstr->alloc - vstr->len) {
        return;
    }
    if (vstr->fixed_buf) {
        vstr_fixed_overflow();
    }
    // Sizes near the top of the address space cannot be had; refuse them before they wrap.
    if (n > SIZE_MAX - VSTR_GROW_SLACK - vstr->len) {
        m_malloc_fail(SIZE_MAX);
    }
    // With alloc 16, len 10 and n 7, only 6 bytes are free, so 17 rounds down to 16 and the
    // capacity becomes 40.
    vstr_realloc(vstr, ((vstr->len + n) & ~(size_t)7) + VSTR_GROW_SLACK);
}

char *vstr_add_len(vstr_t *vstr, size_t n) {
    vstr_ensure_extra(vstr, n);
    // Taken after the growth, which may have moved buf. The caller must fill the n bytes, since
    // len already counts them.
    char *p = vstr->buf + vstr->len;
    vstr->len += n;
    return p;
}

char *vstr_null_terminated_str(vstr_t *vstr) {
    if (vstr->len == vstr->alloc) {
        vstr_extend(vstr, 1);
    }
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, uint8_t b) {
    *vstr_add_len(vstr, 1) = (char)b;
}

void vstr_add_char(vstr_t *vstr, unichar c) {
    uint8_t enc[4];
    size_t n = utf8_encode(c, enc);
    memcpy(vstr_add_len(vstr, n), enc, n);
}

void vstr_add_str(vstr_t *vstr, const char *str) {
    vstr_add_strn(vstr, str, strlen(str));
}

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    // With len 0 str is not touched and may be null. Otherwise it must not point into this vstr,
    // whose bytes growth may move before the copy.
    if (len > 0) {
        memcpy(vstr_add_len(vstr, len), str, len);
    }
}

// Opens a gap of n bytes at pos (clamped to the end) and returns it.
static char *vstr_ins_blank_bytes(vstr_t *vstr, size_t pos, size_t n) {
    // Saved first because vstr_add_len raises len, while the tail to move is measured by the old
    // one. For "abcd" with pos 1 and n 2, three bytes move from 1 to 3.
    size_t len = vstr->len;
    if (pos > len) {
        pos = len;
    }
    vstr_add_len(vstr, n);
    memmove(vstr->buf + pos + n, vstr->buf + pos, len - pos);
    return vstr->buf + pos;
}

void vstr_ins_byte(vstr_t *vstr, size_t pos, uint8_t b) {
    *vstr_ins_blank_bytes(vstr, pos, 1) = (char)b;
}

void vstr_ins_char(vstr_t *vstr, size_t pos, unichar c) {
    uint8_t enc[4];
    size_t n = utf8_encode(c, enc);
    memcpy(vstr_ins_blank_bytes(vstr, pos, n), enc, n);
}

void vstr_cut_head_bytes(vstr_t *vstr, size_t n) {
    if (n >= vstr->len) {
        vstr->len = 0;
        return;
    }
    memmove(vstr->buf, vstr->buf + n, vstr->len - n);
    vstr->len -= n;
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t n) {
    vstr->len = n >= vstr->len ? 0 : vstr->len - n;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t pos, size_t n) {
    if (pos >= vstr->len) {
        return;
    }
    // Comparing with len - pos avoids computing pos + n, which could wrap. Cutting 2 bytes at 1
    // from "abcdef" passes on to move "def", giving "adef".
    if (n >= vstr->len - pos) {
        vstr->len = pos;
        return;
    }
    memmove(vstr->buf + pos, vstr->buf + pos + n, vstr->len - pos - n);
    vstr->len -= n;
}

void vstr_printf(vstr_t *vstr, const char *fmt, ...) {
    nb_print_t print = {vstr, vstr_print_strn};
    va_list ap;
    va_start(ap, fmt);
    nb_vprintf(&print, fmt, ap);
    va_end(ap);
}
