#pragma once
// The compiler: a parse tree (py/parse.h) to code units (py/bc.h).
//
// Every scope of the source becomes a raw code; all of them share one module context, whose
// name and constant tables the compilation builds. The parse tree is consumed: its chunks are
// freed when compilation ends normally or with a SyntaxError (after any other exception they are
// garbage for the collector).

#include <cstddef>
#include <cstdint>

#include "py/emitglue.h"
#include "py/parse.h"

// Compiles tree to the raw code of its module scope and fills context->constants (the module
// object is the caller's). is_repl: a statement typed at the prompt (expression statements print
// their value). Raises SyntaxError with a traceback entry (source file, line, scope name) for
// the first error in the source, RuntimeError "maximum recursion depth exceeded" for nesting
// deeper than the machine stack allows, RuntimeError "bytecode overflow", MemoryError. May
// collect.
nb_raw_code_t *nb_compile_to_raw_code(nb_parse_tree_t *tree, qstr source_file, bool is_repl,
                                      nb_module_context_t *context);

// nb_compile_to_raw_code into a new context whose module's globals are the current globals,
// made into a function without defaults. Raises as nb_compile_to_raw_code.
nb_obj_t nb_compile(nb_parse_tree_t *tree, qstr source_file, bool is_repl);
