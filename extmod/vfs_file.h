#pragma once
// What the open-file objects of every volume kind share: their methods (through the stream
// protocol), their printing and the refused constructor. Each volume defines its FileIO and
// TextIOWrapper types around its own stream functions with these.

#include "py/obj.h"
#include "py/print.h"

// Methods of a file object: read, readinto, readline(s), write, flush, close, seek, tell, and
// the context-manager and finaliser entries.
extern const nb_obj_dict_t nb_vfs_file_locals_dict;

// Prints "<io.TYPE 0x…>".
void nb_vfs_file_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind);

// Checks open()'s mode letters (exactly one of r w x a, at most one + and one of b t, nothing
// else; ValueError otherwise) and returns the one of r w x a, with `plus` and `binary` set.
char nb_vfs_file_parse_mode(const char *mode, bool *plus, bool *binary);

// Files are made by open(): calling the type raises TypeError.
[[noreturn]] nb_obj_t nb_vfs_file_no_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                              const nb_obj_t *args);
