// The bytecode loop: runs one activation of a code unit over its frame (py/bc_call.h).
//
// Invariants the loop keeps:
// - cs->ip holds the address of the instruction being executed, stored before it is
//   dispatched: the exception handler, tracebacks and the unwinding rules read it.
// - One catch frame is registered while instructions run (nb_execute_bytecode). The dispatch
//   loop itself is a separate function without one (vm_run), so that ip and sp stay in
//   registers; exceptions it raises itself return to the handler (RAISE, no machine-level
//   jump), exceptions of native code land in the catch frame. After a block catches an
//   exception a fresh catch frame is registered and the loop resumes.
// - cs->exc_sp_idx always counts the exception blocks in use (the handler reads it after a
//   landing).
// - A finally/with block counts as entered once cs->ip has reached its handler (handler <=
//   ip), the test the exception handler uses too; entered blocks are abandoned, not re-run.
// - Unwinding resets the value stack to each block's val_sp, so the words a running handler
//   left (its exception, its finally reason) go with it.
// - Operands are read byte by byte: the board cannot load unaligned words.

#include "py/bc.h"
#include "py/bc_call.h"
#include "py/emitglue.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/port_hooks.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"
#include "py/state.h"

#define DECODE_UINT nb_uint_t unum = nb_decode_uint(&ip)
#define DECODE_QSTR qstr qst = qstr_table[nb_decode_uint(&ip)]
#define DECODE_SLABEL int32_t slab = nb_decode_jump(&ip, true)
#define DECODE_ULABEL int32_t ulab = nb_decode_jump(&ip, false)
#define PUSH(v) (*++sp = (v))
#define POP() (*sp--)
#define TOP() (*sp)
#define SET_TOP(v) (*sp = (v))

// Hands exc to the exception handler without a machine-level jump; RERAISE for an exception
// raised again as it is (no new traceback entry).
#define RAISE(exc_)                                                                                \
    do {                                                                                           \
        raised->exc = (exc_);                                                                      \
        raised->reraise = false;                                                                   \
        return VM_RAISED;                                                                          \
    } while (0)
#define RERAISE(exc_)                                                                              \
    do {                                                                                           \
        raised->exc = (exc_);                                                                      \
        raised->reraise = true;                                                                    \
        return VM_RAISED;                                                                          \
    } while (0)

// The innermost exception block in use (below the base when there is none).
#define EXC_SP (exc_stack + cs->exc_sp_idx - 1)

// The periodic hook: background work, then a pending exception (Ctrl-C, reload) is raised here.
#define POLL()                                                                                     \
    do {                                                                                           \
        background_callback_run_all();                                                             \
        if (NB_STATE_THREAD(nb_pending_exception) != NB_OBJ_NULL) {                                \
            nb_obj_t pending_ = nb_take_pending_exception();                                       \
            if (pending_ != NB_OBJ_NULL) {                                                         \
                RAISE(pending_);                                                                   \
            }                                                                                      \
        }                                                                                          \
    } while (0)

static nb_obj_t *exc_block_sp(const nb_exc_stack_t *e) {
    return reinterpret_cast<nb_obj_t *>(e->val_sp & ~NB_EXC_STACK_FINALLY);
}

// The exception whose handler is running innermost, or null.
static nb_obj_t active_exception(const nb_exc_stack_t *base, const nb_exc_stack_t *top) {
    for (const nb_exc_stack_t *e = top; e >= base; --e) {
        if (e->prev_exc != NB_OBJ_NULL) {
            return e->prev_exc;
        }
    }
    return NB_OBJ_NULL;
}

// Appends the frame's file, line and function name to exc's traceback.
static void add_traceback(const nb_code_state_t *cs, nb_obj_t exc) {
    nb_bc_prelude_t prelude;
    nb_bc_prelude_decode(cs->fun_bc->bytecode, &prelude);
    size_t offset = size_t(cs->ip - prelude.opcodes);
    size_t line = nb_bc_get_source_line(prelude.line_info, prelude.line_info_top, offset);
    const qstr_short_t *names = cs->fun_bc->context->constants.qstr_table;
    nb_obj_exception_add_traceback(exc, names[0], line, names[prelude.simple_name]);
}

// The operand as a float when it is a float or a small int; false for anything else.
static inline bool float_operand(nb_obj_t o, nb_float_t *f) {
    if (nb_obj_is_float(o)) {
        *f = nb_obj_float_value(o);
        return true;
    }
    if (nb_obj_is_small_int(o)) {
        *f = nb_float_t(nb_obj_small_int_value(o));
        return true;
    }
    return false;
}

// Float arithmetic and ordering with at least one float operand (the other a float or a small
// int), answered without a call as the float type would; null for anything else (division and
// the rest, which may raise, take the full way).
static inline nb_obj_t float_fast_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    nb_float_t a;
    nb_float_t b;
    if (!(nb_obj_is_float(lhs) || nb_obj_is_float(rhs)) || !float_operand(lhs, &a) ||
        !float_operand(rhs, &b)) {
        return NB_OBJ_NULL;
    }
    switch (op) {
    case NB_BINARY_OP_LESS:
        return nb_obj_new_bool(a < b);
    case NB_BINARY_OP_MORE:
        return nb_obj_new_bool(a > b);
    case NB_BINARY_OP_LESS_EQUAL:
        return nb_obj_new_bool(a <= b);
    case NB_BINARY_OP_MORE_EQUAL:
        return nb_obj_new_bool(a >= b);
    case NB_BINARY_OP_ADD:
    case NB_BINARY_OP_INPLACE_ADD:
        return nb_obj_new_float(a + b);
    case NB_BINARY_OP_SUBTRACT:
    case NB_BINARY_OP_INPLACE_SUBTRACT:
        return nb_obj_new_float(a - b);
    case NB_BINARY_OP_MULTIPLY:
    case NB_BINARY_OP_INPLACE_MULTIPLY:
        return nb_obj_new_float(a * b);
    default:
        return NB_OBJ_NULL;
    }
}

// The loop's most frequent operations on small ints, answered without a call; null for
// anything else (nb_binary_op then does the full work).
static inline nb_obj_t small_int_fast_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    if (!nb_obj_is_small_int(lhs) || !nb_obj_is_small_int(rhs)) {
        return NB_OBJ_NULL;
    }
    nb_int_t a = nb_obj_small_int_value(lhs);
    nb_int_t b = nb_obj_small_int_value(rhs);
    switch (op) {
    case NB_BINARY_OP_LESS:
        return nb_obj_new_bool(a < b);
    case NB_BINARY_OP_MORE:
        return nb_obj_new_bool(a > b);
    case NB_BINARY_OP_EQUAL:
        return nb_obj_new_bool(a == b);
    case NB_BINARY_OP_LESS_EQUAL:
        return nb_obj_new_bool(a <= b);
    case NB_BINARY_OP_MORE_EQUAL:
        return nb_obj_new_bool(a >= b);
    case NB_BINARY_OP_NOT_EQUAL:
        return nb_obj_new_bool(a != b);
    case NB_BINARY_OP_ADD:
    case NB_BINARY_OP_INPLACE_ADD:
        // Two small ints never overflow the machine word; the sum may leave the small range.
        return nb_small_int_fits(a + b) ? nb_obj_new_small_int(a + b) : NB_OBJ_NULL;
    case NB_BINARY_OP_SUBTRACT:
    case NB_BINARY_OP_INPLACE_SUBTRACT:
        return nb_small_int_fits(a - b) ? nb_obj_new_small_int(a - b) : NB_OBJ_NULL;
    case NB_BINARY_OP_MULTIPLY:
    case NB_BINARY_OP_INPLACE_MULTIPLY: {
        nb_int_t p;
        if (__builtin_mul_overflow(a, b, &p) || !nb_small_int_fits(p)) {
            return NB_OBJ_NULL; // the int engine makes it big
        }
        return nb_obj_new_small_int(p);
    }
    case NB_BINARY_OP_MODULO:
    case NB_BINARY_OP_INPLACE_MODULO:
        // A zero divisor raises in the full path.
        return b != 0 ? nb_obj_new_small_int(nb_small_int_modulo(a, b)) : NB_OBJ_NULL;
    default:
        return NB_OBJ_NULL;
    }
}

// Truth for the conditional jumps: the booleans and small ints without a call.
static inline bool truth(nb_obj_t o) {
    if (o == nb_const_true) {
        return true;
    }
    if (o == nb_const_false || o == nb_const_none) {
        return false;
    }
    return nb_obj_is_small_int(o) ? o != nb_obj_new_small_int(0) : nb_obj_is_true(o);
}

static bool exception_has_context(nb_obj_t exc) {
    const nb_obj_exception_t *native = nb_obj_exception_get_native(exc);
    return native == nullptr || native->context != NB_OBJ_NULL;
}

// What vm_run ends with: a return kind, or an exception for the handler.
constexpr unsigned VM_RAISED = 3;
struct vm_raised_t {
    nb_obj_t exc;
    bool reraise; // raised again as it is: no new traceback entry
};

// The dispatch loop over cs from cs->ip and cs->sp; inject is raised first (or thrown into the
// YIELD_FROM at ip). Runs without a catch frame of its own: never inlined into the function
// that registers one.
__attribute__((noinline)) static unsigned vm_run(nb_code_state_t *cs, nb_obj_t inject,
                                                 vm_raised_t *raised) {
    nb_obj_t *const fastn = &cs->state[cs->n_state - 1];
    nb_exc_stack_t *const exc_stack = nb_code_state_exc_stack(cs);
    const nb_module_context_t *const context = cs->fun_bc->context;
    const qstr_short_t *const qstr_table = context->constants.qstr_table;
    const uint8_t *ip = cs->ip;
    nb_obj_t *sp = cs->sp;
    if (inject != NB_OBJ_NULL && *ip != NB_BC_YIELD_FROM) {
        RAISE(nb_make_raise_obj(inject));
    }
    for (;;) {
    dispatch:
        cs->ip = ip;
        uint8_t op = *ip++;
        switch (op) {
        case NB_BC_LOAD_CONST_FALSE:
            PUSH(nb_const_false);
            break;
        case NB_BC_LOAD_CONST_NONE:
            PUSH(nb_const_none);
            break;
        case NB_BC_LOAD_CONST_TRUE:
            PUSH(nb_const_true);
            break;
        case NB_BC_LOAD_NULL:
            PUSH(NB_OBJ_NULL);
            break;
        case NB_BC_LOAD_CONST_SMALL_INT:
            PUSH(nb_obj_new_small_int(nb_decode_sint(&ip)));
            break;
        case NB_BC_LOAD_CONST_SMALL_INT_MULTI ... NB_BC_LOAD_CONST_SMALL_INT_MULTI + 63:
            PUSH(nb_obj_new_small_int(nb_int_t(op) - NB_BC_SMALL_INT_MULTI_ZERO));
            break;
        case NB_BC_LOAD_CONST_STRING: {
            DECODE_QSTR;
            PUSH(nb_obj_new_qstr(qst));
            break;
        }
        case NB_BC_LOAD_CONST_OBJ: {
            DECODE_UINT;
            PUSH(context->constants.obj_table[unum]);
            break;
        }
        case NB_BC_LOAD_FAST_MULTI ... NB_BC_LOAD_FAST_MULTI + 15: {
            nb_obj_t v = fastn[-nb_int_t(op - NB_BC_LOAD_FAST_MULTI)];
            if (v == NB_OBJ_NULL) {
                goto local_name_error;
            }
            PUSH(v);
            break;
        }
        case NB_BC_LOAD_FAST_N: {
            DECODE_UINT;
            nb_obj_t v = fastn[-nb_int_t(unum)];
            if (v == NB_OBJ_NULL) {
                goto local_name_error;
            }
            PUSH(v);
            break;
        }
        case NB_BC_LOAD_DEREF: {
            DECODE_UINT;
            nb_obj_t v = nb_obj_cell_get(fastn[-nb_int_t(unum)]);
            if (v == NB_OBJ_NULL) {
                goto local_name_error;
            }
            PUSH(v);
            break;
        }
        case NB_BC_STORE_FAST_MULTI ... NB_BC_STORE_FAST_MULTI + 15:
            fastn[-nb_int_t(op - NB_BC_STORE_FAST_MULTI)] = POP();
            break;
        case NB_BC_STORE_FAST_N: {
            DECODE_UINT;
            fastn[-nb_int_t(unum)] = POP();
            break;
        }
        case NB_BC_STORE_DEREF: {
            DECODE_UINT;
            nb_obj_cell_set(fastn[-nb_int_t(unum)], POP());
            break;
        }
        case NB_BC_DELETE_FAST: {
            DECODE_UINT;
            if (fastn[-nb_int_t(unum)] == NB_OBJ_NULL) {
                goto local_name_error;
            }
            fastn[-nb_int_t(unum)] = NB_OBJ_NULL;
            break;
        }
        case NB_BC_DELETE_DEREF: {
            DECODE_UINT;
            nb_obj_t cell = fastn[-nb_int_t(unum)];
            if (nb_obj_cell_get(cell) == NB_OBJ_NULL) {
                goto local_name_error;
            }
            nb_obj_cell_set(cell, NB_OBJ_NULL);
            break;
        }
        case NB_BC_LOAD_NAME: {
            DECODE_QSTR;
            PUSH(nb_load_name(qst));
            break;
        }
        case NB_BC_LOAD_GLOBAL: {
            DECODE_QSTR;
            PUSH(nb_load_global(qst));
            break;
        }
        case NB_BC_STORE_NAME: {
            DECODE_QSTR;
            nb_store_name(qst, POP());
            break;
        }
        case NB_BC_STORE_GLOBAL: {
            DECODE_QSTR;
            nb_store_global(qst, POP());
            break;
        }
        case NB_BC_DELETE_NAME: {
            DECODE_QSTR;
            nb_delete_name(qst);
            break;
        }
        case NB_BC_DELETE_GLOBAL: {
            DECODE_QSTR;
            nb_delete_global(qst);
            break;
        }
        case NB_BC_LOAD_ATTR: {
            DECODE_QSTR;
            SET_TOP(nb_load_attr(TOP(), qst));
            break;
        }
        case NB_BC_LOAD_METHOD: {
            DECODE_QSTR;
            nb_load_method(TOP(), qst, sp);
            sp += 1;
            break;
        }
        case NB_BC_LOAD_SUPER_METHOD: {
            DECODE_QSTR;
            sp -= 1;
            nb_load_super_method(qst, sp - 1);
            break;
        }
        case NB_BC_STORE_ATTR: {
            DECODE_QSTR;
            nb_store_attr(sp[0], qst, sp[-1]);
            sp -= 2;
            break;
        }
        case NB_BC_LOAD_SUBSCR: {
            nb_obj_t index = POP();
            SET_TOP(nb_obj_subscr(TOP(), index, NB_OBJ_SENTINEL));
            break;
        }
        case NB_BC_STORE_SUBSCR:
            nb_obj_subscr(sp[-1], sp[0], sp[-2]);
            sp -= 3;
            break;
        case NB_BC_LOAD_BUILD_CLASS:
            PUSH(nb_load_build_class());
            break;
        case NB_BC_DUP_TOP:
            sp[1] = sp[0];
            sp += 1;
            break;
        case NB_BC_DUP_TOP_TWO:
            sp[1] = sp[-1];
            sp[2] = sp[0];
            sp += 2;
            break;
        case NB_BC_POP_TOP:
            sp -= 1;
            break;
        case NB_BC_ROT_TWO: {
            nb_obj_t top = sp[0];
            sp[0] = sp[-1];
            sp[-1] = top;
            break;
        }
        case NB_BC_ROT_THREE: {
            nb_obj_t top = sp[0];
            sp[0] = sp[-1];
            sp[-1] = sp[-2];
            sp[-2] = top;
            break;
        }
        case NB_BC_BUILD_TUPLE: {
            DECODE_UINT;
            sp -= nb_int_t(unum) - 1;
            SET_TOP(nb_obj_new_tuple(unum, sp));
            break;
        }
        case NB_BC_BUILD_LIST: {
            DECODE_UINT;
            sp -= nb_int_t(unum) - 1;
            SET_TOP(nb_obj_new_list(unum, sp));
            break;
        }
        case NB_BC_BUILD_SET: {
            DECODE_UINT;
            sp -= nb_int_t(unum) - 1;
            SET_TOP(nb_obj_new_set(unum, sp));
            break;
        }
        case NB_BC_BUILD_MAP: {
            DECODE_UINT;
            PUSH(nb_obj_new_dict(unum));
            break;
        }
        case NB_BC_STORE_MAP:
            sp -= 2;
            // The target may be the result of any call (the OrderedDict rewrite).
            if (!nb_obj_is_dict_or_ordereddict(sp[0])) {
                RAISE(nb_obj_new_exception(&nb_type_TypeError));
            }
            nb_obj_dict_store(sp[0], sp[2], sp[1]);
            break;
        case NB_BC_STORE_COMP: {
            DECODE_UINT;
            nb_obj_t coll = sp[-nb_int_t(unum >> 2)];
            switch (unum & 3) {
            case 0:
                nb_obj_list_append(coll, sp[0]);
                sp -= 1;
                break;
            case 1:
                nb_obj_dict_store(coll, sp[0], sp[-1]);
                sp -= 2;
                break;
            default:
                nb_obj_set_store(coll, sp[0]);
                sp -= 1;
                break;
            }
            break;
        }
        case NB_BC_BUILD_SLICE: {
            DECODE_UINT;
            nb_obj_t step = unum == 3 ? POP() : nb_const_none;
            uint8_t next = *ip;
            if ((next == NB_BC_LOAD_SUBSCR || next == NB_BC_STORE_SUBSCR) &&
                (nb_obj_get_type(sp[-2])->flags & NB_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE)) {
                // The type keeps no reference to the slice: build it here.
                nb_obj_slice_t slice = {{&nb_type_slice}, sp[-1], sp[0], step};
                nb_obj_t slice_obj = NB_OBJ_FROM_PTR(&slice);
                ip += 1;
                if (next == NB_BC_LOAD_SUBSCR) {
                    sp -= 2;
                    SET_TOP(nb_obj_subscr(TOP(), slice_obj, NB_OBJ_SENTINEL));
                } else {
                    nb_obj_subscr(sp[-2], slice_obj, sp[-3]);
                    sp -= 4;
                }
                break;
            }
            nb_obj_t stop = POP();
            SET_TOP(nb_obj_new_slice(TOP(), stop, step));
            break;
        }
        case NB_BC_UNPACK_SEQUENCE: {
            DECODE_UINT;
            nb_unpack_sequence(sp[0], unum, sp);
            sp += nb_int_t(unum) - 1;
            break;
        }
        case NB_BC_UNPACK_EX: {
            DECODE_UINT;
            nb_unpack_ex(sp[0], unum, sp);
            sp += nb_int_t((unum & 0xFF) + ((unum >> 8) & 0xFF));
            break;
        }
        case NB_BC_MAKE_FUNCTION: {
            DECODE_UINT;
            PUSH(nb_make_function_from_proto_fun(cs->fun_bc->child_table[unum], context, nullptr));
            break;
        }
        case NB_BC_MAKE_FUNCTION_DEFARGS: {
            DECODE_UINT;
            sp -= 1;
            SET_TOP(nb_make_function_from_proto_fun(cs->fun_bc->child_table[unum], context, sp));
            break;
        }
        case NB_BC_MAKE_CLOSURE: {
            DECODE_UINT;
            size_t n_closed = *ip++;
            sp -= nb_int_t(n_closed) - 1;
            SET_TOP(nb_make_closure_from_proto_fun(cs->fun_bc->child_table[unum], context, n_closed,
                                                   sp));
            break;
        }
        case NB_BC_MAKE_CLOSURE_DEFARGS: {
            DECODE_UINT;
            size_t n_closed = *ip++;
            sp -= 2 + nb_int_t(n_closed) - 1;
            SET_TOP(nb_make_closure_from_proto_fun(cs->fun_bc->child_table[unum], context,
                                                   0x100 | n_closed, sp));
            break;
        }
        case NB_BC_CALL_FUNCTION: {
            DECODE_UINT;
            size_t n_pos = unum & 0xFF, n_kw = (unum >> 8) & 0xFF;
            sp -= n_pos + 2 * n_kw;
            SET_TOP(nb_call_function_n_kw(TOP(), n_pos, n_kw, sp + 1));
            break;
        }
        case NB_BC_CALL_FUNCTION_VAR_KW: {
            DECODE_UINT;
            sp -= (unum & 0xFF) + 2 * ((unum >> 8) & 0xFF) + 1;
            SET_TOP(nb_call_method_n_kw_var(false, unum, sp));
            break;
        }
        case NB_BC_CALL_METHOD: {
            DECODE_UINT;
            size_t n_pos = unum & 0xFF, n_kw = (unum >> 8) & 0xFF;
            sp -= n_pos + 2 * n_kw + 1;
            SET_TOP(nb_call_method_n_kw(n_pos, n_kw, sp));
            POLL();
            break;
        }
        case NB_BC_CALL_METHOD_VAR_KW: {
            DECODE_UINT;
            sp -= (unum & 0xFF) + 2 * ((unum >> 8) & 0xFF) + 2;
            SET_TOP(nb_call_method_n_kw_var(true, unum, sp));
            break;
        }
        case NB_BC_UNARY_OP_MULTI ... NB_BC_UNARY_OP_MULTI + 3:
            SET_TOP(nb_unary_op(nb_unary_op_t(op - NB_BC_UNARY_OP_MULTI), TOP()));
            break;
        case NB_BC_BINARY_OP_MULTI ... NB_BC_BINARY_OP_MULTI + 34: {
            nb_obj_t rhs = POP();
            nb_obj_t lhs = TOP();
            nb_binary_op_t bop = nb_binary_op_t(op - NB_BC_BINARY_OP_MULTI);
            nb_obj_t fast = nb_obj_is_small_int(lhs) && nb_obj_is_small_int(rhs)
                                ? small_int_fast_op(bop, lhs, rhs)
                                : float_fast_op(bop, lhs, rhs);
            SET_TOP(fast != NB_OBJ_NULL ? fast : nb_binary_op(bop, lhs, rhs));
            break;
        }
        case NB_BC_IMPORT_NAME: {
            DECODE_QSTR;
            nb_obj_t fromlist = POP();
            SET_TOP(nb_import_name(qst, fromlist, TOP()));
            break;
        }
        case NB_BC_IMPORT_FROM: {
            DECODE_QSTR;
            nb_obj_t v = nb_import_from(TOP(), qst);
            PUSH(v);
            break;
        }
        case NB_BC_IMPORT_STAR:
            nb_import_all(POP());
            break;

        // ---- Jumps ----
        case NB_BC_JUMP: {
            DECODE_SLABEL;
            ip += slab;
            POLL();
            break;
        }
        case NB_BC_POP_JUMP_IF_TRUE: {
            DECODE_SLABEL;
            if (truth(POP())) {
                ip += slab;
            }
            POLL();
            break;
        }
        case NB_BC_POP_JUMP_IF_FALSE: {
            DECODE_SLABEL;
            if (!truth(POP())) {
                ip += slab;
            }
            POLL();
            break;
        }
        case NB_BC_JUMP_IF_TRUE_OR_POP: {
            DECODE_ULABEL;
            if (nb_obj_is_true(TOP())) {
                ip += ulab;
            } else {
                sp -= 1;
            }
            POLL();
            break;
        }
        case NB_BC_JUMP_IF_FALSE_OR_POP: {
            DECODE_ULABEL;
            if (!nb_obj_is_true(TOP())) {
                ip += ulab;
            } else {
                sp -= 1;
            }
            POLL();
            break;
        }

        // ---- Iteration ----
        case NB_BC_GET_ITER:
            SET_TOP(nb_getiter(TOP(), nullptr));
            break;
        case NB_BC_GET_ITER_STACK: {
            nb_obj_t obj = TOP();
            nb_obj_iter_buf_t *buf = reinterpret_cast<nb_obj_iter_buf_t *>(sp);
            nb_obj_t iter = nb_getiter(obj, buf);
            if (iter != NB_OBJ_FROM_PTR(buf)) {
                // Not built in the slots: a null first word marks the object form.
                sp[0] = NB_OBJ_NULL;
                sp[1] = iter;
            }
            sp += 3;
            break;
        }
        case NB_BC_FOR_ITER: {
            DECODE_ULABEL;
            cs->sp = sp; // a StopIteration raised by __next__ ends the loop from here
            nb_obj_t iter = sp[-3] == NB_OBJ_NULL ? sp[-2] : NB_OBJ_FROM_PTR(&sp[-3]);
            nb_obj_t value = nb_iternext_allow_raise(iter);
            if (value == NB_OBJ_NULL) {
                sp -= 4;
                ip += ulab;
            } else {
                PUSH(value);
            }
            break;
        }

        // ---- Exception blocks ----
        case NB_BC_SETUP_EXCEPT:
        case NB_BC_SETUP_FINALLY: {
            DECODE_ULABEL;
            nb_exc_stack_t *e = EXC_SP + 1;
            e->handler = ip + ulab;
            e->val_sp = reinterpret_cast<uintptr_t>(sp) |
                        (op == NB_BC_SETUP_FINALLY ? NB_EXC_STACK_FINALLY : 0);
            e->prev_exc = NB_OBJ_NULL;
            cs->exc_sp_idx += 1;
            break;
        }
        case NB_BC_SETUP_WITH: {
            DECODE_ULABEL;
            nb_obj_t obj = TOP();
            nb_load_method(obj, NB_QSTR___exit__, sp);
            // __enter__ is called from a local pair: the value stack has room for
            // the with block's three words only.
            nb_obj_t enter[2];
            nb_load_method(obj, NB_QSTR___enter__, enter);
            nb_obj_t ret = nb_call_method_n_kw(0, 0, enter);
            sp += 1;
            nb_exc_stack_t *e = EXC_SP + 1;
            e->handler = ip + ulab;
            e->val_sp = reinterpret_cast<uintptr_t>(sp) | NB_EXC_STACK_FINALLY;
            e->prev_exc = NB_OBJ_NULL;
            cs->exc_sp_idx += 1;
            PUSH(ret);
            break;
        }
        case NB_BC_POP_EXCEPT_JUMP: {
            DECODE_ULABEL;
            cs->exc_sp_idx -= 1;
            ip += ulab;
            POLL();
            break;
        }
        case NB_BC_WITH_CLEANUP: {
            // (__exit__, self, reason) on top; below a small-int reason lies the
            // destination or the return value.
            nb_obj_t reason = TOP();
            if (reason == nb_const_none) {
                sp[1] = nb_const_none;
                sp[2] = nb_const_none;
                nb_call_method_n_kw(3, 0, sp - 2);
                sp -= 2;
                SET_TOP(nb_const_none);
            } else if (nb_obj_is_small_int(reason)) {
                nb_obj_t data = sp[-1];
                sp[-1] = nb_const_none;
                sp[0] = nb_const_none;
                sp[1] = nb_const_none;
                nb_call_method_n_kw(3, 0, sp - 3);
                sp[-3] = data;
                sp[-2] = reason;
                sp -= 2;
            } else {
                sp[0] = NB_OBJ_FROM_PTR(nb_obj_get_type(reason));
                sp[1] = reason;
                sp[2] = nb_const_none;
                nb_obj_t suppress = nb_call_method_n_kw(3, 0, sp - 2);
                sp -= 2;
                SET_TOP(nb_obj_is_true(suppress) ? nb_const_none : reason);
            }
            break;
        }
        case NB_BC_END_FINALLY: {
            cs->exc_sp_idx -= 1;
            nb_obj_t reason = TOP();
            if (reason == nb_const_none) {
                sp -= 1;
            } else if (nb_obj_is_small_int(reason)) {
                if (nb_obj_small_int_value(reason) < 0) {
                    sp -= 1;
                    goto unwind_return;
                }
                goto unwind_jump;
            } else {
                RERAISE(reason);
            }
            break;
        }
        case NB_BC_UNWIND_JUMP: {
            DECODE_SLABEL;
            nb_uint_t count = *ip++;
            PUSH(reinterpret_cast<nb_obj_t>(ip + slab));
            PUSH(nb_obj_new_small_int(nb_int_t(count)));
            goto unwind_jump;
        }
        case NB_BC_RETURN_VALUE:
            goto unwind_return;

        // ---- Raising ----
        case NB_BC_RAISE_LAST: {
            nb_obj_t active = active_exception(exc_stack, EXC_SP);
            if (active == NB_OBJ_NULL) {
                RAISE(nb_obj_new_exception_msg(&nb_type_RuntimeError,
                                               NB_ERROR_TEXT("no active exception to reraise")));
            }
            RERAISE(active);
        }
        case NB_BC_RAISE_OBJ: {
            nb_obj_t x = nb_make_raise_obj(POP());
            nb_obj_t active = active_exception(exc_stack, EXC_SP);
            if (active != NB_OBJ_NULL && active != x) {
                nb_obj_exception_set_context(x, active);
            }
            RAISE(x);
        }
        case NB_BC_RAISE_FROM: {
            nb_obj_t cause = POP();
            nb_obj_t x = nb_make_raise_obj(POP());
            nb_obj_t active = active_exception(exc_stack, EXC_SP);
            if (active != NB_OBJ_NULL && active != x) {
                nb_obj_exception_set_context(x, active);
            }
            if (nb_obj_is_exception_type(cause)) {
                // `from KeyError` names a class: its instance is the cause.
                cause = nb_make_raise_obj(cause);
            }
            nb_obj_exception_set_cause(x, cause);
            RAISE(x);
        }

        // ---- Generators ----
        case NB_BC_YIELD_VALUE:
            cs->ip = ip;
            cs->sp = sp;
            return NB_VM_RETURN_YIELD;
        case NB_BC_YIELD_FROM: {
            nb_obj_t send_value = POP();
            nb_obj_t throw_value = inject;
            if (throw_value != NB_OBJ_NULL) {
                inject = NB_OBJ_NULL;
                send_value = NB_OBJ_NULL;
            }
            cs->sp = sp; // a StopIteration from the sub-iterator ends it from here
            nb_obj_t ret;
            nb_vm_return_kind_t kind = nb_resume(TOP(), send_value, throw_value, &ret);
            if (kind == NB_VM_RETURN_YIELD) {
                PUSH(ret);
                cs->ip = ip - 1; // run this YIELD_FROM again on resumption
                cs->sp = sp;
                return NB_VM_RETURN_YIELD;
            }
            if (kind == NB_VM_RETURN_EXCEPTION) {
                RAISE(ret);
            }
            SET_TOP(ret);
            if (throw_value != NB_OBJ_NULL &&
                nb_obj_exception_match(throw_value, &nb_type_GeneratorExit)) {
                RAISE(nb_make_raise_obj(throw_value));
            }
            break;
        }

        default:
            // Not an opcode: end the activation at once, without a handler search.
            cs->state[0] =
                nb_obj_new_exception_msg(&nb_type_NotImplementedError, NB_ERROR_TEXT("opcode"));
            return NB_VM_RETURN_EXCEPTION;
        }
        continue;

    unwind_jump : {
        // TOS: the blocks still to unwind (bit 7: leaving a for loop), below it the
        // destination.
        nb_uint_t unum = nb_uint_t(nb_obj_small_int_value(POP()));
        while ((unum & 0x7F) != 0) {
            unum -= 1;
            nb_exc_stack_t *e = EXC_SP;
            nb_obj_t dest = TOP();
            sp = exc_block_sp(e);
            PUSH(dest);
            if ((e->val_sp & NB_EXC_STACK_FINALLY) && e->handler > cs->ip) {
                // Run the finally first; its END_FINALLY resumes the unwinding.
                PUSH(nb_obj_new_small_int(nb_int_t(unum)));
                ip = e->handler;
                goto dispatch;
            }
            cs->exc_sp_idx -= 1;
        }
        ip = reinterpret_cast<const uint8_t *>(POP());
        if (unum & 0x80) {
            sp -= 4;
        }
        POLL();
        continue;
    }

    unwind_return:
        // The return value on top.
        while (cs->exc_sp_idx > 0) {
            nb_exc_stack_t *e = EXC_SP;
            if (e->val_sp & NB_EXC_STACK_FINALLY) {
                nb_obj_t value = TOP();
                sp = exc_block_sp(e);
                PUSH(value);
                if (e->handler > cs->ip) {
                    // The return resumes at this block's END_FINALLY.
                    PUSH(nb_obj_new_small_int(-1));
                    ip = e->handler;
                    goto dispatch;
                }
            }
            cs->exc_sp_idx -= 1;
        }
        cs->sp = sp;
        background_callback_run_all();
        return NB_VM_RETURN_NORMAL;

    local_name_error:
        RAISE(nb_obj_new_exception_msg(
            &nb_type_NameError, NB_ERROR_TEXT("local variable referenced before assignment")));
    }
}

// The exception handler of the frame, for exc arriving at cs->ip: true when a block caught it
// (the frame is set to resume at the handler), false when it leaves the frame (in state[0]).
// Kept out of line: inlined, its locals would sit in every Python call's frame.
[[gnu::noinline]] static bool handle_exception(nb_code_state_t *cs, nb_obj_t exc, bool reraise) {
    nb_exc_stack_t *const exc_stack = nb_code_state_exc_stack(cs);
    const uint8_t *code_ip = cs->ip;
    uint8_t op = *code_ip;
    if (op == NB_BC_FOR_ITER && nb_obj_exception_match(exc, &nb_type_StopIteration)) {
        // A Python __next__ ended the loop: continue at the loop's exit.
        const uint8_t *p = code_ip + 1;
        int32_t off = nb_decode_jump(&p, false);
        cs->ip = p + off;
        cs->sp -= 4;
        return true;
    }
    if (op == NB_BC_YIELD_FROM && nb_obj_exception_match(exc, &nb_type_StopIteration)) {
        *cs->sp = nb_obj_exception_get_value(exc);
        cs->ip = code_ip + 1;
        return true;
    }
    if (!reraise) {
        add_traceback(cs, exc);
    }
    // The exception whose handler was running when exc arose is its context, however exc was
    // raised; find it before the running handlers are left.
    nb_obj_t active = active_exception(exc_stack, EXC_SP);
    while (cs->exc_sp_idx > 0 && EXC_SP->handler <= code_ip) {
        cs->exc_sp_idx -= 1;
    }
    if (active != NB_OBJ_NULL && active != exc && !exception_has_context(exc)) {
        nb_obj_exception_set_context(exc, active);
    }
    if (cs->exc_sp_idx == 0) {
        cs->state[0] = exc;
        return false;
    }
    nb_exc_stack_t *e = EXC_SP;
    nb_obj_t *sp = exc_block_sp(e);
    e->prev_exc = exc;
    *++sp = exc;
    cs->sp = sp;
    cs->ip = e->handler;
    return true;
}

nb_vm_return_kind_t nb_execute_bytecode(nb_code_state_t *cs, nb_obj_t inject) {
    for (;;) {
        // What the handler needs after a landing is in the frame (memory); the locals below
        // are set either on the normal path or after a landing, never across one.
        nlr_buf_t nlr;
        nb_obj_t exc;
        bool reraise = false;
        nb_obj_t first_inject = inject;
        inject = NB_OBJ_NULL;
        if (nlr_push(&nlr) == 0) {
            vm_raised_t raised;
            unsigned kind = vm_run(cs, first_inject, &raised);
            nlr_pop();
            if (kind != VM_RAISED) {
                return nb_vm_return_kind_t(kind);
            }
            exc = raised.exc;
            reraise = raised.reraise;
        } else {
            exc = nlr.ret_val;
        }
        if (!handle_exception(cs, exc, reraise)) {
            return NB_VM_RETURN_EXCEPTION;
        }
    }
}
