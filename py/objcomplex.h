#pragma once
// The complex type: an immutable heap pair of single-precision floats.
//
// Every operation that yields a complex number allocates a new record (may collect, raises
// MemoryError); none changes an operand.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct nb_obj_complex_t {
    nb_obj_base_t base;
    nb_float_t real;
    nb_float_t imag;
};

// complex: make_new, print, unary_op, binary_op, attr (real, imag).
extern const nb_obj_type_def_t<5> nb_type_complex;

// A new complex object real + imag j. Raises MemoryError.
nb_obj_t nb_obj_new_complex(nb_float_t real, nb_float_t imag);
// Both parts of obj, which must be a complex object.
void nb_obj_complex_get(nb_obj_t obj, nb_float_t *real, nb_float_t *imag);
// Both parts when o is exactly a complex object (false otherwise, nothing stored).
bool nb_obj_complex_get_maybe(nb_obj_t o, nb_float_t *real, nb_float_t *imag);
// The complex operation with lhs = lhs_real + lhs_imag j (used by complex, and by float and int
// left operands): rhs anything nb_obj_get_complex_maybe accepts. Null when not supported.
// Raises ZeroDivisionError "complex divide by zero" / "0.0 to a complex power", TypeError
// "can't truncate-divide a complex number".
nb_obj_t nb_obj_complex_binary_op(nb_binary_op_t op, nb_float_t lhs_real, nb_float_t lhs_imag,
                                  nb_obj_t rhs);
