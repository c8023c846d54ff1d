#pragma once
// A disassembler for code units: one line per instruction, names and constants resolved through
// the module's tables. For tests, the developer's prompt and debugging; nothing at run time
// depends on it.
//
// Format of one code unit:
//   <name> args=a,b kwonly=k flags=0x04 state=5 exc=1 defs=1 cells=0,3
//   lines 0:1 4:2 9:4            (instruction offset:line where the line changes)
//    0 LOAD_FAST_MULTI 0
//    1 LOAD_CONST_OBJ 0 1.5
//    2 POP_JUMP_IF_FALSE -> 9
// Operands: names as text, constants by index and repr, jumps as "-> target offset" (and the
// unwind count byte), children as "#n" (closures add the cell count), operators as symbols.

#include <cstddef>
#include <cstdint>

#include "py/emitglue.h"
#include "py/print.h"

// Prints the code unit of rc; with recursive set also its children, depth-first, each after
// its parent. Never raises except what the sink raises.
void nb_showbc_print_code(const nb_print_t *print, const nb_raw_code_t *rc,
                          const nb_module_constants_t *cm, bool recursive);

// Prints the instruction at ip (its offset counted from opcodes) without the offset column or
// line end; returns the address after it.
const uint8_t *nb_showbc_print_instruction(const nb_print_t *print, const uint8_t *opcodes,
                                           const uint8_t *ip, const nb_module_constants_t *cm);
