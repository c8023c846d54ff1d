#pragma once
// The bytecode verifier: a code unit that comes from outside (a .nbc file) is checked before it
// may run, so that the bytecode loop can trust it as it trusts the compiler's output. It checks
// the prelude against the code's size and tables, every opcode and operand index, jump and
// handler targets (inside the code, on instruction starts), and walks every path of the code
// with the kinds of the value-stack words and the exception blocks, so that no instruction reads
// a word it must not (a missing one, an iterator buffer, an unwind reason) and the declared
// frame holds the deepest stack with the locals.

#include <cstddef>
#include <cstdint>

// What a parent's MAKE_FUNCTION / MAKE_CLOSURE must give a verified unit.
struct nb_bc_verify_summary_t {
    uint16_t need_closed;  // leading parameters that must be cells (passed by MAKE_CLOSURE)
    uint16_t n_pos_args;   // room for closed cells
    bool takes_defaults;   // positional or keyword defaults: made with a DEFARGS form only
};

// The tables the unit may index and the already verified children.
struct nb_bc_verify_env_t {
    size_t n_qstr;
    size_t n_obj;
    const nb_bc_verify_summary_t *children;
    size_t n_children;
};

// True when the code unit `code` (len bytes) is sound for the bytecode loop under env; fills
// *summary. False for any fault. Allocates its work state on the heap (MemoryError), never
// raises otherwise.
bool nb_bc_verify(const uint8_t *code, size_t len, const nb_bc_verify_env_t *env,
                  nb_bc_verify_summary_t *summary);
