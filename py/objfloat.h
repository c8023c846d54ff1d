#pragma once
// The float type: IEEE single precision packed into the object word (py/obj.h has the packing:
// nb_obj_new_float, nb_obj_float_value, nb_obj_is_float; the record nb_type_float is declared
// there too). Nothing here allocates except where a result is a tuple or a complex number.
//
// Conversions of other objects to floats (nb_obj_get_float, nb_obj_get_float_maybe) are the
// object core's (py/obj.h); they reach big ints through nb_obj_int_as_float.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// The word of 0.0, which float() returns.
constexpr nb_obj_t nb_const_float_zero = nb_obj_new_float(0.0f);

// The float binary operation with lhs as a float (lhs of float, or an int converted by the int
// type and the runtime): rhs an int, bool or float, or a complex (the complex operation with
// lhs + 0j). Null when rhs is no number or op is not a float operation. Raises
// ZeroDivisionError "division by zero"; a negative base to a fractional power gives a complex.
nb_obj_t nb_obj_float_binary_op(nb_binary_op_t op, nb_float_t lhs, nb_obj_t rhs);
// Floor division and remainder of *x by *y (y non-zero): *x = the floor quotient, *y = the
// remainder with the sign of y (a zero remainder takes y's sign too).
void nb_obj_float_divmod(nb_float_t *x, nb_float_t *y);
// The hash of f as a machine value: that of the int of f's integral part (mpz_hash_float), so
// integral floats hash like the equal int (3e9 like 3000000000) and 2.5 like 2.
nb_int_t nb_float_hash(nb_float_t f);
// round(x, ndigits) for floats: half to even after scaling by 10^ndigits; for ndigits < 0 x is
// divided by 10^-ndigits before rounding and multiplied back after (round(5678.0, -3) is
// 6000.0). x itself when the scaled value is not finite. For the round built-in.
nb_float_t nb_float_round(nb_float_t x, nb_int_t ndigits);
// round(x) for floats: x rounded half to even as an int object (OverflowError for infinities,
// ValueError for NaN, as int()). Raises MemoryError for big results.
nb_obj_t nb_float_round_to_int(nb_float_t x);
// hi * 2^32 + lo as a float, rounded once (the clock functions of the time module).
nb_float_t uint64_to_float(uint32_t lo, uint32_t hi);
// x ** y with the float type's rules (0.0 to a negative finite power raises ZeroDivisionError;
// a negative x to a non-integral y gives a complex object).
nb_obj_t nb_obj_float_power(nb_float_t x, nb_float_t y);
