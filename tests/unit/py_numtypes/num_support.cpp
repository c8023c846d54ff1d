// Builders and helpers of the number and array tests.

#include "num_support.h"

#include <cstring>

#include "py/map.h"
#include "py/objarray.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"

// ---- Builders -------------------------------------------------------------------------------

nb_obj_t Z(const char *decimal) {
    // neg doubles as the pointer offset: for "-12" it is 1, so p starts at "12" and the sign
    // travels separately as a flag. An empty text reads its terminator here, which gives no sign
    // and length 0.
    bool neg = decimal[0] == '-';
    const char *p = decimal + neg;
    return nb_obj_new_int_from_str_len(&p, strlen(p), neg, 10);
}

nb_obj_t S(const std::string &text) {
    return nb_obj_new_str(text.data(), text.size());
}

nb_obj_t B(const std::string &bytes) {
    return nb_obj_new_bytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

nb_obj_t BA(const std::string &bytes) {
    return nb_obj_new_bytearray(bytes.size(), bytes.data());
}

nb_obj_t T(std::initializer_list<nb_obj_t> items) {
    return nb_obj_new_tuple(items.size(), items.begin());
}

nb_obj_t L(std::initializer_list<nb_obj_t> items) {
    return nb_obj_new_list(items.size(), items.begin());
}

nb_obj_t slice(nb_obj_t start, nb_obj_t stop, nb_obj_t step) {
    return nb_obj_new_slice(start, stop, step);
}

nb_obj_t qs(const char *name) {
    return nb_obj_new_qstr(qstr_from_str(name));
}

// ---- Printing and errors --------------------------------------------------------------------

std::string bytes_of(nb_obj_t o) {
    nb_buffer_info_t info;
    nb_get_buffer_raise(o, &info, NB_BUFFER_READ);
    // Built with an explicit length so that zero bytes inside the data are kept. The result is a
    // copy and no longer depends on o.
    return std::string(static_cast<const char *>(info.buf), info.len);
}

std::string raised(const std::function<void()> &f) {
    // test_catch gives NB_OBJ_NULL when f ends normally, which becomes the empty string. Otherwise
    // the type name is fetched next to the full text, to tell a bare exception from one with a
    // message: "ValueError: " comes back as "ValueError".
    nb_obj_t exc = test_catch(f);
    if (exc == NB_OBJ_NULL) {
        return "";
    }
    std::string text = qstr_str(nb_obj_get_type_qstr(exc));
    std::string msg = test_exc_text(exc);
    // PRINT_EXC gives "Type: message", and "Type: " without a message.
    return msg == text + ": " ? text : msg;
}

// ---- Operators and calls --------------------------------------------------------------------

struct op_name_t {
    const char *name;
    nb_binary_op_t op;
};
// op() scans this from the top and compares whole spellings, so "<", "<<" and "<<=" cannot be
// confused and the rows may stand in any order. An operator needs a row here before a test can use
// it.
static const op_name_t binary_ops[] = {
    {"<", NB_BINARY_OP_LESS},
    {">", NB_BINARY_OP_MORE},
    {"==", NB_BINARY_OP_EQUAL},
    {"<=", NB_BINARY_OP_LESS_EQUAL},
    {">=", NB_BINARY_OP_MORE_EQUAL},
    {"!=", NB_BINARY_OP_NOT_EQUAL},
    {"in", NB_BINARY_OP_IN},
    {"|=", NB_BINARY_OP_INPLACE_OR},
    {"^=", NB_BINARY_OP_INPLACE_XOR},
    {"&=", NB_BINARY_OP_INPLACE_AND},
    {"<<=", NB_BINARY_OP_INPLACE_LSHIFT},
    {">>=", NB_BINARY_OP_INPLACE_RSHIFT},
    {"+=", NB_BINARY_OP_INPLACE_ADD},
    {"-=", NB_BINARY_OP_INPLACE_SUBTRACT},
    {"*=", NB_BINARY_OP_INPLACE_MULTIPLY},
    {"//=", NB_BINARY_OP_INPLACE_FLOOR_DIVIDE},
    {"/=", NB_BINARY_OP_INPLACE_TRUE_DIVIDE},
    {"%=", NB_BINARY_OP_INPLACE_MODULO},
    {"**=", NB_BINARY_OP_INPLACE_POWER},
    {"|", NB_BINARY_OP_OR},
    {"^", NB_BINARY_OP_XOR},
    {"&", NB_BINARY_OP_AND},
    {"<<", NB_BINARY_OP_LSHIFT},
    {">>", NB_BINARY_OP_RSHIFT},
    {"+", NB_BINARY_OP_ADD},
    {"-", NB_BINARY_OP_SUBTRACT},
    {"*", NB_BINARY_OP_MULTIPLY},
    {"@", NB_BINARY_OP_MAT_MULTIPLY},
    {"//", NB_BINARY_OP_FLOOR_DIVIDE},
    {"/", NB_BINARY_OP_TRUE_DIVIDE},
    {"%", NB_BINARY_OP_MODULO},
    {"**", NB_BINARY_OP_POWER},
    {"divmod", NB_BINARY_OP_DIVMOD},
};

nb_obj_t op(nb_obj_t lhs, const char *name, nb_obj_t rhs) {
    for (const op_name_t &o : binary_ops) {
        if (strcmp(o.name, name) == 0) {
            return nb_binary_op(o.op, lhs, rhs);
        }
    }
    // ADD_FAILURE records the failure without leaving the function; FAIL would not compile here,
    // as it returns no value. None then gives the caller a real object to go on with.
    ADD_FAILURE() << "unknown operator " << name;
    return nb_const_none;
}

nb_obj_t unary(const char *name, nb_obj_t o) {
    // Kept apart from binary_ops because "+" and "-" stand for different operators there.
    static const struct {
        const char *name;
        nb_unary_op_t op;
    } ops[] = {{"+", NB_UNARY_OP_POSITIVE}, {"-", NB_UNARY_OP_NEGATIVE}, {"~", NB_UNARY_OP_INVERT},
               {"not", NB_UNARY_OP_NOT},    {"bool", NB_UNARY_OP_BOOL},  {"len", NB_UNARY_OP_LEN},
               {"hash", NB_UNARY_OP_HASH},  {"abs", NB_UNARY_OP_ABS}};
    for (const auto &u : ops) {
        if (strcmp(u.name, name) == 0) {
            return nb_unary_op(u.op, o);
        }
    }
    ADD_FAILURE() << "unknown unary operator " << name;
    return nb_const_none;
}

nb_obj_t call_class(const nb_obj_type_t *type, const char *name,
                    std::initializer_list<nb_obj_t> args,
                    std::initializer_list<std::pair<const char *, nb_obj_t>> kw) {
    // nb_map_lookup takes a mutable map, hence the cast; NB_MAP_LOOKUP asks for a search, not an
    // insertion. Only this one table is searched, so an inherited method ends in the failure
    // below.
    nb_map_t *locals = const_cast<nb_map_t *>(&nb_type_get_locals_dict(type)->map);
    nb_map_elem_t *e = nb_map_lookup(locals, qs(name), NB_MAP_LOOKUP);
    if (e == nullptr) {
        ADD_FAILURE() << "no " << name;
        return nb_const_none;
    }
    test_words_t a;
    nb_obj_t fun = e->value;
    // A class method is stored wrapped, so the inner function is taken out and type becomes its
    // first argument. For a plain method nothing is added: the caller must put self first in args.
    if (nb_obj_is_exact_type(fun, &nb_type_classmethod)) {
        fun = nb_obj_to_ptr<nb_obj_static_class_method_t>(fun)->fun;
        a.push(NB_OBJ_FROM_PTR(type));
    }
    a.push(args);
    // Taken before the keywords are pushed, since it must count positional words only. A class
    // method with two arguments and one keyword gives n_args 3 and kw.size() 1, with five words in
    // a.
    size_t n_args = a.n;
    for (const auto &k : kw) {
        a.push(qs(k.first));
        a.push(k.second);
    }
    return nb_call_function_n_kw(fun, n_args, kw.size(), a.w);
}

nb_obj_t get(nb_obj_t obj, nb_obj_t index) {
    // The sentinel in the value position asks for a load; set() makes the same call with a real
    // value to store.
    return nb_obj_subscr(obj, index, NB_OBJ_SENTINEL);
}

void set(nb_obj_t obj, nb_obj_t index, nb_obj_t value) {
    nb_obj_subscr(obj, index, value);
}

bool truth(nb_obj_t o) {
    return nb_obj_is_true(o);
}
