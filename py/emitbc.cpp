// The bytecode emitter: one scope's code unit, written in passes with jump relaxation.

#include "py/emitbc.h"

#include <cstring>

#include "py/bc.h"
#include "py/lexer.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/runtime_deps.h"
#include "py/stackctrl.h"
#include "py/state.h"

// A label not (yet) placed in the stack-size pass.
static constexpr size_t LABEL_UNASSIGNED = SIZE_MAX;

// State for compiling one scope at a time, driven through start_pass, the emit calls and end_pass.
// The scope pass writes nothing; the stack-size pass finds the peak stack, counts jumps and places
// labels with long jumps; the code-size pass measures both sections and allocates the block; the
// emit pass fills it and repeats while end_pass returns false. Each pass has to see the same calls
// in the same order, because jump numbers, child numbers and forward label offsets carry over from
// one pass to the next.
struct emit_t {
    // Writes of the measuring passes land here (the largest single write is a 5-byte var-uint).
    uint8_t dummy_data[8];
    uint8_t pass;
    // Set while the code at this point cannot be reached; the next label or the next pass clears
    // it.
    bool suppress;
    int stack_size;
    nb_emit_common_t *emit_common;
    scope_t *scope;
    // Bytecode offset at which the last line entry was made; the next entry stores the distance
    // from here.
    size_t last_source_line_offset;
    size_t last_source_line;
    size_t max_num_labels;
    // Kept between passes: a forward jump reads the offset its label had in the previous pass.
    size_t *label_offsets;
    size_t code_info_offset;
    // Size found by the previous pass. It bounds the writes of the emit pass and is also where the
    // bytecode starts within code_base.
    size_t code_info_size;
    size_t bytecode_offset;
    size_t bytecode_size;
    // One block holding the code info followed directly by the bytecode. It exists from the end of
    // the code-size pass until end_pass passes it on.
    uint8_t *code_base;
    // Only recorded during a pass and raised once sizes have settled, since offsets in an earlier
    // pass are not final.
    bool overflow;
    // The info and cell counts go into the header ahead of the data they describe, so each pass
    // writes the values the previous one left here.
    size_t n_info;
    size_t n_cell;
    // Where the info section (simple name onwards) starts in the code info.
    size_t info_start;
    // Jump relaxation: one bit per jump of the scope, in code order, set once the jump is short.
    size_t jump_count; // jumps met in this pass
    size_t jump_total; // jumps of the stack-size pass
    size_t jump_alloc; // bytes of jump_short
    uint8_t *jump_short;
    int max_stack; // deepest stack of the stack-size pass
};

emit_t *nb_emit_bc_new(nb_emit_common_t *ec) {
    emit_t *emit = m_new<emit_t>(1);
    emit->emit_common = ec;
    return emit;
}

// Has to run before the stack-size pass, which fills the whole table; label numbers must be below
// n.
void nb_emit_bc_set_max_num_labels(emit_t *emit, size_t n) {
    emit->max_num_labels = n;
    emit->label_offsets = m_new<size_t>(n == 0 ? 1 : n);
}

// Releases the working tables and the emitter itself. The finished code block is not among them,
// as end_pass has already given it away.
void nb_emit_bc_free(emit_t *emit) {
    m_del(emit->label_offsets);
    m_del(emit->jump_short);
    m_del(emit);
}

bool nb_emit_bc_is_suppressed(const emit_t *emit) {
    return emit->suppress;
}

// Stays 0 throughout the scope pass, where stack changes are ignored.
int nb_emit_bc_stack_size(const emit_t *emit) {
    return emit->stack_size;
}

// ---- Module tables ----------------------------------------------------------------------------

size_t nb_emit_bc_use_qstr(nb_emit_common_t *ec, qstr qst) {
    // The qstr becomes an index into a module-wide table, so instructions can hold a small number.
    // The same qstr gets the same index in every pass, which keeps its encoded length stable.
    nb_map_elem_t *elem =
        nb_map_lookup(&ec->qstr_map, nb_obj_new_qstr(qst), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    if (elem->value == NB_OBJ_NULL) {
        // A null value marks an entry just added. It is already counted in used, so the third
        // distinct qstr gets index 2.
        elem->value = nb_obj_new_small_int(nb_int_t(ec->qstr_map.used - 1));
    }
    return size_t(nb_obj_small_int_value(elem->value));
}

// Constants a compilation may produce: numbers, strings, bytes, tuples of constants, Ellipsis.
static bool const_strictly_equal(nb_obj_t a, nb_obj_t b) {
    if (a == b) {
        return true;
    }
    // Packed floats, small ints and interned strings are equal only as the same word; this
    // keeps 0.0 and -0.0 apart.
    if (!nb_obj_is_obj(a) || !nb_obj_is_obj(b)) {
        return false;
    }
    const nb_obj_type_t *type = nb_obj_get_type(a);
    // Python equality crosses types, but constants of different types must not share a slot, or a
    // load would yield an object of the wrong type.
    if (type != nb_obj_get_type(b)) {
        return false;
    }
    if (type == &nb_type_tuple) {
        const nb_obj_tuple_t *ta = nb_obj_to_ptr<nb_obj_tuple_t>(a);
        const nb_obj_tuple_t *tb = nb_obj_to_ptr<nb_obj_tuple_t>(b);
        if (ta->len != tb->len) {
            return false;
        }
        // Nested tuples recurse, so the depth of the C stack is checked before going down a level.
        nb_cstack_check();
        for (size_t i = 0; i < ta->len; ++i) {
            // Elements follow the strict rule too, so (0.0,) and (-0.0,) remain two constants.
            if (!const_strictly_equal(ta->items[i], tb->items[i])) {
                return false;
            }
        }
        return true;
    }
    // The types are known to match here, so ordinary value equality is enough.
    return nb_obj_equal(a, b);
}

// Returns the index of an equal constant or appends the object. Entries are never moved or removed
// here, so a later pass finds the index that an earlier one used.
size_t nb_emit_bc_use_const_obj(nb_emit_common_t *ec, nb_obj_t obj) {
    for (size_t i = 0; i < ec->const_obj_len; ++i) {
        if (const_strictly_equal(ec->const_obj_list[i], obj)) {
            return i;
        }
    }
    if (ec->const_obj_len == ec->const_obj_alloc) {
        // Grows by eight slots at a time, also from an empty list.
        size_t alloc = ec->const_obj_alloc + 8;
        ec->const_obj_list = m_renew<nb_obj_t>(ec->const_obj_list, alloc);
        ec->const_obj_alloc = alloc;
    }
    ec->const_obj_list[ec->const_obj_len] = obj;
    // The old length is the index of the new entry.
    return ec->const_obj_len++;
}

// ---- Output -------------------------------------------------------------------------------------

// Room for n bytes of code info (the output block in the emit pass, scratch otherwise).
static uint8_t *emit_get_cur_to_write_code_info(emit_t *emit, size_t n) {
    uint8_t *p = emit->dummy_data;
    // Outside the emit pass, or past the measured size, the bytes go to scratch. The pointer is
    // valid only for the n bytes asked for, and scratch is overwritten by the next request.
    if (emit->pass == NB_PASS_EMIT && emit->code_info_offset + n <= emit->code_info_size) {
        p = emit->code_base + emit->code_info_offset;
    }
    // The offset advances wherever the bytes went; this is how the measuring passes obtain their
    // sizes.
    emit->code_info_offset += n;
    return p;
}

// Adapter with the callback signature nb_encode_uint needs; the encoder asks for the bytes it
// wants, so the offset moves by the encoded length.
static uint8_t *emit_code_info_alloc(void *env, size_t n) {
    return emit_get_cur_to_write_code_info(static_cast<emit_t *>(env), n);
}

static void emit_write_code_info_byte(emit_t *emit, uint8_t b) {
    *emit_get_cur_to_write_code_info(emit, 1) = b;
}

static void emit_write_code_info_qstr(emit_t *emit, qstr qst) {
    nb_encode_uint(emit, emit_code_info_alloc, nb_emit_bc_use_qstr(emit->emit_common, qst));
}

// Room for n bytes of instructions.
static uint8_t *emit_get_cur_to_write_bytecode(emit_t *emit, size_t n) {
    uint8_t *p = emit->dummy_data;
    if (emit->pass == NB_PASS_EMIT && emit->bytecode_offset + n <= emit->bytecode_size) {
        // Instructions start right after the code info, so a change in that section's size moves
        // all of them.
        p = emit->code_base + emit->code_info_size + emit->bytecode_offset;
    }
    emit->bytecode_offset += n;
    return p;
}

static uint8_t *emit_bytecode_alloc(void *env, size_t n) {
    return emit_get_cur_to_write_bytecode(static_cast<emit_t *>(env), n);
}

static void emit_write_bytecode_raw_byte(emit_t *emit, uint8_t b) {
    *emit_get_cur_to_write_bytecode(emit, 1) = b;
}

void nb_emit_bc_adjust_stack_size(emit_t *emit, int delta) {
    if (emit->pass == NB_PASS_SCOPE) {
        return;
    }
    emit->stack_size += delta;
    // The peak matters, not the final depth: changes of +1, +1, -1 give a peak of 2 although the
    // depth ends at 1.
    if (emit->stack_size > emit->max_stack) {
        emit->max_stack = emit->stack_size;
    }
}

// Every instruction starts here: the stack bookkeeping goes on in dead code, output does not.
static bool emit_begin_op(emit_t *emit, int stack_adj) {
    nb_emit_bc_adjust_stack_size(emit, stack_adj);
    // False tells the caller to write nothing and also to leave the qstr and constant tables
    // alone.
    return emit->pass != NB_PASS_SCOPE && !emit->suppress;
}

static void emit_write_bytecode_byte(emit_t *emit, uint8_t op) {
    if (emit_begin_op(emit, nb_bc_stack_effect(op, 0))) {
        emit_write_bytecode_raw_byte(emit, op);
    }
}

static void emit_write_bytecode_byte_uint(emit_t *emit, uint8_t op, size_t arg) {
    // The argument is passed along because the stack effect of some opcodes depends on it, for
    // example how many items a build takes.
    if (emit_begin_op(emit, nb_bc_stack_effect(op, arg))) {
        emit_write_bytecode_raw_byte(emit, op);
        nb_encode_uint(emit, emit_bytecode_alloc, arg);
    }
}

static void emit_write_bytecode_byte_qstr(emit_t *emit, uint8_t op, qstr qst) {
    if (emit_begin_op(emit, nb_bc_stack_effect(op, 0))) {
        emit_write_bytecode_raw_byte(emit, op);
        // Looked up only for live code, so a name used just in dead code adds no table entry.
        nb_encode_uint(emit, emit_bytecode_alloc, nb_emit_bc_use_qstr(emit->emit_common, qst));
    }
}

// MAKE_FUNCTION* / MAKE_CLOSURE*: the child takes the next number (also in dead code, so the
// child table is dense), and the emit pass records it.
static void emit_write_bytecode_byte_child(emit_t *emit, uint8_t op, scope_t *child,
                                           size_t n_cells) {
    nb_emit_common_t *ec = emit->emit_common;
    // Taken before the suppress check. start_pass does not reset this counter, so it must hold the
    // same value at the start of each pass for the numbers to agree.
    size_t idx = ec->ct_cur_child++;
    if (emit->pass == NB_PASS_EMIT && ec->children != nullptr) {
        ec->children[idx] = child->raw_code;
    }
    if (emit_begin_op(emit, nb_bc_stack_effect(op, n_cells))) {
        emit_write_bytecode_raw_byte(emit, op);
        nb_encode_uint(emit, emit_bytecode_alloc, idx);
        if (op == NB_BC_MAKE_CLOSURE || op == NB_BC_MAKE_CLOSURE_DEFARGS) {
            // The cell count follows the child number as a single byte, not as a var-uint.
            emit_write_bytecode_raw_byte(emit, uint8_t(n_cells));
        }
    }
}

static bool jump_is_short(const emit_t *emit, size_t idx) {
    // Jump 10 is bit 2 of byte 1. An index beyond the table reads as a long jump.
    return idx / 8 < emit->jump_alloc && (emit->jump_short[idx / 8] & (1u << (idx % 8)));
}

static void jump_set_short(emit_t *emit, size_t idx) {
    // An index beyond the table is ignored, which leaves that jump long.
    if (idx / 8 < emit->jump_alloc) {
        emit->jump_short[idx / 8] = uint8_t(emit->jump_short[idx / 8] | (1u << (idx % 8)));
    }
}

static bool jump_fits_short(ptrdiff_t off, bool is_signed) {
    // A short offset has seven bits. Signed ones are stored with 0x40 added, so -64 to 63 becomes
    // 0 to 127.
    return is_signed ? (off >= -64 && off <= 63) : (off >= 0 && off <= 127);
}

// A jump to label; has_byte appends the unwind count byte (part of the instruction, so the
// offset counts from after it). The stack-size pass counts every jump long; later passes make a
// jump short once its offset fits, and it stays short (its distance can only shrink).
static void emit_write_jump(emit_t *emit, uint8_t op, size_t label, bool has_byte, uint8_t byte) {
    if (!emit_begin_op(emit, nb_bc_stack_effect(op, 0))) {
        return;
    }
    // Jumps in dead code return above and take no number, so a number means the same jump in every
    // pass.
    size_t idx = emit->jump_count++;
    bool is_signed = nb_bc_jump_is_signed(op);
    size_t extra = has_byte ? 1 : 0;
    emit_write_bytecode_raw_byte(emit, op);
    if (emit->pass == NB_PASS_STACK_SIZE) {
        // Forward labels have no offset yet in this pass, so only space is counted: two offset
        // bytes plus the optional extra byte.
        emit_get_cur_to_write_bytecode(emit, 2 + extra);
        return;
    }
    // For a backward jump this was set earlier in the current pass; for a forward one it dates
    // from the previous pass.
    size_t target = emit->label_offsets[label];
    bool is_short = jump_is_short(emit, idx);
    if (!is_short && target != LABEL_UNASSIGNED) {
        // A backward target is exact. A forward one holds last pass's offset, which counted this
        // jump long: short, the label comes at least one byte earlier.
        bool forward = target >= emit->bytecode_offset;
        // With the opcode at 10, bytecode_offset is now 11. A forward target of 140 gives 140 - 1
        // - 12 = 127, which just fits an unsigned short jump; without the correction it would be
        // 128 and stay long.
        ptrdiff_t off =
            ptrdiff_t(target) - (forward ? 1 : 0) - ptrdiff_t(emit->bytecode_offset + 1 + extra);
        if (jump_fits_short(off, is_signed)) {
            is_short = true;
            // The bit outlasts the pass, so reruns start with this jump already short and cannot
            // switch between the two forms.
            jump_set_short(emit, idx);
        }
    }
    // Worked out again for the chosen form, because the offset counts from the end of the
    // instruction and so depends on its length.
    ptrdiff_t off =
        ptrdiff_t(target) - ptrdiff_t(emit->bytecode_offset + (is_short ? 1 : 2) + extra);
    if (target == LABEL_UNASSIGNED) {
        emit->overflow = true; // a jump to a label that never appeared: cannot encode
        off = 0;
    }
    if (is_short) {
        // Only the last emit pass sees exact offsets; an earlier one may be off (it reruns).
        ptrdiff_t v = is_signed ? off + 0x40 : off;
        // A short offset leaves the top bit clear, which tells it apart from the long form. A
        // signed offset of -12 becomes 52.
        emit_write_bytecode_raw_byte(emit, uint8_t(v & 0x7f));
    } else {
        ptrdiff_t v = is_signed ? off + 0x4000 : off;
        // The long form has 15 bits: 0 to 32767 unsigned, or -16384 to 16383 signed.
        if (v < 0 || v > 0x7fff) {
            emit->overflow = true;
        }
        uint8_t *p = emit_get_cur_to_write_bytecode(emit, 2);
        // Low seven bits first with the top bit set, then the upper eight. An unsigned offset of
        // 300 gives 0xAC, 0x02.
        p[0] = uint8_t((v & 0x7f) | 0x80);
        p[1] = uint8_t((v >> 7) & 0xff);
    }
    if (has_byte) {
        emit_write_bytecode_raw_byte(emit, byte);
    }
}

// ---- Passes -------------------------------------------------------------------------------------

void nb_emit_bc_start_pass(emit_t *emit, nb_pass_kind_t pass, scope_t *scope) {
    // Resets what belongs to a single pass. Label offsets, short-jump bits, section sizes and the
    // info and cell counts are left alone, since the next pass reads them.
    emit->pass = pass;
    emit->stack_size = 0;
    emit->max_stack = 0;
    emit->suppress = false;
    emit->scope = scope;
    emit->last_source_line_offset = 0;
    // Lines count from 1, so code on the first line needs no line entry.
    emit->last_source_line = 1;
    emit->bytecode_offset = 0;
    emit->code_info_offset = 0;
    emit->overflow = false;
    emit->jump_count = 0;
    if (pass == NB_PASS_SCOPE) {
        return;
    }
    if (pass == NB_PASS_STACK_SIZE) {
        for (size_t i = 0; i < emit->max_num_labels; ++i) {
            // Cleared only in this pass; later passes need the old offsets. A label still
            // unassigned afterwards was never placed.
            emit->label_offsets[i] = LABEL_UNASSIGNED;
        }
    } else if (pass == NB_PASS_CODE_SIZE) {
        // One bit per jump, rounded up to bytes: 9 jumps need 2.
        size_t bytes = (emit->jump_total + 7) / 8;
        if (bytes > emit->jump_alloc) {
            emit->jump_short = m_renew<uint8_t>(emit->jump_short, bytes);
            emit->jump_alloc = bytes;
        }
        if (emit->jump_alloc > 0) {
            // A larger table may be left from an earlier scope, so all old bits are cleared. The
            // emit pass must not do this, as it builds on the bits set so far.
            memset(emit->jump_short, 0, emit->jump_alloc);
        }
    }

    // Signature.
    size_t n_state = size_t(scope->num_locals) + scope->stack_size;
    // A scope with no locals and an empty stack still declares one state slot. In the stack-size
    // pass the stack part is not final yet, which does no harm because that pass's bytes are
    // discarded.
    if (n_state == 0) {
        n_state = 1;
    }
    uint8_t sig[16];
    size_t sig_len = nb_bc_encode_signature(sig, n_state, scope->exc_stack_size, scope->scope_flags,
                                            scope->num_pos_args, scope->num_kwonly_args,
                                            scope->num_def_pos_args);
    for (size_t i = 0; i < sig_len; ++i) {
        emit_write_code_info_byte(emit, sig[i]);
    }
    // Sizes, known from the previous pass.
    if (pass >= NB_PASS_CODE_SIZE) {
        uint8_t sizes[16];
        size_t sizes_len = nb_bc_encode_sizes(sizes, emit->n_info, emit->n_cell);
        for (size_t i = 0; i < sizes_len; ++i) {
            emit_write_code_info_byte(emit, sizes[i]);
        }
    }
    // Taken after the signature and sizes, so n_info does not count the header itself.
    emit->info_start = emit->code_info_offset;
    emit_write_code_info_qstr(emit, scope->simple_name);
    // Argument names in slot order; a slot that is no named parameter (a free variable passed
    // first) is "*".
    size_t n_args = size_t(scope->num_pos_args) + scope->num_kwonly_args;
    for (size_t slot = 0; slot < n_args; ++slot) {
        qstr qst = NB_QSTR__star_;
        for (size_t j = 0; j < scope->id_info_len; ++j) {
            const id_info_t *id = &scope->id_info[j];
            // Matched by slot number, because the order of id_info need not be the order of the
            // arguments.
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == slot) {
                qst = id->qst;
                break;
            }
        }
        emit_write_code_info_qstr(emit, qst);
    }
}

// Returns false only when an emit pass came out smaller than the size it started with; the caller
// then has to run the emit pass again.
bool nb_emit_bc_end_pass(emit_t *emit) {
    if (emit->pass == NB_PASS_SCOPE) {
        return true;
    }
    scope_t *scope = emit->scope;
    // Measured before the cell list is written, so it covers the names and line entries but not
    // the cells.
    size_t n_info = emit->code_info_offset - emit->info_start;
    size_t n_cell = 0;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        const id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            emit_write_code_info_byte(emit, uint8_t(id->local_num));
            ++n_cell;
        }
    }
    emit->n_info = n_info;
    emit->n_cell = n_cell;

    if (emit->pass == NB_PASS_STACK_SIZE) {
        emit->jump_total = emit->jump_count;
        // scope->stack_size has 16 bits, so a deeper stack is refused rather than cut off.
        if (emit->max_stack > 0xffff) {
            nb_raise_RuntimeError(NB_ERROR_TEXT("bytecode overflow"));
        }
        // start_pass of the following passes adds this to the locals to get the state size in the
        // signature.
        scope->stack_size = uint16_t(emit->max_stack);
        return true;
    }
    if (emit->pass == NB_PASS_CODE_SIZE) {
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        // Large enough for everything later, since jumps only get shorter from here on; the emit
        // passes reuse the block without growing it.
        emit->code_base = static_cast<uint8_t *>(
            m_malloc_without_collect(emit->code_info_size + emit->bytecode_size));
        return true;
    }
    // Emit pass: sizes only shrink; run again until they stay.
    if (emit->code_info_offset < emit->code_info_size ||
        emit->bytecode_offset < emit->bytecode_size) {
        // If the code info drops from 20 bytes to 19, the bytecode must start at 19 instead of 20,
        // so the bytes just written are misplaced. Returning here also skips the overflow check,
        // whose result may be out of date.
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        return false;
    }
    // The sizes have settled, so an overflow recorded in this pass is real.
    if (emit->overflow) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("bytecode overflow"));
    }
    size_t len = emit->code_info_size + emit->bytecode_size;
    uint8_t *code = emit->code_base;
    uint8_t *shrunk = static_cast<uint8_t *>(m_realloc_maybe(code, len, false));
    // Trimming is optional: on a null result the original block is used, with spare room at its
    // end.
    if (shrunk != nullptr) {
        code = shrunk;
    }
    // The block now goes to the raw code, so the emitter drops its own pointer.
    emit->code_base = nullptr;
    nb_emit_common_t *ec = emit->emit_common;
    nb_emit_glue_assign_bytecode(scope->raw_code, code, len, ec->children, ec->ct_cur_child,
                                 scope->scope_flags);
    return true;
}

// ---- Bookkeeping --------------------------------------------------------------------------------

void nb_emit_bc_set_source_line(emit_t *emit, size_t line) {
    if (emit->pass == NB_PASS_SCOPE || NB_STATE_VM(nb_optimise_value) >= 3) {
        return;
    }
    // Only a higher line number makes an entry; code that returns to an earlier line stays under
    // the last recorded one.
    if (line > emit->last_source_line) {
        size_t b = emit->bytecode_offset - emit->last_source_line_offset;
        size_t l = line - emit->last_source_line;
        while (b > 0 || l > 0) {
            uint8_t entry[2];
            size_t n = nb_bc_encode_line_entry(entry, &b, &l);
            for (size_t i = 0; i < n; ++i) {
                emit_write_code_info_byte(emit, entry[i]);
            }
        }
        emit->last_source_line = line;
        emit->last_source_line_offset = emit->bytecode_offset;
    }
}

void nb_emit_bc_label_assign(emit_t *emit, size_t l) {
    if (emit->pass == NB_PASS_SCOPE) {
        return;
    }
    // A jump may arrive here, so code is live again even if the instruction before it never falls
    // through.
    emit->suppress = false;
    // Between passes a label may only move down (code only shrinks).
    emit->label_offsets[l] = emit->bytecode_offset;
}

// ---- Loads, stores, deletes -------------------------------------------------------------------

void nb_emit_bc_load_const_tok(emit_t *emit, unsigned tok) {
    // Ellipsis has no opcode of its own and goes through the constant table.
    if (tok == NB_TOKEN_ELLIPSIS) {
        nb_emit_bc_load_const_obj(emit, nb_const_ellipsis);
        return;
    }
    // Token and opcode lie a fixed distance apart, so the constant tokens and their load opcodes
    // must keep the same order.
    emit_write_bytecode_byte(emit, uint8_t(tok + 66));
}

void nb_emit_bc_load_const_small_int(emit_t *emit, nb_int_t v) {
    // A value in this range is part of the opcode, so the whole load takes one byte.
    if (v >= NB_BC_SMALL_INT_MULTI_MIN && v <= NB_BC_SMALL_INT_MULTI_MAX) {
        emit_write_bytecode_byte(emit, uint8_t(NB_BC_SMALL_INT_MULTI_ZERO + v));
        return;
    }
    if (emit_begin_op(emit, 1)) {
        emit_write_bytecode_raw_byte(emit, NB_BC_LOAD_CONST_SMALL_INT);
        uint8_t buf[6];
        // Encoded into a buffer first, because the length must be known before room is reserved.
        // At most six bytes are copied, which also fits the scratch area.
        size_t n = nb_encode_sint(buf, int32_t(v));
        uint8_t *p = emit_get_cur_to_write_bytecode(emit, n);
        memcpy(p, buf, n);
    }
}

void nb_emit_bc_load_const_str(emit_t *emit, qstr qst) {
    emit_write_bytecode_byte_qstr(emit, NB_BC_LOAD_CONST_STRING, qst);
}

void nb_emit_bc_load_const_obj(emit_t *emit, nb_obj_t obj) {
    // Checked before the table lookup, so a constant used only in dead code is not added.
    if (emit_begin_op(emit, 1)) {
        emit_write_bytecode_raw_byte(emit, NB_BC_LOAD_CONST_OBJ);
        nb_encode_uint(emit, emit_bytecode_alloc, nb_emit_bc_use_const_obj(emit->emit_common, obj));
    }
}

void nb_emit_bc_load_null(emit_t *emit) {
    emit_write_bytecode_byte(emit, NB_BC_LOAD_NULL);
}

void nb_emit_bc_load_local(emit_t *emit, size_t local_num, nb_emit_local_kind_t kind) {
    if (kind == NB_EMIT_IDOP_LOCAL_DEREF) {
        emit_write_bytecode_byte_uint(emit, NB_BC_LOAD_DEREF, local_num);
    } else if (local_num < NB_BC_FAST_MULTI_NUM) {
        emit_write_bytecode_byte(emit, uint8_t(NB_BC_LOAD_FAST_MULTI + local_num));
    } else {
        emit_write_bytecode_byte_uint(emit, NB_BC_LOAD_FAST_N, local_num);
    }
}

void nb_emit_bc_store_local(emit_t *emit, size_t local_num, nb_emit_local_kind_t kind) {
    if (kind == NB_EMIT_IDOP_LOCAL_DEREF) {
        emit_write_bytecode_byte_uint(emit, NB_BC_STORE_DEREF, local_num);
    } else if (local_num < NB_BC_FAST_MULTI_NUM) {
        emit_write_bytecode_byte(emit, uint8_t(NB_BC_STORE_FAST_MULTI + local_num));
    } else {
        emit_write_bytecode_byte_uint(emit, NB_BC_STORE_FAST_N, local_num);
    }
}

void nb_emit_bc_delete_local(emit_t *emit, size_t local_num, nb_emit_local_kind_t kind) {
    emit_write_bytecode_byte_uint(
        emit, kind == NB_EMIT_IDOP_LOCAL_DEREF ? NB_BC_DELETE_DEREF : NB_BC_DELETE_FAST, local_num);
}

void nb_emit_bc_load_global(emit_t *emit, qstr qst, nb_emit_global_kind_t kind) {
    emit_write_bytecode_byte_qstr(
        emit, kind == NB_EMIT_IDOP_GLOBAL_NAME ? NB_BC_LOAD_NAME : NB_BC_LOAD_GLOBAL, qst);
}

void nb_emit_bc_store_global(emit_t *emit, qstr qst, nb_emit_global_kind_t kind) {
    emit_write_bytecode_byte_qstr(
        emit, kind == NB_EMIT_IDOP_GLOBAL_NAME ? NB_BC_STORE_NAME : NB_BC_STORE_GLOBAL, qst);
}

void nb_emit_bc_delete_global(emit_t *emit, qstr qst, nb_emit_global_kind_t kind) {
    emit_write_bytecode_byte_qstr(
        emit, kind == NB_EMIT_IDOP_GLOBAL_NAME ? NB_BC_DELETE_NAME : NB_BC_DELETE_GLOBAL, qst);
}

void nb_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    emit_write_bytecode_byte_qstr(emit, is_super ? NB_BC_LOAD_SUPER_METHOD : NB_BC_LOAD_METHOD,
                                  qst);
}

void nb_emit_bc_load_build_class(emit_t *emit) {
    emit_write_bytecode_byte(emit, NB_BC_LOAD_BUILD_CLASS);
}

void nb_emit_bc_attr(emit_t *emit, qstr qst, nb_emit_attr_kind_t kind) {
    if (kind == NB_EMIT_ATTR_LOAD) {
        emit_write_bytecode_byte_qstr(emit, NB_BC_LOAD_ATTR, qst);
        return;
    }
    if (kind == NB_EMIT_ATTR_DELETE) {
        // Deleting is storing null. The stack goes from (obj) to (obj, null) and, rotated, to
        // (null, obj), the order STORE_ATTR takes its value and object in.
        emit_write_bytecode_byte(emit, NB_BC_LOAD_NULL);
        emit_write_bytecode_byte(emit, NB_BC_ROT_TWO);
    }
    emit_write_bytecode_byte_qstr(emit, NB_BC_STORE_ATTR, qst);
}

void nb_emit_bc_subscr(emit_t *emit, nb_emit_subscr_kind_t kind) {
    if (kind == NB_EMIT_SUBSCR_LOAD) {
        emit_write_bytecode_byte(emit, NB_BC_LOAD_SUBSCR);
        return;
    }
    if (kind == NB_EMIT_SUBSCR_DELETE) {
        // Same scheme with an index: (obj, index, null) is rotated to (null, obj, index) before
        // the store.
        emit_write_bytecode_byte(emit, NB_BC_LOAD_NULL);
        emit_write_bytecode_byte(emit, NB_BC_ROT_THREE);
    }
    emit_write_bytecode_byte(emit, NB_BC_STORE_SUBSCR);
}

void nb_emit_bc_import(emit_t *emit, qstr qst, nb_emit_import_kind_t kind) {
    if (kind == NB_EMIT_IMPORT_NAME) {
        emit_write_bytecode_byte_qstr(emit, NB_BC_IMPORT_NAME, qst);
    } else if (kind == NB_EMIT_IMPORT_FROM) {
        emit_write_bytecode_byte_qstr(emit, NB_BC_IMPORT_FROM, qst);
    } else {
        emit_write_bytecode_byte(emit, NB_BC_IMPORT_STAR);
    }
}

// ---- Stack --------------------------------------------------------------------------------------

void nb_emit_bc_dup_top(emit_t *emit) {
    emit_write_bytecode_byte(emit, NB_BC_DUP_TOP);
}
void nb_emit_bc_dup_top_two(emit_t *emit) {
    emit_write_bytecode_byte(emit, NB_BC_DUP_TOP_TWO);
}
void nb_emit_bc_pop_top(emit_t *emit) {
    emit_write_bytecode_byte(emit, NB_BC_POP_TOP);
}
void nb_emit_bc_rot_two(emit_t *emit) {
    emit_write_bytecode_byte(emit, NB_BC_ROT_TWO);
}
void nb_emit_bc_rot_three(emit_t *emit) {
    emit_write_bytecode_byte(emit, NB_BC_ROT_THREE);
}

// ---- Control flow -------------------------------------------------------------------------------

void nb_emit_bc_jump(emit_t *emit, size_t label) {
    emit_write_jump(emit, NB_BC_JUMP, label, false, 0);
    // Set after the jump is written, or the jump itself would be dropped. What follows is dead
    // until a label is placed.
    emit->suppress = true;
}

void nb_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label) {
    emit_write_jump(emit, cond ? NB_BC_POP_JUMP_IF_TRUE : NB_BC_POP_JUMP_IF_FALSE, label, false, 0);
}

void nb_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label) {
    emit_write_jump(emit, cond ? NB_BC_JUMP_IF_TRUE_OR_POP : NB_BC_JUMP_IF_FALSE_OR_POP, label,
                    false, 0);
}

void nb_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t depth) {
    bool from_for = (label & NB_EMIT_BREAK_FROM_FOR) != 0;
    // The flag shares the word with the label number and must be removed before the number indexes
    // label_offsets.
    size_t target = label & ~size_t(NB_EMIT_BREAK_FROM_FOR);
    if (depth == 0) {
        // The iterator slots go here; the loop's own bookkeeping drops them at its end.
        if (from_for && emit_begin_op(emit, 0)) {
            // Written as raw bytes so that stack_size does not change: code after the loop still
            // counts these slots as present.
            for (int i = 0; i < 4; ++i) {
                emit_write_bytecode_raw_byte(emit, NB_BC_POP_TOP);
            }
        }
        nb_emit_bc_jump(emit, target);
        return;
    }
    // At run time the destination is pushed while the blocks unwind.
    nb_emit_bc_adjust_stack_size(emit, 1);
    // The depth is unchanged by the pair, but the peak keeps the extra slot: at depth 3, max_stack
    // becomes at least 4.
    nb_emit_bc_adjust_stack_size(emit, -1);
    // The count byte holds the depth in its low seven bits and the loop flag on top: depth 2 out
    // of a for loop gives 0x82.
    emit_write_jump(emit, NB_BC_UNWIND_JUMP, target, true,
                    uint8_t((from_for ? 0x80 : 0) | (depth & 0x7f)));
    emit->suppress = true;
}

void nb_emit_bc_setup_block(emit_t *emit, size_t label, nb_emit_setup_block_kind_t kind) {
    // The kind is added to the first setup opcode, so the enum and the opcodes must stay in the
    // same order.
    emit_write_jump(emit, uint8_t(unsigned(NB_BC_SETUP_WITH) + kind), label, false, 0);
}

void nb_emit_bc_with_cleanup(emit_t *emit, size_t label) {
    // Normal completion pushes None as the reason. The label comes after it, so an unwind, which
    // brings its own reason, skips this load.
    emit_write_bytecode_byte(emit, NB_BC_LOAD_CONST_NONE);
    nb_emit_bc_label_assign(emit, label);
    // Entered by an unwind or a return, the reason is two words (+1); the call to __exit__ may
    // take two more (WITH_CLEANUP's +2). Then (__exit__, self, reason) becomes the reason.
    nb_emit_bc_adjust_stack_size(emit, 1);
    emit_write_bytecode_byte(emit, NB_BC_WITH_CLEANUP);
    // Over the whole sequence +1, +1, +2 and -5 make -1: __exit__ and self, two slots, are
    // replaced by one reason.
    nb_emit_bc_adjust_stack_size(emit, -5);
}

void nb_emit_bc_end_finally(emit_t *emit) {
    emit_write_bytecode_byte(emit, NB_BC_END_FINALLY);
}

void nb_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    emit_write_bytecode_byte(emit, use_stack ? NB_BC_GET_ITER_STACK : NB_BC_GET_ITER);
}

void nb_emit_bc_for_iter(emit_t *emit, size_t label) {
    emit_write_jump(emit, NB_BC_FOR_ITER, label, false, 0);
}

void nb_emit_bc_pop_except_jump(emit_t *emit, size_t label) {
    emit_write_jump(emit, NB_BC_POP_EXCEPT_JUMP, label, false, 0);
    emit->suppress = true;
}

void nb_emit_bc_return_value(emit_t *emit) {
    emit_write_bytecode_byte(emit, NB_BC_RETURN_VALUE);
    emit->suppress = true;
}

void nb_emit_bc_raise_varargs(emit_t *emit, size_t n_args) {
    // The argument count picks the opcode: 0 gives RAISE_LAST itself, and each further argument
    // the next one.
    emit_write_bytecode_byte(emit, uint8_t(NB_BC_RAISE_LAST + n_args));
    emit->suppress = true;
}

void nb_emit_bc_yield(emit_t *emit, nb_emit_yield_kind_t kind) {
    // Set in every pass and also in dead code, since a yield that is never reached still makes the
    // function a generator. The signature of a later pass then includes the flag.
    emit->scope->scope_flags |= NB_SCOPE_FLAG_GENERATOR;
    emit_write_bytecode_byte(emit,
                             kind == NB_EMIT_YIELD_VALUE ? NB_BC_YIELD_VALUE : NB_BC_YIELD_FROM);
}

// ---- Operators and builders -----------------------------------------------------------------

void nb_emit_bc_unary_op(emit_t *emit, nb_unary_op_t op) {
    emit_write_bytecode_byte(emit, uint8_t(unsigned(NB_BC_UNARY_OP_MULTI) + op));
}

void nb_emit_bc_binary_op(emit_t *emit, nb_binary_op_t op) {
    bool invert = false;
    // The negated tests have no opcode here: "a not in b" becomes IN followed by NOT, two one-byte
    // instructions.
    if (op == NB_BINARY_OP_NOT_IN) {
        op = NB_BINARY_OP_IN;
        invert = true;
    } else if (op == NB_BINARY_OP_IS_NOT) {
        op = NB_BINARY_OP_IS;
        invert = true;
    }
    emit_write_bytecode_byte(emit, uint8_t(unsigned(NB_BC_BINARY_OP_MULTI) + op));
    if (invert) {
        emit_write_bytecode_byte(emit, uint8_t(unsigned(NB_BC_UNARY_OP_MULTI) + NB_UNARY_OP_NOT));
    }
}

void nb_emit_bc_build(emit_t *emit, size_t n_args, nb_emit_build_kind_t kind) {
    // Fails to compile if the build kinds and the opcodes from BUILD_TUPLE to BUILD_SLICE get out
    // of step.
    static_assert(unsigned(NB_BC_BUILD_TUPLE) + NB_EMIT_BUILD_SLICE == NB_BC_BUILD_SLICE);
    emit_write_bytecode_byte_uint(emit, uint8_t(unsigned(NB_BC_BUILD_TUPLE) + kind), n_args);
}

void nb_emit_bc_store_map(emit_t *emit) {
    emit_write_bytecode_byte(emit, NB_BC_STORE_MAP);
}

void nb_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index) {
    size_t t = 0;
    if (kind == SCOPE_DICT_COMP) {
        t = 1;
        collection_stack_index += 1; // the key sits above the value
    } else if (kind == SCOPE_SET_COMP) {
        t = 2;
    }
    // The low two bits hold the collection type and the rest its stack position. A dict
    // comprehension at index 3 becomes (4 << 2) | 1 = 17.
    emit_write_bytecode_byte_uint(emit, NB_BC_STORE_COMP, (collection_stack_index << 2) | t);
}

void nb_emit_bc_unpack_sequence(emit_t *emit, size_t n_args) {
    emit_write_bytecode_byte_uint(emit, NB_BC_UNPACK_SEQUENCE, n_args);
}

void nb_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    // Two names left of the star and one right of it give 2 | (1 << 8) = 258. n_left must be below
    // 256, or it would run into n_right.
    emit_write_bytecode_byte_uint(emit, NB_BC_UNPACK_EX, n_left | (n_right << 8));
}

// ---- Functions and calls ------------------------------------------------------------------------

void nb_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults,
                              size_t n_kw_defaults) {
    // Only whether defaults exist matters here, not how many; either kind selects the opcode that
    // takes them.
    bool defargs = n_pos_defaults != 0 || n_kw_defaults != 0;
    emit_write_bytecode_byte_child(
        emit, defargs ? NB_BC_MAKE_FUNCTION_DEFARGS : NB_BC_MAKE_FUNCTION, scope, 0);
}

void nb_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over,
                             size_t n_pos_defaults, size_t n_kw_defaults) {
    bool defargs = n_pos_defaults != 0 || n_kw_defaults != 0;
    // The cell count is passed on because it sets the stack effect and is also stored in the
    // instruction.
    emit_write_bytecode_byte_child(emit, defargs ? NB_BC_MAKE_CLOSURE_DEFARGS : NB_BC_MAKE_CLOSURE,
                                   scope, n_closed_over);
}

static void emit_call(emit_t *emit, uint8_t op, size_t n_positional, size_t n_keyword,
                      unsigned star_flags) {
    if (star_flags) {
        // Relies on the _VAR_KW opcode coming directly after the plain one, for both functions and
        // methods. The flag bits themselves are not put into the instruction.
        ++op; // the _VAR_KW form
    }
    // Both counts share one operand, with positional arguments in the low eight bits: 2 positional
    // and 1 keyword give 258. The stack effect is computed from the same packed value.
    emit_write_bytecode_byte_uint(emit, op, n_positional | (n_keyword << 8));
}

void nb_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword,
                              unsigned star_flags) {
    emit_call(emit, NB_BC_CALL_FUNCTION, n_positional, n_keyword, star_flags);
}

void nb_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword,
                            unsigned star_flags) {
    emit_call(emit, NB_BC_CALL_METHOD, n_positional, n_keyword, star_flags);
}
