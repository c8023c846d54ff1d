// The bytecode verifier. Two passes over a code unit:
// 1. decode: the prelude within the code, every instruction's opcode and operands within the
//    code and their tables, jump and handler targets on instruction starts; which locals are
//    stored and which are used as cells.
// 2. walk: from the first instruction and every target, the value stack as a list of word
//    kinds and the exception blocks in use, merged where paths join. Each instruction checks
//    the kinds it reads; where paths join, the depths and blocks must agree.
//
// Word kinds mirror what the bytecode loop puts on the stack: objects (some known to be None,
// a name, a list, dict or set, a cell, an exception), the null of a method load, the four words
// of an iterator built on the stack, and the reason a finally handler is entered with (None, an
// exception, or an unwind count with a destination or return value in a hidden word below).

#include "py/bc_verify.h"

#include <cstring>

#include "py/bc.h"
#include "py/misc.h"
#include "py/scope.h"

// ---- Word kinds ---------------------------------------------------------------------------------

enum : uint8_t {
    K_OBJ = 1,
    K_NONE,
    K_NULL, // a method load's empty self, a missing default: only where the loop expects it
    K_CELL,
    K_EXC,
    K_STR, // an interned name: keyword names of calls
    K_LIST,
    K_DICT,
    K_SET,
    K_ITER0, // K_ITER0 .. K_ITER0 + 3: an iterator's four words
    K_REASON0 = K_ITER0 + 4, // + block level: a finally/with handler's reason
    K_SLOT0 = K_REASON0 + 16, // + local slot: a local's value, not known to be a cell
};
static constexpr size_t MAX_BLOCKS = 16;
static constexpr size_t MAX_SLOT_KINDS = 256 - K_SLOT0;
// Frames beyond these are no compiler output: refused before anything is sized from them.
static constexpr size_t MAX_STATE = 0x4000;
static constexpr unsigned MAX_SIG_BYTES = 13; // the signature's shifts stay below the word size
static constexpr unsigned MAX_SIZE_BYTES = 5;

static bool is_obj(uint8_t k) {
    return (k >= K_OBJ && k <= K_SET && k != K_NULL) || k >= K_SLOT0;
}
static bool is_reason(uint8_t k) {
    return k >= K_REASON0 && k < K_SLOT0;
}

enum : uint8_t { B_EXCEPT, B_FINALLY, B_WITH };

struct block_t {
    uint32_t handler;
    uint16_t saved; // value-stack depth the handler starts from
    uint8_t kind;
};

// The state at an instruction: depth words of kinds, n_blocks blocks.
struct state_t {
    uint16_t depth;
    uint8_t n_blocks;
    uint8_t set; // 0 until a path reached it
    block_t blocks[MAX_BLOCKS];
    uint8_t kinds[1]; // [room]
};

struct verifier_t {
    const uint8_t *code;
    size_t len;
    const nb_bc_verify_env_t *env;
    size_t op0;        // the first instruction
    size_t n_state;    // frame words
    size_t n_exc;      // exception blocks the frame has room for
    size_t n_locals;   // locals the code uses (frame top)
    size_t room;       // value-stack words: n_state - n_locals
    uint8_t *marks;    // per code byte: MARK_START, MARK_LEADER
    uint8_t *slot_use; // per local: SLOT_STORED, SLOT_DEREF, SLOT_CELL
    uint32_t *leaders; // code offsets of the leaders, ascending
    size_t n_leaders;
    uint8_t *states; // n_leaders states of state_size bytes
    size_t state_size;
    uint32_t *work; // leader indexes waiting to be walked
    size_t n_work;
    uint8_t *queued;
    state_t *cur; // the state being walked
    nb_bc_verify_summary_t *summary;
    size_t n_def_pos;
    size_t scope_flags;
};

enum : uint8_t { MARK_START = 1, MARK_LEADER = 2 };
enum : uint8_t { SLOT_STORED = 1, SLOT_DEREF = 2, SLOT_CELL = 4 };

// ---- Bounded decoding -------------------------------------------------------------------------

struct reader_t {
    const uint8_t *p;
    const uint8_t *end;
    bool ok;
};

static uint8_t rd_byte(reader_t *r) {
    if (r->p >= r->end) {
        r->ok = false;
        return 0;
    }
    return *r->p++;
}

// A var-uint of at most 5 bytes, decoded as the bytecode loop does.
static size_t rd_uint(reader_t *r) {
    size_t v = 0;
    for (unsigned n = 0;; ++n) {
        uint8_t b = rd_byte(r);
        if (n == 4 && (b & 0x80)) {
            r->ok = false;
        }
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80) || !r->ok) {
            return v;
        }
    }
}

static bool decode_prelude(verifier_t *v, nb_bc_prelude_t *pre) {
    reader_t r = {v->code, v->code + v->len, true};
    uint8_t z = rd_byte(&r);
    unsigned n_bytes = 1;
    for (unsigned n = 0; z & 0x80; ++n) {
        if (++n_bytes > MAX_SIG_BYTES) {
            return false;
        }
        z = rd_byte(&r);
    }
    unsigned n_sizes = 0;
    size_t n_info = 0, n_cell = 0;
    do {
        if (++n_sizes > MAX_SIZE_BYTES) {
            return false;
        }
        z = rd_byte(&r);
        n_info |= size_t((z >> 1) & 0x3f) << (6 * (n_sizes - 1));
        n_cell |= size_t(z & 1) << (n_sizes - 1);
    } while ((z & 0x80) && r.ok);
    size_t info_at = size_t(r.p - v->code);
    if (!r.ok || n_info > v->len - info_at || n_cell > v->len - info_at - n_info) {
        return false;
    }
    // Bounded now: the loop's own decoder reads exactly these bytes.
    nb_bc_prelude_decode(v->code, pre);
    reader_t info = {r.p, r.p + pre->n_info, true};
    size_t simple = rd_uint(&info);
    size_t n_params = pre->n_pos_args + pre->n_kwonly_args;
    for (size_t i = 0; i < n_params && info.ok; ++i) {
        if (rd_uint(&info) >= v->env->n_qstr) {
            return false;
        }
    }
    v->op0 = info_at + pre->n_info + pre->n_cell;
    return info.ok && simple < v->env->n_qstr && v->op0 < v->len &&
           pre->n_state <= MAX_STATE && pre->n_exc_stack <= MAX_BLOCKS &&
           pre->n_def_pos_args <= pre->n_pos_args;
}

// ---- Pass 1: instructions -----------------------------------------------------------------

struct insn_t {
    uint8_t op;
    size_t arg;    // the var-uint operand, or the jump offset's target
    uint8_t extra; // the byte after a child index or a jump
    size_t next;   // offset of the next instruction
};

// Decodes the instruction at offset `at`; false when it is no opcode or runs past the code.
static bool decode_insn(const verifier_t *v, size_t at, insn_t *in) {
    reader_t r = {v->code + at, v->code + v->len, true};
    in->op = rd_byte(&r);
    in->arg = 0;
    in->extra = 0;
    nb_bc_format_t fmt = nb_bc_format(in->op);
    switch (fmt) {
    case NB_BC_FMT_INVALID:
        return false;
    case NB_BC_FMT_QSTR:
    case NB_BC_FMT_UINT:
    case NB_BC_FMT_CHILD:
        in->arg = rd_uint(&r);
        break;
    case NB_BC_FMT_SINT:
        (void)rd_uint(&r);
        break;
    case NB_BC_FMT_CHILD_BYTE:
        in->arg = rd_uint(&r);
        in->extra = rd_byte(&r);
        break;
    case NB_BC_FMT_JUMP_S:
    case NB_BC_FMT_JUMP_U:
    case NB_BC_FMT_JUMP_S_BYTE: {
        bool is_signed = fmt != NB_BC_FMT_JUMP_U;
        uint32_t b = rd_byte(&r);
        int32_t off;
        if (b & 0x80) {
            uint32_t w = (b & 0x7f) | (uint32_t(rd_byte(&r)) << 7);
            off = is_signed ? int32_t(w) - 0x4000 : int32_t(w);
        } else {
            off = is_signed ? int32_t(b) - 0x40 : int32_t(b);
        }
        if (fmt == NB_BC_FMT_JUMP_S_BYTE) {
            in->extra = rd_byte(&r);
        }
        // The offset counts from the instruction's end (for UNWIND_JUMP after its count byte).
        size_t base = size_t(r.p - v->code);
        int64_t target = int64_t(base) + off;
        if (target < int64_t(v->op0) || target >= int64_t(v->len)) {
            return false;
        }
        in->arg = size_t(target);
        break;
    }
    default:
        break;
    }
    in->next = size_t(r.p - v->code);
    return r.ok;
}

static bool is_jump(uint8_t op) {
    nb_bc_format_t f = nb_bc_format(op);
    return f == NB_BC_FMT_JUMP_S || f == NB_BC_FMT_JUMP_U || f == NB_BC_FMT_JUMP_S_BYTE;
}

// The local slot an instruction names, or SIZE_MAX.
static size_t local_slot(const insn_t &in) {
    uint8_t op = in.op;
    if (op >= NB_BC_LOAD_FAST_MULTI && op < NB_BC_LOAD_FAST_MULTI + 16) {
        return op - NB_BC_LOAD_FAST_MULTI;
    }
    if (op >= NB_BC_STORE_FAST_MULTI && op < NB_BC_STORE_FAST_MULTI + 16) {
        return op - NB_BC_STORE_FAST_MULTI;
    }
    switch (op) {
    case NB_BC_LOAD_FAST_N:
    case NB_BC_STORE_FAST_N:
    case NB_BC_DELETE_FAST:
    case NB_BC_LOAD_DEREF:
    case NB_BC_STORE_DEREF:
    case NB_BC_DELETE_DEREF:
        return in.arg;
    default:
        return SIZE_MAX;
    }
}

static bool is_store_fast(uint8_t op) {
    return op == NB_BC_STORE_FAST_N || op == NB_BC_DELETE_FAST ||
           (op >= NB_BC_STORE_FAST_MULTI && op < NB_BC_STORE_FAST_MULTI + 16);
}

static bool is_deref(uint8_t op) {
    return op == NB_BC_LOAD_DEREF || op == NB_BC_STORE_DEREF || op == NB_BC_DELETE_DEREF;
}

static bool scan(verifier_t *v, const nb_bc_prelude_t *pre) {
    const nb_bc_verify_env_t *env = v->env;
    size_t max_local = pre->n_pos_args + pre->n_kwonly_args +
                       ((pre->scope_flags & NB_SCOPE_FLAG_VARARGS) ? 1 : 0) +
                       ((pre->scope_flags & NB_SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    for (size_t i = 0; i < pre->n_cell; ++i) {
        max_local = max_local > size_t(pre->cells[i]) + 1 ? max_local : size_t(pre->cells[i]) + 1;
    }
    v->marks[v->op0] |= MARK_LEADER;
    for (size_t at = v->op0; at < v->len;) {
        insn_t in;
        if (!decode_insn(v, at, &in)) {
            return false;
        }
        v->marks[at] |= MARK_START;
        nb_bc_format_t fmt = nb_bc_format(in.op);
        if ((fmt == NB_BC_FMT_QSTR && in.arg >= env->n_qstr) ||
            (in.op == NB_BC_LOAD_CONST_OBJ && in.arg >= env->n_obj) ||
            ((fmt == NB_BC_FMT_CHILD || fmt == NB_BC_FMT_CHILD_BYTE) &&
             in.arg >= env->n_children)) {
            return false;
        }
        size_t slot = local_slot(in);
        if (slot != SIZE_MAX) {
            if (slot >= v->n_state) {
                return false;
            }
            max_local = max_local > slot + 1 ? max_local : slot + 1;
        }
        if (is_jump(in.op)) {
            v->marks[in.arg] |= MARK_LEADER;
        }
        at = in.next;
    }
    if (max_local > v->n_state) {
        return false;
    }
    v->n_locals = max_local;
    v->room = v->n_state - max_local;
    v->slot_use = m_new<uint8_t>(max_local > 0 ? max_local : 1);
    memset(v->slot_use, 0, max_local > 0 ? max_local : 1);
    for (size_t i = 0; i < pre->n_cell; ++i) {
        v->slot_use[pre->cells[i]] |= SLOT_CELL;
    }
    size_t n_leaders = 0;
    for (size_t at = v->op0; at < v->len; ++at) {
        if ((v->marks[at] & MARK_LEADER) && !(v->marks[at] & MARK_START)) {
            return false; // a target inside an instruction
        }
        n_leaders += (v->marks[at] & MARK_LEADER) != 0;
    }
    for (size_t at = v->op0; at < v->len;) {
        insn_t in;
        (void)decode_insn(v, at, &in);
        size_t slot = local_slot(in);
        if (is_store_fast(in.op)) {
            v->slot_use[slot] |= SLOT_STORED;
        } else if (is_deref(in.op)) {
            v->slot_use[slot] |= SLOT_DEREF;
        }
        at = in.next;
    }
    // A cell must stay a cell; one that is no cell of the prelude comes from the closure.
    size_t need_closed = 0;
    for (size_t s = 0; s < max_local; ++s) {
        uint8_t u = v->slot_use[s];
        if ((u & SLOT_DEREF) && (u & SLOT_STORED)) {
            return false;
        }
        if ((u & SLOT_DEREF) && !(u & SLOT_CELL)) {
            need_closed = s + 1;
        }
    }
    v->summary->need_closed = uint16_t(need_closed);
    v->n_leaders = n_leaders;
    v->leaders = m_new<uint32_t>(n_leaders);
    size_t k = 0;
    for (size_t at = v->op0; at < v->len; ++at) {
        if (v->marks[at] & MARK_LEADER) {
            v->leaders[k++] = uint32_t(at);
        }
    }
    return true;
}

// ---- Pass 2: the walk over the states --------------------------------------------------------

state_t *state_at(verifier_t *v, size_t leader) {
    return reinterpret_cast<state_t *>(v->states + leader * v->state_size);
}

static size_t leader_index(const verifier_t *v, size_t at) {
    size_t lo = 0, hi = v->n_leaders;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (v->leaders[mid] < at) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo < v->n_leaders && v->leaders[lo] == at ? lo : SIZE_MAX;
}

static uint8_t merge_kind(uint8_t a, uint8_t b) {
    if (a == b) {
        return a;
    }
    if (is_obj(a) && is_obj(b)) {
        return K_OBJ;
    }
    // A finally handler is reached with a reason, or by falling in after pushing None.
    if ((a == K_NONE && is_reason(b)) || (b == K_NONE && is_reason(a))) {
        return a == K_NONE ? b : a;
    }
    return 0;
}

// Merges s into the state of the leader at `at`; queues it when that changed.
static bool flow_to(verifier_t *v, size_t at, const state_t *s) {
    size_t li = leader_index(v, at);
    if (li == SIZE_MAX) {
        return false;
    }
    state_t *t = state_at(v, li);
    bool changed = false;
    if (!t->set) {
        memcpy(t, s, v->state_size);
        t->set = 1;
        changed = true;
    } else {
        if (t->depth != s->depth || t->n_blocks != s->n_blocks) {
            return false;
        }
        for (size_t i = 0; i < s->n_blocks; ++i) {
            const block_t &a = t->blocks[i], &b = s->blocks[i];
            if (a.handler != b.handler || a.saved != b.saved || a.kind != b.kind) {
                return false;
            }
        }
        for (size_t i = 0; i < s->depth; ++i) {
            uint8_t k = merge_kind(t->kinds[i], s->kinds[i]);
            if (k == 0) {
                return false;
            }
            changed = changed || k != t->kinds[i];
            t->kinds[i] = k;
        }
    }
    if (changed && !v->queued[li]) {
        v->queued[li] = 1;
        v->work[v->n_work++] = uint32_t(li);
    }
    return true;
}

// The words below the innermost block's start stay as the block found them.
static size_t floor_of(const state_t *s) {
    return s->n_blocks > 0 ? s->blocks[s->n_blocks - 1].saved : 0;
}

// Real frame words in use: the hidden word below each reason, and `extra` the instruction
// writes above its top.
static bool fits(const verifier_t *v, const state_t *s, size_t extra) {
    size_t hidden = 0;
    for (size_t i = 0; i < s->depth; ++i) {
        hidden += is_reason(s->kinds[i]);
    }
    return size_t(s->depth) + hidden + extra <= v->room;
}

static bool push(const verifier_t *v, state_t *s, uint8_t kind) {
    if (s->depth >= v->room) {
        return false;
    }
    s->kinds[s->depth++] = kind;
    return true;
}

// Takes n object words off the top.
static bool pop_obj(state_t *s, size_t n) {
    if (s->depth < floor_of(s) + n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (!is_obj(s->kinds[s->depth - 1 - i])) {
            return false;
        }
    }
    s->depth = uint16_t(s->depth - n);
    return true;
}

static uint8_t top(const state_t *s, size_t i) {
    return s->depth > i ? s->kinds[s->depth - 1 - i] : 0;
}

// Checks a call's words: `base` words (the callable and self, when null_self the second may
// be null), n positional objects, n_kw pairs (name, value), `tail` more words.
static bool pop_call(state_t *s, size_t base, bool null_self, size_t n, size_t n_kw, size_t tail,
              bool var) {
    size_t words = base + n + 2 * n_kw + tail;
    if (s->depth < floor_of(s) + words) {
        return false;
    }
    const uint8_t *w = s->kinds + s->depth - words;
    for (size_t i = 0; i < words; ++i) {
        uint8_t k = w[i];
        bool ok = is_obj(k);
        if (i == 1 && null_self) {
            ok = ok || k == K_NULL;
        }
        size_t in_kw = i - base - n;
        if (i >= base + n && in_kw < 2 * n_kw && (in_kw & 1) == 0) {
            // Keyword names are interned names (a null first word: a ** mapping).
            ok = k == K_STR || (var && k == K_NULL);
        }
        if (var && i + 1 == words) {
            ok = is_obj(k); // the star mask
        }
        if (!ok) {
            return false;
        }
    }
    s->depth = uint16_t(s->depth - words);
    return true;
}

static bool pop_defaults(state_t *s) {
    for (size_t i = 0; i < 2; ++i) {
        uint8_t k = top(s, i);
        if (!is_obj(k) && k != K_NULL) {
            return false;
        }
    }
    if (s->depth < floor_of(s) + 2) {
        return false;
    }
    s->depth = uint16_t(s->depth - 2);
    return true;
}

// Pops n closed cells for a closure.
static bool pop_cells(verifier_t *v, state_t *s, size_t n) {
    if (s->depth < floor_of(s) + n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        uint8_t k = s->kinds[s->depth - 1 - i];
        if (k >= K_SLOT0) {
            // A local passed on as a cell: one of this unit's own closed cells.
            size_t slot = k - K_SLOT0;
            if (v->slot_use[slot] & SLOT_STORED) {
                return false;
            }
            if (slot + 1 > v->summary->need_closed) {
                v->summary->need_closed = uint16_t(slot + 1);
            }
        } else if (k != K_CELL) {
            return false;
        }
    }
    s->depth = uint16_t(s->depth - n);
    return true;
}

static uint8_t local_kind(const verifier_t *v, size_t slot) {
    uint8_t u = v->slot_use[slot];
    if (((u & SLOT_CELL) && !(u & SLOT_STORED)) || (u & SLOT_DEREF)) {
        return K_CELL;
    }
    return slot < MAX_SLOT_KINDS ? uint8_t(K_SLOT0 + slot) : uint8_t(K_OBJ);
}

static bool check_child(const verifier_t *v, size_t child, size_t n_closed, bool defaults) {
    const nb_bc_verify_summary_t &c = v->env->children[child];
    if (c.takes_defaults && !defaults) {
        return false; // its defaults would be read from nowhere
    }
    return c.need_closed <= n_closed && n_closed <= c.n_pos_args;
}

// Registers the handler entry of the block just pushed on s.
static bool enter_handler(verifier_t *v, const state_t *s, uint8_t *scratch) {
    state_t *h = reinterpret_cast<state_t *>(scratch);
    memcpy(h, s, v->state_size);
    const block_t &b = s->blocks[s->n_blocks - 1];
    h->depth = b.saved;
    uint8_t kind = b.kind == B_EXCEPT ? uint8_t(K_EXC) : uint8_t(K_REASON0 + s->n_blocks - 1);
    return push(v, h, kind) && fits(v, h, 0) && flow_to(v, b.handler, h);
}

static bool push_block(verifier_t *v, state_t *s, uint8_t kind, size_t handler, uint8_t *scratch) {
    if (s->n_blocks >= v->n_exc) {
        return false;
    }
    block_t &b = s->blocks[s->n_blocks++];
    b.handler = uint32_t(handler);
    b.saved = s->depth;
    b.kind = kind;
    return enter_handler(v, s, scratch);
}

// The four words FOR_ITER reads: an iterator built in them, or a null and the iterator object
// (the form a comprehension's code makes from its argument).
static bool is_iter_group(const state_t *s) {
    if (s->depth < floor_of(s) + 4) {
        return false;
    }
    const uint8_t *k = s->kinds + s->depth - 4;
    if (k[0] == K_NULL) {
        return is_obj(k[1]) && (is_obj(k[2]) || k[2] == K_NULL) && (is_obj(k[3]) || k[3] == K_NULL);
    }
    for (size_t i = 0; i < 4; ++i) {
        if (k[i] != K_ITER0 + i) {
            return false;
        }
    }
    return true;
}

// One instruction on s. *ends: no path falls through to the next instruction.
static bool step(verifier_t *v, state_t *s, const insn_t &in, bool *ends, uint8_t *scratch) {
    uint8_t op = in.op;
    *ends = false;
    size_t n = in.arg & 0xff, n_kw = (in.arg >> 8) & 0xff;
    if (op >= NB_BC_LOAD_CONST_SMALL_INT_MULTI && op < NB_BC_LOAD_CONST_SMALL_INT_MULTI + 64) {
        return push(v, s, K_OBJ);
    }
    if (op >= NB_BC_LOAD_FAST_MULTI && op < NB_BC_LOAD_FAST_MULTI + 16) {
        return push(v, s, local_kind(v, op - NB_BC_LOAD_FAST_MULTI));
    }
    if (op >= NB_BC_STORE_FAST_MULTI && op < NB_BC_STORE_FAST_MULTI + 16) {
        return pop_obj(s, 1);
    }
    if (op >= NB_BC_UNARY_OP_MULTI && op < NB_BC_UNARY_OP_MULTI + NB_BC_UNARY_OP_MULTI_NUM) {
        return pop_obj(s, 1) && push(v, s, K_OBJ);
    }
    if (op >= NB_BC_BINARY_OP_MULTI && op < NB_BC_BINARY_OP_MULTI + NB_BC_BINARY_OP_MULTI_NUM) {
        return pop_obj(s, 2) && push(v, s, K_OBJ);
    }
    switch (op) {
    case NB_BC_LOAD_CONST_FALSE:
    case NB_BC_LOAD_CONST_TRUE:
    case NB_BC_LOAD_CONST_SMALL_INT:
    case NB_BC_LOAD_CONST_OBJ:
    case NB_BC_LOAD_NAME:
    case NB_BC_LOAD_GLOBAL:
    case NB_BC_LOAD_BUILD_CLASS:
    case NB_BC_LOAD_DEREF:
        return push(v, s, K_OBJ);
    case NB_BC_LOAD_CONST_NONE:
        return push(v, s, K_NONE);
    case NB_BC_LOAD_CONST_STRING:
        return push(v, s, K_STR);
    case NB_BC_LOAD_NULL:
        return push(v, s, K_NULL);
    case NB_BC_LOAD_FAST_N:
        return push(v, s, local_kind(v, in.arg));
    case NB_BC_STORE_FAST_N:
    case NB_BC_STORE_DEREF:
    case NB_BC_STORE_NAME:
    case NB_BC_STORE_GLOBAL:
    case NB_BC_IMPORT_STAR:
    case NB_BC_POP_JUMP_IF_TRUE:
    case NB_BC_POP_JUMP_IF_FALSE:
        if (!pop_obj(s, 1)) {
            return false;
        }
        return !is_jump(op) || flow_to(v, in.arg, s);
    case NB_BC_DELETE_FAST:
    case NB_BC_DELETE_DEREF:
    case NB_BC_DELETE_NAME:
    case NB_BC_DELETE_GLOBAL:
        return true;
    case NB_BC_LOAD_ATTR:
    case NB_BC_GET_ITER:
    case NB_BC_YIELD_VALUE:
        return pop_obj(s, 1) && push(v, s, K_OBJ);
    case NB_BC_LOAD_METHOD:
        return pop_obj(s, 1) && push(v, s, K_OBJ) && push(v, s, K_NULL);
    case NB_BC_LOAD_SUPER_METHOD:
        return pop_obj(s, 3) && push(v, s, K_OBJ) && push(v, s, K_OBJ);
    case NB_BC_STORE_ATTR:
    case NB_BC_STORE_SUBSCR: {
        // The value may be null: storing null deletes (del x.a, del x[i]).
        size_t w = op == NB_BC_STORE_ATTR ? 2 : 3;
        uint8_t value = top(s, w - 1);
        return (is_obj(value) || value == K_NULL) && pop_obj(s, w - 1) && s->depth > floor_of(s) &&
               (s->depth -= 1, true);
    }
    case NB_BC_LOAD_SUBSCR:
    case NB_BC_IMPORT_NAME:
        return pop_obj(s, 2) && push(v, s, K_OBJ);
    case NB_BC_IMPORT_FROM:
        return is_obj(top(s, 0)) && push(v, s, K_OBJ);
    case NB_BC_DUP_TOP: {
        uint8_t k = top(s, 0);
        return is_obj(k) && s->depth > floor_of(s) && push(v, s, k);
    }
    case NB_BC_DUP_TOP_TWO: {
        uint8_t a = top(s, 1), b = top(s, 0);
        return is_obj(a) && is_obj(b) && s->depth >= floor_of(s) + 2 && push(v, s, a) &&
               push(v, s, b);
    }
    case NB_BC_POP_TOP: {
        uint8_t k = top(s, 0);
        if (k == 0 || is_reason(k) || s->depth <= floor_of(s)) {
            return false;
        }
        s->depth -= 1;
        return true;
    }
    case NB_BC_ROT_TWO:
    case NB_BC_ROT_THREE: {
        size_t w = op == NB_BC_ROT_TWO ? 2 : 3;
        if (s->depth < floor_of(s) + w) {
            return false;
        }
        uint8_t *k = s->kinds + s->depth - w;
        for (size_t i = 0; i < w; ++i) {
            if (!is_obj(k[i]) && k[i] != K_NULL) {
                return false;
            }
        }
        uint8_t t = k[w - 1];
        memmove(k + 1, k, w - 1);
        k[0] = t;
        return true;
    }
    case NB_BC_BUILD_TUPLE:
        return pop_obj(s, in.arg) && push(v, s, K_OBJ);
    case NB_BC_BUILD_LIST:
        return pop_obj(s, in.arg) && push(v, s, K_LIST);
    case NB_BC_BUILD_SET:
        return pop_obj(s, in.arg) && push(v, s, K_SET);
    case NB_BC_BUILD_MAP:
        return push(v, s, K_DICT);
    case NB_BC_BUILD_SLICE:
        return (in.arg == 2 || in.arg == 3) && pop_obj(s, in.arg) && push(v, s, K_OBJ);
    case NB_BC_STORE_MAP:
        return is_obj(top(s, 2)) && pop_obj(s, 2) && s->depth > floor_of(s);
    case NB_BC_STORE_COMP: {
        size_t at = in.arg >> 2;
        uint8_t want = (in.arg & 3) == 0 ? K_LIST : (in.arg & 3) == 1 ? K_DICT : K_SET;
        if (at >= s->depth || s->depth - 1 - at < floor_of(s) || top(s, at) != want) {
            return false;
        }
        return pop_obj(s, (in.arg & 3) == 1 ? 2 : 1);
    }
    case NB_BC_UNPACK_SEQUENCE:
    case NB_BC_UNPACK_EX: {
        size_t out = op == NB_BC_UNPACK_SEQUENCE ? in.arg : n + n_kw + 1;
        if (!pop_obj(s, 1)) {
            return false;
        }
        for (size_t i = 0; i < out; ++i) {
            if (!push(v, s, K_OBJ)) {
                return false;
            }
        }
        return true;
    }
    case NB_BC_MAKE_FUNCTION:
        return check_child(v, in.arg, 0, false) && push(v, s, K_OBJ);
    case NB_BC_MAKE_FUNCTION_DEFARGS:
        return check_child(v, in.arg, 0, true) && pop_defaults(s) && push(v, s, K_OBJ);
    case NB_BC_MAKE_CLOSURE:
        return check_child(v, in.arg, in.extra, false) && pop_cells(v, s, in.extra) &&
               push(v, s, K_OBJ);
    case NB_BC_MAKE_CLOSURE_DEFARGS:
        return check_child(v, in.arg, in.extra, true) && pop_cells(v, s, in.extra) &&
               pop_defaults(s) && push(v, s, K_OBJ);
    case NB_BC_CALL_FUNCTION:
        return pop_call(s, 1, false, n, n_kw, 0, false) && push(v, s, K_OBJ);
    case NB_BC_CALL_FUNCTION_VAR_KW:
        return pop_call(s, 1, false, n, n_kw, 1, true) && push(v, s, K_OBJ);
    case NB_BC_CALL_METHOD:
        return pop_call(s, 2, true, n, n_kw, 0, false) && push(v, s, K_OBJ);
    case NB_BC_CALL_METHOD_VAR_KW:
        return pop_call(s, 2, true, n, n_kw, 1, true) && push(v, s, K_OBJ);
    case NB_BC_JUMP:
        *ends = true;
        return fits(v, s, 0) && flow_to(v, in.arg, s);
    case NB_BC_JUMP_IF_TRUE_OR_POP:
    case NB_BC_JUMP_IF_FALSE_OR_POP:
        return is_obj(top(s, 0)) && flow_to(v, in.arg, s) && pop_obj(s, 1);
    case NB_BC_GET_ITER_STACK:
        if (!pop_obj(s, 1)) {
            return false;
        }
        for (uint8_t i = 0; i < 4; ++i) {
            if (!push(v, s, uint8_t(K_ITER0 + i))) {
                return false;
            }
        }
        return true;
    case NB_BC_FOR_ITER: {
        if (!is_iter_group(s)) {
            return false;
        }
        s->depth -= 4;
        bool ok = flow_to(v, in.arg, s);
        s->depth += 4;
        return ok && push(v, s, K_OBJ);
    }
    case NB_BC_SETUP_EXCEPT:
        return push_block(v, s, B_EXCEPT, in.arg, scratch);
    case NB_BC_SETUP_FINALLY:
        return push_block(v, s, B_FINALLY, in.arg, scratch);
    case NB_BC_SETUP_WITH:
        // The context manager becomes __exit__ and self; the block starts above them.
        return pop_obj(s, 1) && push(v, s, K_OBJ) && push(v, s, K_OBJ) &&
               push_block(v, s, B_WITH, in.arg, scratch) && push(v, s, K_OBJ);
    case NB_BC_POP_EXCEPT_JUMP: {
        *ends = true;
        if (s->n_blocks == 0) {
            return false;
        }
        const block_t &b = s->blocks[s->n_blocks - 1];
        if (b.kind != B_EXCEPT || s->depth != b.saved) {
            return false;
        }
        s->n_blocks -= 1;
        return flow_to(v, in.arg, s);
    }
    case NB_BC_WITH_CLEANUP: {
        if (s->n_blocks == 0) {
            return false;
        }
        const block_t &b = s->blocks[s->n_blocks - 1];
        uint8_t reason = top(s, 0);
        if (b.kind != B_WITH || s->depth != b.saved + 1 || b.saved < 2 ||
            (reason != K_NONE && reason != K_REASON0 + s->n_blocks - 1) ||
            !is_obj(top(s, 1)) || !is_obj(top(s, 2)) || !fits(v, s, 2)) {
            return false;
        }
        s->depth -= 2;
        s->kinds[s->depth - 1] = reason;
        return true;
    }
    case NB_BC_END_FINALLY: {
        if (s->n_blocks == 0) {
            return false;
        }
        const block_t &b = s->blocks[s->n_blocks - 1];
        uint8_t reason = top(s, 0);
        size_t depth = b.kind == B_WITH ? size_t(b.saved) - 1 : size_t(b.saved) + 1;
        if (s->depth != depth) {
            return false;
        }
        if (reason == K_EXC) {
            *ends = true; // raised again
            return true;
        }
        if (reason != K_NONE && reason != K_REASON0 + s->n_blocks - 1) {
            return false;
        }
        // A reason may also go on unwinding or return, to where its start was checked.
        s->n_blocks -= 1;
        s->depth -= 1;
        return true;
    }
    case NB_BC_UNWIND_JUMP: {
        *ends = true;
        size_t count = in.extra & 0x7f;
        if (count > s->n_blocks || !fits(v, s, 2)) {
            return false;
        }
        if (count > 0) {
            s->depth = s->blocks[s->n_blocks - count].saved;
            s->n_blocks = uint8_t(s->n_blocks - count);
        }
        if (in.extra & 0x80) {
            if (!is_iter_group(s)) {
                return false;
            }
            s->depth -= 4;
        }
        return flow_to(v, in.arg, s);
    }
    case NB_BC_RETURN_VALUE:
    case NB_BC_RAISE_OBJ:
        *ends = true;
        return pop_obj(s, 1);
    case NB_BC_RAISE_LAST:
        *ends = true;
        return true;
    case NB_BC_RAISE_FROM:
        *ends = true;
        return pop_obj(s, 2);
    case NB_BC_YIELD_FROM:
        return pop_obj(s, 1) && is_obj(top(s, 0)) && s->depth > floor_of(s);
    default:
        return false;
    }
}

static bool walk(verifier_t *v) {
    v->state_size = (offsetof(state_t, kinds) + (v->room > 0 ? v->room : 1) + 3) & ~size_t(3);
    v->states = m_new<uint8_t>(m_size_mul(v->n_leaders + 2, v->state_size));
    memset(v->states, 0, (v->n_leaders + 2) * v->state_size);
    v->work = m_new<uint32_t>(v->n_leaders);
    v->queued = m_new<uint8_t>(v->n_leaders);
    memset(v->queued, 0, v->n_leaders);
    state_t *cur = state_at(v, v->n_leaders);
    uint8_t *scratch = v->states + (v->n_leaders + 1) * v->state_size;
    memset(cur, 0, v->state_size);
    v->n_work = 0;
    if (!flow_to(v, v->op0, cur)) {
        return false;
    }
    while (v->n_work > 0) {
        size_t li = v->work[--v->n_work];
        v->queued[li] = 0;
        memcpy(cur, state_at(v, li), v->state_size);
        size_t at = v->leaders[li];
        for (;;) {
            insn_t in;
            (void)decode_insn(v, at, &in);
            bool ends;
            if (!step(v, cur, in, &ends, scratch) || !fits(v, cur, 0)) {
                return false;
            }
            if (ends) {
                break;
            }
            // Falling off the end of the code, or into a target: the next state starts there.
            if (in.next >= v->len) {
                return false;
            }
            at = in.next;
            if (v->marks[at] & MARK_LEADER) {
                if (!flow_to(v, at, cur)) {
                    return false;
                }
                break;
            }
        }
    }
    return true;
}

bool nb_bc_verify(const uint8_t *code, size_t len, const nb_bc_verify_env_t *env,
                  nb_bc_verify_summary_t *summary) {
    verifier_t v = {};
    v.code = code;
    v.len = len;
    v.env = env;
    v.summary = summary;
    nb_bc_prelude_t pre;
    if (len == 0 || !decode_prelude(&v, &pre)) {
        return false;
    }
    v.n_state = pre.n_state;
    v.n_exc = pre.n_exc_stack;
    v.n_def_pos = pre.n_def_pos_args;
    v.scope_flags = pre.scope_flags;
    summary->need_closed = 0;
    summary->n_pos_args = uint16_t(pre.n_pos_args);
    summary->takes_defaults =
        pre.n_def_pos_args > 0 || (pre.scope_flags & NB_SCOPE_FLAG_DEFKWARGS) != 0;
    v.marks = m_new<uint8_t>(len);
    memset(v.marks, 0, len);
    bool ok = scan(&v, &pre) && walk(&v);
    // The work state is garbage now; freeing it at once keeps the heap for the module.
    m_free(v.marks);
    m_free(v.slot_use);
    m_free(v.leaders);
    m_free(v.states);
    m_free(v.work);
    m_free(v.queued);
    return ok;
}
