// The supervisor module's portable implementation: the next-code choice in the port heap, the
// saved traceback and settings as objects.

#include "shared-bindings/supervisor/supervisor.h"

#include <cstring>

#include "extmod/vfs.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/run_loop.h"
#include "supervisor/settings.h"

void common_hal_supervisor_set_next_code_file(const char *filename, const char *working_directory,
                                              uint8_t options) {
    if (filename != nullptr && nb_vfs_import_stat(filename) == NB_IMPORT_STAT_NO_EXIST) {
        nb_raise_ValueError(NB_ERROR_TEXT("File not found"));
    }
    if (working_directory != nullptr &&
        nb_vfs_import_stat(working_directory) != NB_IMPORT_STAT_DIR) {
        nb_arg_error_invalid(NB_QSTR_working_directory);
    }
    port_free(next_code_configuration);
    next_code_configuration = nullptr;
    if (options == 0 && (filename == nullptr || filename[0] == '\0')) {
        return;
    }
    // One block for the record and its texts: it outlives this run, so it lives in the port heap.
    size_t name_len = filename != nullptr ? strlen(filename) : 0;
    size_t dir_size = working_directory != nullptr ? strlen(working_directory) + 1 : 0;
    char *block = static_cast<char *>(
        port_malloc(sizeof(supervisor_next_code_info_t) + name_len + 1 + dir_size, false));
    if (block == nullptr) {
        nb_raise_msg(&nb_type_MemoryError, nullptr);
    }
    supervisor_next_code_info_t *info = reinterpret_cast<supervisor_next_code_info_t *>(block);
    char *name = block + sizeof *info;
    memcpy(name, filename != nullptr ? filename : "", name_len);
    name[name_len] = '\0';
    info->filename = name;
    info->working_directory = nullptr;
    if (working_directory != nullptr) {
        char *dir = name + name_len + 1;
        memcpy(dir, working_directory, dir_size);
        info->working_directory = dir;
    }
    info->options = uint8_t(options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET);
    next_code_configuration = info;
}

nb_obj_t common_hal_supervisor_get_previous_traceback(void) {
    if (prev_traceback_string == nullptr || prev_traceback_string[0] == '\0') {
        return nb_const_none;
    }
    // The text stays in the port heap until this run has ended: the str refers to it, uncopied.
    nb_obj_str_t *o = nb_obj_malloc<nb_obj_str_t>(&nb_type_str);
    o->hash = 0;
    o->len = strlen(prev_traceback_string);
    o->data = reinterpret_cast<const uint8_t *>(prev_traceback_string);
    return NB_OBJ_FROM_PTR(o);
}

nb_obj_t common_hal_supervisor_get_setting(const char *key, nb_obj_t default_value) {
    nb_obj_t value;
    switch (settings_get_obj(key, &value)) {
        case SETTINGS_OK: return value;
        case SETTINGS_ERR_OPEN:
        case SETTINGS_ERR_NOT_FOUND: return default_value;
        default: nb_arg_error_invalid(NB_QSTR_value);
    }
}
