// Stand-ins for the hooks of kinds of object that do not exist yet: big ints (the integer type)
// and complex numbers. Each answers "not such an object"; the type that brings the kind
// defines the hook in its own file and removes it here.

#include "py/obj.h"

bool nb_obj_complex_get_maybe(nb_obj_t o, nb_float_t *real, nb_float_t *imag) {
    (void)o;
    (void)real;
    (void)imag;
    return false;
}

bool nb_obj_is_big_int(nb_obj_t o) {
    (void)o;
    return false;
}

bool nb_obj_big_int_get_checked(nb_obj_t o, nb_int_t *value) {
    (void)o;
    (void)value;
    return false;
}

nb_int_t nb_obj_big_int_get_truncated(nb_obj_t o) {
    (void)o;
    return 0;
}

nb_float_t nb_obj_big_int_as_float(nb_obj_t o) {
    (void)o;
    return 0.0f;
}
