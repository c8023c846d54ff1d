// The struct module's format walk: items and counts of a format string over the binary packing
// routines of py/binary.cpp.
//
// Every walk starts at the record start, which is the alignment base of native mode, so a record
// packed or unpacked at an offset into a buffer has the same layout as one at its start.

#include "shared-bindings/struct/struct.h"

#include <cstring>

#include "py/binary.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"

// A position in a format string.
struct struct_fmt_t {
    const char *p;
    const char *end;
    char mode; // '@', '<' or '>': the modes the packing layer knows
};

static struct_fmt_t fmt_start(const char *fmt, size_t len) {
    struct_fmt_t f = {fmt, fmt + len, '@'};
    if (f.p < f.end) {
        switch (*f.p) {
        case '@':
        case '<':
        case '>':
            f.mode = *f.p++;
            break;
        case '!':
            f.mode = '>'; // network order
            f.p++;
            break;
        case '=':
            f.mode = '<'; // this machine's order with standard sizes
            f.p++;
            break;
        default:
            break;
        }
    }
    return f;
}

[[noreturn]] static void raise_bad_typecode(void) {
    nb_raise_ValueError(NB_ERROR_TEXT("bad typecode"));
}

// The next item: false at the end of the format. A count that does not fit the machine word
// cannot describe a record in memory: MemoryError.
static bool fmt_next(struct_fmt_t *f, char *code, size_t *count) {
    if (f->p >= f->end) {
        return false;
    }
    size_t n = 1;
    if (*f->p >= '0' && *f->p <= '9') {
        n = 0;
        while (f->p < f->end && *f->p >= '0' && *f->p <= '9') {
            n = m_size_add(m_size_mul(n, 10), size_t(*f->p++ - '0'));
        }
        if (f->p >= f->end) {
            raise_bad_typecode();
        }
    }
    *code = *f->p++;
    *count = n;
    return true;
}

// The size of one item of code (not `s`) in the format's mode and its alignment.
static size_t item_size(const struct_fmt_t *f, char code, size_t *align) {
    // The bytearray code is not a format letter.
    if (code == NB_BYTEARRAY_TYPECODE) {
        raise_bad_typecode();
    }
    return nb_binary_get_size(f->mode, code, align);
}

size_t common_hal_struct_calcsize(const char *fmt, size_t len) {
    struct_fmt_t f = fmt_start(fmt, len);
    size_t size = 0;
    char code;
    size_t count;
    while (fmt_next(&f, &code, &count)) {
        if (code == 's') {
            size = m_size_add(size, count);
            continue;
        }
        size_t align;
        size_t sz = item_size(&f, code, &align);
        if (count == 0) {
            continue;
        }
        // count aligned items: the first is padded to its alignment, the others follow it
        // without gaps since every item's size is a multiple of its alignment.
        size = m_size_add(size, align - 1) & ~(align - 1);
        size = m_size_add(size, m_size_mul(sz, count));
    }
    return size;
}

void common_hal_struct_pack(const char *fmt, size_t len, uint8_t *p, size_t n_args,
                            const nb_obj_t *args) {
    struct_fmt_t f = fmt_start(fmt, len);
    uint8_t *base = p;
    size_t i = 0;
    char code;
    size_t count;
    while (fmt_next(&f, &code, &count)) {
        if (code == 's') {
            if (i < n_args) {
                nb_buffer_info_t info;
                nb_get_buffer_raise(args[i], &info, NB_BUFFER_READ);
                size_t n = info.len < count ? info.len : count;
                if (n > 0) {
                    memcpy(p, info.buf, n); // an empty buffer may have no storage at all
                }
                memset(p + n, 0, count - n);
            }
            p += count;
            i++;
            continue;
        }
        size_t align;
        item_size(&f, code, &align);
        for (size_t k = 0; k < count; ++k) {
            if (code == 'x') {
                *p++ = 0;
            } else {
                // i counts the values the format takes, also past those given.
                if (i < n_args) {
                    nb_binary_set_val(f.mode, code, args[i], base, &p);
                }
                i = m_size_add(i, 1);
            }
        }
    }
    if (i != n_args) {
        nb_arg_validate_length(n_args, i, NB_QSTR_values);
    }
}

nb_obj_t common_hal_struct_unpack(const char *fmt, size_t len, const uint8_t *p) {
    // The number of values: the caller has checked the record size against the buffer, so
    // every item but `0s` and `x` stands for at least one byte of it.
    struct_fmt_t f = fmt_start(fmt, len);
    size_t n_values = 0;
    char code;
    size_t count;
    while (fmt_next(&f, &code, &count)) {
        if (code == 's') {
            n_values++;
        } else if (code != 'x') {
            n_values += count;
        }
    }
    nb_obj_t tuple = nb_obj_new_tuple(n_values, nullptr);
    nb_obj_tuple_t *t = nb_obj_to_ptr<nb_obj_tuple_t>(tuple);
    const uint8_t *base = p;
    size_t i = 0;
    f = fmt_start(fmt, len);
    while (i < n_values && fmt_next(&f, &code, &count)) {
        if (code == 's') {
            t->items[i++] = nb_obj_new_bytes(p, count);
            p += count;
            continue;
        }
        for (size_t k = 0; k < count; ++k) {
            nb_obj_t v = nb_binary_get_val(f.mode, code, base, &p);
            if (code != 'x') {
                t->items[i++] = v;
            }
        }
    }
    return tuple;
}
