// Item codes and binary packing: sizes, byte-order aware integer access, half / single / double
// floats, and item access for arrays.
//
// Every access goes through bytes (memcpy or byte loops), so views of unaligned storage (a view
// into bytes text, a packed record) never make an unaligned load on the Cortex-M0+.

#include "py/binary.h"

#include <bit>
#include <cstring>

#include "py/objexcept.h"
#include "py/objint.h"

// ---- Sizes --------------------------------------------------------------------------------

size_t nb_binary_code_size(char code) {
    switch (code) {
    case NB_BYTEARRAY_TYPECODE:
    case 'b':
    case 'B':
    case 'x':
        return 1;
    case 'h':
    case 'H':
    case 'e':
        return 2;
    case 'i':
    case 'I':
    case 'l':
    case 'L':
    case 'f':
        return 4;
    case 'q':
    case 'Q':
    case 'd':
        return 8;
    default:
        return 0;
    }
}

[[noreturn]] static void raise_bad_typecode(void) {
    nb_raise_ValueError(NB_ERROR_TEXT("bad typecode"));
}

size_t nb_binary_get_size(char mode, char code, size_t *palign) {
    size_t size = 0;
    if (mode == '@') {
        size = nb_binary_code_size(code);
    } else if ((mode == '<' || mode == '>') && code != NB_BYTEARRAY_TYPECODE) {
        size = nb_binary_code_size(code);
    }
    if (size == 0) {
        raise_bad_typecode();
    }
    if (palign != nullptr) {
        *palign = mode == '@' ? size : 1;
    }
    return size;
}

// Lower-case codes are signed; upper case and the bytearray code are not.
static bool code_is_signed(char code) {
    return code >= 'a' && code <= 'z';
}

// ---- Integers -----------------------------------------------------------------------------

long long nb_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src) {
    int step = 1;
    if (!big_endian) {
        step = -1;
        src += size - 1;
    }
    unsigned long long val = 0;
    if (is_signed && (*src & 0x80) != 0) {
        val = ~0ull; // sign fill, shifted out as the bytes come in
    }
    for (size_t i = 0; i < size; ++i) {
        val = (val << 8) | *src;
        src += step;
    }
    return static_cast<long long>(val);
}

// Writes the low size bytes (size <= 8) of val at dest in the given order.
static void put_uint(size_t size, bool big_endian, uint8_t *dest, unsigned long long val) {
    for (size_t i = 0; i < size; ++i) {
        dest[big_endian ? size - 1 - i : i] = uint8_t(val);
        val >>= 8;
    }
}

void nb_binary_set_int(size_t size, bool big_endian, uint8_t *dest, nb_uint_t val) {
    if (size > sizeof(val)) {
        size = sizeof(val);
    }
    put_uint(size, big_endian, dest, val);
}

// True when v lies in the range of a size-byte integer.
static bool value_fits(long long v, size_t size, bool is_signed) {
    if (size >= 8) {
        return is_signed || v >= 0;
    }
    if (is_signed) {
        long long lim = 1ll << (8 * size - 1);
        return v >= -lim && v < lim;
    }
    return v >= 0 && v < (1ll << (8 * size));
}

// Writes the integer val_in as a size-byte item, range-checked for the code's signedness.
static void put_int_obj(char code, size_t size, bool big_endian, uint8_t *dest, nb_obj_t val_in) {
    bool is_signed = code_is_signed(code);
    if (nb_obj_is_exact_type(val_in, &nb_type_int)) {
        nb_obj_int_to_bytes_checked(val_in, big_endian, is_signed, size, dest);
        return;
    }
    long long v = nb_obj_get_int(val_in); // floats and other objects: TypeError
    if (!value_fits(v, size, is_signed)) {
        nb_raise_OverflowError_varg(NB_ERROR_TEXT("value must fit in %d byte(s)"), int(size));
    }
    put_uint(size, big_endian, dest, static_cast<unsigned long long>(v));
}

// The integer item of code as an object.
static nb_obj_t int_obj(char code, long long v) {
    if (code_is_signed(code)) {
        return nb_obj_new_int_from_ll(v);
    }
    return nb_obj_new_int_from_ull(static_cast<unsigned long long>(v));
}

// ---- Half floats ----------------------------------------------------------------------------

nb_float_t nb_binary_half_to_float(uint16_t half) {
    uint32_t sign = uint32_t(half >> 15) << 31;
    uint32_t exp = (half >> 10) & 0x1f;
    uint32_t mant = half & 0x3ff;
    uint32_t bits;
    if (exp == 31) {
        bits = sign | 0x7f800000u | (mant << 13); // infinity or NaN
    } else if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else {
            // Subnormal: mant * 2^-24; normalise so that the leading one is dropped.
            uint32_t p = 31 - uint32_t(std::countl_zero(mant)); // leading bit, 0..9
            bits = sign | ((p + 103) << 23) | ((mant << (23 - p)) & 0x7fffffu);
        }
    } else {
        bits = sign | ((exp + 112) << 23) | (mant << 13);
    }
    return std::bit_cast<nb_float_t>(bits);
}

uint16_t nb_binary_float_to_half(nb_float_t f) {
    uint32_t bits = std::bit_cast<uint32_t>(f);
    uint16_t sign = uint16_t((bits >> 16) & 0x8000);
    uint32_t exp = (bits >> 23) & 0xff;
    uint32_t mant = bits & 0x7fffff;
    if (exp == 255) {
        // Infinity stays infinity; a NaN keeps a non-zero (quiet) mantissa.
        return uint16_t(sign | 0x7c00 | (mant != 0 ? 0x200 | (mant >> 13) : 0));
    }
    int e = int(exp) - 112; // the half exponent
    if (e >= 31) {
        return uint16_t(sign | 0x7c00);
    }
    if (e <= 0) {
        // Subnormal half (or zero): the 24-bit significand in units of 2^-24, rounded half up.
        unsigned shift = 126 - exp;
        if (exp == 0 || shift > 25) {
            return sign;
        }
        uint32_t m24 = 0x800000u | mant;
        uint32_t h = (m24 >> shift) + ((m24 >> (shift - 1)) & 1);
        return uint16_t(sign | h); // a carry makes the smallest normal half
    }
    uint32_t h = (uint32_t(e) << 10) | (mant >> 13);
    h += (mant >> 12) & 1; // a carry out of the mantissa raises the exponent, up to infinity
    return uint16_t(sign | h);
}

// ---- One item in a record -------------------------------------------------------------------

// *ptr moved up to the next multiple of align counted from p_base (native mode only).
static uint8_t *aligned(uint8_t *p_base, uint8_t *p, size_t align) {
    size_t off = size_t(p - p_base);
    return p_base + ((off + align - 1) & ~(align - 1));
}

nb_obj_t nb_binary_get_val(char mode, char code, const uint8_t *p_base, const uint8_t **ptr) {
    size_t align;
    size_t size = nb_binary_get_size(mode, code, &align);
    const uint8_t *p = aligned(const_cast<uint8_t *>(p_base), const_cast<uint8_t *>(*ptr), align);
    bool big_endian = mode == '>';
    *ptr = p + size;
    switch (code) {
    case 'e':
        return nb_obj_new_float(
            nb_binary_half_to_float(uint16_t(nb_binary_get_int(2, false, big_endian, p))));
    case 'f':
        return nb_obj_new_float(
            std::bit_cast<nb_float_t>(uint32_t(nb_binary_get_int(4, false, big_endian, p))));
    case 'd': {
        uint64_t bits = uint64_t(nb_binary_get_int(8, false, big_endian, p));
        return nb_obj_new_float(nb_float_t(std::bit_cast<double>(bits)));
    }
    default:
        return int_obj(code, nb_binary_get_int(size, code_is_signed(code), big_endian, p));
    }
}

void nb_binary_set_val(char mode, char code, nb_obj_t val_in, uint8_t *p_base, uint8_t **ptr) {
    size_t align;
    size_t size = nb_binary_get_size(mode, code, &align);
    uint8_t *p = aligned(p_base, *ptr, align);
    bool big_endian = mode == '>';
    switch (code) {
    case 'e':
        put_uint(2, big_endian, p, nb_binary_float_to_half(nb_obj_get_float(val_in)));
        break;
    case 'f':
        put_uint(4, big_endian, p, std::bit_cast<uint32_t>(nb_obj_get_float(val_in)));
        break;
    case 'd':
        // The sign word first for big-endian, last for little-endian: the 64 bits in order.
        put_uint(8, big_endian, p, std::bit_cast<uint64_t>(double(nb_obj_get_float(val_in))));
        break;
    default:
        put_int_obj(code, size, big_endian, p, val_in);
        break;
    }
    *ptr = p + size;
}

// ---- Items of arrays ----------------------------------------------------------------------

nb_obj_t nb_binary_get_val_array(char code, const void *items, size_t index) {
    size_t size = nb_binary_code_size(code);
    if (size == 0) {
        return nb_obj_new_small_int(0);
    }
    const uint8_t *p = static_cast<const uint8_t *>(items) + index * size;
    switch (code) {
    case 'e': {
        uint16_t h;
        memcpy(&h, p, sizeof(h));
        return nb_obj_new_float(nb_binary_half_to_float(h));
    }
    case 'f': {
        nb_float_t f;
        memcpy(&f, p, sizeof(f));
        return nb_obj_new_float(f);
    }
    case 'd': {
        double d;
        memcpy(&d, p, sizeof(d));
        return nb_obj_new_float(nb_float_t(d));
    }
    default:
        return int_obj(code, nb_binary_get_int(size, code_is_signed(code), false, p));
    }
}

// Writes f as an e, f or d item at p.
static void put_float_item(char code, uint8_t *p, nb_float_t f) {
    if (code == 'e') {
        uint16_t h = nb_binary_float_to_half(f);
        memcpy(p, &h, sizeof(h));
    } else if (code == 'f') {
        memcpy(p, &f, sizeof(f));
    } else {
        double d = double(f);
        memcpy(p, &d, sizeof(d));
    }
}

void nb_binary_set_val_array(char code, void *items, size_t index, nb_obj_t val_in) {
    size_t size = nb_binary_code_size(code);
    if (size == 0) {
        return;
    }
    uint8_t *p = static_cast<uint8_t *>(items) + index * size;
    if (code == 'e' || code == 'f' || code == 'd') {
        put_float_item(code, p, nb_obj_get_float(val_in));
    } else {
        put_int_obj(code, size, false, p, val_in);
    }
}

void nb_binary_set_val_array_from_int(char code, void *items, size_t index, nb_int_t val) {
    size_t size = nb_binary_code_size(code);
    if (size == 0) {
        return;
    }
    uint8_t *p = static_cast<uint8_t *>(items) + index * size;
    if (code == 'e' || code == 'f' || code == 'd') {
        put_float_item(code, p, nb_float_t(val));
    } else {
        put_uint(size, false, p, static_cast<unsigned long long>(static_cast<long long>(val)));
    }
}
