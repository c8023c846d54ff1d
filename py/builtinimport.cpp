// Import: finding modules along sys.path, loading source and compiled files into module
// objects, packages and relative imports.

#include <cstring>

#include "py/builtin.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "py/state.h"

// ---- Running code in other dicts ----------------------------------------------------------------

struct dicts_restore_t {
    nlr_jump_callback_node_t node; // first: the callback receives this record
    nb_obj_dict_t *globals;
    nb_obj_dict_t *locals;
};

static void dicts_restore(nlr_jump_callback_node_t *node) {
    dicts_restore_t *r = reinterpret_cast<dicts_restore_t *>(node);
    nb_globals_set(r->globals);
    nb_locals_set(r->locals);
}

nb_obj_t nb_call_with_dicts(nb_obj_t fun, nb_obj_dict_t *globals, nb_obj_dict_t *locals) {
    dicts_restore_t restore;
    restore.globals = nb_globals_get();
    restore.locals = nb_locals_get();
    nlr_push_jump_callback(&restore.node, dicts_restore);
    nb_globals_set(globals);
    nb_locals_set(locals);
    nb_obj_t result = nb_call_function_0(fun);
    nlr_pop_jump_callback(true);
    return result;
}

// ---- Finding files ------------------------------------------------------------------------------

static nb_import_stat_t path_stat(vstr_t *path) {
    return nb_vfs_import_stat(vstr_null_terminated_str(path));
}

// Whether path + ".py", or else path + ".nbc", is a file; on success path holds that file name,
// otherwise it is left as it was. The source file wins when both exist.
static bool find_module_file(vstr_t *path) {
    size_t len = vstr_len(path);
    vstr_add_str(path, ".py");
    if (path_stat(path) == NB_IMPORT_STAT_FILE) {
        return true;
    }
    path->len = len;
    vstr_add_str(path, ".nbc");
    if (path_stat(path) == NB_IMPORT_STAT_FILE) {
        return true;
    }
    path->len = len;
    return false;
}

// path is a directory prefix plus the last name component, without extension. A package
// (a directory, with or without __init__) leaves path as the directory; a module file leaves
// path as that file's name.
static nb_import_stat_t stat_module(vstr_t *path) {
    if (path_stat(path) == NB_IMPORT_STAT_DIR) {
        size_t len = vstr_len(path);
        vstr_add_str(path, "/__init__");
        bool has_init = find_module_file(path);
        path->len = len;
        if (!has_init && find_module_file(path)) {
            return NB_IMPORT_STAT_FILE;
        }
        return NB_IMPORT_STAT_DIR;
    }
    return find_module_file(path) ? NB_IMPORT_STAT_FILE : NB_IMPORT_STAT_NO_EXIST;
}

// ---- Loading ------------------------------------------------------------------------------------

static bool ends_with(vstr_t *s, const char *suffix) {
    size_t n = strlen(suffix);
    return vstr_len(s) >= n && memcmp(vstr_str(s) + vstr_len(s) - n, suffix, n) == 0;
}

// Runs the file `path` (a .py or .nbc name) with the module's globals as globals and locals.
static void do_load(nb_obj_t module, vstr_t *path) {
    // Modules made by import are module contexts: the module record comes first.
    nb_module_context_t *context =
        reinterpret_cast<nb_module_context_t *>(nb_obj_to_ptr<nb_obj_module_t>(module));
    nb_obj_dict_t *globals = context->module.globals;
    qstr file = qstr_from_strn(vstr_str(path), vstr_len(path));
    nb_obj_dict_store(NB_OBJ_FROM_PTR(globals), nb_obj_new_qstr(NB_QSTR___file__),
                      nb_obj_new_qstr(file));
    nb_raw_code_t *rc;
    if (ends_with(path, ".nbc")) {
        nb_compiled_module_t cm = {context, nullptr};
        nb_raw_code_load_file(file, &cm);
        rc = cm.rc;
    } else {
        nb_lexer_t *lex = nb_lexer_new_from_file(file);
        nb_parse_tree_t tree = nb_parse(lex, NB_PARSE_FILE_INPUT);
        rc = nb_compile_to_raw_code(&tree, file, false, context);
    }
    nb_obj_t fun = nb_make_function_from_proto_fun(rc, context, nullptr);
    nb_call_with_dicts(fun, globals, globals);
}

// Removes a module whose loading raised from the module table, so that a later import tries
// again and nobody sees the half-initialised module.
struct module_unload_t {
    nlr_jump_callback_node_t node;
    qstr name;
};

static void module_unload(nlr_jump_callback_node_t *node) {
    qstr name = reinterpret_cast<module_unload_t *>(node)->name;
    nb_map_lookup(&NB_STATE_VM(nb_loaded_modules_dict).map, nb_obj_new_qstr(name),
                  NB_MAP_LOOKUP_REMOVE_IF_FOUND);
}

// Creates the module full_name from what stat_module found at path and loads it. parent (or
// null) receives it as its attribute `name`.
static nb_obj_t load_found(qstr full_name, qstr name, nb_import_stat_t stat, vstr_t *path,
                           nb_obj_t parent) {
    nb_obj_t module = nb_obj_new_module(full_name);
    module_unload_t unload;
    unload.name = full_name;
    nlr_push_jump_callback(&unload.node, module_unload);
    if (stat == NB_IMPORT_STAT_DIR) {
        nb_obj_dict_store(NB_OBJ_FROM_PTR(nb_module_get_globals(module)),
                          nb_obj_new_qstr(NB_QSTR___path__),
                          nb_obj_new_str(vstr_str(path), vstr_len(path)));
        vstr_add_str(path, "/__init__");
        if (find_module_file(path)) {
            do_load(module, path);
        }
    } else {
        do_load(module, path);
    }
    gc_collect();
    if (parent != NB_OBJ_NULL) {
        nb_store_attr(parent, name, module);
    }
    nlr_pop_jump_callback(false);
    return module;
}

// ---- __import__ ---------------------------------------------------------------------------------

// sys.path as an item array (empty when it is not a list or tuple).
static void sys_path_items(size_t *len, nb_obj_t **items) {
    nb_obj_t path = NB_STATE_VM(sys_mutable)[NB_SYS_MUTABLE_PATH];
    if (nb_obj_is_exact_type(path, &nb_type_list) || nb_obj_is_exact_type(path, &nb_type_tuple)) {
        nb_obj_get_array(path, len, items);
    } else {
        *len = 0;
        *items = nullptr;
    }
}

[[noreturn]] static void raise_no_module(qstr full_name) {
    nb_raise_msg_varg(&nb_type_ImportError, NB_ERROR_TEXT("no module named '%q'"), full_name);
}

// The first component C: a built-in module, a file along sys.path, an extensible built-in.
static nb_obj_t import_first(qstr full_name, const char *c, size_t c_len) {
    qstr c_q = qstr_from_strn(c, c_len);
    nb_obj_t module = nb_module_get_builtin(c_q, false);
    if (module != NB_OBJ_NULL) {
        return module;
    }
    size_t n_path;
    nb_obj_t *path_items;
    sys_path_items(&n_path, &path_items);
    char buf[NB_IMPORT_PATH_MAX];
    vstr_t path;
    for (size_t i = 0; i < n_path; ++i) {
        vstr_init_fixed_buf(&path, sizeof(buf), buf);
        size_t entry_len;
        const char *entry = nb_obj_str_get_data(path_items[i], &entry_len);
        if (entry_len > 0) {
            vstr_add_strn(&path, entry, entry_len);
            // "/" names the root itself: no second separator.
            if (entry[entry_len - 1] != '/') {
                vstr_add_byte(&path, '/');
            }
        }
        vstr_add_strn(&path, c, c_len);
        nb_import_stat_t stat = stat_module(&path);
        if (stat != NB_IMPORT_STAT_NO_EXIST) {
            return load_found(full_name, c_q, stat, &path, NB_OBJ_NULL);
        }
    }
    module = nb_module_get_builtin(c_q, true);
    if (module == NB_OBJ_NULL) {
        raise_no_module(full_name);
    }
    return module;
}

// A later component C of the package (or built-in module) parent.
static nb_obj_t import_sub(qstr full_name, const char *c, size_t c_len, nb_obj_t parent) {
    qstr c_q = qstr_from_strn(c, c_len);
    nb_map_t *parent_map = &nb_module_get_globals(parent)->map;
    if (nb_module_is_builtin(parent)) {
        nb_map_elem_t *elem = nb_map_lookup(parent_map, nb_obj_new_qstr(c_q), NB_MAP_LOOKUP);
        if (elem != nullptr && nb_obj_is_exact_type(elem->value, &nb_type_module)) {
            return elem->value;
        }
    }
    nb_map_elem_t *pkg_path =
        nb_map_lookup(parent_map, nb_obj_new_qstr(NB_QSTR___path__), NB_MAP_LOOKUP);
    if (pkg_path == nullptr) {
        raise_no_module(full_name);
    }
    char buf[NB_IMPORT_PATH_MAX];
    vstr_t path;
    vstr_init_fixed_buf(&path, sizeof(buf), buf);
    size_t dir_len;
    const char *dir = nb_obj_str_get_data(pkg_path->value, &dir_len);
    vstr_add_strn(&path, dir, dir_len);
    vstr_add_byte(&path, '/');
    vstr_add_strn(&path, c, c_len);
    nb_import_stat_t stat = stat_module(&path);
    if (stat == NB_IMPORT_STAT_NO_EXIST) {
        raise_no_module(full_name);
    }
    return load_found(full_name, c_q, stat, &path, parent);
}

// The absolute name of a relative import of name (name_len bytes, may be empty) at level > 0
// from the module whose globals are `globals`.
static qstr resolve_relative(const char *name, size_t name_len, nb_int_t level,
                             nb_obj_dict_t *globals) {
    nb_map_t *map = &globals->map;
    nb_map_elem_t *pkg_name = nb_map_lookup(map, nb_obj_new_qstr(NB_QSTR___name__), NB_MAP_LOOKUP);
    // The globals of a package (__init__) name the package itself: one level fewer to strip.
    if (nb_map_lookup(map, nb_obj_new_qstr(NB_QSTR___path__), NB_MAP_LOOKUP) != nullptr) {
        --level;
    }
    size_t base_len = 0;
    const char *base = "";
    if (pkg_name != nullptr) {
        base = nb_obj_str_get_data(pkg_name->value, &base_len);
    }
    for (; level > 0 && base_len > 0; --level) {
        while (base_len > 0 && base[base_len - 1] != '.') {
            --base_len;
        }
        if (base_len > 0) {
            --base_len; // the dot
        }
    }
    if (level > 0 || base_len == 0) {
        nb_raise_msg(&nb_type_ImportError, NB_ERROR_TEXT("can't perform relative import"));
    }
    vstr_t full;
    vstr_init(&full, base_len + 1 + name_len);
    vstr_add_strn(&full, base, base_len);
    if (name_len > 0) {
        vstr_add_byte(&full, '.');
        vstr_add_strn(&full, name, name_len);
    }
    qstr q = qstr_from_strn(vstr_str(&full), vstr_len(&full));
    vstr_clear(&full);
    return q;
}

nb_obj_t nb_builtin___import___default(size_t n_args, const nb_obj_t *args) {
    nb_obj_t fromlist = nb_const_none;
    nb_int_t level = 0;
    if (n_args >= 4) {
        fromlist = args[3];
        if (n_args >= 5) {
            level = nb_arg_validate_int_min(nb_obj_get_int(args[4]), 0, NB_QSTR_level);
        }
    }
    size_t name_len;
    const char *name = nb_obj_str_get_data(args[0], &name_len);
    qstr full = 0;
    if (level > 0) {
        nb_obj_dict_t *globals = nb_globals_get();
        if (n_args >= 2 && args[1] != nb_const_none) {
            nb_arg_validate_type(args[1], &nb_type_dict, NB_QSTR_globals);
            globals = nb_obj_to_ptr<nb_obj_dict_t>(args[1]);
        }
        full = resolve_relative(name, name_len, level, globals);
        name = reinterpret_cast<const char *>(qstr_data(full, &name_len));
    }
    if (name_len == 0) {
        nb_raise_ValueError(NB_ERROR_TEXT("Empty module name"));
    }

    nb_map_t *loaded = &NB_STATE_VM(nb_loaded_modules_dict).map;
    nb_obj_t top = NB_OBJ_NULL;
    nb_obj_t module = NB_OBJ_NULL;
    size_t start = 0;
    while (start <= name_len) {
        size_t end = start;
        while (end < name_len && name[end] != '.') {
            ++end;
        }
        qstr prefix = qstr_from_strn(name, end);
        nb_obj_t found = NB_OBJ_NULL;
        // Re-read for each component: a package's code may have replaced sys.path.
        size_t n_path;
        nb_obj_t *path_items;
        sys_path_items(&n_path, &path_items);
        if (n_path > 0) {
            nb_map_elem_t *elem = nb_map_lookup(loaded, nb_obj_new_qstr(prefix), NB_MAP_LOOKUP);
            if (elem != nullptr) {
                found = elem->value;
            }
        }
        if (found == NB_OBJ_NULL) {
            found = module == NB_OBJ_NULL ? import_first(prefix, name + start, end - start)
                                          : import_sub(prefix, name + start, end - start, module);
        }
        module = found;
        if (top == NB_OBJ_NULL) {
            top = module;
        }
        start = end + 1;
    }
    return fromlist != nb_const_none ? module : top;
}

NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nb_builtin___import___obj, 1, 5, nb_builtin___import___default);
