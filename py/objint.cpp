// The int type: construction, access, bytes and text conversions, printing, the type record and
// its methods. The arithmetic on heap ints is in objint_mpz.cpp.

#include "py/objint.h"

#include <cstring>

#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"

// Moves integer values between int objects and machine words, floats, bytes and text, and supplies
// the int constructor, its methods and rounding. A value known to be small becomes a small int at
// once; otherwise a record comes from nb_obj_int_new_mpz, a setter fills it, and
// nb_obj_int_normalise follows wherever the result could still be small. Code that reads a value
// has to tell small ints from heap records before it uses heap_int, which checks nothing.
// Formatting has one path for machine words and one for the mpz, while the byte conversions view
// either kind as an mpz through nb_obj_int_get_mpz.
static nb_obj_int_t *heap_int(nb_obj_t o) {
    return nb_obj_to_ptr<nb_obj_int_t>(o);
}

// ---- Construction ------------------------------------------------------------------------

nb_obj_int_t *nb_obj_int_new_mpz(void) {
    // The number is made a valid zero straight after allocation, so the setters that follow start
    // from an initialised mpz.
    nb_obj_int_t *z = nb_obj_malloc<nb_obj_int_t>(&nb_type_int);
    mpz_init_zero(&z->mpz);
    return z;
}

// Callers must go on with the returned object only, because z is gone once the value turned out to
// be small.
nb_obj_t nb_obj_int_normalise(nb_obj_int_t *z) {
    int32_t v;
    // Two tests are needed because a machine word is wider than a small int. 1073741823 passes
    // both and becomes a small int; 1073741824 fits the word but fails the second test, so the
    // record stays.
    if (mpz_as_int_checked(&z->mpz, &v) && nb_small_int_fits(v)) {
        // Nobody else holds a record that was just filled: give its memory back at once.
        mpz_deinit(&z->mpz);
        m_free(z);
        return nb_obj_new_small_int(v);
    }
    return NB_OBJ_FROM_PTR(z);
}

nb_obj_t nb_obj_new_int(nb_int_t n) {
    if (nb_small_int_fits(n)) {
        return nb_obj_new_small_int(n);
    }
    nb_obj_int_t *z = nb_obj_int_new_mpz();
    mpz_set_from_int(&z->mpz, n);
    return NB_OBJ_FROM_PTR(z);
}

nb_obj_t nb_obj_new_int_from_uint(nb_uint_t n) {
    // The comparison is unsigned, so 0x80000000 counts as large and not as a negative number; a
    // lower bound is not needed.
    if (n <= nb_uint_t(NB_SMALL_INT_MAX)) {
        return nb_obj_new_small_int(nb_int_t(n));
    }
    nb_obj_int_t *z = nb_obj_int_new_mpz();
    mpz_set_from_uint(&z->mpz, n);
    return NB_OBJ_FROM_PTR(z);
}

nb_obj_t nb_obj_new_int_from_ll(long long n) {
    // The range is tested at 64 bits before narrowing. Narrowed first, 2^32 would turn into 0 and
    // pass.
    if (n >= NB_SMALL_INT_MIN && n <= NB_SMALL_INT_MAX) {
        return nb_obj_new_small_int(nb_int_t(n));
    }
    nb_obj_int_t *z = nb_obj_int_new_mpz();
    mpz_set_from_ll(&z->mpz, n);
    return NB_OBJ_FROM_PTR(z);
}

nb_obj_t nb_obj_new_int_from_ull(unsigned long long n) {
    if (n <= static_cast<unsigned long long>(NB_SMALL_INT_MAX)) {
        return nb_obj_new_small_int(nb_int_t(n));
    }
    nb_obj_int_t *z = nb_obj_int_new_mpz();
    mpz_set_from_ull(&z->mpz, n);
    return NB_OBJ_FROM_PTR(z);
}

// The count returned by mpz_set_from_str moves *str, so a caller finds out where the digits
// stopped by comparing it with its own end of text.
nb_obj_t nb_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned base) {
    nb_obj_int_t *z = nb_obj_int_new_mpz();
    *str += mpz_set_from_str(&z->mpz, *str, len, neg, base);
    return nb_obj_int_normalise(z);
}

nb_obj_t nb_obj_new_int_from_float(nb_float_t f) {
    // NaN is the one value unequal to itself. This test has to come first, since NaN - NaN is not
    // 0 either and would be reported as inf below.
    if (f != f) {
        nb_raise_msg_varg(&nb_type_ValueError, NB_ERROR_TEXT("can't convert %s to int"), "NaN");
    }
    // A finite f gives 0 here, while inf - inf is NaN, which compares unequal to 0.
    if (f - f != 0.0f) {
        nb_raise_msg_varg(&nb_type_OverflowError, NB_ERROR_TEXT("can't convert %s to int"), "inf");
    }
    // The bounds are -2^30 and 2^30, both exact as floats. The upper one is exclusive because 2^30
    // - 1 has no single-precision value and would round up to 2^30, which is already too large for
    // a small int.
    if (f >= -1073741824.0f && f < 1073741824.0f) {
        return nb_obj_new_small_int(nb_int_t(f)); // truncation toward zero
    }
    nb_obj_int_t *z = nb_obj_int_new_mpz();
    mpz_set_from_float(&z->mpz, f);
    return NB_OBJ_FROM_PTR(z); // beyond the small range by the test above
}

nb_obj_t nb_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf) {
    if (len <= 3) {
        // 24 bits always fit a small int.
        nb_int_t v = 0;
        // The most significant byte is taken first in either order: bytes 01 02 give 258 when big
        // endian and 513 when little endian. An empty buffer gives 0.
        for (size_t i = 0; i < len; ++i) {
            v = (v << 8) | buf[big_endian ? i : len - 1 - i];
        }
        return nb_obj_new_small_int(v);
    }
    nb_obj_int_t *z = nb_obj_int_new_mpz();
    mpz_set_from_bytes(&z->mpz, big_endian, len, buf);
    // Four or more bytes can still hold a small value, such as 00 00 00 05, so the record has to
    // be normalised.
    return nb_obj_int_normalise(z);
}

// ---- Access --------------------------------------------------------------------------------

bool nb_obj_is_int(nb_obj_t o) {
    return nb_obj_is_small_int(o) || nb_obj_is_exact_type(o, &nb_type_int);
}

nb_int_t nb_obj_int_get_checked(nb_obj_t self_in) {
    if (nb_obj_is_small_int(self_in)) {
        return nb_obj_small_int_value(self_in);
    }
    if (!nb_obj_is_exact_type(self_in, &nb_type_int)) {
        return nb_obj_get_int(self_in); // bools and objects converting themselves
    }
    int32_t v;
    if (!mpz_as_int_checked(&heap_int(self_in)->mpz, &v)) {
        nb_raise_msg(&nb_type_OverflowError,
                     NB_ERROR_TEXT("overflow converting long int to machine word"));
    }
    return v;
}

nb_int_t nb_obj_int_get_truncated(nb_obj_t self_in) {
    if (nb_obj_is_exact_type(self_in, &nb_type_int)) {
        return mpz_as_int_truncated(&heap_int(self_in)->mpz);
    }
    return nb_obj_int_get_checked(self_in);
}

bool nb_obj_int_get_uint_checked(nb_obj_t self_in, nb_uint_t *value) {
    if (nb_obj_is_small_int(self_in)) {
        nb_int_t v = nb_obj_small_int_value(self_in);
        if (v < 0) {
            return false;
        }
        *value = nb_uint_t(v);
        return true;
    }
    // What is not a small int is taken for a heap record without a check, so a bool or any other
    // object must not get this far.
    uint32_t v;
    if (!mpz_as_uint_checked(&heap_int(self_in)->mpz, &v)) {
        return false;
    }
    *value = v;
    return true;
}

bool nb_obj_int_get_ll_checked(nb_obj_t self_in, long long *value) {
    if (nb_obj_is_small_int(self_in)) {
        *value = nb_obj_small_int_value(self_in);
        return true;
    }
    int64_t v;
    if (!mpz_as_ll_checked(&heap_int(self_in)->mpz, &v)) {
        return false;
    }
    *value = v;
    return true;
}

nb_float_t nb_obj_int_as_float(nb_obj_t self_in) {
    if (nb_obj_is_small_int(self_in)) {
        return nb_float_t(nb_obj_small_int_value(self_in));
    }
    if (!nb_obj_is_exact_type(self_in, &nb_type_int)) {
        return nb_obj_get_float(self_in); // a bool
    }
    return mpz_as_float(&heap_int(self_in)->mpz);
}

int nb_obj_int_sign(nb_obj_t self_in) {
    if (nb_obj_is_small_int(self_in)) {
        nb_int_t v = nb_obj_small_int_value(self_in);
        return v < 0 ? -1 : v > 0;
    }
    const mpz_t *z = &heap_int(self_in)->mpz;
    return mpz_is_zero(z) ? 0 : mpz_is_neg(z) ? -1 : 1;
}

// For anything but a heap int the result points into temp and temp_dig, so both must stay in scope
// as long as it is used. That path needs no heap memory. Bools are accepted too, with their value
// coming from nb_obj_get_int.
const mpz_t *nb_obj_int_get_mpz(nb_obj_t self_in, mpz_t *temp,
                                mpz_dig_t temp_dig[MPZ_NUM_DIG_FOR_INT]) {
    if (nb_obj_is_exact_type(self_in, &nb_type_int)) {
        return &heap_int(self_in)->mpz;
    }
    nb_int_t v =
        nb_obj_is_small_int(self_in) ? nb_obj_small_int_value(self_in) : nb_obj_get_int(self_in);
    mpz_init_fixed_from_int(temp, temp_dig, MPZ_NUM_DIG_FOR_INT, v);
    return temp;
}

// The object core reaches heap ints through these hooks.
bool nb_obj_is_big_int(nb_obj_t o) {
    return nb_obj_is_exact_type(o, &nb_type_int);
}

// Precondition: nb_obj_is_big_int(o) holds. The record is read without looking at the type again.
bool nb_obj_big_int_get_checked(nb_obj_t o, nb_int_t *value) {
    int32_t v;
    if (!mpz_as_int_checked(&heap_int(o)->mpz, &v)) {
        return false;
    }
    *value = v;
    return true;
}

nb_int_t nb_obj_big_int_get_truncated(nb_obj_t o) {
    return mpz_as_int_truncated(&heap_int(o)->mpz);
}

nb_float_t nb_obj_big_int_as_float(nb_obj_t o) {
    return mpz_as_float(&heap_int(o)->mpz);
}

// ---- Bytes -----------------------------------------------------------------------------------

// True when |z| is a power of two (z must be non-zero).
static bool mpz_mag_is_pow2(const mpz_t *z) {
    // Every digit below the top one must be 0, and the top one may have a single bit set: 8 & 7 is
    // 0, but 6 & 5 is 4. With a length of zero the top digit would be read before the array.
    for (size_t i = 0; i + 1 < z->len; ++i) {
        if (z->dig[i] != 0) {
            return false;
        }
    }
    mpz_dig_t top = z->dig[z->len - 1];
    return (top & (top - 1)) == 0;
}

bool nb_obj_int_fits_bytes(nb_obj_t self_in, bool is_signed, size_t len) {
    mpz_t temp;
    mpz_dig_t temp_dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *z = nb_obj_int_get_mpz(self_in, &temp, temp_dig);
    // Zero fits even in 0 bytes. Without this exit the signed case would add a sign bit and ask
    // for one byte.
    if (mpz_is_zero(z)) {
        return true;
    }
    if (mpz_is_neg(z) && !is_signed) {
        return false;
    }
    size_t bits = mpz_bit_length(z);
    // Signed examples: 128 has 8 bits, plus one makes 9, so it needs 2 bytes; -128 is a negative
    // power of two, stays at 8 and fits 1 byte; -129 needs 9 bits and so 2 bytes.
    if (is_signed && !(mpz_is_neg(z) && mpz_mag_is_pow2(z))) {
        bits += 1; // room for the sign bit; -2^k needs only k + 1 bits in all
    }
    return (bits + 7) / 8 <= len;
}

void nb_obj_int_to_bytes_checked(nb_obj_t self_in, bool big_endian, bool is_signed, size_t len,
                                 uint8_t *buf) {
    if (!nb_obj_int_fits_bytes(self_in, is_signed, len)) {
        nb_raise_OverflowError_varg(NB_ERROR_TEXT("value must fit in %d byte(s)"), int(len));
    }
    mpz_t temp;
    mpz_dig_t temp_dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *z = nb_obj_int_get_mpz(self_in, &temp, temp_dig);
    mpz_as_bytes(z, big_endian, is_signed, len, buf);
}

// ---- Text ----------------------------------------------------------------------------------

// floor(log2(base)) for bases 1..16: the fewest bits a digit of that base stands for.
static constexpr uint8_t log_base2_floor[] = {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4};

// Rounding the bits per digit down makes the digit count an upper bound. For 32 bits in base 10
// that is 32 / 3 + 1 = 11 digits, so 14 bytes without prefix and separators, or 18 with a comma.
// An unsupported base gives 0.
size_t nb_int_format_size(size_t num_bits, int base, const char *prefix, char comma) {
    if (base < 2 || base > 32) {
        return 0;
    }
    // Bases above 16 write at least 4 bits per digit too.
    size_t per_digit = base <= 16 ? log_base2_floor[base - 1] : 4;
    size_t num_digits = num_bits / per_digit + 1;
    size_t num_commas = comma ? (num_digits + 1) / (base == 10 ? 3 : 4) : 0;
    size_t prefix_len = prefix ? strlen(prefix) : 0;
    return num_digits + num_commas + prefix_len + 3; // sign, NUL and a spare byte
}

// Writes the text of a machine value (sign and magnitude) into buf[0 .. size): sign, prefix,
// digits. Returns the start (the text ends at buf + size - 1, before a NUL).
static char *format_small(char *buf, size_t size, bool neg, uint32_t mag, unsigned base,
                          const char *prefix, char base_char, char comma) {
    // The text is built backwards from the end of the buffer, since digits come out lowest first.
    // Size must therefore cover the whole text; nothing here checks it.
    char *p = buf + size;
    *--p = 0;
    unsigned group = base == 10 ? 3 : 4;
    unsigned n = 0;
    // The body runs at least once, so a magnitude of 0 still yields the digit 0.
    do {
        // A separator is written only when another digit follows, so 123456 gives 123,456 and no
        // text starts with a comma.
        if (comma && n != 0 && n % group == 0) {
            *--p = comma;
        }
        uint32_t d = mag % base;
        mag /= base;
        *--p = char(d < 10 ? '0' + d : base_char + (d - 10));
        ++n;
    } while (mag != 0);
    if (prefix != nullptr) {
        size_t plen = strlen(prefix);
        p -= plen;
        memcpy(p, prefix, plen);
    }
    if (neg) {
        *--p = '-';
    }
    return p;
}

// The two paths place the text differently: a machine word ends at the end of the needed space and
// usually starts inside *buf, while an mpz starts at *buf. Callers must read from the returned
// pointer but free *buf. A buffer that gets replaced is not freed here, so its owner has to keep a
// pointer to it.
char *nb_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, nb_obj_t self_in,
                           int base, const char *prefix, char base_char, char comma) {
    if (base < 2 || base > 32) {
        base = 10; // callers pass 2, 8, 10 or 16; never index past the digit letters
    }
    if (!nb_obj_is_exact_type(self_in, &nb_type_int)) {
        nb_int_t v = nb_obj_int_get_checked(self_in);
        size_t need = nb_int_format_size(32, base, prefix, comma);
        if (need > *buf_size) {
            *buf = static_cast<char *>(m_malloc_without_collect(need));
            *buf_size = need;
        }
        // Negating in unsigned arithmetic is defined even for -2^31, where negating the signed
        // value would overflow.
        uint32_t mag = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
        // The size passed is need and not *buf_size, because the length is worked out from the
        // same end. For -255 in base 16 with prefix 0x, need is 14, the text starts at offset 8,
        // and 14 - 1 - 8 gives the 5 characters of -0xff.
        char *text = format_small(*buf, need, v < 0, mag, unsigned(base), prefix, base_char, comma);
        *fmt_size = size_t(*buf + need - 1 - text);
        return text;
    }
    const mpz_t *z = &heap_int(self_in)->mpz;
    size_t need = mpz_as_str_size(z, unsigned(base), prefix, comma);
    if (need > *buf_size) {
        *buf = static_cast<char *>(m_malloc_without_collect(need));
        *buf_size = need;
    }
    *fmt_size = mpz_as_str_inpl(z, unsigned(base), prefix, base_char, comma, *buf);
    return *buf;
}

void nb_obj_int_print(const nb_print_t *print, nb_obj_t self_in, nb_print_kind_t kind) {
    (void)kind;
    // A small int needs 14 bytes in decimal by nb_int_format_size, so it prints without heap
    // memory; only longer numbers replace the buffer.
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t len;
    char *text = nb_obj_int_formatted(&buf, &buf_size, &len, self_in, 10, nullptr, 'a', 0);
    print->print_strn(print->data, text, len);
    // A changed buf means a heap buffer was allocated. It is buf that gets freed, as text may
    // point into its middle.
    if (buf != stack_buf) {
        m_free(buf);
    }
}

// ---- int() ----------------------------------------------------------------------------------

static nb_obj_t int_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                             const nb_obj_t *args) {
    (void)type;
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(0, 2, false));
    if (n_args == 0) {
        return nb_obj_new_small_int(0);
    }
    nb_obj_t x = args[0];
    if (n_args == 2) {
        size_t len;
        const char *text = nb_obj_str_get_data(x, &len);
        return nb_parse_num_integer(text, len, nb_obj_get_int(args[1]), nullptr);
    }
    // Ints are immutable, so the argument itself can be returned. A bool is not an int by this
    // test and goes on to the unary operation.
    if (nb_obj_is_int(x)) {
        return x;
    }
    // The object's own conversion is tried first; null means it has none. Then a readable buffer
    // is parsed as decimal text, and only after that is a float considered.
    nb_obj_t r = nb_unary_op(NB_UNARY_OP_INT_MAYBE, x);
    if (r != NB_OBJ_NULL) {
        return r;
    }
    nb_buffer_info_t info;
    if (nb_get_buffer(x, &info, NB_BUFFER_READ)) {
        return nb_parse_num_integer(static_cast<const char *>(info.buf), info.len, 10, nullptr);
    }
    nb_obj_t native_float = nb_obj_cast_to_native_base(x, &nb_type_float); // a float subclass
    if (native_float != NB_OBJ_NULL) {
        x = native_float;
    }
    if (nb_obj_is_float(x)) {
        return nb_obj_new_int_from_float(nb_obj_float_value(x));
    }
    nb_raise_TypeError_int_conversion(args[0]);
}

// ---- Methods --------------------------------------------------------------------------------

// self of an int method: bool counts as the small int 0 or 1, an instance of a user subclass of
// int as its native int.
static nb_obj_t int_self(nb_obj_t self_in) {
    if (self_in == nb_const_false || self_in == nb_const_true) {
        return nb_obj_new_small_int(self_in == nb_const_true);
    }
    // An object without a native int comes back unchanged, so callers still have to check the type
    // of the result.
    nb_obj_t native = nb_obj_cast_to_native_base(self_in, &nb_type_int);
    return native != NB_OBJ_NULL ? native : self_in;
}

static nb_obj_t int_bit_length(nb_obj_t self_in) {
    self_in = int_self(self_in);
    if (nb_obj_is_small_int(self_in)) {
        nb_int_t v = nb_obj_small_int_value(self_in);
        uint32_t mag = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
        // The leading-zero count of 0 is 32, so 0 has bit length 0. For 5 it is 29, giving 3, and
        // -5 gives the same because the magnitude is used.
        return nb_obj_new_small_int(nb_int_t(32 - std::countl_zero(mag)));
    }
    if (!nb_obj_is_exact_type(self_in, &nb_type_int)) {
        nb_raise_TypeError_int_conversion(self_in);
    }
    return nb_obj_new_int_from_uint(mpz_bit_length(&heap_int(self_in)->mpz));
}
static NB_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, int_bit_length);

// True for byteorder 'little'; every other value means big endian.
static bool is_little(nb_obj_t byteorder) {
    return nb_obj_equal(byteorder, nb_obj_new_qstr(NB_QSTR_little));
}

static nb_obj_t int_to_bytes(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_length, ARG_byteorder, ARG_signed };
    // The rows must stay in the order of the enum above, which indexes the parsed values.
    static const nb_arg_t allowed[] = {
        {NB_QSTR_length, NB_ARG_INT, {.u_int = 1}},
        {NB_QSTR_byteorder, NB_ARG_OBJ, {.u_rom_obj = nullptr}},
        {NB_QSTR_signed, NB_ARG_BOOL | NB_ARG_KW_ONLY, {.u_bool = false}},
    };
    nb_arg_val_t vals[3];
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 3, allowed, vals);
    nb_obj_t self_in = int_self(args[0]);
    if (!nb_obj_is_int(self_in)) {
        nb_raise_TypeError_int_conversion(self_in);
    }
    nb_int_t len = vals[ARG_length].u_int;
    // A negative length would become a huge size_t in the casts below.
    if (len < 0) {
        nlr_raise(nb_obj_new_exception(&nb_type_ValueError));
    }
    bool little = vals[ARG_byteorder].u_obj != NB_OBJ_NULL && is_little(vals[ARG_byteorder].u_obj);
    bool is_signed = vals[ARG_signed].u_bool;
    // Testing before the allocation avoids creating a bytes object for a value that cannot be
    // stored in it.
    if (!nb_obj_int_fits_bytes(self_in, is_signed, size_t(len))) {
        nb_raise_OverflowError_varg(NB_ERROR_TEXT("value must fit in %d byte(s)"), int(len));
    }
    nb_obj_t out = nb_obj_new_str_copy(&nb_type_bytes, nullptr, size_t(len));
    // Writing through the const pointer is possible because the new object has not been handed to
    // anyone yet.
    uint8_t *data = const_cast<uint8_t *>(nb_obj_to_ptr<nb_obj_str_t>(out)->data);
    nb_obj_int_to_bytes_checked(self_in, !little, is_signed, size_t(len), data);
    // The hash depends on the contents, so it can be set only after the bytes are written.
    nb_obj_str_set_hash(out);
    return out;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

static nb_obj_t int_from_bytes(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_bytes, ARG_byteorder, ARG_signed };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_bytes, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_rom_obj = nullptr}},
        {NB_QSTR_byteorder, NB_ARG_OBJ, {.u_rom_obj = nullptr}},
        {NB_QSTR_signed, NB_ARG_BOOL | NB_ARG_KW_ONLY, {.u_bool = false}},
    };
    nb_arg_val_t vals[3];
    // args[0] is the class.
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 3, allowed, vals);
    bool big_endian = true;
    nb_obj_t order = vals[ARG_byteorder].u_obj;
    // Stricter than to_bytes: an order that is neither little nor big raises an error here.
    // Leaving it out means big endian.
    if (order != NB_OBJ_NULL) {
        if (is_little(order)) {
            big_endian = false;
        } else if (!nb_obj_equal(order, nb_obj_new_qstr(NB_QSTR_big))) {
            nb_arg_error_invalid(NB_QSTR_byteorder);
        }
    }
    nb_obj_t source = vals[ARG_bytes].u_obj;
    nb_buffer_info_t info;
    nb_get_buffer_raise(source, &info, NB_BUFFER_READ);
    const uint8_t *buf = static_cast<const uint8_t *>(info.buf);
    // The signed case needs its own setter, as nb_obj_int_from_bytes_impl reads only non-negative
    // values: the single byte FF is -1 here and 255 there.
    if (vals[ARG_signed].u_bool) {
        nb_obj_int_t *z = nb_obj_int_new_mpz();
        mpz_set_from_bytes_signed(&z->mpz, big_endian, info.len, buf);
        return nb_obj_int_normalise(z);
    }
    return nb_obj_int_from_bytes_impl(big_endian, info.len, buf);
}
static NB_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 1, int_from_bytes);
// The classmethod wrapper is what puts the class in args[0], which the parser call skips.
static const nb_obj_static_class_method_t int_from_bytes_obj = {
    {&nb_type_classmethod}, NB_ROM_PTR(&int_from_bytes_fun_obj)};

// ---- round() ----------------------------------------------------------------------------------

nb_obj_t nb_obj_int_round(nb_obj_t x, nb_int_t ndigits) {
    if (ndigits >= 0) {
        return x;
    }
    // A multiple of 10^k with 10^k > 2 |x| can only be 0 (and ndigits may be -2^31).
    mpz_t temp;
    mpz_dig_t temp_dig[MPZ_NUM_DIG_FOR_INT];
    size_t bits = mpz_bit_length(nb_obj_int_get_mpz(x, &temp, temp_dig));
    // With 3 bits, 7 rounded to ndigits -5 stops here, as 5 > 4. The unsigned negation copes with
    // -2^31, and the exit also keeps the power computed below in proportion to x.
    if (nb_uint_t(0) - nb_uint_t(ndigits) > bits + 1) {
        return nb_obj_new_small_int(0);
    }
    nb_obj_t m =
        nb_binary_op(NB_BINARY_OP_POWER, nb_obj_new_small_int(10), nb_obj_new_small_int(-ndigits));
    // The modulo is floored, so r lies in 0 .. m - 1 and down is the multiple at or below x, for
    // negative x too. For x = -27 and m = 10, r is 3 and down is -30.
    nb_obj_t r = nb_binary_op(NB_BINARY_OP_MODULO, x, m);
    nb_obj_t half = nb_binary_op(NB_BINARY_OP_FLOOR_DIVIDE, m, nb_obj_new_small_int(2));
    nb_obj_t down = nb_binary_op(NB_BINARY_OP_SUBTRACT, x, r);
    bool round_down = nb_obj_is_true(nb_binary_op(NB_BINARY_OP_LESS, r, half));
    // On a tie the even quotient wins: 25 has q = 2 and stays at 20, 35 has q = 3 and goes up to
    // 40, and -25 has q = -3 and goes up to -20. Since m is a power of ten from 10 up, half is
    // exact.
    if (!round_down && nb_obj_equal(r, half)) {
        nb_obj_t q = nb_binary_op(NB_BINARY_OP_FLOOR_DIVIDE, x, m);
        // Comparing object words is enough, because a normalised 0 is always the same small int.
        round_down =
            nb_binary_op(NB_BINARY_OP_AND, q, nb_obj_new_small_int(1)) == nb_obj_new_small_int(0);
    }
    return round_down ? down : nb_binary_op(NB_BINARY_OP_ADD, down, m);
}

// ---- The type ---------------------------------------------------------------------------------

static const nb_rom_map_elem_t int_locals_table[] = {
    {nb_obj_new_qstr(NB_QSTR_bit_length), NB_ROM_PTR(&int_bit_length_obj)},
    {nb_obj_new_qstr(NB_QSTR_from_bytes), NB_ROM_PTR(&int_from_bytes_obj)},
    {nb_obj_new_qstr(NB_QSTR_to_bytes), NB_ROM_PTR(&int_to_bytes_obj)},
};
// Both sizes come from the table, so a new method needs only a new row there. The cast drops const
// just to match the field type; the table must not be written through it.
static const nb_obj_dict_t int_locals_dict = {
    {&nb_type_dict},
    {1, 1, 1, sizeof(int_locals_table) / sizeof(int_locals_table[0]),
     sizeof(int_locals_table) / sizeof(int_locals_table[0]),
     const_cast<nb_map_elem_t *>(reinterpret_cast<const nb_map_elem_t *>(int_locals_table))}};

// The 5 has to match the number of slots listed after the flags.
NB_DEFINE_TYPE(nb_type_int, 5, NB_QSTR_int, NB_TYPE_FLAG_PRINT_JSON, nb_slot_make_new(int_make_new),
               nb_slot_print(nb_obj_int_print), nb_slot_unary_op(nb_obj_int_unary_op),
               nb_slot_binary_op(nb_obj_int_binary_op), nb_slot_locals_dict(&int_locals_dict));
