// The test assembler (see vm_asm.h).

#include "vm_asm.h"

#include <gtest/gtest.h>

#include "vm_support.h"

#include "py/objfun.h"
#include "py/state.h"

// Assembles bytecode functions by hand: an AsmModule interns names and constants into tables, and
// an Asm appends instructions whose operands are indexes into those tables. Jumps are written with
// two empty offset bytes and a fixup, because their labels may be placed later. raw_code() then
// patches the offsets and joins signature, sizes, names, line table, cells and code into one
// block, and function() wraps that block with the module's context. Labels must therefore be
// placed before raw_code() runs. The module has to outlive its assemblers, which hold it by
// reference.
AsmModule::AsmModule(const char *file_name) {
    name(file_name);
}

// A repeated name gets its old index back, so an index stands for one name. The file name is added
// first and has index 0; a function "f" made next gets 1.
size_t AsmModule::name(const char *text) {
    qstr q = qstr_from_str(text);
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == q) {
            return i;
        }
    }
    names_.push_back(qstr_short_t(q));
    context(); // functions already made see the grown table
    return names_.size() - 1;
}

// Constants are not merged: adding the same object twice gives two indexes.
size_t AsmModule::constant(nb_obj_t o) {
    consts_.push_back(test_keep(o));
    context();
    return consts_.size() - 1;
}

// Growing a vector can move its storage, so both table pointers are written again on each call.
// The address of ctx_ stays the same, which is what lets earlier functions keep using it.
const nb_module_context_t *AsmModule::context() {
    ctx_.module.base.type = &nb_type_module;
    ctx_.module.globals = &NB_STATE_VM(dict_main);
    ctx_.constants.qstr_table = names_.data();
    ctx_.constants.obj_table = consts_.data();
    return &ctx_;
}

Asm::Asm(AsmModule &mod, const char *simple_name) : mod_(mod) {
    simple_name_ = mod.name(simple_name);
}

Asm &Asm::params(std::initializer_list<const char *> pos,
                 std::initializer_list<const char *> kwonly, size_t n_def_pos,
                 unsigned scope_flags) {
    arg_names_.clear();
    for (const char *n : pos) {
        arg_names_.push_back(mod_.name(n));
    }
    for (const char *n : kwonly) {
        arg_names_.push_back(mod_.name(n));
    }
    n_pos_ = pos.size();
    n_kwonly_ = kwonly.size();
    n_def_ = n_def_pos;
    flags_ = scope_flags;
    return *this;
}

Asm &Asm::cells(std::initializer_list<uint8_t> slots) {
    cells_.assign(slots.begin(), slots.end());
    return *this;
}

AsmLabel Asm::new_label() {
    // -1 marks a label not yet placed; raw_code() checks for it.
    labels_.push_back(-1);
    return AsmLabel{int(labels_.size() - 1)};
}

Asm &Asm::place(AsmLabel l) {
    labels_[size_t(l.id)] = long(code_.size());
    return *this;
}

Asm &Asm::line(size_t n) {
    lines_.emplace_back(code_.size(), n);
    return *this;
}

Asm &Asm::op(uint8_t opcode) {
    code_.push_back(opcode);
    return *this;
}

// Writes v in 7-bit groups, highest first, with 0x80 set on all but the last byte. 300 splits into
// 0x2c and 2 and comes out as 0x82 0x2c; 0 still takes one byte. tmp holds five groups, so v must
// stay below 2^35.
static void put_uint(std::vector<uint8_t> &out, size_t v) {
    uint8_t tmp[5];
    size_t n = 0;
    do {
        tmp[n++] = uint8_t(v & 0x7f);
        v >>= 7;
    } while (v != 0);
    while (n-- > 0) {
        out.push_back(uint8_t(tmp[n] | (n > 0 ? 0x80 : 0)));
    }
}

Asm &Asm::op_uint(uint8_t opcode, size_t value) {
    code_.push_back(opcode);
    put_uint(code_, value);
    return *this;
}

Asm &Asm::op_name(uint8_t opcode, const char *name) {
    return op_uint(opcode, mod_.name(name));
}

Asm &Asm::op_child(uint8_t opcode, size_t child, int cells) {
    op_uint(opcode, child);
    // A negative count means the opcode has no count byte; 0 is a real count and is written.
    if (cells >= 0) {
        code_.push_back(uint8_t(cells));
    }
    return *this;
}

Asm &Asm::jump(uint8_t opcode, AsmLabel target) {
    code_.push_back(opcode);
    // The offset counts from the end of its own two bytes, hence the + 2.
    fixups_.push_back({code_.size(), code_.size() + 2, target.id, nb_bc_jump_is_signed(opcode)});
    code_.push_back(0);
    code_.push_back(0);
    return *this;
}

Asm &Asm::unwind_jump(AsmLabel target, unsigned depth, bool from_for) {
    code_.push_back(NB_BC_UNWIND_JUMP);
    // The count byte belongs to the instruction: the offset counts from after it.
    fixups_.push_back({code_.size(), code_.size() + 3, target.id, true});
    code_.push_back(0);
    code_.push_back(0);
    // The top bit carries from_for and the low seven the depth: depth 2 out of a for loop gives
    // 0x82.
    code_.push_back(uint8_t((from_for ? 0x80 : 0) | depth));
    return *this;
}

Asm &Asm::byte(uint8_t b) {
    return op(b);
}

Asm &Asm::load_int(int32_t v) {
    if (v >= NB_BC_SMALL_INT_MULTI_MIN && v <= NB_BC_SMALL_INT_MULTI_MAX) {
        return op(uint8_t(NB_BC_SMALL_INT_MULTI_ZERO + v));
    }
    code_.push_back(NB_BC_LOAD_CONST_SMALL_INT);
    uint8_t buf[6];
    size_t n = nb_encode_sint(buf, v);
    code_.insert(code_.end(), buf, buf + n);
    return *this;
}

Asm &Asm::load_const(nb_obj_t o) {
    return op_uint(NB_BC_LOAD_CONST_OBJ, mod_.constant(o));
}

Asm &Asm::load_fast(size_t slot) {
    return slot < 16 ? op(uint8_t(NB_BC_LOAD_FAST_MULTI + slot)) : op_uint(NB_BC_LOAD_FAST_N, slot);
}

Asm &Asm::store_fast(size_t slot) {
    return slot < 16 ? op(uint8_t(NB_BC_STORE_FAST_MULTI + slot))
                     : op_uint(NB_BC_STORE_FAST_N, slot);
}

Asm &Asm::call_function(size_t n_pos, size_t n_kw) {
    // The positional count fills the low byte, so it must stay below 256. Two positional and one
    // keyword argument give 0x102.
    return op_uint(NB_BC_CALL_FUNCTION, n_pos | (n_kw << 8));
}

// A second call rebuilds unit_ and replaces rc_, so the pointer returned earlier is no longer
// valid.
nb_raw_code_t *Asm::raw_code(size_t n_locals, size_t stack, size_t n_exc_stack,
                             std::vector<nb_raw_code_t *> children) {
    for (const Fixup &f : fixups_) {
        long target = labels_[size_t(f.label)];
        EXPECT_GE(target, 0) << "jump to a label never placed";
        long off = target - long(f.after);
        // Signed offsets are stored with a bias of 0x4000: -5 becomes 0x3ffb, written low seven
        // bits first as 0xfb 0x7f. An unsigned 10 is 0x8a 0x00. The set top bit of the first byte
        // marks the long form.
        long v = f.is_signed ? off + 0x4000 : off;
        code_[f.pos] = uint8_t((v & 0x7f) | 0x80);
        code_[f.pos + 1] = uint8_t(v >> 7);
    }
    std::vector<uint8_t> info;
    put_uint(info, simple_name_);
    for (size_t n : arg_names_) {
        put_uint(info, n);
    }
    size_t last_off = 0, last_line = 1;
    for (auto [off, ln] : lines_) {
        // Lines start at 1 and only go up; an entry that does not advance is dropped, and its code
        // counts towards the line before.
        if (ln <= last_line) {
            continue;
        }
        size_t b = off - last_off, l = ln - last_line;
        // One step may need several entries; the encoder takes what it wrote off b and l until
        // both are 0.
        while (b > 0 || l > 0) {
            uint8_t buf[2];
            size_t n = nb_bc_encode_line_entry(buf, &b, &l);
            info.insert(info.end(), buf, buf + n);
        }
        last_off = off;
        last_line = ln;
    }
    uint8_t sig[8];
    size_t sig_len = nb_bc_encode_signature(sig, n_locals + stack, n_exc_stack, flags_, n_pos_,
                                            n_kwonly_, n_def_);
    uint8_t sizes[10];
    // The info size goes in front of the info, so this must wait until names and line table are
    // complete.
    size_t sizes_len = nb_bc_encode_sizes(sizes, info.size(), cells_.size());
    unit_.assign(sig, sig + sig_len);
    unit_.insert(unit_.end(), sizes, sizes + sizes_len);
    unit_.insert(unit_.end(), info.begin(), info.end());
    unit_.insert(unit_.end(), cells_.begin(), cells_.end());
    unit_.insert(unit_.end(), code_.begin(), code_.end());

    children_ = std::move(children);
    rc_ = std::make_unique<nb_raw_code_t>();
    rc_->proto_fun_indicator = 0;
    rc_->kind = NB_CODE_BYTECODE;
    rc_->fun_data = unit_.data();
    rc_->children = children_.data();
    return rc_.get();
}

nb_obj_t Asm::function(size_t n_locals, size_t stack, size_t n_exc_stack,
                       std::vector<nb_raw_code_t *> children, const nb_obj_t *def_args) {
    nb_raw_code_t *rc = raw_code(n_locals, stack, n_exc_stack, std::move(children));
    return test_keep(nb_make_function_from_proto_fun(rc, mod_.context(), def_args));
}
