#pragma once
// The getpass module: reading a line from the console without echo.

#include "py/obj.h"
#include "py/print.h"
#include "py/runtime_deps.h"

// The getpass module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_getpass;

// Writes prompt (as plain text) to print, then reads console input without echo up to a
// carriage return: backspace and delete remove the last character, Ctrl-D on an empty line
// raises EOFError, Ctrl-C KeyboardInterrupt, other control bytes are ignored. Returns the text
// as a str (UnicodeError for invalid UTF-8).
nb_obj_t shared_module_getpass_getpass(const char *prompt, size_t prompt_len,
                                       const nb_print_t *print);
