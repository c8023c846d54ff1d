// The os module's Python functions and table.

#include "shared-bindings/os/os.h"

#include "extmod/vfs.h"
#include "py/objmodule.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream_deps.h"

// Each wrapper unpacks its Python arguments, turns path objects into C strings through path_arg
// and leaves the work to a common_hal_os_ function. Operations without a result return None.
// Nothing is caught here, so an exception raised below goes straight on to the Python caller. The
// wrappers keep no state themselves; the current directory is held behind the common_hal calls.
// The table near the end ties the Python names to the function objects.
static const char *path_arg(nb_obj_t path) {
    return nb_vfs_path_str(path);
}

static nb_obj_t os_uname(void) {
    return common_hal_os_uname();
}
static NB_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

static nb_obj_t os_chdir(nb_obj_t path) {
    common_hal_os_chdir(path_arg(path));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

static nb_obj_t os_getcwd(void) {
    return common_hal_os_getcwd();
}
static NB_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

static nb_obj_t os_getenv(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    // These indexes must follow the order of the entries in allowed, because vals is filled in
    // that order.
    enum { ARG_key, ARG_default };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_key, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_default, NB_ARG_OBJ, {.u_obj = nb_const_none}},
    };
    nb_arg_val_t vals[2];
    nb_arg_parse_all(n_args, args, kw_args, 2, allowed, vals);
    // The default goes down as an object of whatever type the caller gave; left out, it is None,
    // so a key that cannot be read then gives None.
    return common_hal_os_getenv(nb_obj_str_get_str(vals[ARG_key].u_obj), vals[ARG_default].u_obj);
}
static NB_DEFINE_CONST_FUN_OBJ_KW(os_getenv_obj, 1, os_getenv);

static nb_obj_t os_listdir(size_t n_args, const nb_obj_t *args) {
    // args[0] may be read only after n_args is tested, since the function object below also
    // accepts a call with no argument.
    return common_hal_os_listdir(n_args > 0 ? path_arg(args[0]) : "");
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

static nb_obj_t os_mkdir(nb_obj_t path) {
    common_hal_os_mkdir(path_arg(path));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(os_mkdir_obj, os_mkdir);

static nb_obj_t os_remove(nb_obj_t path) {
    common_hal_os_remove(path_arg(path));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

static nb_obj_t os_rename(nb_obj_t old_path, nb_obj_t new_path) {
    common_hal_os_rename(path_arg(old_path), path_arg(new_path));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

static nb_obj_t os_rmdir(nb_obj_t path) {
    common_hal_os_rmdir(path_arg(path));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(os_rmdir_obj, os_rmdir);

static nb_obj_t os_stat(nb_obj_t path) {
    return common_hal_os_stat(path_arg(path));
}
static NB_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

static nb_obj_t os_statvfs(nb_obj_t path) {
    return common_hal_os_statvfs(path_arg(path));
}
static NB_DEFINE_CONST_FUN_OBJ_1(os_statvfs_obj, os_statvfs);

static nb_obj_t os_utime(nb_obj_t path, nb_obj_t times) {
    // Only the path is converted here; times goes down as the raw object, so its shape is not
    // checked at this level.
    common_hal_os_utime(path_arg(path), times);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(os_utime_obj, os_utime);

static nb_obj_t os_sync(void) {
    common_hal_os_sync();
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

static nb_obj_t os_urandom(nb_obj_t n) {
    // No return statement follows because common_hal_os_urandom is declared noreturn. If it ever
    // gained a normal return, this function would have to return an object.
    common_hal_os_urandom(size_t(nb_obj_get_int(n)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

// remove and unlink share one function object, so a change to os_remove affects both names. sep is
// a string constant, not a function.
static const nb_rom_map_elem_t os_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_os)},
    {NB_ROM_QSTR(NB_QSTR_uname), NB_ROM_PTR(&os_uname_obj)},
    {NB_ROM_QSTR(NB_QSTR_chdir), NB_ROM_PTR(&os_chdir_obj)},
    {NB_ROM_QSTR(NB_QSTR_getcwd), NB_ROM_PTR(&os_getcwd_obj)},
    {NB_ROM_QSTR(NB_QSTR_getenv), NB_ROM_PTR(&os_getenv_obj)},
    {NB_ROM_QSTR(NB_QSTR_listdir), NB_ROM_PTR(&os_listdir_obj)},
    {NB_ROM_QSTR(NB_QSTR_mkdir), NB_ROM_PTR(&os_mkdir_obj)},
    {NB_ROM_QSTR(NB_QSTR_remove), NB_ROM_PTR(&os_remove_obj)},
    {NB_ROM_QSTR(NB_QSTR_rename), NB_ROM_PTR(&os_rename_obj)},
    {NB_ROM_QSTR(NB_QSTR_rmdir), NB_ROM_PTR(&os_rmdir_obj)},
    {NB_ROM_QSTR(NB_QSTR_stat), NB_ROM_PTR(&os_stat_obj)},
    {NB_ROM_QSTR(NB_QSTR_statvfs), NB_ROM_PTR(&os_statvfs_obj)},
    {NB_ROM_QSTR(NB_QSTR_unlink), NB_ROM_PTR(&os_remove_obj)},
    {NB_ROM_QSTR(NB_QSTR_utime), NB_ROM_PTR(&os_utime_obj)},
    {NB_ROM_QSTR(NB_QSTR_sync), NB_ROM_PTR(&os_sync_obj)},
    {NB_ROM_QSTR(NB_QSTR_urandom), NB_ROM_PTR(&os_urandom_obj)},
    {NB_ROM_QSTR(NB_QSTR_sep), NB_ROM_QSTR(NB_QSTR__slash_)},
};
static NB_DEFINE_CONST_DICT(os_globals, os_globals_table);

// The cast only drops const to fit the field's type; the table is constant data and must not be
// written through this pointer.
const nb_obj_module_t nb_module_os = {{&nb_type_module}, const_cast<nb_obj_dict_t *>(&os_globals)};
NB_REGISTER_MODULE(NB_QSTR_os, nb_module_os);
