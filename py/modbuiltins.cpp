// The builtins module: the names every program sees without importing, and the functions among
// them (exec, eval and compile are in builtinevex.cpp, __import__ in builtinimport.cpp).

#include <cstring>

#include "py/builtin.h"
#include "py/misc.h"
#include "py/modio.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objcomplex.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objiter.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objrange.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/stream.h"
#include "py/unicode.h"

// A read-only str of a literal (for format strings used below).
#define ROM_STR(IDENT, TEXT)                                                                       \
    static const uint8_t IDENT##_text[] = TEXT;                                                    \
    static const nb_obj_str_t IDENT = {{&nb_type_str}, 0, sizeof(IDENT##_text) - 1, IDENT##_text}

// Control characters the line editor ends a line with.
enum : int {
    // These two values are compared with the result of readline in builtin_input, so they must
    // match the codes it returns for a line ended by Ctrl-C or Ctrl-D.
    CHAR_CTRL_C = 3,
    CHAR_CTRL_D = 4,
};

// ---- Output -------------------------------------------------------------------------------------

static nb_obj_t builtin___repl_print__(nb_obj_t o) {
    // None is neither shown nor remembered, so a statement without a useful result leaves the
    // previous value of _ in place. For other values the store comes after the printing, so a
    // __repr__ that raises also leaves _ unchanged.
    if (o != nb_const_none) {
        nb_obj_print_helper(&nb_plat_print, o, PRINT_REPR);
        nb_print_str(&nb_plat_print, "\n");
        nb_module_builtins_store(NB_QSTR__, o);
    }
    return nb_const_none;
}
NB_DEFINE_CONST_FUN_OBJ_1(nb_builtin___repl_print___obj, builtin___repl_print__);

// The enumerators index both print_allowed and the parsed vals, so their order must match the
// order of the table rows. PRINT_ARG_NUM stays last because it gives the size of both arrays.
enum { PRINT_ARG_SEP, PRINT_ARG_END, PRINT_ARG_FLUSH, PRINT_ARG_FILE, PRINT_ARG_NUM };
// None is the default for sep and end because passing None explicitly must mean the same as
// leaving them out. file defaults to NB_OBJ_NULL instead, a word that no program value has, so an
// omitted file can be told from anything the caller passes.
static const nb_arg_t print_allowed[PRINT_ARG_NUM] = {
    {NB_QSTR_sep, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
    {NB_QSTR_end, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
    {NB_QSTR_flush, NB_ARG_BOOL | NB_ARG_KW_ONLY, {.u_bool = false}},
    {NB_QSTR_file, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = NB_OBJ_NULL}},
};

// The options are parsed with a positional count of 0, since the positional arguments are the
// objects to print and are walked separately below. With no objects the loop does nothing and just
// end is written, so print() gives an empty line.
static nb_obj_t builtin_print(size_t n_args, const nb_obj_t *args, nb_map_t *kwargs) {
    nb_arg_val_t vals[PRINT_ARG_NUM];
    nb_arg_parse_all(0, args, kwargs, PRINT_ARG_NUM, print_allowed, vals);
    const char *sep = " ";
    size_t sep_len = 1;
    if (vals[PRINT_ARG_SEP].u_obj != nb_const_none) {
        // The explicit length returned here is what gets written later, so a separator may be
        // empty or contain zero bytes.
        sep = nb_obj_str_get_data(vals[PRINT_ARG_SEP].u_obj, &sep_len);
    }
    const char *end = "\n";
    size_t end_len = 1;
    if (vals[PRINT_ARG_END].u_obj != nb_const_none) {
        end = nb_obj_str_get_data(vals[PRINT_ARG_END].u_obj, &end_len);
    }
    // Without file the text takes the console path that sys.stdout writes take too.
    nb_obj_t file = vals[PRINT_ARG_FILE].u_obj;
    nb_print_t stream_print;
    const nb_print_t *print = &nb_plat_print;
    if (file != NB_OBJ_NULL) {
        // The check runs before the first write, so an object that cannot be written to raises
        // with nothing printed. The adaptor then receives the stream object itself as its data
        // pointer.
        nb_get_stream_raise(file, NB_STREAM_OP_WRITE);
        stream_print.data = reinterpret_cast<void *>(file);
        stream_print.print_strn = nb_stream_write_adaptor;
        print = &stream_print;
    }
    // The separator goes in front of items after the first, so print(1, 2, 3) writes 1, sep, 2,
    // sep, 3 and then end. Objects are printed straight to the target and not gathered first; if
    // the __str__ of the second one raises, the first and its separator are already out.
    for (size_t i = 0; i < n_args; ++i) {
        if (i > 0) {
            print->print_strn(print->data, sep, sep_len);
        }
        nb_obj_print_helper(print, args[i], PRINT_STR);
    }
    print->print_strn(print->data, end, end_len);
    // Flushing applies to an explicit file; on the console path flush=True is accepted and has no
    // effect here.
    if (vals[PRINT_ARG_FLUSH].u_bool && file != NB_OBJ_NULL) {
        nb_stream_flush(file);
    }
    return nb_const_none;
}
NB_DEFINE_CONST_FUN_OBJ_KW(nb_builtin_print_obj, 0, builtin_print);

// The printer that writes to the console elsewhere is pointed at a growing buffer here, so repr(o)
// gives the same text that __repl_print__ shows for o. The 16 is a starting size, not a limit.
static nb_obj_t builtin_repr(nb_obj_t o) {
    vstr_t vstr;
    nb_print_t print;
    vstr_init_print(&vstr, 16, &print);
    nb_obj_print_helper(&print, o, PRINT_REPR);
    return nb_obj_new_str_from_utf8_vstr(&vstr);
}
static NB_DEFINE_CONST_FUN_OBJ_1(builtin_repr_obj, builtin_repr);

static nb_obj_t builtin_input(size_t n_args, const nb_obj_t *args) {
    if (n_args == 1) {
        nb_obj_print_helper(&nb_plat_print, args[0], PRINT_STR);
    }
    vstr_t line;
    vstr_init(&line, 16);
    // The prompt has already been printed above with str() formatting, so the line editor gets an
    // empty one and does not show it twice.
    int ended_by = readline(&line, "");
    // Ctrl-C discards whatever was typed and raises KeyboardInterrupt. Ctrl-D counts as end of
    // input just on an empty line; after some text, such as ab followed by Ctrl-D, the text is
    // returned like a normally ended line.
    if (ended_by == CHAR_CTRL_C) {
        nlr_raise(nb_obj_new_exception(&nb_type_KeyboardInterrupt));
    }
    if (ended_by == CHAR_CTRL_D && vstr_len(&line) == 0) {
        nlr_raise(nb_obj_new_exception(&nb_type_EOFError));
    }
    return nb_obj_new_str_from_vstr(&line);
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_input_obj, 0, 1, builtin_input);

// ---- Numbers ------------------------------------------------------------------------------------

static nb_obj_t builtin_abs(nb_obj_t o) {
    return nb_unary_op(NB_UNARY_OP_ABS, o);
}
static NB_DEFINE_CONST_FUN_OBJ_1(builtin_abs_obj, builtin_abs);

static nb_obj_t builtin_hash(nb_obj_t o) {
    return nb_unary_op(NB_UNARY_OP_HASH, o);
}
static NB_DEFINE_CONST_FUN_OBJ_1(builtin_hash_obj, builtin_hash);

static nb_obj_t builtin_divmod(nb_obj_t a, nb_obj_t b) {
    return nb_binary_op(NB_BINARY_OP_DIVMOD, a, b);
}
static NB_DEFINE_CONST_FUN_OBJ_2(builtin_divmod_obj, builtin_divmod);

static nb_obj_t builtin_pow(size_t n_args, const nb_obj_t *args) {
    // Three arguments are let through by the function object below so that this specific error can
    // be raised in place of a generic argument count error.
    if (n_args == 3) {
        nb_raise_NotImplementedError(NB_ERROR_TEXT("3-arg pow() not supported"));
    }
    return nb_binary_op(NB_BINARY_OP_POWER, args[0], args[1]);
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_pow_obj, 2, 3, builtin_pow);

static nb_obj_t builtin_round(size_t n_args, const nb_obj_t *args) {
    nb_obj_t x = args[0];
    // An explicit None as the second argument counts as no digits, so round(2.6, None) returns an
    // int just as round(2.6) does.
    bool has_digits = n_args == 2 && args[1] != nb_const_none;
    // The bool constants are turned into small ints first, so round(True) gives the int 1 and the
    // integer path below handles both.
    if (x == nb_const_false || x == nb_const_true) {
        x = nb_obj_new_small_int(x == nb_const_true);
    }
    // An int without digits is returned as the same object. With digits it stays in integer
    // arithmetic, which keeps large values exact; going through a float would lose their low
    // digits.
    if (nb_obj_is_int(x)) {
        return has_digits ? nb_obj_int_round(x, nb_obj_get_int(args[1])) : x;
    }
    nb_float_t f = nb_obj_get_float(x);
    // The result type depends on digits: without them a float rounds to an int, with them it stays
    // a float, even for 0 digits. So round(2.6) is 3 and round(2.6, 0) is 3.0.
    if (!has_digits) {
        return nb_float_round_to_int(f);
    }
    return nb_obj_new_float(nb_float_round(f, nb_obj_get_int(args[1])));
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_round_obj, 1, 2, builtin_round);

// bin uses the brace format because % formatting has no binary conversion; hex and oct use the %
// form. The # flag adds the prefix, so 5 gives 0b101, 255 gives 0xff and 8 gives 0o10.
ROM_STR(bin_format, "{:#b}");
ROM_STR(hex_format, "%#x");
ROM_STR(oct_format, "%#o");

static nb_obj_t builtin_bin(nb_obj_t o) {
    // The format function takes the format string as its first argument, as a method call would
    // pass self, so the count is 2 for a single value.
    nb_obj_t args[2] = {NB_ROM_PTR(&bin_format), o};
    return nb_obj_str_format(2, args, nullptr);
}
static NB_DEFINE_CONST_FUN_OBJ_1(builtin_bin_obj, builtin_bin);

static nb_obj_t builtin_hex(nb_obj_t o) {
    return nb_obj_str_percent(NB_ROM_PTR(&hex_format), o);
}
static NB_DEFINE_CONST_FUN_OBJ_1(builtin_hex_obj, builtin_hex);

static nb_obj_t builtin_oct(nb_obj_t o) {
    return nb_obj_str_percent(NB_ROM_PTR(&oct_format), o);
}
static NB_DEFINE_CONST_FUN_OBJ_1(builtin_oct_obj, builtin_oct);

// ---- Characters ---------------------------------------------------------------------------------

static nb_obj_t builtin_chr(nb_obj_t o) {
    nb_int_t c = nb_obj_get_int(o);
    // The range test must come before the conversion to unichar, because a negative number would
    // otherwise turn into a large unsigned code point.
    if (c < 0 || c > nb_int_t(UNICHAR_MAX_CODE_POINT)) {
        nb_raise_ValueError(NB_ERROR_TEXT("chr() arg not in range(0x110000)"));
    }
    // Four bytes hold the longest UTF-8 form of a code point. For example 8364 (the euro sign)
    // encodes as E2 82 AC, so len is 3.
    uint8_t buf[4];
    size_t len = utf8_encode(unichar(c), buf);
    // An already interned string is reused to avoid allocating one. The lookup does not add the
    // character to the pool, and 0 means it was not found, in which case a heap str is made from
    // the stack buffer.
    qstr q = qstr_find_strn(reinterpret_cast<const char *>(buf), len);
    if (q != 0) {
        return nb_obj_new_qstr(q);
    }
    return nb_obj_new_str_copy(&nb_type_str, buf, len);
}
static NB_DEFINE_CONST_FUN_OBJ_1(builtin_chr_obj, builtin_chr);

[[noreturn]] static void raise_ord_length(size_t len) {
    nb_raise_TypeError_varg(
        NB_ERROR_TEXT("ord() expected a character, but string of length %d found"), int(len));
}

static nb_obj_t builtin_ord(nb_obj_t o) {
    // Strings are measured in characters, not bytes: the euro sign takes three bytes but has
    // n_chars 1 and is accepted, while an empty string fails with length 0. Other objects must
    // offer a readable buffer of exactly one byte, so ord(b'A') is 65.
    if (nb_obj_is_str(o)) {
        size_t len;
        const uint8_t *s = reinterpret_cast<const uint8_t *>(nb_obj_str_get_data(o, &len));
        size_t n_chars = utf8_charlen(s, len);
        if (n_chars != 1) {
            raise_ord_length(n_chars);
        }
        return nb_obj_new_small_int(nb_int_t(utf8_get_char(s, s + len)));
    }
    nb_buffer_info_t info;
    nb_get_buffer_raise(o, &info, NB_BUFFER_READ);
    if (info.len != 1) {
        raise_ord_length(info.len);
    }
    return nb_obj_new_small_int(static_cast<const uint8_t *>(info.buf)[0]);
}
static NB_DEFINE_CONST_FUN_OBJ_1(builtin_ord_obj, builtin_ord);

// ---- Iteration ----------------------------------------------------------------------------------

static nb_obj_t all_any(nb_obj_t o, bool stop_at) {
    // The iterator may be built in this stack buffer to save an allocation, so it must not outlive
    // the call. builtin_sum and min_max do the same.
    nb_obj_iter_buf_t iter_buf;
    nb_obj_t it = nb_getiter(o, &iter_buf);
    nb_obj_t item;
    // The scan ends at the first item whose truth equals stop_at, so later items are not fetched.
    // all stops at a false item and any at a true one; an empty iterable falls through to the
    // opposite answer, giving True for all and False for any.
    while ((item = nb_iternext(it)) != NB_OBJ_NULL) {
        if (nb_obj_is_true(item) == stop_at) {
            return nb_obj_new_bool(stop_at);
        }
    }
    return nb_obj_new_bool(!stop_at);
}

static nb_obj_t builtin_all(nb_obj_t o) {
    return all_any(o, false);
}
static NB_DEFINE_CONST_FUN_OBJ_1(builtin_all_obj, builtin_all);

static nb_obj_t builtin_any(nb_obj_t o) {
    return all_any(o, true);
}
static NB_DEFINE_CONST_FUN_OBJ_1(builtin_any_obj, builtin_any);

static nb_obj_t builtin_iter(nb_obj_t o) {
    // The iterator is handed to the program, so no stack buffer is offered here: one would be gone
    // when this function returns.
    return nb_getiter(o, nullptr);
}
static NB_DEFINE_CONST_FUN_OBJ_1(builtin_iter_obj, builtin_iter);

static nb_obj_t builtin_next(nb_obj_t it) {
    // The end of iteration can arrive as a null return instead of an exception. It is turned into
    // a StopIteration here, carrying the value left in stop_iteration_arg, so that value must be
    // read before other iteration can overwrite it.
    nb_obj_t value = nb_iternext_allow_raise(it);
    if (value == NB_OBJ_NULL) {
        nb_raise_StopIteration(NB_STATE_THREAD(stop_iteration_arg));
    }
    return value;
}
NB_DEFINE_CONST_FUN_OBJ_1(nb_builtin_next_obj, builtin_next);

static nb_obj_t builtin_len(nb_obj_t o) {
    return nb_obj_len(o);
}
static NB_DEFINE_CONST_FUN_OBJ_1(builtin_len_obj, builtin_len);

static nb_obj_t builtin_sum(size_t n_args, const nb_obj_t *args) {
    nb_obj_t total = n_args > 1 ? args[1] : nb_obj_new_small_int(0);
    nb_obj_iter_buf_t iter_buf;
    nb_obj_t it = nb_getiter(args[0], &iter_buf);
    nb_obj_t item;
    while ((item = nb_iternext(it)) != NB_OBJ_NULL) {
        // This is a plain add, not an in-place one, so the caller's start value is not the target
        // of the operation. With a start of [] the items [1] and [2] give [1, 2]; for an empty
        // iterable the start object itself is returned.
        total = nb_binary_op(NB_BINARY_OP_ADD, total, item);
    }
    return total;
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_sum_obj, 1, 2, builtin_sum);

static nb_obj_t builtin_sorted(size_t n_args, const nb_obj_t *args, nb_map_t *kwargs) {
    // The function object sets a minimum of one positional argument but no maximum, so the upper
    // limit is checked here.
    if (n_args > 1) {
        nb_raise_TypeError(NB_ERROR_TEXT("must use keyword argument for key function"));
    }
    // The items are copied into a new list and that copy is sorted in place, so the argument keeps
    // its order. kwargs goes on untouched, which leaves the handling of key and reverse to the
    // list sort.
    nb_obj_t list = nb_obj_new_list(0, nullptr);
    nb_obj_list_extend(list, args[0]);
    nb_obj_list_sort(1, &list, kwargs);
    return list;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(builtin_sorted_obj, 1, builtin_sorted);

// min and max: the first candidate whose key beats the best so far (op is LESS or MORE), so
// the first of equal candidates wins.
static nb_obj_t min_max(size_t n_args, const nb_obj_t *args, nb_map_t *kwargs, nb_binary_op_t op) {
    enum { ARG_KEY, ARG_DEFAULT, ARG_NUM };
    static const nb_arg_t allowed[ARG_NUM] = {
        {NB_QSTR_key, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_default, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = NB_OBJ_NULL}},
    };
    nb_arg_val_t vals[ARG_NUM];
    nb_arg_parse_all(0, args, kwargs, ARG_NUM, allowed, vals);
    nb_obj_t key_fun = vals[ARG_KEY].u_obj;
    // key=None means the same as no key, so both cases are folded into NB_OBJ_NULL and the loop
    // has one test to make.
    if (key_fun == nb_const_none) {
        key_fun = NB_OBJ_NULL;
    }
    nb_obj_iter_buf_t iter_buf;
    nb_obj_t it = NB_OBJ_NULL;
    // One positional argument is an iterable of candidates; with two or more, the arguments are
    // the candidates. In the second case it stays null, which is how the loop knows where to fetch
    // from.
    if (n_args == 1) {
        it = nb_getiter(args[0], &iter_buf);
    }
    nb_obj_t best = NB_OBJ_NULL;
    nb_obj_t best_key = NB_OBJ_NULL;
    for (size_t i = 0;; ++i) {
        nb_obj_t item;
        if (it != NB_OBJ_NULL) {
            item = nb_iternext(it);
        } else {
            item = i < n_args ? args[i] : NB_OBJ_NULL;
        }
        if (item == NB_OBJ_NULL) {
            break;
        }
        // The key function runs once per candidate and its result is kept in best_key, so the best
        // item's key is not computed again. Without a key function the item is compared directly.
        nb_obj_t key = key_fun != NB_OBJ_NULL ? nb_call_function_1(key_fun, item) : item;
        // A null best marks that there is no candidate yet, so the first one is taken without a
        // comparison. For min over 3, 1, 1: 3 is taken, 1 < 3 replaces it, and 1 < 1 is false, so
        // the earlier 1 stays.
        if (best == NB_OBJ_NULL || nb_obj_is_true(nb_binary_op(op, key, best_key))) {
            best = item;
            best_key = key;
        }
    }
    // best is still null just when there were no candidates. The default is used in this case
    // alone and is returned as given, without passing through the key function.
    if (best == NB_OBJ_NULL) {
        if (vals[ARG_DEFAULT].u_obj != NB_OBJ_NULL) {
            return vals[ARG_DEFAULT].u_obj;
        }
        nb_raise_ValueError(NB_ERROR_TEXT("arg is an empty sequence"));
    }
    return best;
}

static nb_obj_t builtin_max(size_t n_args, const nb_obj_t *args, nb_map_t *kwargs) {
    return min_max(n_args, args, kwargs, NB_BINARY_OP_MORE);
}
static NB_DEFINE_CONST_FUN_OBJ_KW(builtin_max_obj, 1, builtin_max);

static nb_obj_t builtin_min(size_t n_args, const nb_obj_t *args, nb_map_t *kwargs) {
    return min_max(n_args, args, kwargs, NB_BINARY_OP_LESS);
}
static NB_DEFINE_CONST_FUN_OBJ_KW(builtin_min_obj, 1, builtin_min);

// ---- Objects and attributes ---------------------------------------------------------------------

static nb_obj_t builtin_callable(nb_obj_t o) {
    return nb_obj_new_bool(nb_obj_is_callable(o));
}
static NB_DEFINE_CONST_FUN_OBJ_1(builtin_callable_obj, builtin_callable);

static nb_obj_t builtin_id(nb_obj_t o) {
    return nb_obj_id(o);
}
static NB_DEFINE_CONST_FUN_OBJ_1(builtin_id_obj, builtin_id);

static nb_obj_t builtin_getattr(size_t n_args, const nb_obj_t *args) {
    qstr attr = nb_obj_str_get_qstr(args[1]);
    if (n_args == 2) {
        // Without a default, a missing attribute is left to raise from this call; the
        // three-argument form below uses the protected lookup so that absence shows as a null
        // dest[0].
        return nb_load_attr(args[0], attr);
    }
    nb_obj_t dest[2];
    nb_load_method_protected(args[0], attr, dest, false);
    if (dest[0] == NB_OBJ_NULL) {
        return args[2];
    }
    // The lookup may return a function and its self separately, in dest[0] and dest[1]. They have
    // to be joined into a bound method before being handed out as one value; a null dest[1] means
    // dest[0] is already complete.
    return dest[1] == NB_OBJ_NULL ? dest[0] : nb_obj_new_bound_meth(dest[0], dest[1]);
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_getattr_obj, 2, 3, builtin_getattr);

static nb_obj_t builtin_setattr(nb_obj_t obj, nb_obj_t name, nb_obj_t value) {
    nb_store_attr(obj, nb_obj_str_get_qstr(name), value);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_3(builtin_setattr_obj, builtin_setattr);

static nb_obj_t builtin_delattr(nb_obj_t obj, nb_obj_t name) {
    // Storing NB_OBJ_NULL is the request to delete, so setattr and delattr share one store path.
    nb_store_attr(obj, nb_obj_str_get_qstr(name), NB_OBJ_NULL);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(builtin_delattr_obj, builtin_delattr);

static nb_obj_t builtin_hasattr(nb_obj_t obj, nb_obj_t name) {
    nb_obj_t dest[2];
    nb_load_method_protected(obj, nb_obj_str_get_qstr(name), dest, false);
    return nb_obj_new_bool(dest[0] != NB_OBJ_NULL);
}
static NB_DEFINE_CONST_FUN_OBJ_2(builtin_hasattr_obj, builtin_hasattr);

static nb_obj_t builtin_globals(void) {
    // The live dict is returned, not a copy, so changes the program makes to it change the actual
    // global names.
    return NB_OBJ_FROM_PTR(nb_globals_get());
}
static NB_DEFINE_CONST_FUN_OBJ_0(builtin_globals_obj, builtin_globals);

static nb_obj_t builtin_locals(void) {
    return NB_OBJ_FROM_PTR(nb_locals_get());
}
static NB_DEFINE_CONST_FUN_OBJ_0(builtin_locals_obj, builtin_locals);

static nb_obj_t builtin_dir(size_t n_args, const nb_obj_t *args) {
    nb_obj_t list = nb_obj_new_list(0, nullptr);
    if (n_args == 0) {
        const nb_map_t *map = &nb_locals_get()->map;
        // The walk covers alloc slots rather than used ones, because the live keys of a hash table
        // lie scattered between empty slots and tombstones.
        for (size_t i = 0; i < map->alloc; ++i) {
            if (nb_map_slot_is_filled(map->table[i].key)) {
                nb_obj_list_append(list, map->table[i].key);
            }
        }
        return list;
    }
    nb_obj_t obj = args[0];
    nb_obj_t dest[2];
    // An object's own __dir__ takes precedence and its result is returned as it comes. dest
    // already holds the method and its self, so the call passes 0 positional and 0 keyword
    // arguments.
    nb_load_method_maybe(obj, NB_QSTR___dir__, dest);
    if (dest[0] != NB_OBJ_NULL) {
        return nb_call_method_n_kw(0, 0, dest);
    }
    // Every interned name the object answers to; names interned while looking stay unvisited.
    const qstr_pool_t *pool = NB_STATE_VM(last_pool);
    size_t n_qstr = pool->total_prev_len + pool->len;
    for (qstr q = 2; q < n_qstr; ++q) {
        // Names are found by trying them one after another, which covers attributes that are
        // computed on lookup as well as those in tables. The list comes out in interning order,
        // not alphabetically, and the cost grows with the number of interned names.
        nb_load_method_protected(obj, q, dest, true);
        if (dest[0] != NB_OBJ_NULL) {
            nb_obj_list_append(list, nb_obj_new_qstr(q));
        }
    }
    return list;
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_dir_obj, 0, 1, builtin_dir);

// ---- Classes ------------------------------------------------------------------------------------

static bool is_class(nb_obj_t o) {
    // The order of the tests matters: the type field may be read just after the word is known to
    // be an object pointer, and the comparison with NB_OBJ_SENTINEL keeps the reserved low words
    // from being dereferenced.
    return nb_obj_is_obj(o) && o > NB_OBJ_SENTINEL &&
           nb_obj_to_ptr<nb_obj_base_t>(o)->type == &nb_type_type;
}

// cls (a class) is classinfo, derives from it, or from one class of a classinfo tuple.
static nb_obj_t subclass_check(nb_obj_t cls, nb_obj_t classinfo) {
    // A single class is treated as a list of one by pointing items at the parameter itself, so one
    // loop serves both forms. An empty tuple gives len 0 and the answer False.
    size_t len = 1;
    const nb_obj_t *items = &classinfo;
    if (nb_obj_is_exact_type(classinfo, &nb_type_tuple)) {
        nb_obj_tuple_t *t = nb_obj_to_ptr<nb_obj_tuple_t>(classinfo);
        len = t->len;
        items = t->items;
    }
    for (size_t i = 0; i < len; ++i) {
        // Entries are checked as they are reached, so a match returns before later entries are
        // looked at: (int, 5) is accepted for int but raises for str. A tuple nested inside the
        // tuple is not a class and raises too.
        if (!is_class(items[i])) {
            nb_raise_TypeError(
                NB_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
        }
        // object is matched by identity before the walk through the bases, so the answer is True
        // for it without relying on object being listed as a base.
        if (items[i] == NB_OBJ_FROM_PTR(&nb_type_object) ||
            nb_obj_is_subclass_fast(cls, items[i])) {
            return nb_const_true;
        }
    }
    return nb_const_false;
}

static nb_obj_t builtin_issubclass(nb_obj_t cls, nb_obj_t classinfo) {
    if (!is_class(cls)) {
        nb_raise_TypeError(NB_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return subclass_check(cls, classinfo);
}
static NB_DEFINE_CONST_FUN_OBJ_2(builtin_issubclass_obj, builtin_issubclass);

static nb_obj_t builtin_isinstance(nb_obj_t o, nb_obj_t classinfo) {
    // The type of an object is itself a class, so unlike issubclass there is no check of the first
    // argument.
    return subclass_check(NB_OBJ_FROM_PTR(nb_obj_get_type(o)), classinfo);
}
static NB_DEFINE_CONST_FUN_OBJ_2(builtin_isinstance_obj, builtin_isinstance);

// ---- help ---------------------------------------------------------------------------------------

static constexpr char help_welcome_text[] =
    "Welcome to " KELPIE_PRODUCT_NAME " " KELPIE_VERSION "!\n"
    "\n"
    "Visit " KELPIE_WEB_URL " for more information.\n"
    "\n"
    "To list built-in modules type `help(\"modules\")`.\n";

void nb_help_print_welcome(void) {
    nb_print_str(&nb_plat_print, help_welcome_text);
}

// Column width of the module listing.
constexpr size_t HELP_COLUMN = 18;
// This is the number of names per line at most; help_print_modules derives the number of rows from
// it.
constexpr size_t HELP_COLUMNS = 4;

// Appends the map's names from position n on and returns the new count, so calls can be chained.
// The map must be dense, with its used entries at the front and interned-string keys, and names
// must have room for them.
static size_t help_add_names(const nb_map_t *map, qstr *names, size_t n) {
    for (size_t i = 0; i < map->used; ++i) {
        names[n++] = nb_obj_qstr_value(map->table[i].key);
    }
    return n;
}

void nb_help_print_modules(void) {
    size_t total = nb_builtin_module_map.used + nb_builtin_extensible_module_map.used;
    // The array is sized for both maps together before either is copied. The allocation can raise
    // MemoryError, which happens before any output.
    qstr *names = m_new<qstr>(total);
    size_t n = help_add_names(&nb_builtin_module_map, names, 0);
    n = help_add_names(&nb_builtin_extensible_module_map, names, n);
    // Insertion sort, bytewise: a few dozen names.
    for (size_t i = 1; i < n; ++i) {
        qstr q = names[i];
        size_t j = i;
        while (j > 0 && strcmp(qstr_str(names[j - 1]), qstr_str(q)) > 0) {
            names[j] = names[j - 1];
            --j;
        }
        names[j] = q;
    }
    // This rounds up so that four columns are enough. Names run down the columns: with n = 10
    // there are 3 rows, and row 0 shows entries 0, 3, 6 and 9, row 1 shows 1, 4 and 7. With n = 0
    // there are no rows.
    size_t rows = (n + HELP_COLUMNS - 1) / HELP_COLUMNS;
    for (size_t row = 0; row < rows; ++row) {
        size_t col = 0;
        for (size_t idx = row; idx < n; idx += rows) {
            if (col > 0) {
                // Pads to the next multiple of 18: after a 5-character name col is 5 and pad is
                // 13. A name of exactly 18 characters gets a full 18 spaces, so pad is at least 1
                // and neighbouring names stay apart. A longer name pushes the rest of its row one
                // column further.
                size_t pad = HELP_COLUMN - col % HELP_COLUMN;
                for (size_t k = 0; k < pad; ++k) {
                    nb_print_str(&nb_plat_print, " ");
                }
                col += pad;
            }
            col += size_t(nb_print_str(&nb_plat_print, qstr_str(names[idx])));
        }
        nb_print_str(&nb_plat_print, "\n");
    }
    m_free(names);
    nb_print_str(&nb_plat_print, "Plus any modules on the filesystem\n");
}

static void help_print_table(const nb_obj_dict_t *dict) {
    // A null table is accepted and prints nothing, so the caller can pass on the result of a type
    // lookup unchecked.
    if (dict == nullptr) {
        return;
    }
    const nb_map_t *map = &dict->map;
    // Unlike help_add_names, this walks the whole allocation and skips unfilled slots, since the
    // dict of a user module or class may be a hash table with gaps.
    for (size_t i = 0; i < map->alloc; ++i) {
        if (!nb_map_slot_is_filled(map->table[i].key)) {
            continue;
        }
        nb_print_str(&nb_plat_print, "  ");
        nb_obj_print_helper(&nb_plat_print, map->table[i].key, PRINT_STR);
        nb_print_str(&nb_plat_print, " -- ");
        nb_obj_print_helper(&nb_plat_print, map->table[i].value, PRINT_STR);
        nb_print_str(&nb_plat_print, "\n");
    }
}

static nb_obj_t builtin_help(size_t n_args, const nb_obj_t *args) {
    if (n_args == 0) {
        nb_help_print_welcome();
        return nb_const_none;
    }
    nb_obj_t obj = args[0];
    // The string modules is the one special word; another string is described as an ordinary
    // object of type str.
    if (nb_obj_is_str(obj) && nb_obj_equal(obj, nb_obj_new_qstr(NB_QSTR_modules))) {
        nb_help_print_modules();
        return nb_const_none;
    }
    nb_print_str(&nb_plat_print, "object ");
    nb_obj_print_helper(&nb_plat_print, obj, PRINT_STR);
    nb_cprintf(&nb_plat_print, NB_ERROR_TEXT(" is of type %q\n"),
               unsigned(nb_obj_get_type_qstr(obj)));
    // A module shows its globals and a class its own table, while other objects show the table of
    // their type. The class test has to come before the last case, because the type of a class is
    // type, whose table would be printed instead.
    if (nb_obj_is_exact_type(obj, &nb_type_module)) {
        help_print_table(nb_module_get_globals(obj));
    } else if (is_class(obj)) {
        help_print_table(nb_type_get_locals_dict(nb_obj_to_ptr<nb_obj_type_t>(obj)));
    } else {
        help_print_table(nb_type_get_locals_dict(nb_obj_get_type(obj)));
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_help_obj, 0, 1, builtin_help);

// ---- The module ---------------------------------------------------------------------------------

// The table in its order: X(name, value word) for each entry but the exception types, which
// follow in the order of NB_EXCEPTION_TYPES.
#define BUILTIN_ENTRIES(X)                                                                         \
    X(NB_QSTR___name__, NB_ROM_QSTR(NB_QSTR_builtins))                                             \
    X(NB_QSTR___build_class__, NB_ROM_PTR(&nb_builtin___build_class___obj))                        \
    X(NB_QSTR___import__, NB_ROM_PTR(&nb_builtin___import___obj))                                  \
    X(NB_QSTR___repl_print__, NB_ROM_PTR(&nb_builtin___repl_print___obj))                          \
    X(NB_QSTR_bool, NB_ROM_PTR(&nb_type_bool))                                                     \
    X(NB_QSTR_bytes, NB_ROM_PTR(&nb_type_bytes))                                                   \
    X(NB_QSTR_bytearray, NB_ROM_PTR(&nb_type_bytearray))                                           \
    X(NB_QSTR_complex, NB_ROM_PTR(&nb_type_complex))                                               \
    X(NB_QSTR_dict, NB_ROM_PTR(&nb_type_dict))                                                     \
    X(NB_QSTR_enumerate, NB_ROM_PTR(&nb_type_enumerate))                                           \
    X(NB_QSTR_filter, NB_ROM_PTR(&nb_type_filter))                                                 \
    X(NB_QSTR_float, NB_ROM_PTR(&nb_type_float))                                                   \
    X(NB_QSTR_frozenset, NB_ROM_PTR(&nb_type_frozenset))                                           \
    X(NB_QSTR_int, NB_ROM_PTR(&nb_type_int))                                                       \
    X(NB_QSTR_list, NB_ROM_PTR(&nb_type_list))                                                     \
    X(NB_QSTR_map, NB_ROM_PTR(&nb_type_map))                                                       \
    X(NB_QSTR_memoryview, NB_ROM_PTR(&nb_type_memoryview))                                         \
    X(NB_QSTR_object, NB_ROM_PTR(&nb_type_object))                                                 \
    X(NB_QSTR_property, NB_ROM_PTR(&nb_type_property))                                             \
    X(NB_QSTR_range, NB_ROM_PTR(&nb_type_range))                                                   \
    X(NB_QSTR_reversed, NB_ROM_PTR(&nb_type_reversed))                                             \
    X(NB_QSTR_set, NB_ROM_PTR(&nb_type_set))                                                       \
    X(NB_QSTR_slice, NB_ROM_PTR(&nb_type_slice))                                                   \
    X(NB_QSTR_str, NB_ROM_PTR(&nb_type_str))                                                       \
    X(NB_QSTR_super, NB_ROM_PTR(&nb_type_super))                                                   \
    X(NB_QSTR_tuple, NB_ROM_PTR(&nb_type_tuple))                                                   \
    X(NB_QSTR_type, NB_ROM_PTR(&nb_type_type))                                                     \
    X(NB_QSTR_zip, NB_ROM_PTR(&nb_type_zip))                                                       \
    X(NB_QSTR_classmethod, NB_ROM_PTR(&nb_type_classmethod))                                       \
    X(NB_QSTR_staticmethod, NB_ROM_PTR(&nb_type_staticmethod))                                     \
    X(NB_QSTR_Ellipsis, nb_const_ellipsis)                                                         \
    X(NB_QSTR_NotImplemented, nb_const_notimplemented)                                             \
    X(NB_QSTR_abs, NB_ROM_PTR(&builtin_abs_obj))                                                   \
    X(NB_QSTR_all, NB_ROM_PTR(&builtin_all_obj))                                                   \
    X(NB_QSTR_any, NB_ROM_PTR(&builtin_any_obj))                                                   \
    X(NB_QSTR_bin, NB_ROM_PTR(&builtin_bin_obj))                                                   \
    X(NB_QSTR_callable, NB_ROM_PTR(&builtin_callable_obj))                                         \
    X(NB_QSTR_compile, NB_ROM_PTR(&nb_builtin_compile_obj))                                        \
    X(NB_QSTR_chr, NB_ROM_PTR(&builtin_chr_obj))                                                   \
    X(NB_QSTR_delattr, NB_ROM_PTR(&builtin_delattr_obj))                                           \
    X(NB_QSTR_dir, NB_ROM_PTR(&builtin_dir_obj))                                                   \
    X(NB_QSTR_divmod, NB_ROM_PTR(&builtin_divmod_obj))                                             \
    X(NB_QSTR_eval, NB_ROM_PTR(&nb_builtin_eval_obj))                                              \
    X(NB_QSTR_exec, NB_ROM_PTR(&nb_builtin_exec_obj))                                              \
    X(NB_QSTR_getattr, NB_ROM_PTR(&builtin_getattr_obj))                                           \
    X(NB_QSTR_setattr, NB_ROM_PTR(&builtin_setattr_obj))                                           \
    X(NB_QSTR_globals, NB_ROM_PTR(&builtin_globals_obj))                                           \
    X(NB_QSTR_hasattr, NB_ROM_PTR(&builtin_hasattr_obj))                                           \
    X(NB_QSTR_hash, NB_ROM_PTR(&builtin_hash_obj))                                                 \
    X(NB_QSTR_help, NB_ROM_PTR(&builtin_help_obj))                                                 \
    X(NB_QSTR_hex, NB_ROM_PTR(&builtin_hex_obj))                                                   \
    X(NB_QSTR_id, NB_ROM_PTR(&builtin_id_obj))                                                     \
    X(NB_QSTR_input, NB_ROM_PTR(&builtin_input_obj))                                               \
    X(NB_QSTR_isinstance, NB_ROM_PTR(&builtin_isinstance_obj))                                     \
    X(NB_QSTR_issubclass, NB_ROM_PTR(&builtin_issubclass_obj))                                     \
    X(NB_QSTR_iter, NB_ROM_PTR(&builtin_iter_obj))                                                 \
    X(NB_QSTR_len, NB_ROM_PTR(&builtin_len_obj))                                                   \
    X(NB_QSTR_locals, NB_ROM_PTR(&builtin_locals_obj))                                             \
    X(NB_QSTR_max, NB_ROM_PTR(&builtin_max_obj))                                                   \
    X(NB_QSTR_min, NB_ROM_PTR(&builtin_min_obj))                                                   \
    X(NB_QSTR_next, NB_ROM_PTR(&nb_builtin_next_obj))                                              \
    X(NB_QSTR_oct, NB_ROM_PTR(&builtin_oct_obj))                                                   \
    X(NB_QSTR_open, NB_ROM_PTR(&nb_builtin_open_obj))                                              \
    X(NB_QSTR_ord, NB_ROM_PTR(&builtin_ord_obj))                                                   \
    X(NB_QSTR_pow, NB_ROM_PTR(&builtin_pow_obj))                                                   \
    X(NB_QSTR_print, NB_ROM_PTR(&nb_builtin_print_obj))                                            \
    X(NB_QSTR_repr, NB_ROM_PTR(&builtin_repr_obj))                                                 \
    X(NB_QSTR_round, NB_ROM_PTR(&builtin_round_obj))                                               \
    X(NB_QSTR_sorted, NB_ROM_PTR(&builtin_sorted_obj))                                             \
    X(NB_QSTR_sum, NB_ROM_PTR(&builtin_sum_obj))                                                   \
    X(NB_QSTR_BaseException, NB_ROM_PTR(&nb_type_BaseException))

// BUILTIN_ENTRIES and NB_EXCEPTION_TYPES are expanded twice, with the TABLE_ macros into the table
// and with the KEY_ macros into a list of names. Adding an entry to the shared list therefore
// keeps both in step, which the index needs because it stores positions.
#define TABLE_ENTRY(Q, VALUE) {NB_ROM_QSTR(Q), VALUE},
#define TABLE_EXC(NAME) TABLE_ENTRY(NB_QSTR_##NAME, NB_ROM_PTR(&nb_type_##NAME))
#define KEY_ENTRY(Q, VALUE) Q,
#define KEY_EXC(NAME) NB_QSTR_##NAME,

// Read-only and linear, in this order.
static const nb_rom_map_elem_t builtins_globals_table[] = {BUILTIN_ENTRIES(TABLE_ENTRY)
                                                               NB_EXCEPTION_TYPES(TABLE_EXC)};
static NB_DEFINE_CONST_DICT(builtins_globals, builtins_globals_table);

// The table's names, for building its index at compile time (no storage of their own).
static constexpr qstr builtins_keys[] = {BUILTIN_ENTRIES(KEY_ENTRY) NB_EXCEPTION_TYPES(KEY_EXC)};
static constexpr size_t N_BUILTINS = sizeof(builtins_keys) / sizeof(builtins_keys[0]);
// The index is built from builtins_keys but used on builtins_globals_table, so position i must
// mean the same entry in both. This checks the lengths; the equal order follows from the shared
// macros.
static_assert(N_BUILTINS == sizeof(builtins_globals_table) / sizeof(builtins_globals_table[0]));
// The limit also keeps entry + 1 within a uint8_t, and leaves at least 129 of the 256 slots empty.
// The probing loops below have no other bound and rely on reaching an empty slot.
static_assert(N_BUILTINS < 128, "the index is kept under half full");

// An open-addressed index of the table: slot -> entry + 1, 0 for an empty slot, so a global
// name that is not in globals finds its built-in in one or two probes instead of a scan of the
// table.
struct builtins_index_t {
    uint8_t slots[256];
};

static constexpr unsigned index_slot(qstr q) {
    // The product wraps at 32 bits and its top 8 bits are the slot, which is always 0 to 255.
    // Neighbouring numbers are spread apart: 1 gives slot 158, 2 gives 60 and 3 gives 218.
    // Building and lookup must both use this function.
    return (uint32_t(q) * 2654435761u) >> 24;
}

static consteval builtins_index_t make_builtins_index(void) {
    builtins_index_t index = {};
    for (size_t i = 0; i < N_BUILTINS; ++i) {
        unsigned h = index_slot(builtins_keys[i]);
        // On a collision the entry moves to the next free slot, with & 255 wrapping from 255 to 0.
        // If a name were listed twice, the first entry would lie earlier on the probe path and be
        // the one found.
        while (index.slots[h] != 0) {
            h = (h + 1) & 255;
        }
        index.slots[h] = uint8_t(i + 1);
    }
    return index;
}

// The compiler runs the builder, so the finished index is constant data and costs no start-up time
// or heap.
static constexpr builtins_index_t builtins_index = make_builtins_index();

// Follows the same probe path as make_builtins_index and returns null at the first empty slot,
// which proves the name absent because entries are not removed. It neither allocates nor calls
// user code: interned strings are compared as whole words.
const nb_map_elem_t *nb_builtins_find(qstr q) {
    nb_obj_t key = nb_obj_new_qstr(q);
    for (unsigned h = index_slot(q);; h = (h + 1) & 255) {
        unsigned s = builtins_index.slots[h];
        if (s == 0) {
            return nullptr;
        }
        // Slots store entry + 1, so 1 is taken off here; a slot value of 1 refers to table entry
        // 0. A slot may hold a different name that collided, so the key is compared before the
        // entry is accepted.
        const nb_rom_map_elem_t *e = &builtins_globals_table[s - 1];
        if (e->key == key) {
            // The cast relies on both element structs having the same layout. The result points
            // into the read-only table, so callers may read the value but not write to it.
            return reinterpret_cast<const nb_map_elem_t *>(e);
        }
    }
}

// The module record wants a non-const dict pointer, hence the cast. The dict itself remains
// constant, with a fixed map, and must not be written through this pointer.
const nb_obj_module_t nb_module_builtins = {{&nb_type_module},
                                            const_cast<nb_obj_dict_t *>(&builtins_globals)};
