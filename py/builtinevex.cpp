// compile, eval and exec: source text or code objects run in chosen global and local dicts.

#include "py/builtin.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/runtime.h"

// Turns source text into a module function and runs it with chosen dicts. compile() picks the
// parse kind from its mode, compiles into a fresh module context and wraps function and context in
// a code object. eval and exec share one path: it chooses the dicts, then points a code object's
// context at the chosen globals or compiles the source on the spot, and calls the function with
// those dicts current. The context's globals and the current globals are set separately and must
// be the same dict when the function runs.
NB_DEFINE_TYPE(nb_type_code, 0, NB_QSTR_code, NB_TYPE_FLAG_NONE);

// The module function of source (a buffer) parsed as kind, in a new context whose module
// globals are `globals`. *context_out receives that context.
static nb_obj_t compile_buffer(nb_obj_t source, qstr source_name, nb_parse_input_kind_t kind,
                               nb_obj_dict_t *globals, nb_module_context_t **context_out) {
    nb_buffer_info_t info;
    nb_get_buffer_raise(source, &info, NB_BUFFER_READ);
    // The source object stays referenced by the caller's arguments while the lexer reads it.
    nb_lexer_t *lex =
        nb_lexer_new_from_str_len(source_name, static_cast<const char *>(info.buf), info.len, 0);
    nb_parse_tree_t tree = nb_parse(lex, kind);
    // Only the type and the globals are set here. The name and constant tables are filled in by
    // nb_compile_to_raw_code, so the context is complete only after that call.
    nb_module_context_t *context = m_new<nb_module_context_t>(1);
    context->module.base.type = &nb_type_module;
    context->module.globals = globals;
    nb_raw_code_t *rc =
        nb_compile_to_raw_code(&tree, source_name, kind == NB_PARSE_SINGLE_INPUT, context);
    // eval and exec pass null because they run the function at once; compile() needs the context
    // later to swap its globals.
    if (context_out != nullptr) {
        *context_out = context;
    }
    return nb_make_function_from_proto_fun(rc, context, nullptr);
}

static nb_obj_t builtin_compile(size_t n_args, const nb_obj_t *args) {
    (void)n_args;
    qstr filename = nb_obj_str_get_qstr(args[1]);
    qstr mode = nb_obj_str_get_qstr(args[2]);
    nb_parse_input_kind_t kind;
    if (mode == NB_QSTR_exec) {
        kind = NB_PARSE_FILE_INPUT;
    } else if (mode == NB_QSTR_eval) {
        kind = NB_PARSE_EVAL_INPUT;
    } else if (mode == NB_QSTR_single) {
        kind = NB_PARSE_SINGLE_INPUT;
    } else {
        nb_raise_ValueError(NB_ERROR_TEXT("bad compile mode"));
    }
    nb_module_context_t *context;
    // These globals are only a first value, since eval_exec replaces them each time the code
    // object runs.
    nb_obj_t fun = compile_buffer(args[0], filename, kind, nb_globals_get(), &context);
    nb_obj_code_t *code = nb_obj_malloc<nb_obj_code_t>(&nb_type_code);
    code->context = context;
    code->module_fun = fun;
    return NB_OBJ_FROM_PTR(code);
}
NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nb_builtin_compile_obj, 3, 3, builtin_compile);

// A given dict argument: None means "not given".
static nb_obj_dict_t *dict_arg(size_t n_args, const nb_obj_t *args, size_t i, qstr name) {
    if (n_args <= i || args[i] == nb_const_none) {
        return nullptr;
    }
    nb_arg_validate_type(args[i], &nb_type_dict, name);
    return nb_obj_to_ptr<nb_obj_dict_t>(args[i]);
}

static nb_obj_t eval_exec(size_t n_args, const nb_obj_t *args, nb_parse_input_kind_t kind) {
    nb_obj_dict_t *globals = nb_globals_get();
    nb_obj_dict_t *locals = nb_locals_get();
    nb_obj_dict_t *given = dict_arg(n_args, args, 1, NB_QSTR_globals);
    if (given != nullptr) {
        // A given globals dict serves as locals too, so exec(src, d) binds its names in d and not
        // in the caller's locals. A third argument then overrides the locals alone: eval(src,
        // None, d) keeps the current globals and uses d as locals.
        globals = given;
        locals = given;
    }
    given = dict_arg(n_args, args, 2, NB_QSTR_locals);
    if (given != nullptr) {
        locals = given;
    }
    nb_obj_t fun;
    if (nb_obj_is_exact_type(args[0], &nb_type_code)) {
        nb_obj_code_t *code = nb_obj_to_ptr<nb_obj_code_t>(args[0]);
        // The context is shared by every run of this code object, so the new globals stay in it
        // after the call.
        code->context->module.globals = globals;
        fun = code->module_fun;
    } else {
        fun = compile_buffer(args[0], NB_QSTR__lt_string_gt_, kind, globals, nullptr);
    }
    return nb_call_with_dicts(fun, globals, locals);
}

static nb_obj_t builtin_eval(size_t n_args, const nb_obj_t *args) {
    return eval_exec(n_args, args, NB_PARSE_EVAL_INPUT);
}
NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nb_builtin_eval_obj, 1, 3, builtin_eval);

static nb_obj_t builtin_exec(size_t n_args, const nb_obj_t *args) {
    eval_exec(n_args, args, NB_PARSE_FILE_INPUT);
    return nb_const_none;
}
NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nb_builtin_exec_obj, 1, 3, builtin_exec);
