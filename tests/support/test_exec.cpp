// The source and call helpers of test_exec.h.

#include "tests/support/test_exec.h"

#include <cstdio>
#include <cstdlib>

#include "py/compile.h"
#include "py/lexer.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Source text runs through lexer, parser and compiler in one pass, while native calls gather their
// arguments in a fixed array on the stack and pass positional and keyword counts separately.
nb_obj_t test_compile(std::string_view src, const char *file, nb_parse_input_kind_t kind) {
    qstr name = qstr_from_str(file);
    nb_lexer_t *lex = nb_lexer_new_from_str_len(name, src.data(), src.size(), 0);
    nb_parse_tree_t tree = nb_parse(lex, kind);
    return nb_compile(&tree, name, false);
}

void test_words_t::push(nb_obj_t o) {
    // Checked before the store, so the 64th word still fits and the 65th aborts.
    if (n == CAPACITY) {
        fprintf(stderr, "a test call of more than %zu words\n", CAPACITY);
        abort();
    }
    w[n++] = o;
}

// Positional values, then the keyword name/value pairs, as native calls take them.
static void push_args(test_words_t *v, std::initializer_list<nb_obj_t> args, test_kw_t kw) {
    v->push(args);
    for (const auto &k : kw) {
        v->push(nb_obj_new_qstr(qstr_from_str(k.first)));
        v->push(k.second);
    }
}

nb_obj_t test_call_method(nb_obj_t obj, const char *name, std::initializer_list<nb_obj_t> args,
                          test_kw_t kw) {
    test_words_t v;
    // Words 0 and 1 are left for nb_load_method to fill, so arguments start at index 2; one
    // positional value and one keyword pair end with n at 5.
    v.n = 2;
    nb_load_method(obj, qstr_from_str(name), v.w);
    push_args(&v, args, kw);
    return nb_call_method_n_kw(args.size(), kw.size(), v.w);
}

nb_obj_t test_make(const nb_obj_type_t *type, std::initializer_list<nb_obj_t> args, test_kw_t kw) {
    test_words_t v;
    push_args(&v, args, kw);
    // No method words come first here, so arguments start at w[0]; kw.size() counts pairs, each
    // taking two words.
    return nb_type_get_make_new(type)(type, args.size(), kw.size(), v.w);
}
