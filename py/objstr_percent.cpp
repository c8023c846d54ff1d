// The % operator of str and bytes: printf-style formatting of a tuple, one value or a dict.

#include <climits>
#include <cstring>

#include "py/formatfloat.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objstr_internal.h"
#include "py/sequence.h"
#include "py/unicode.h"

// A tuple, or any object iterated by the tuple iterator (named tuples).
static bool is_tuple_like(nb_obj_t o) {
    // Small ints and other immediates hold no object pointer, and null has no type to read, so
    // both are ruled out before the type lookup.
    if (!nb_obj_is_obj(o) || o == NB_OBJ_NULL) {
        return false;
    }
    const nb_obj_type_t *t = nb_obj_get_type(o);
    if (t == &nb_type_tuple) {
        return true;
    }
    // The iter slot is shared by several kinds of function. Its getiter member may be read only
    // once the two flags show that the slot holds neither an iternext function nor a custom
    // record; the order of the tests matters for that reason.
    const nb_obj_type_t *tuple = &nb_type_tuple;
    return nb_type_has_slot(t, NB_SLOT_iter) && nb_type_has_slot(tuple, NB_SLOT_iter) &&
           !(t->flags & (NB_TYPE_FLAG_ITER_IS_ITERNEXT | NB_TYPE_FLAG_ITER_IS_CUSTOM)) &&
           nb_type_get_slot(t, NB_SLOT_iter).getiter ==
               nb_type_get_slot(tuple, NB_SLOT_iter).getiter;
}

// Reads decimal digits, saturating at INT_MAX.
static int read_count(const uint8_t **ps, const uint8_t *top) {
    const uint8_t *s = *ps;
    int n = 0;
    while (s < top && unichar_isdigit(*s)) {
        int d = *s++ - '0';
        // The limit is tested before multiplying, so the int never overflows. With a 32-bit int
        // and n = 214748364, the digit 7 still fits and gives 2147483647, while 8 lowers the bound
        // to 214748363 and saturates. Once at INT_MAX, further digits are consumed but leave n
        // there.
        n = n > (INT_MAX - d) / 10 ? INT_MAX : n * 10 + d;
    }
    *ps = s;
    // Without a digit the result is 0 and the cursor stays put: a missing width means no padding,
    // and "%.f" means precision 0.
    return n;
}

namespace {

// The arguments being consumed.
struct percent_args_t {
    // Points into the tuple record, or at the args parameter of nb_obj_str_percent for a single
    // value, so it must not outlive that call.
    const nb_obj_t *items;
    size_t n;
    size_t next;
};

} // namespace

// Width, precision and value all draw from this one cursor, so the order of the calls decides
// which argument serves which purpose.
static nb_obj_t next_arg(percent_args_t *a) {
    if (a->next >= a->n) {
        nb_raise_TypeError(NB_ERROR_TEXT("format string needs more arguments"));
    }
    return a->items[a->next++];
}

[[noreturn]] static void incomplete_format() {
    nb_raise_ValueError(NB_ERROR_TEXT("incomplete format"));
}

// The code point (or byte) that %c prints for value.
static nb_int_t percent_c_value(bool is_bytes, nb_obj_t value) {
    // A bytes format takes bytes or bytearray here, a str format takes str. A value of the other
    // kind matches neither branch and ends in the TypeError below.
    if (is_bytes ? nb_obj_is_exact_type(value, &nb_type_bytes) ||
                       nb_obj_is_exact_type(value, &nb_type_bytearray)
                 : nb_obj_is_str(value)) {
        size_t len;
        const uint8_t *d = nb_str_self_data(value, &len);
        if (is_bytes && len == 1) {
            return d[0];
        }
        // Exactly one character is accepted, however many bytes it takes: stepping over the first
        // must land on the end. "é" (two bytes) passes; "ab" and the empty string fall through to
        // the error.
        if (!is_bytes && len > 0 && utf8_next_char(d, d + len) == d + len) {
            return (nb_int_t)utf8_get_char(d, d + len);
        }
    } else if (nb_obj_is_small_int(value) || nb_obj_is_heap_int(value) || value == nb_const_false ||
               value == nb_const_true) {
        return nb_obj_get_int(value);
    }
    nb_raise_TypeError_varg(NB_ERROR_TEXT("%%c needs int or char"));
}

nb_obj_t nb_obj_str_percent(nb_obj_t pattern, nb_obj_t args) {
    const nb_obj_type_t *type = nb_str_result_type(pattern);
    bool is_bytes = nb_str_type_is_bytes(type);
    size_t fmt_len;
    const uint8_t *fmt = nb_str_self_data(pattern, &fmt_len);
    const uint8_t *top = fmt + fmt_len;

    // A single value is treated as a one-item array. That includes a dict, so "%s" % d prints the
    // whole dict.
    percent_args_t a = {&args, 1, 0};
    nb_obj_dict_t *dict = nullptr;
    // A user subclass of tuple or dict serves as its native tuple or dict.
    nb_obj_t tuple = is_tuple_like(args) ? args : nb_obj_container_native(args, &nb_type_tuple);
    if (tuple != NB_OBJ_NULL) {
        nb_obj_t *items;
        nb_obj_get_array(tuple, &a.n, &items);
        a.items = items;
    } else {
        dict = nb_obj_dict_native(args);
    }

    vstr_t out;
    nb_print_t print;
    // The extra 16 bytes are a first guess for expanded fields; the comparison drops them if the
    // sum would wrap.
    vstr_init_print(&out, fmt_len + 16 < fmt_len ? fmt_len : fmt_len + 16, &print);
    const uint8_t *s = fmt;
    while (s < top) {
        if (*s != '%') {
            const uint8_t *run = s;
            while (s < top && *s != '%') {
                s++;
            }
            vstr_add_strn(&out, reinterpret_cast<const char *>(run), (size_t)(s - run));
            continue;
        }
        s++;
        // A lone '%' at the end of the format is an error rather than literal text.
        if (s >= top) {
            incomplete_format();
        }
        if (*s == '%') {
            vstr_add_byte(&out, '%');
            s++;
            continue;
        }

        // Null means that no mapping key was given, and the value is then taken from the
        // positional arguments further down.
        nb_obj_t value = NB_OBJ_NULL;
        if (*s == '(') {
            if (dict == nullptr) {
                nb_raise_TypeError(NB_ERROR_TEXT("format needs a dict"));
            }
            const uint8_t *key = ++s;
            // The key ends at the first ')', with no nesting: "%(name)s" looks up "name", and
            // "%()s" looks up an empty key.
            while (s < top && *s != ')') {
                s++;
            }
            if (s >= top) {
                nb_raise_ValueError(NB_ERROR_TEXT("incomplete format key"));
            }
            // The key object has the same kind as the format, so a bytes format looks up bytes
            // keys and a str format str keys.
            nb_obj_t key_obj = nb_str_new_of_type(is_bytes ? &nb_type_bytes : &nb_type_str, key,
                                                  (size_t)(s - key));
            s++;
            nb_map_elem_t *e = nb_map_lookup(&dict->map, key_obj, NB_MAP_LOOKUP);
            if (e == nullptr) {
                nb_raise_type_arg(&nb_type_KeyError, key_obj);
            }
            value = e->value;
        }

        unsigned flags = 0;
        char fill = ' ';
        bool zero = false;
        // Flags may come in any order and may repeat. A '0' counts as a flag only before the first
        // other digit: "%05d" sets zero and leaves width 5, while "%10d" stops at '1' and leaves
        // the full 10 to read_count.
        for (; s < top; s++) {
            if (*s == ' ') {
                flags |= NB_PRINT_FLAG_SPACE_SIGN;
            } else if (*s == '#') {
                flags |= NB_PRINT_FLAG_SHOW_PREFIX;
            } else if (*s == '+') {
                flags |= NB_PRINT_FLAG_SHOW_SIGN;
            } else if (*s == '-') {
                flags |= NB_PRINT_FLAG_LEFT_ADJUST;
            } else if (*s == '0') {
                zero = true;
            } else {
                break;
            }
        }
        int width = 0;
        if (s < top && *s == '*') {
            s++;
            nb_int_t w = nb_obj_get_int(next_arg(&a));
            if (w < 0) {
                // a negative width left-adjusts, as in C
                flags |= NB_PRINT_FLAG_LEFT_ADJUST;
                // Clamping before the negation keeps -w representable and within int, even for the
                // most negative machine integer.
                w = w < -INT_MAX ? INT_MAX : -w;
            }
            width = (int)w;
        } else {
            width = read_count(&s, top);
        }
        // -1 stands for "no precision given" and differs from an explicit 0.
        int prec = -1;
        if (s < top && *s == '.') {
            s++;
            if (s < top && *s == '*') {
                s++;
                nb_int_t p = nb_obj_get_int(next_arg(&a));
                // A negative precision from '*' counts as 0, not as absent.
                prec = p < 0 ? 0 : (int)p;
            } else {
                prec = read_count(&s, top);
            }
        }
        // Tested before the value is fetched, so "%5" reports an incomplete format even when there
        // are no arguments.
        if (s >= top) {
            incomplete_format();
        }
        // Left adjustment overrides zero padding. This has to wait until the width is known,
        // because a negative '*' width also sets the flag: "%0*d" with (-5, 42) pads on the right
        // with spaces.
        if (zero && !(flags & NB_PRINT_FLAG_LEFT_ADJUST)) {
            fill = '0';
            flags |= NB_PRINT_FLAG_PAD_AFTER_SIGN;
        }
        // The value comes after width and precision, so "%*.*f" with (8, 2, 3.14159) uses 8 as
        // width, 2 as precision and then the number. It also comes before the conversion letter is
        // checked, so an unknown letter without an argument reports the missing argument.
        if (value == NB_OBJ_NULL) {
            value = next_arg(&a);
        }
        if (width > 0) {
            vstr_ensure_extra(&out, (size_t)width);
        }

        uint8_t code = *s++;
        switch (code) {
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
            nb_print_float(&print, nb_obj_get_float(value), (char)code, flags, fill, width, prec);
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            // Only the decimal conversions turn a float into an int first; x, X and o hand it on
            // unchanged.
            if (nb_obj_is_float(value) && (code == 'd' || code == 'i' || code == 'u')) {
                value = nb_obj_new_int_from_float(nb_obj_float_value(value));
            }
            unsigned base = code == 'o' ? 8 : (code == 'x' || code == 'X') ? 16 : 10;
            if (code == 'o') {
                flags |= NB_PRINT_FLAG_SHOW_OCTAL_LETTER;
            }
            // Decimal has no prefix, so '#' is dropped and "%#d" prints like "%d".
            if (base == 10) {
                flags &= ~NB_PRINT_FLAG_SHOW_PREFIX;
            }
            nb_print_nb_int(&print, value, base, code == 'X' ? 'A' : 'a', flags, fill, width, prec);
            break;
        }
        case 'c': {
            uint8_t enc[4];
            size_t n = nb_str_encode_format_char(is_bytes, percent_c_value(is_bytes, value), enc);
            // The encoded character counts as one column whatever its byte length, so a two-byte
            // "é" in width 3 gets two spaces. Padding is with spaces even when '0' was given.
            nb_print_strn_cols(&print, reinterpret_cast<const char *>(enc), n, 1,
                               flags & NB_PRINT_FLAG_LEFT_ADJUST, " ", 1, width);
            break;
        }
        case 's':
        case 'r': {
            // %s of a bytes value in a bytes format writes the raw bytes.
            bool raw =
                code == 's' && (nb_obj_is_str(value) ||
                                (is_bytes && (nb_obj_is_exact_type(value, &nb_type_bytes) ||
                                              nb_obj_is_exact_type(value, &nb_type_bytearray))));
            // Other values are first rendered to text. A bytes value in a str format takes this
            // path too, so its printed form appears, not its contents.
            if (!raw) {
                value = nb_str_from_print(value, code == 'r' ? PRINT_REPR : PRINT_STR);
            }
            size_t len;
            const uint8_t *d = nb_str_self_data(value, &len);
            nb_str_print_field(&print, is_bytes, d, len, flags & NB_PRINT_FLAG_LEFT_ADJUST, " ", 1,
                               width, prec);
            break;
        }
        default: {
            // Name the character (one byte of it when it is not ASCII) and its position.
            const uint8_t *p = s - 1;
            unichar c = is_bytes ? code : utf8_get_char(p, top);
            // The index counts characters for str and bytes for a bytes format: in "é%y" the 'y'
            // is at index 2, although it is the fourth byte.
            size_t index = nb_str_count_units(is_bytes, fmt, (size_t)(p - fmt));
            nb_raise_ValueError_varg(
                NB_ERROR_TEXT("unsupported format character '%c' (0x%x) at index %d"),
                c < 0x80 ? (int)c : '?', (unsigned)c, (int)index);
        }
        }
    }
    // Leftover arguments are an error, so "a" % 5 raises. A dict is exempt: keyed lookups never
    // advance the cursor, and unused entries are allowed.
    if (dict == nullptr && a.next != a.n) {
        nb_raise_TypeError(NB_ERROR_TEXT("format string didn't convert all arguments"));
    }
    return nb_obj_new_str_type_from_vstr(type, &out);
}
