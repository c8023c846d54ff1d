// File objects: what every volume's files share.

#include "extmod/vfs_file.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/stream.h"

void nb_vfs_file_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    nb_printf(print, "<io.%q %p>", unsigned(nb_obj_get_type(o)->name), nb_obj_to_ptr<void>(o));
}

static const nb_rom_map_elem_t file_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_read), NB_ROM_PTR(&nb_stream_read_obj)},
    {NB_ROM_QSTR(NB_QSTR_readinto), NB_ROM_PTR(&nb_stream_readinto_obj)},
    {NB_ROM_QSTR(NB_QSTR_readline), NB_ROM_PTR(&nb_stream_unbuffered_readline_obj)},
    {NB_ROM_QSTR(NB_QSTR_readlines), NB_ROM_PTR(&nb_stream_unbuffered_readlines_obj)},
    {NB_ROM_QSTR(NB_QSTR_write), NB_ROM_PTR(&nb_stream_write_obj)},
    {NB_ROM_QSTR(NB_QSTR_flush), NB_ROM_PTR(&nb_stream_flush_obj)},
    {NB_ROM_QSTR(NB_QSTR_close), NB_ROM_PTR(&nb_stream_close_obj)},
    {NB_ROM_QSTR(NB_QSTR_seek), NB_ROM_PTR(&nb_stream_seek_obj)},
    {NB_ROM_QSTR(NB_QSTR_tell), NB_ROM_PTR(&nb_stream_tell_obj)},
    {NB_ROM_QSTR(NB_QSTR___del__), NB_ROM_PTR(&nb_stream_close_obj)},
    {NB_ROM_QSTR(NB_QSTR___enter__), NB_ROM_PTR(&nb_stream___enter___obj)},
    {NB_ROM_QSTR(NB_QSTR___exit__), NB_ROM_PTR(&nb_stream___exit___obj)},
};
NB_DEFINE_CONST_DICT(nb_vfs_file_locals_dict, file_locals_table);

nb_obj_t nb_vfs_file_no_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                 const nb_obj_t *args) {
    (void)n_args;
    (void)n_kw;
    (void)args;
    nb_raise_TypeError_varg(NB_ERROR_TEXT("cannot create '%q' instances"), unsigned(type->name));
}

char nb_vfs_file_parse_mode(const char *mode, bool *plus, bool *binary) {
    int kinds = 0;
    bool b = false, t = false;
    char kind = 'r';
    *plus = false;
    for (const char *p = mode; *p != '\0'; p++) {
        switch (*p) {
        case 'r':
        case 'w':
        case 'x':
        case 'a':
            kind = *p;
            kinds++;
            break;
        case '+':
            if (*plus) {
                nb_arg_error_invalid(NB_QSTR_mode);
            }
            *plus = true;
            break;
        case 'b':
        case 't':
            if (b || t) {
                nb_arg_error_invalid(NB_QSTR_mode);
            }
            (*p == 'b' ? b : t) = true;
            break;
        default:
            nb_arg_error_invalid(NB_QSTR_mode);
        }
    }
    if (kinds != 1) {
        nb_arg_error_invalid(NB_QSTR_mode);
    }
    *binary = b;
    return kind;
}
