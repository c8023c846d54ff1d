#pragma once
// A small assembler for the loop's tests: code units in the layout of py/bc.h, built by hand
// so that each test shows exactly the instructions it exercises. Jumps are always written in
// their long form; labels may be used before they are placed.
//
//     AsmModule mod("t.py");
//     Asm a(mod, "f");
//     a.line(1).load_int(1).op(NB_BC_RETURN_VALUE);
//     nb_obj_t f = a.function(/*n_locals*/ 0, /*stack*/ 1);

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/obj.h"

// The name and constant tables shared by the functions of one test module. Its globals are the
// state's __main__ dict. Host memory: keep the module alive while its functions run.
class AsmModule {
  public:
    explicit AsmModule(const char *file_name);
    size_t name(const char *text);
    size_t constant(nb_obj_t o); // a heap constant is kept alive for the test (test_keep)
    const nb_module_context_t *context();

  private:
    std::vector<qstr_short_t> names_;
    std::vector<nb_obj_t> consts_;
    nb_module_context_t ctx_{};
};

struct AsmLabel {
    int id;
};

class Asm {
  public:
    Asm(AsmModule &mod, const char *simple_name);

    // Parameters: names in slot order, scope flags (0x02 **, 0x04 *, 0x08 kw-only defaults).
    Asm &params(std::initializer_list<const char *> pos, std::initializer_list<const char *> kwonly,
                size_t n_def_pos = 0, unsigned scope_flags = 0);
    // Local slots to turn into cells at entry.
    Asm &cells(std::initializer_list<uint8_t> slots);

    AsmLabel new_label();
    Asm &place(AsmLabel l);
    // The following instructions come from source line n.
    Asm &line(size_t n);

    Asm &op(uint8_t opcode);
    Asm &op_uint(uint8_t opcode, size_t value);
    Asm &op_name(uint8_t opcode, const char *name); // q operands
    Asm &op_child(uint8_t opcode, size_t child, int cells = -1);
    Asm &jump(uint8_t opcode, AsmLabel target);
    Asm &unwind_jump(AsmLabel target, unsigned depth, bool from_for);
    Asm &byte(uint8_t b); // raw byte (invalid opcodes)

    // Shorthands.
    Asm &load_int(int32_t v);
    Asm &load_const(nb_obj_t o);
    Asm &load_fast(size_t slot);
    Asm &store_fast(size_t slot);
    Asm &load_global(const char *name) { return op_name(NB_BC_LOAD_GLOBAL, name); }
    Asm &load_str(const char *text) { return op_name(NB_BC_LOAD_CONST_STRING, text); }
    Asm &binary(nb_binary_op_t o) { return op(uint8_t(unsigned(NB_BC_BINARY_OP_MULTI) + o)); }
    Asm &call_function(size_t n_pos, size_t n_kw = 0);
    Asm &ret() { return op(NB_BC_RETURN_VALUE); }

    // The code unit with n_state = n_locals + stack and n_exc_stack blocks; children are the
    // raw codes MAKE_FUNCTION refers to. The block lives as long as the Asm.
    nb_raw_code_t *raw_code(size_t n_locals, size_t stack, size_t n_exc_stack = 0,
                            std::vector<nb_raw_code_t *> children = {});
    // raw_code() made into a function of the module; def_args null or {tuple or null, dict or
    // null} as MAKE_FUNCTION_DEFARGS passes them.
    nb_obj_t function(size_t n_locals, size_t stack, size_t n_exc_stack = 0,
                      std::vector<nb_raw_code_t *> children = {},
                      const nb_obj_t *def_args = nullptr);
    const nb_module_context_t *context() { return mod_.context(); }
    // Offset of the next instruction (for checks against ip).
    size_t offset() const { return code_.size(); }

  private:
    struct Fixup {
        size_t pos;   // of the 2-byte offset
        size_t after; // offset the jump counts from
        int label;
        bool is_signed;
    };
    AsmModule &mod_;
    size_t simple_name_;
    std::vector<size_t> arg_names_;
    size_t n_pos_ = 0, n_kwonly_ = 0, n_def_ = 0;
    unsigned flags_ = 0;
    std::vector<uint8_t> cells_;
    std::vector<uint8_t> code_;
    std::vector<long> labels_;
    std::vector<Fixup> fixups_;
    std::vector<std::pair<size_t, size_t>> lines_; // (code offset, line)
    std::vector<uint8_t> unit_;
    std::vector<nb_raw_code_t *> children_;
    std::unique_ptr<nb_raw_code_t> rc_;
};
