// Builders and helpers of the str/bytes tests.

#include "str_support.h"

#include <cstring>

#include "py/objfun.h"
#include "py/objslice.h"
#include "py/objstr_deps.h"
#include "py/runtime.h"
#include "tests/support/test_exec.h"

// ---------------------------------------------------------------------------------------------
// Builders and helpers

nb_obj_t S(std::string_view utf8) {
    return nb_obj_new_str(utf8.data(), utf8.size());
}

nb_obj_t B(std::string_view bytes) {
    return nb_obj_new_bytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

nb_obj_t T(std::initializer_list<nb_obj_t> items) {
    return nb_obj_new_tuple(items.size(), items.begin());
}

nb_obj_t L(std::initializer_list<nb_obj_t> items) {
    return nb_obj_new_list(items.size(), items.begin());
}

nb_obj_t BA(std::string_view bytes) {
    vstr_t v;
    // The buffer gets its full length first, so memcpy can fill it in one step; zero bytes are
    // kept because the length comes from the view.
    vstr_init_len(&v, bytes.size());
    memcpy(v.buf, bytes.data(), bytes.size());
    return nb_obj_new_str_type_from_vstr(&nb_type_bytearray, &v);
}

nb_obj_t D(std::initializer_list<std::pair<const char *, nb_obj_t>> items) {
    nb_obj_dict_t *d = nb_obj_malloc<nb_obj_dict_t>(&nb_type_dict);
    nb_map_init(&d->map, 0);
    for (auto &kv : items) {
        // The lookup returns the key's slot, adding it if needed, so the map can start with no
        // room at all. A repeated key gets the same slot and the last value wins.
        nb_map_lookup(&d->map, S(kv.first), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = kv.second;
    }
    return NB_OBJ_FROM_PTR(d);
}

nb_obj_t qs(const char *name) {
    return nb_obj_new_qstr(qstr_from_str(name));
}

std::string text(nb_obj_t o) {
    size_t len;
    // A bytearray is read through the buffer protocol, everything else through the str/bytes
    // accessor below.
    if (nb_obj_is_exact_type(o, &nb_type_bytearray)) {
        nb_buffer_info_t info;
        nb_get_buffer(o, &info, NB_BUFFER_READ);
        return std::string(static_cast<const char *>(info.buf), info.len);
    }
    const char *d = nb_obj_str_get_data(o, &len);
    return std::string(d, len);
}

std::string printed(nb_obj_t o, nb_print_kind_t kind) {
    vstr_t v;
    nb_print_t print;
    vstr_init_print(&v, 16, &print);
    nb_obj_print_helper(&print, o, kind);
    // Copied out before vstr_clear, which releases the buffer.
    std::string s(v.buf, v.len);
    vstr_clear(&v);
    return s;
}

std::vector<std::string> texts(nb_obj_t seq) {
    size_t n;
    nb_obj_t *items;
    nb_obj_get_array(seq, &n, &items);
    std::vector<std::string> out;
    for (size_t i = 0; i < n; i++) {
        out.push_back(text(items[i]));
    }
    return out;
}

nb_obj_t call(nb_obj_t self, const char *name, std::initializer_list<nb_obj_t> args,
              std::initializer_list<std::pair<const char *, nb_obj_t>> kw) {
    const nb_obj_type_t *type = nb_obj_get_type(self);
    const nb_obj_dict_t *locals = nb_type_get_locals_dict(type);
    EXPECT_NE(locals, nullptr);
    nb_map_elem_t *e = nb_map_lookup(const_cast<nb_map_t *>(&locals->map), qs(name), NB_MAP_LOOKUP);
    EXPECT_NE(e, nullptr) << "no method " << name;
    // EXPECT_NE only records the failure and goes on, so the missing entry still has to be stopped
    // here.
    if (e == nullptr) {
        return NB_OBJ_NULL;
    }
    nb_obj_t fun = e->value;
    test_words_t argv;
    // A class method is unwrapped and receives the type first; any other function receives self.
    if (nb_obj_is_exact_type(fun, &nb_type_classmethod)) {
        fun = nb_obj_to_ptr<nb_obj_static_class_method_t>(fun)->fun;
        argv.push(NB_OBJ_FROM_PTR(type));
    } else {
        argv.push(self);
    }
    argv.push(args);
    // Positional words only, with self or the type included; the keyword pairs follow them in
    // argv.
    size_t n_args = argv.n;
    for (auto &kv : kw) {
        argv.push(qs(kv.first));
        argv.push(kv.second);
    }
    // Calls through the function type's own slot, not through the runtime's call helper.
    return nb_type_get_call(nb_obj_get_type(fun))(fun, n_args, kw.size(), argv.w);
}

nb_obj_t make(const nb_obj_type_t *type, std::initializer_list<nb_obj_t> args, size_t n_kw) {
    // args ends with the keyword pairs, two words each: {a, key, value} with n_kw 1 leaves one
    // positional argument. It must hold at least 2 * n_kw items, or the unsigned subtraction
    // wraps.
    return nb_type_get_make_new(type)(type, args.size() - 2 * n_kw, n_kw, args.begin());
}

nb_obj_t binop(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    // Only the left operand's slot is asked, and its answer comes back unchanged.
    return nb_type_get_binary_op(nb_obj_get_type(lhs))(op, lhs, rhs);
}

nb_obj_t subscr(nb_obj_t o, nb_obj_t index) {
    // The sentinel as value means a load.
    return nb_type_get_subscr(nb_obj_get_type(o))(o, index, NB_OBJ_SENTINEL);
}

nb_obj_t slice(nb_obj_t start, nb_obj_t stop, nb_obj_t step) {
    return nb_obj_new_slice(start, stop, step);
}
