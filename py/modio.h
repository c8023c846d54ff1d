#pragma once
// The io module: open (the file system's), StringIO and BytesIO.

#include "py/obj.h"
#include "py/runtime_deps.h"

struct nb_obj_fun_builtin_var_t;

// The io module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_io;

// The built-in open(file, mode='r', buffering=-1, encoding=None). Defined by the virtual file
// system (extmod/vfs.cpp), which links above py; the builtins table refers to it too.
extern const nb_obj_fun_builtin_var_t nb_builtin_open_obj;
