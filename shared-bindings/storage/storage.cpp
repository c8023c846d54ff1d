// The storage module's Python functions and table.

#include "shared-bindings/storage/storage.h"

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "extmod/vfs_hostdir.h"
#include "py/objmodule.h"
#include "py/objfun.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream_deps.h"

static nb_obj_t storage_mount(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_filesystem, ARG_mount_path, ARG_readonly };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_filesystem, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_mount_path, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_readonly, NB_ARG_BOOL | NB_ARG_KW_ONLY, {.u_bool = false}},
    };
    nb_arg_val_t vals[3];
    nb_arg_parse_all(n_args, args, kw_args, 3, allowed, vals);
    nb_obj_t vfs = vals[ARG_filesystem].u_obj;
    if (nb_vfs_get_proto(vfs) == nullptr) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q, not %q"),
                                unsigned(NB_QSTR_filesystem), unsigned(NB_QSTR_VfsFat),
                                unsigned(nb_obj_get_type_qstr(vfs)));
    }
    common_hal_storage_mount(vfs, nb_vfs_path_str(vals[ARG_mount_path].u_obj),
                             vals[ARG_readonly].u_bool);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 2, storage_mount);

static nb_obj_t storage_umount(nb_obj_t mnt) {
    if (nb_obj_is_str(mnt)) {
        common_hal_storage_umount_path(nb_vfs_path_str(mnt));
    } else {
        common_hal_storage_umount_object(mnt);
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

static nb_obj_t storage_remount(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_mount_path, ARG_readonly, ARG_disable };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_mount_path, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_readonly, NB_ARG_BOOL, {.u_bool = false}},
        {NB_QSTR_disable_concurrent_write_protection,
         NB_ARG_BOOL | NB_ARG_KW_ONLY,
         {.u_bool = false}},
    };
    nb_arg_val_t vals[3];
    nb_arg_parse_all(n_args, args, kw_args, 3, allowed, vals);
    common_hal_storage_remount(nb_vfs_path_str(vals[ARG_mount_path].u_obj),
                               vals[ARG_readonly].u_bool, vals[ARG_disable].u_bool);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(storage_remount_obj, 1, storage_remount);

static nb_obj_t storage_getmount(nb_obj_t mount_path) {
    return common_hal_storage_getmount(nb_vfs_path_str(mount_path));
}
static NB_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

static nb_obj_t storage_erase_filesystem(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    static const nb_arg_t allowed[] = {
        {NB_QSTR_extended, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
    };
    nb_arg_val_t vals[1];
    nb_arg_parse_all(n_args, args, kw_args, 1, allowed, vals);
    // The default None counts as false, so leaving extended out equals passing False. The callee
    // is noreturn, hence no return value.
    common_hal_storage_erase_filesystem(nb_obj_is_true(vals[0].u_obj));
}
// The minimum is 0 because extended is optional and accepted by keyword only.
static NB_DEFINE_CONST_FUN_OBJ_KW(storage_erase_filesystem_obj, 0, storage_erase_filesystem);

static nb_obj_t storage_usb_drive(void) {
    // The callee raises and does not return, so no result is needed.
    common_hal_storage_usb_drive_unchangeable();
}
static NB_DEFINE_CONST_FUN_OBJ_0(storage_usb_drive_obj, storage_usb_drive);

static const nb_rom_map_elem_t storage_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_storage)},
    {NB_ROM_QSTR(NB_QSTR_mount), NB_ROM_PTR(&storage_mount_obj)},
    {NB_ROM_QSTR(NB_QSTR_umount), NB_ROM_PTR(&storage_umount_obj)},
    {NB_ROM_QSTR(NB_QSTR_remount), NB_ROM_PTR(&storage_remount_obj)},
    {NB_ROM_QSTR(NB_QSTR_getmount), NB_ROM_PTR(&storage_getmount_obj)},
    {NB_ROM_QSTR(NB_QSTR_erase_filesystem), NB_ROM_PTR(&storage_erase_filesystem_obj)},
    {NB_ROM_QSTR(NB_QSTR_disable_usb_drive), NB_ROM_PTR(&storage_usb_drive_obj)},
    {NB_ROM_QSTR(NB_QSTR_enable_usb_drive), NB_ROM_PTR(&storage_usb_drive_obj)},
    {NB_ROM_QSTR(NB_QSTR_unsafe_disable_usb_drive), NB_ROM_PTR(&storage_usb_drive_obj)},
    {NB_ROM_QSTR(NB_QSTR_VfsFat), NB_ROM_PTR(&nb_fat_vfs_type)},
    // Volumes over directories of the host board's --drive directory.
    {NB_ROM_QSTR(NB_QSTR_VfsHost), NB_ROM_PTR(&nb_type_vfs_host)},
};
static NB_DEFINE_CONST_DICT(storage_globals, storage_globals_table);

// The dictionary stays constant; the cast only fits the record's pointer type.
const nb_obj_module_t nb_module_storage = {{&nb_type_module},
                                           const_cast<nb_obj_dict_t *>(&storage_globals)};
NB_REGISTER_MODULE(NB_QSTR_storage, nb_module_storage);
