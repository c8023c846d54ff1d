#pragma once
// Arbitrary-precision integers: sign and magnitude over 16-bit digits.
//
// A digit product fits 32 bits, so every inner loop uses plain 32-bit arithmetic, which the
// Cortex-M0+ does in one instruction (it has no wider multiply and no divide instruction).
// Digit arrays live on the collected heap and come from the m_malloc family, so a failed
// allocation raises MemoryError; a number with `fixed_dig` set uses caller-provided digits and
// must never need to grow. Operations named *_inpl write into `dest`, which may be one of the
// operands; an operand is never changed unless it is also the destination.

#include <cstddef>
#include <cstdint>

// One digit, and the unsigned and signed types that hold a product or a borrow.
typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;
typedef int32_t mpz_dbl_dig_signed_t;

constexpr unsigned MPZ_DIG_SIZE = 16;
constexpr mpz_dbl_dig_t MPZ_DIG_MASK = 0xffff;
static_assert(sizeof(mpz_dig_t) * 8 == MPZ_DIG_SIZE, "digit width");
static_assert(sizeof(mpz_dbl_dig_t) == 2 * sizeof(mpz_dig_t), "double digit width");

// Digits that hold any 32-bit or 64-bit magnitude (for fixed numbers on the stack).
constexpr size_t MPZ_NUM_DIG_FOR_INT = 2;
constexpr size_t MPZ_NUM_DIG_FOR_LL = 4;

// The number. `len` is 0 for the value 0 and the top digit is never 0; `neg` is never set for 0.
struct mpz_t {
    uint32_t neg : 1;
    uint32_t fixed_dig : 1;
    uint32_t alloc : 30;
    size_t len;
    mpz_dig_t *dig;
};
static_assert(sizeof(mpz_t) == 3 * sizeof(void *), "mpz_t is three words");

// ---- Life cycle -------------------------------------------------------------------------------

// Makes `z` zero with no digit array. Never allocates.
void mpz_init_zero(mpz_t *z);
// Makes `z` the value `val`; may allocate (raises MemoryError).
void mpz_init_from_int(mpz_t *z, int32_t val);
// Makes `z` the value `val` over the caller's digits `dig[0..dig_alloc)` (at least 2), which
// must outlive `z`. Such a number is never reallocated or freed; growing it is a fault.
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, int32_t val);
// Frees the digit array unless it is fixed; `z` is then zero and may be reused.
void mpz_deinit(mpz_t *z);

// ---- Setters (may allocate; raise MemoryError) ------------------------------------------------

// dest = src.
void mpz_set(mpz_t *dest, const mpz_t *src);
// z = val, for 32-bit and 64-bit signed and unsigned machine values.
void mpz_set_from_int(mpz_t *z, int32_t val);
void mpz_set_from_uint(mpz_t *z, uint32_t val);
void mpz_set_from_ll(mpz_t *z, int64_t val);
void mpz_set_from_ull(mpz_t *z, uint64_t val);
// z = the integral part of `f` (truncated toward zero). `f` must be finite; the caller rejects
// infinities and NaN.
void mpz_set_from_float(mpz_t *z, float f);
// Reads digits of `base` (2..36; letters in either case stand for 10..35) from str[0..len),
// skipping underscores, stopping at the first other character. z = the value read, negated when
// `neg`. Returns the number of characters consumed (0 when the text does not start with a digit).
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base);
// z = the non-negative value of the `len` bytes at `buf`, most significant first when
// `big_endian`.
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf);
// The same bytes read as two's complement: negative when the most significant bit is set.
void mpz_set_from_bytes_signed(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf);

// ---- Queries (never allocate) -----------------------------------------------------------------

// True when z is 0.
inline bool mpz_is_zero(const mpz_t *z) {
    return z->len == 0;
}
// True when z < 0.
inline bool mpz_is_neg(const mpz_t *z) {
    return z->neg != 0;
}
// True when z is odd.
inline bool mpz_is_odd(const mpz_t *z) {
    return z->len > 0 && (z->dig[0] & 1) != 0;
}
// Sign of a - b: -1, 0 or 1.
int mpz_cmp(const mpz_t *a, const mpz_t *b);
// Number of bits of |z| (0 for 0), as int.bit_length().
size_t mpz_bit_length(const mpz_t *z);

// ---- Arithmetic (dest may alias an operand; may allocate, raising MemoryError) ---------------

// dest = |z|, -z, ~z (= -z - 1).
void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z);
// dest = lhs << n, and lhs >> n rounded toward minus infinity (Python's shifts).
void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t n);
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t n);
// dest = lhs + rhs, lhs - rhs, lhs * rhs. Long multiplications run the supervisor's background
// work after each row of digits.
void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// Bitwise operations with the semantics of infinite two's complement for negative values.
void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// dest = lhs ** rhs; 1 for rhs = 0 (also 0 ** 0), 0 when rhs < 0 (the caller computes negative
// powers as floats).
void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// dest = (base ** exp) mod `mod`, the result taking the sign of `mod` as Python's pow(b, e, m).
// `mod` must be non-zero and `exp` non-negative (the caller raises otherwise).
void mpz_pow3_inpl(mpz_t *dest, const mpz_t *base, const mpz_t *exp, const mpz_t *mod);
// Floor division: quo = floor(lhs / rhs), rem = lhs - quo * rhs (sign of rhs, or 0). `rhs`
// must be non-zero (the caller raises ZeroDivisionError). quo and rem must be distinct; either
// may alias an operand, either may be null when not wanted.
void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs);

// ---- Conversions ------------------------------------------------------------------------------

// Hash of the integer: the low 32 bits of |z|, negated when z < 0, which is a small integer's
// own value; the caller makes it a small integer as for any int hash. Never allocates.
int32_t mpz_hash(const mpz_t *z);
// The low 32 bits of |z|, negated when z < 0: the same value as the hash (int's truncating
// conversion to a machine word).
inline int32_t mpz_as_int_truncated(const mpz_t *z) {
    return mpz_hash(z);
}
// The same hash for a float: mpz_hash of the float's integral part, so an integral float hashes
// like the equal int (3e9 and 3000000000 alike) and 2.5 hashes like 2. Infinities and NaN give
// INT32_MAX (NaN, +inf) or INT32_MIN (-inf).
int32_t mpz_hash_float(float f);
// Stores z in *value and returns true when |z| fits 31 bits (so -2**31 does not fit); false and
// *value untouched otherwise.
bool mpz_as_int_checked(const mpz_t *z, int32_t *value);
// Stores z in *value and returns true when 0 <= z < 2**32.
bool mpz_as_uint_checked(const mpz_t *z, uint32_t *value);
// Stores z in *value and returns true when it fits a signed 64-bit value.
bool mpz_as_ll_checked(const mpz_t *z, int64_t *value);
// z rounded to the nearest single-precision float (ties to even); +-inf beyond the float range.
float mpz_as_float(const mpz_t *z);
// Writes z in two's complement into buf[0..len), least significant byte at buf[0] unless
// `big_endian` (then at buf[len-1]); bytes past the number are sign fill (0x00 or 0xff).
// Returns whether the value fits: 0 <= z < 2**(8 len), or -2**(8 len - 1) <= z < 2**(8 len - 1)
// when `as_signed`. The bytes are written in either case.
bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf);
// Upper bound of the bytes mpz_as_str_inpl writes for z in `base` (2..36) with `prefix`
// (may be null) and grouping character `comma` (0 for none), terminating NUL included.
size_t mpz_as_str_size(const mpz_t *z, unsigned base, const char *prefix, char comma);
// Writes z in `base` (2..36) into str (at least mpz_as_str_size bytes): a `-` for negative
// values, then `prefix` (such as "0x", may be null), then the digits, with `comma` between groups
// of three digits in base 10 and of four in other bases when non-zero. Letters start at
// `base_char` ('a' or 'A'). NUL-terminated; returns the length without the NUL. May allocate a
// scratch copy of the digits (raises MemoryError).
size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char,
                       char comma, char *str);
