#pragma once
// Objects and exceptions as text for test assertions (test_text.cpp): catching what a piece of
// code raises, and printing objects and exceptions into strings.

#include <cstddef>
#include <functional>
#include <string>

#include "py/obj.h"

// Runs f under a catch frame: the raised object, or NB_OBJ_NULL when f returned.
nb_obj_t test_catch(const std::function<void()> &f);

// A print sink that appends to *out (which must outlive it).
nb_print_t test_printer(std::string *out);
// What print writes for o with kind (repr by default); test_str is print(o)'s text.
std::string test_repr(nb_obj_t o, nb_print_kind_t kind = PRINT_REPR);
std::string test_str(nb_obj_t o);
// "Type: message" of an exception, as a traceback's last line shows it.
std::string test_exc_text(nb_obj_t exc);
// The traceback printer's whole text for exc (limit as nb_obj_print_exception_with_limit).
std::string test_traceback(nb_obj_t exc, int limit = 0);
// test_exc_text of what f raises, or "(nothing raised)".
std::string test_raises(const std::function<void()> &f);

// What a piece of code raised, taken apart: type name and str() of the first argument (both ""
// when nothing was raised; the message "" without arguments), and the file, line and block
// name of the last traceback entry ("", 0, "" without one).
struct raised_t {
    std::string type;
    std::string message;
    std::string file;
    size_t line = 0;
    std::string block;
};
raised_t catch_raise(const std::function<void()> &f);
// The same for an exception already caught.
raised_t raised_of(nb_obj_t exc);
