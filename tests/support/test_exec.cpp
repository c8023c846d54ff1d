// The source and call helpers of test_exec.h.

#include "tests/support/test_exec.h"

#include <vector>

#include "py/compile.h"
#include "py/lexer.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Turns source text into a module function and calls methods and types with native argument
// arrays. Lexing, parsing and compiling run in sequence under one source name, while both call
// helpers share one argument layout. Nothing here catches, so a raise goes to the caller's catch
// frame.
nb_obj_t test_compile(const std::string &src, const char *file, nb_parse_input_kind_t kind) {
    qstr name = qstr_from_str(file);
    nb_lexer_t *lex = nb_lexer_new_from_str_len(name, src.data(), src.size(), 0);
    nb_parse_tree_t tree = nb_parse(lex, kind);
    return nb_compile(&tree, name, false);
}

// Positional values, then the keyword name/value pairs, as native calls take them.
static std::vector<nb_obj_t> call_args(std::initializer_list<nb_obj_t> args, test_kw_t kw) {
    // One positional and two keywords give five words: value, name, value, name, value. The calls
    // pass kw.size(), which counts pairs.
    std::vector<nb_obj_t> v(args);
    for (const auto &k : kw) {
        v.push_back(nb_obj_new_qstr(qstr_from_str(k.first)));
        v.push_back(k.second);
    }
    return v;
}

nb_obj_t test_call_method(nb_obj_t obj, const char *name, std::initializer_list<nb_obj_t> args,
                          test_kw_t kw) {
    // The lookup fills these two slots; args.size() leaves them out.
    std::vector<nb_obj_t> v(2);
    nb_load_method(obj, qstr_from_str(name), v.data());
    std::vector<nb_obj_t> rest = call_args(args, kw);
    v.insert(v.end(), rest.begin(), rest.end());
    return nb_call_method_n_kw(args.size(), kw.size(), v.data());
}

nb_obj_t test_make(const nb_obj_type_t *type, std::initializer_list<nb_obj_t> args, test_kw_t kw) {
    std::vector<nb_obj_t> v = call_args(args, kw);
    return nb_type_get_make_new(type)(type, args.size(), kw.size(), v.data());
}
