// Argument checking of native functions: arity signatures, the table-driven parser and the
// validators.

#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"

// Checks the arguments of native functions and raises an exception on the first mismatch. The
// arity check compares plain counts with a packed signature. The table-driven parser walks the
// parameter table once and fills one output slot per entry from a positional value, a keyword or
// the default; the array form wraps its arguments in a map and hands over to the same parser. The
// validators test one value and return it, converted where the type calls for it, so a check can
// sit inside an expression. No state is kept between calls.
void nb_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    // Bit 0 is the keyword flag, bits 1 to 16 the maximum and the bits from 17 up the minimum. For
    // example 0x20004 gives a minimum of 1, a maximum of 2 and no keywords.
    size_t n_min = sig >> 17;
    size_t n_max = (sig >> 1) & 0xFFFF;
    bool takes_kw = (sig & 1) != 0;
    if (n_kw != 0 && !takes_kw) {
        nb_raise_TypeError(NB_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_min == n_max) {
        if (n_args != n_min) {
            nb_raise_TypeError_varg(
                NB_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                int(n_min), int(n_args));
        }
        return;
    }
    if (n_args < n_min) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("function missing %d required positional arguments"),
                                int(n_min - n_args));
    }
    // A maximum of NB_OBJ_FUN_ARGS_MAX means there is no upper limit.
    if (n_max != NB_OBJ_FUN_ARGS_MAX && n_args > n_max) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("function expected at most %d arguments, got %d"),
                                int(n_max), int(n_args));
    }
}

// The qstr of a keyword name (interned already when it came through a call).
static qstr key_qstr(nb_obj_t key) {
    return nb_obj_is_qstr(key) ? nb_obj_qstr_value(key) : nb_obj_str_get_qstr(key);
}

[[noreturn]] static void raise_extra_positional(void) {
    nb_raise_TypeError(NB_ERROR_TEXT("extra positional arguments given"));
}

// Slot i of out_vals belongs to allowed[i], so it needs room for n_allowed values. With three
// parameters, one positional and the third given by keyword, slot 0 comes from pos, slot 1 from
// its default (or raises if required) and slot 2 from the map. When an error is raised, earlier
// slots may already be written.
void nb_arg_parse_all(size_t n_pos, const nb_obj_t *pos, nb_map_t *kws, size_t n_allowed,
                      const nb_arg_t *allowed, nb_arg_val_t *out_vals) {
    size_t pos_found = 0;
    size_t kws_found = 0;
    for (size_t i = 0; i < n_allowed; ++i) {
        nb_obj_t given;
        if (i < n_pos) {
            if (allowed[i].flags & NB_ARG_KW_ONLY) {
                raise_extra_positional();
            }
            pos_found++;
            given = pos[i];
        } else {
            nb_map_elem_t *elem = nullptr;
            if (kws != nullptr) {
                elem = nb_map_lookup(kws, nb_obj_new_qstr(allowed[i].qst), NB_MAP_LOOKUP);
            }
            if (elem == nullptr) {
                if (allowed[i].flags & NB_ARG_REQUIRED) {
                    nb_raise_msg_varg(&nb_type_TypeError, NB_ERROR_TEXT("'%q' argument required"),
                                      qstr(allowed[i].qst));
                }
                // The default skips the conversion below, so the table must hold it in the form
                // its kind expects.
                out_vals[i] = allowed[i].defval;
                continue;
            }
            kws_found++;
            given = elem->value;
        }
        switch (allowed[i].flags & NB_ARG_KIND_MASK) {
        case NB_ARG_BOOL:
            out_vals[i].u_bool = nb_obj_is_true(given);
            break;
        case NB_ARG_INT:
            out_vals[i].u_int = nb_obj_get_int(given);
            break;
        default:
            out_vals[i].u_obj = given;
            break;
        }
    }
    // The loop stops at n_allowed, so three positionals for two parameters leave pos_found at 2
    // and are caught here.
    if (pos_found < n_pos) {
        raise_extra_positional();
    }
    // Only keywords for parameters beyond the positionals were counted. In f(1, a=2) with a as the
    // first parameter, kws_found stays 0 while one keyword is in use, so the repeated argument is
    // noticed here.
    if (kws != nullptr && kws_found < kws->used) {
        // Name the first keyword that does not match a parameter left for keywords.
        for (size_t s = 0; s < kws->alloc; ++s) {
            nb_obj_t key = kws->table[s].key;
            if (!nb_map_slot_is_filled(key)) {
                continue;
            }
            qstr q = key_qstr(key);
            size_t j = 0;
            while (j < n_allowed && allowed[j].qst != q) {
                ++j;
            }
            // Either no parameter has this name, or a positional value already filled it.
            if (j == n_allowed || j < n_pos) {
                nb_raise_msg_varg(&nb_type_TypeError,
                                  NB_ERROR_TEXT("unexpected keyword argument '%q'"), q);
            }
        }
        // Reached when each key matches a parameter left for keywords but the counts still differ,
        // as when one name fills two slots.
        nb_raise_TypeError(NB_ERROR_TEXT("extra keyword arguments given"));
    }
}

// args holds n_pos values and then n_kw key and value pairs. With one positional and two keywords
// that is five objects, with the keys at args[1] and args[3].
void nb_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const nb_obj_t *args, size_t n_allowed,
                               const nb_arg_t *allowed, nb_arg_val_t *out_vals) {
    nb_map_t kw_args;
    nb_map_init_fixed_table(&kw_args, n_kw,
                            reinterpret_cast<const nb_rom_map_elem_t *>(args + n_pos));
    nb_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out_vals);
}

// ---- Validators -------------------------------------------------------------------------------

nb_int_t nb_arg_validate_int_min(nb_int_t i, nb_int_t min, qstr arg_name) {
    if (i < min) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q must be >= %d"), arg_name, int(min));
    }
    return i;
}

nb_int_t nb_arg_validate_int_range(nb_int_t i, nb_int_t min, nb_int_t max, qstr arg_name) {
    if (i < min || i > max) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q must be %d-%d"), arg_name, int(min), int(max));
    }
    return i;
}

// Both ends are accepted, so a caller indexing n items passes n - 1 as max. It differs from the
// plain range check in raising IndexError.
nb_int_t nb_arg_validate_index_range(nb_int_t i, nb_int_t min, nb_int_t max, qstr arg_name) {
    if (i < min || i > max) {
        nb_raise_IndexError_varg(NB_ERROR_TEXT("%q out of range"), arg_name);
    }
    return i;
}

size_t nb_arg_validate_length(size_t n, size_t required, qstr arg_name) {
    if (n != required) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q length must be %d"), arg_name, int(required));
    }
    return n;
}

size_t nb_arg_validate_length_min(size_t n, size_t min, qstr arg_name) {
    if (n < min) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q length must be >= %d"), arg_name, int(min));
    }
    return n;
}

[[noreturn]] static void raise_wrong_type(qstr arg_name, qstr type_name, nb_obj_t o) {
    nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, type_name,
                            nb_obj_get_type_qstr(o));
}

// The type must be identical: an instance of a subclass is refused.
nb_obj_t nb_arg_validate_type(nb_obj_t o, const nb_obj_type_t *type, qstr arg_name) {
    if (nb_obj_get_type(o) != type) {
        raise_wrong_type(arg_name, type->name, o);
    }
    return o;
}

nb_obj_t nb_arg_validate_type_or_none(nb_obj_t o, const nb_obj_type_t *type, qstr arg_name) {
    if (o != nb_const_none && nb_obj_get_type(o) != type) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name,
                                qstr(type->name), qstr(NB_QSTR_None), nb_obj_get_type_qstr(o));
    }
    return o;
}

// The non-raising conversion is used so that the error can name the argument.
nb_int_t nb_arg_validate_type_int(nb_obj_t o, qstr arg_name) {
    nb_int_t value;
    if (!nb_obj_get_int_maybe(o, &value)) {
        raise_wrong_type(arg_name, NB_QSTR_int, o);
    }
    return value;
}

nb_float_t nb_arg_validate_type_float(nb_obj_t o, qstr arg_name) {
    nb_float_t value;
    if (!nb_obj_get_float_maybe(o, &value)) {
        raise_wrong_type(arg_name, NB_QSTR_float, o);
    }
    return value;
}

// NB_OBJ_NULL stands for an omitted argument. The default is returned without the sign check, so a
// caller may pass a negative one as a marker.
nb_float_t nb_arg_validate_obj_float_non_negative(nb_obj_t o, nb_float_t default_for_null,
                                                  qstr arg_name) {
    if (o == NB_OBJ_NULL) {
        return default_for_null;
    }
    nb_float_t value = nb_arg_validate_type_float(o, arg_name);
    if (value < 0.0f) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q must be >= %d"), arg_name, 0);
    }
    return value;
}

void nb_arg_error_invalid(qstr arg_name) {
    nb_raise_ValueError_varg(NB_ERROR_TEXT("Invalid %q"), arg_name);
}

void nb_arg_error_unimpl_kw(void) {
    nb_raise_NotImplementedError(
        NB_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
}
