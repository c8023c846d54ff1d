#pragma once
// The int type: small ints in the object word, big ints as heap records holding an mpz.
//
// Every result is normalised: a value in the small-int range is always a small int, so a heap
// int never holds a small value. Anything
// that makes a heap int may collect and raises MemoryError when the heap is full; nothing here
// changes an operand. The type record itself (nb_type_int) is declared in py/obj.h.

#include <cstddef>
#include <cstdint>

#include "py/mpz.h"
#include "py/obj.h"

struct nb_print_t;

// A heap int. `mpz` is never fixed and its digits belong to the record.
struct nb_obj_int_t {
    nb_obj_base_t base;
    mpz_t mpz;
};

// ---- Construction ------------------------------------------------------------------------

// A new heap int holding 0, for the caller to fill with an mpz setter. Raises MemoryError.
nb_obj_int_t *nb_obj_int_new_mpz(void);
// The int object of a filled heap record: the small int when the value fits, else the record.
nb_obj_t nb_obj_int_normalise(nb_obj_int_t *z);

// n as an int object: a small int when it fits, else a heap int. Raises MemoryError.
nb_obj_t nb_obj_new_int(nb_int_t n);
// Unsigned n (ids, unsigned 32-bit items): small when n <= 0x3fffffff. Raises MemoryError.
nb_obj_t nb_obj_new_int_from_uint(nb_uint_t n);
// 64-bit values: small when they fit, else heap. Raises MemoryError.
nb_obj_t nb_obj_new_int_from_ll(long long n);
nb_obj_t nb_obj_new_int_from_ull(unsigned long long n);
// The digits of `base` (2..36) at *str[0 .. len), underscores skipped, negated when neg; *str is
// advanced past what was read. Normalised result. Raises MemoryError.
nb_obj_t nb_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned base);
// The integral part of f (truncated toward zero), normalised. OverflowError "can't convert inf
// to int" for infinities, ValueError "can't convert NaN to int" for NaN.
nb_obj_t nb_obj_new_int_from_float(nb_float_t f);
// The non-negative integer of the bytes buf[0 .. len), most significant first when big_endian.
nb_obj_t nb_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf);

// ---- Access --------------------------------------------------------------------------------

// True for a small int or a heap int (not bool).
bool nb_obj_is_int(nb_obj_t o);
// The value of a small or heap int as a machine word; OverflowError "overflow converting long
// int to machine word" when a heap int's magnitude needs more than 31 bits.
nb_int_t nb_obj_int_get_checked(nb_obj_t self_in);
// The value of a small int, or a heap int's low 32 bits of the magnitude, negated when negative.
nb_int_t nb_obj_int_get_truncated(nb_obj_t self_in);
// A small or heap int as an unsigned word; false (nothing stored) when outside 0 .. 2^32 - 1.
bool nb_obj_int_get_uint_checked(nb_obj_t self_in, nb_uint_t *value);
// A small or heap int as a signed 64-bit value; false when it does not fit.
bool nb_obj_int_get_ll_checked(nb_obj_t self_in, long long *value);
// The value of a small or heap int as a float (rounded; +-inf past the float range).
nb_float_t nb_obj_int_as_float(nb_obj_t self_in);
// -1, 0 or 1.
int nb_obj_int_sign(nb_obj_t self_in);
// The mpz of a small or heap int: the heap int's own number, or *temp made a fixed number over
// temp_dig for a small int. The result is read-only and lives as long as its source.
const mpz_t *nb_obj_int_get_mpz(nb_obj_t self_in, mpz_t *temp,
                                mpz_dig_t temp_dig[MPZ_NUM_DIG_FOR_INT]);
// o as a machine int (bools, ints, objects converting themselves); false when o is no integer.
// Raises OverflowError for a heap int beyond the word. (Defined with the object core.)
bool nb_obj_get_int_maybe(nb_obj_t o, nb_int_t *value);

// ---- Bytes -----------------------------------------------------------------------------------

// True when the small or heap int fits len bytes: 0 .. 2^(8 len) - 1, or -2^(8 len - 1) ..
// 2^(8 len - 1) - 1 when is_signed.
bool nb_obj_int_fits_bytes(nb_obj_t self_in, bool is_signed, size_t len);
// Writes the small or heap int in two's complement into buf[0 .. len), least significant byte
// first unless big_endian; bytes past the number are sign fill. OverflowError "value must fit in
// %d byte(s)" (nothing written) when it does not fit as nb_obj_int_fits_bytes says.
void nb_obj_int_to_bytes_checked(nb_obj_t self_in, bool big_endian, bool is_signed, size_t len,
                                 uint8_t *buf);

// ---- Text ----------------------------------------------------------------------------------

// Upper bound of the text of a num_bits-bit magnitude in base (2..16) with prefix and grouping
// character comma (0 for none), terminating NUL included.
size_t nb_int_format_size(size_t num_bits, int base, const char *prefix, char comma);
// Text of the int self_in (small or heap) in base with prefix (may be null) and grouping
// character comma (0 for none), letters from base_char: a '-' for negative values, the prefix,
// the digits. Uses *buf (*buf_size bytes) or replaces it with a heap buffer the caller frees
// (m_free). Returns the start of the text inside *buf and stores its length in *fmt_size.
char *nb_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, nb_obj_t self_in,
                           int base, const char *prefix, char base_char, char comma);

// ---- Operations ------------------------------------------------------------------------------

// The int type's binary operation, lhs a small or heap int (the runtime's entry when two small
// ints overflow, and for any small-int lhs it does not handle itself). Floats and complex rhs
// give the float / complex operation, bools count as 0 and 1, int * sequence repeats the
// sequence. Returns null when rhs is not supported. Raises ZeroDivisionError "division by
// zero", ValueError "negative shift count", OverflowError, MemoryError.
nb_obj_t nb_obj_int_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs);
// The int type's unary operation on a small or heap int (null when not supported).
nb_obj_t nb_obj_int_unary_op(nb_unary_op_t op, nb_obj_t o);
// round(x, ndigits) of a small or heap int: x itself for ndigits >= 0; otherwise x rounded to a
// multiple of 10^-ndigits, ties to even. For the round built-in. Raises MemoryError.
nb_obj_t nb_obj_int_round(nb_obj_t x, nb_int_t ndigits);
// Prints a small or heap int in decimal (the type's print slot).
void nb_obj_int_print(const nb_print_t *print, nb_obj_t self_in, nb_print_kind_t kind);
