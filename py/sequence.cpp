// Routines shared by the sequence types: native records, repetition, slicing, comparison,
// search and the stable sort.

#include "py/sequence.h"

#include <cstring>

#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// ---- Native records ---------------------------------------------------------------------------

nb_obj_t nb_obj_container_native(nb_obj_t o, const nb_obj_type_t *native_type) {
    if (!nb_obj_is_obj(o) || o <= NB_OBJ_SENTINEL) {
        return NB_OBJ_NULL;
    }
    const nb_obj_type_t *type = nb_obj_to_ptr<nb_obj_base_t>(o)->type;
    if (type == native_type) {
        return o;
    }
    if (!(type->flags & NB_TYPE_FLAG_INSTANCE_TYPE) ||
        !nb_obj_is_subclass_fast(NB_OBJ_FROM_PTR(type), NB_OBJ_FROM_PTR(native_type))) {
        return NB_OBJ_NULL;
    }
    // A class with a native base carries the native part in subobj[0]; until it is constructed
    // that word holds a marker of another type, which is refused here.
    nb_obj_t sub = nb_obj_to_ptr<nb_obj_instance_t>(o)->subobj[0];
    if (nb_obj_is_exact_type(sub, native_type)) {
        return sub;
    }
    return NB_OBJ_NULL;
}

bool nb_seq_get_items(nb_obj_t seq, size_t *len, nb_obj_t **items) {
    if (!nb_obj_is_obj(seq) || seq <= NB_OBJ_SENTINEL) {
        return false;
    }
    const nb_obj_type_t *type = nb_obj_to_ptr<nb_obj_base_t>(seq)->type;
    if (type == &nb_type_list) {
        nb_obj_list_t *list = nb_obj_to_ptr<nb_obj_list_t>(seq);
        *len = list->len;
        *items = list->items;
        return true;
    }
    if (nb_type_is_tuple_like(type)) {
        nb_obj_tuple_t *tuple = nb_obj_to_ptr<nb_obj_tuple_t>(seq);
        *len = tuple->len;
        *items = tuple->items;
        return true;
    }
    if (type->flags & NB_TYPE_FLAG_INSTANCE_TYPE) {
        nb_obj_t native = nb_obj_container_native(seq, &nb_type_list);
        if (native == NB_OBJ_NULL) {
            native = nb_obj_container_native(seq, &nb_type_tuple);
        }
        if (native != NB_OBJ_NULL) {
            return nb_seq_get_items(native, len, items);
        }
    }
    return false;
}

// ---- Repetition and slices ----------------------------------------------------------------------

size_t nb_seq_multiply_len(size_t len, size_t times) {
    uint64_t n = uint64_t(len) * uint64_t(times);
    if (n > uint64_t(NB_SMALL_INT_MAX)) {
        nb_raise_msg(&nb_type_OverflowError, NB_ERROR_TEXT("small int overflow"));
    }
    return size_t(n);
}

void nb_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest) {
    size_t run = item_size * len;
    uint8_t *d = static_cast<uint8_t *>(dest);
    for (size_t i = 0; i < times; ++i) {
        memcpy(d, items, run);
        d += run;
    }
}

bool nb_seq_get_fast_slice_indexes(size_t len, nb_obj_t slice, nb_bound_slice_t *bound) {
    nb_obj_slice_indices(slice, nb_int_t(len), bound);
    if (bound->step < 0) {
        // stop now names the last element taken; an empty run starts and ends at start.
        bound->stop += 1;
        if (bound->start < bound->stop) {
            bound->stop = bound->start + 1;
        }
    } else if (bound->start > bound->stop) {
        bound->stop = bound->start;
    }
    return bound->step == 1;
}

nb_obj_t nb_seq_extract_slice(const nb_obj_t *items, const nb_bound_slice_t *bound) {
    nb_int_t start = bound->start;
    nb_int_t stop = bound->stop;
    nb_int_t step = bound->step;
    size_t n = 0;
    if (step > 0 && start < stop) {
        n = size_t((int64_t(stop) - start + step - 1) / step);
    } else if (step < 0 && start >= stop) {
        n = size_t((int64_t(start) - stop) / -int64_t(step) + 1);
    }
    nb_obj_t result = nb_obj_new_list(n, nullptr);
    nb_obj_t *dest = nb_obj_to_ptr<nb_obj_list_t>(result)->items;
    nb_int_t i = start;
    for (size_t k = 0; k < n; ++k, i += step) {
        dest[k] = items[i];
    }
    return result;
}

// ---- Comparison and search --------------------------------------------------------------------

// The items of a sequence known to be accepted by nb_seq_get_items.
static void seq_items(nb_obj_t seq, size_t *len, nb_obj_t **items) {
    if (!nb_seq_get_items(seq, len, items)) {
        *len = 0; // a user subclass whose native part went away: treat as empty
        *items = nullptr;
    }
}

// The answer once all compared elements were equal.
static bool cmp_tail(nb_binary_op_t op, size_t len1, size_t len2) {
    if (len1 != len2) {
        return op != NB_BINARY_OP_EQUAL && len1 > len2;
    }
    return op != NB_BINARY_OP_MORE;
}

bool nb_seq_cmp_objs(nb_binary_op_t op, nb_obj_t seq1, nb_obj_t seq2) {
    nb_cstack_check(); // nested lists compare recursively
    size_t len1, len2;
    nb_obj_t *items1, *items2;
    seq_items(seq1, &len1, &items1);
    seq_items(seq2, &len2, &items2);
    if (op == NB_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    if (op == NB_BINARY_OP_LESS || op == NB_BINARY_OP_LESS_EQUAL) {
        nb_obj_t t = seq1;
        seq1 = seq2;
        seq2 = t;
        op = op == NB_BINARY_OP_LESS ? NB_BINARY_OP_MORE : NB_BINARY_OP_MORE_EQUAL;
    }
    for (size_t i = 0;; ++i) {
        // User __eq__ may have changed either list: read both afresh at every step.
        seq_items(seq1, &len1, &items1);
        seq_items(seq2, &len2, &items2);
        if (i >= len1 || i >= len2) {
            return cmp_tail(op, len1, len2);
        }
        nb_obj_t a = items1[i];
        nb_obj_t b = items2[i];
        if (nb_obj_equal(a, b)) {
            continue;
        }
        if (op == NB_BINARY_OP_EQUAL) {
            return false;
        }
        return nb_binary_op(op, a, b) == nb_const_true;
    }
}

bool nb_seq_cmp_bytes(nb_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2,
                      size_t len2) {
    if (op == NB_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    if (op == NB_BINARY_OP_LESS || op == NB_BINARY_OP_LESS_EQUAL) {
        const uint8_t *t = data1;
        data1 = data2;
        data2 = t;
        size_t tl = len1;
        len1 = len2;
        len2 = tl;
        op = op == NB_BINARY_OP_LESS ? NB_BINARY_OP_MORE : NB_BINARY_OP_MORE_EQUAL;
    }
    size_t common = len1 < len2 ? len1 : len2;
    int diff = common == 0 ? 0 : memcmp(data1, data2, common);
    if (op == NB_BINARY_OP_EQUAL) {
        return diff == 0;
    }
    if (diff != 0) {
        return diff > 0;
    }
    return cmp_tail(op, len1, len2);
}

nb_obj_t nb_seq_index_obj(size_t n_args, const nb_obj_t *args) {
    nb_obj_t seq = args[0];
    nb_obj_t value = args[1];
    const nb_obj_type_t *type = nb_obj_get_type(seq);
    size_t len;
    nb_obj_t *items;
    seq_items(seq, &len, &items);
    size_t start = 0;
    size_t stop = len;
    if (n_args >= 3) {
        start = nb_get_index(type, len, args[2], true);
        if (n_args >= 4) {
            stop = nb_get_index(type, len, args[3], true);
        }
    }
    for (size_t i = start; i < stop; ++i) {
        seq_items(seq, &len, &items);
        if (i >= len) {
            break; // shortened by a comparison
        }
        if (nb_obj_equal(items[i], value)) {
            return nb_obj_new_small_int(nb_int_t(i));
        }
    }
    nb_raise_ValueError(NB_ERROR_TEXT("object not in sequence"));
}

nb_obj_t nb_seq_count_obj(nb_obj_t seq, nb_obj_t value) {
    size_t len;
    nb_obj_t *items;
    size_t count = 0;
    for (size_t i = 0;; ++i) {
        seq_items(seq, &len, &items);
        if (i >= len) {
            break;
        }
        if (nb_obj_equal(items[i], value)) {
            ++count;
        }
    }
    return nb_obj_new_small_int(nb_int_t(count));
}

// ---- Stable sort ----------------------------------------------------------------------------
//
// Binary insertion sort of short runs, then bottom-up merging. A merge copies the shorter run
// into a small scratch buffer and merges into the hole it leaves; runs too long for it (or all
// runs, when the buffer cannot be had) are merged in place by symmetric merging (block
// rotations), which splits them into smaller merges. Both are stable with O(n log n)
// comparisons. Only indices inside [0, n) are formed.

// Most items the merge buffer holds (a kilobyte; as much again for cached keys).
static constexpr size_t SORT_SCRATCH_MAX = 256;

namespace {

struct sort_ctx_t {
    nb_obj_t *items;
    nb_obj_t *keys; // key_fn(items[i]) when cached, else null
    nb_obj_t key_fn;
    bool reverse;
    nb_obj_t *scratch; // room for scratch_len items (then as many keys when cached), or null
    size_t scratch_len;
    // While a buffered merge runs: items still held in scratch[held, held_end) belong at
    // items[hole ...), so that an exception from a comparison can put them back. Volatile: the
    // handler reads them after a jump out of code that may keep them in registers.
    volatile size_t hole;
    volatile size_t held;
    volatile size_t held_end;
};

} // namespace

static nb_obj_t sort_key(const sort_ctx_t *c, size_t i) {
    if (c->keys != nullptr) {
        return c->keys[i];
    }
    if (c->key_fn != NB_OBJ_NULL) {
        return nb_call_function_1(c->key_fn, c->items[i]);
    }
    return c->items[i];
}

static bool obj_less(nb_obj_t a, nb_obj_t b) {
    if (nb_obj_is_small_int(a) && nb_obj_is_small_int(b)) {
        return nb_int_t(a) < nb_int_t(b); // the encoding keeps the order
    }
    return nb_obj_is_true(nb_binary_op(NB_BINARY_OP_LESS, a, b));
}

// True when the element keyed ka must come before the one keyed kb (strictly).
static inline bool key_before(const sort_ctx_t *c, nb_obj_t ka, nb_obj_t kb) {
    return c->reverse ? obj_less(kb, ka) : obj_less(ka, kb);
}

// True when element i must come before element j (strictly).
static bool sort_less(const sort_ctx_t *c, size_t i, size_t j) {
    nb_obj_t ki = sort_key(c, i);
    nb_obj_t kj = sort_key(c, j);
    return key_before(c, ki, kj);
}

static void sort_reverse_range(nb_obj_t *a, size_t lo, size_t hi) {
    while (lo + 1 < hi) {
        --hi;
        nb_obj_t t = a[lo];
        a[lo] = a[hi];
        a[hi] = t;
        ++lo;
    }
}

// Exchanges the blocks [lo, mid) and [mid, hi).
static void sort_rotate(const sort_ctx_t *c, size_t lo, size_t mid, size_t hi) {
    if (lo == mid || mid == hi) {
        return;
    }
    nb_obj_t *arrays[2] = {c->items, c->keys};
    for (nb_obj_t *a : arrays) {
        if (a != nullptr) {
            sort_reverse_range(a, lo, mid);
            sort_reverse_range(a, mid, hi);
            sort_reverse_range(a, lo, hi);
        }
    }
}

// Moves element i down to position l, shifting [l, i) up by one.
static void sort_shift_down(const sort_ctx_t *c, size_t l, size_t i) {
    nb_obj_t *arrays[2] = {c->items, c->keys};
    for (nb_obj_t *a : arrays) {
        if (a != nullptr) {
            nb_obj_t t = a[i];
            memmove(&a[l + 1], &a[l], (i - l) * sizeof(nb_obj_t));
            a[l] = t;
        }
    }
}

// Sorts [lo, hi) by binary insertion (after any equal elements, so stably).
static void sort_insertion(const sort_ctx_t *c, size_t lo, size_t hi) {
    for (size_t i = lo + 1; i < hi; ++i) {
        if (!sort_less(c, i, i - 1)) {
            continue; // already after its predecessor (the common case of presorted runs)
        }
        size_t l = lo;
        size_t r = i - 1;
        while (l < r) {
            size_t m = l + (r - l) / 2;
            if (sort_less(c, i, m)) {
                r = m;
            } else {
                l = m + 1;
            }
        }
        sort_shift_down(c, l, i);
    }
}

static void sort_merge_buffered(sort_ctx_t *c, size_t lo, size_t mid, size_t hi);

// Merges [lo, mid) and [mid, hi): through the scratch buffer when the shorter run fits it, else
// in place (whose smaller merges come back here).
static void sort_merge_any(sort_ctx_t *c, size_t lo, size_t mid, size_t hi);

// Merges the sorted runs [lo, mid) and [mid, hi) in place.
static void sort_merge(sort_ctx_t *c, size_t lo, size_t mid, size_t hi) {
    nb_cstack_check();
    if (lo >= mid || mid >= hi || !sort_less(c, mid, mid - 1)) {
        return; // an empty run, or already in order
    }
    if (mid - lo == 1) {
        // One element on the left: it goes before the first right element not less than it.
        size_t l = mid;
        size_t r = hi;
        while (l < r) {
            size_t m = l + (r - l) / 2;
            if (sort_less(c, m, lo)) {
                l = m + 1;
            } else {
                r = m;
            }
        }
        sort_rotate(c, lo, lo + 1, l);
        return;
    }
    if (hi - mid == 1) {
        // One element on the right: it goes after the last left element not greater than it.
        size_t l = lo;
        size_t r = mid;
        while (l < r) {
            size_t m = l + (r - l) / 2;
            if (sort_less(c, mid, m)) {
                r = m;
            } else {
                l = m + 1;
            }
        }
        sort_rotate(c, l, mid, hi);
        return;
    }
    // Symmetric merge: find the cut that splits both runs around the middle of [lo, hi),
    // rotate the inner blocks into place, then merge each half.
    size_t half = lo + (hi - lo) / 2;
    size_t n = half + mid;
    size_t start;
    size_t r;
    if (mid > half) {
        start = n - hi;
        r = half;
    } else {
        start = lo;
        r = mid;
    }
    size_t p = n - 1;
    while (start < r) {
        size_t k = start + (r - start) / 2;
        if (!sort_less(c, p - k, k)) {
            start = k + 1;
        } else {
            r = k;
        }
    }
    size_t end = n - start;
    if (start < mid && mid < end) {
        sort_rotate(c, start, mid, end);
    }
    if (lo < start && start < half) {
        sort_merge_any(c, lo, start, half);
    }
    if (half < end && end < hi) {
        sort_merge_any(c, half, end, hi);
    }
}

// Merges [lo, mid) and [mid, hi) through the scratch buffer, which holds the shorter run.
static void sort_merge_buffered(sort_ctx_t *c, size_t lo, size_t mid, size_t hi) {
    if (!sort_less(c, mid, mid - 1)) {
        return; // already in order
    }
    nb_obj_t *items = c->items;
    nb_obj_t *keys = c->keys;
    nb_obj_t *held_items = c->scratch;
    nb_obj_t *held_keys = keys != nullptr ? c->scratch + c->scratch_len : nullptr;
    size_t nl = mid - lo;
    size_t nr = hi - mid;
    if (nl <= nr) {
        // Left run out; merge front to back. The hole is [d, d + nl - i) and j = d + nl - i.
        memcpy(held_items, &items[lo], nl * sizeof(nb_obj_t));
        if (keys != nullptr) {
            memcpy(held_keys, &keys[lo], nl * sizeof(nb_obj_t));
        }
        size_t i = 0;
        size_t j = mid;
        size_t d = lo;
        c->held_end = nl;
        while (i < nl && j < hi) {
            c->hole = d;
            c->held = i;
            nb_obj_t kl = keys != nullptr ? held_keys[i] : held_items[i];
            nb_obj_t kr = keys != nullptr ? keys[j] : items[j];
            if (key_before(c, kr, kl)) {
                items[d] = items[j];
                if (keys != nullptr) {
                    keys[d] = kr;
                }
                ++j;
            } else {
                items[d] = held_items[i];
                if (keys != nullptr) {
                    keys[d] = kl;
                }
                ++i;
            }
            ++d;
        }
        memcpy(&items[d], &held_items[i], (nl - i) * sizeof(nb_obj_t));
        if (keys != nullptr) {
            memcpy(&keys[d], &held_keys[i], (nl - i) * sizeof(nb_obj_t));
        }
    } else {
        // Right run out; merge back to front. Held are [0, j), their place [d - j, d), where
        // d is one past the next position to fill and i one past the next left element.
        memcpy(held_items, &items[mid], nr * sizeof(nb_obj_t));
        if (keys != nullptr) {
            memcpy(held_keys, &keys[mid], nr * sizeof(nb_obj_t));
        }
        size_t i = mid;
        size_t j = nr;
        size_t d = hi;
        c->held = 0;
        while (j > 0 && i > lo) {
            c->hole = d - j;
            c->held_end = j;
            nb_obj_t kl = keys != nullptr ? keys[i - 1] : items[i - 1];
            nb_obj_t kr = keys != nullptr ? held_keys[j - 1] : held_items[j - 1];
            --d;
            if (key_before(c, kr, kl)) {
                items[d] = items[i - 1];
                if (keys != nullptr) {
                    keys[d] = kl;
                }
                --i;
            } else {
                items[d] = held_items[j - 1];
                if (keys != nullptr) {
                    keys[d] = kr;
                }
                --j;
            }
        }
        memcpy(&items[d - j], held_items, j * sizeof(nb_obj_t));
        if (keys != nullptr) {
            memcpy(&keys[d - j], held_keys, j * sizeof(nb_obj_t));
        }
    }
    c->held = 0;
    c->held_end = 0;
}

static void sort_merge_any(sort_ctx_t *c, size_t lo, size_t mid, size_t hi) {
    size_t shorter = mid - lo < hi - mid ? mid - lo : hi - mid;
    if (c->scratch != nullptr && shorter <= c->scratch_len) {
        sort_merge_buffered(c, lo, mid, hi);
    } else {
        sort_merge(c, lo, mid, hi);
    }
}

static void sort_runs(sort_ctx_t *c, size_t n) {
    constexpr size_t RUN = 16;
    for (size_t lo = 0; lo < n; lo += RUN) {
        sort_insertion(c, lo, lo + RUN < n ? lo + RUN : n);
    }
    for (size_t width = RUN; width < n; width *= 2) {
        for (size_t lo = 0; lo + width < n; lo += 2 * width) {
            size_t hi = n - lo > 2 * width ? lo + 2 * width : n;
            sort_merge_any(c, lo, lo + width, hi);
        }
    }
}

void nb_seq_sort(nb_obj_t *items, size_t n, nb_obj_t key_fn, bool reverse) {
    if (n < 2) {
        return;
    }
    sort_ctx_t c = {items, nullptr, key_fn == nb_const_none ? NB_OBJ_NULL : key_fn, reverse,
                    nullptr, 0, 0, 0, 0};
    if (c.key_fn != NB_OBJ_NULL) {
        // One key call per element when the cache fits; otherwise keys are recomputed at each
        // comparison (and merges stay in place: memory is short).
        nb_obj_t *keys = m_new_maybe<nb_obj_t>(n);
        if (keys != nullptr) {
            for (size_t i = 0; i < n; ++i) {
                keys[i] = nb_call_function_1(c.key_fn, items[i]);
            }
            c.keys = keys;
        }
    }
    if (n > 16 && (c.key_fn == NB_OBJ_NULL || c.keys != nullptr)) {
        // A small buffer: merges of longer runs split in place until their parts fit it, so a
        // sort never takes a large block that would leave the heap fragmented.
        c.scratch_len = n / 2 + 1 < SORT_SCRATCH_MAX ? n / 2 + 1 : SORT_SCRATCH_MAX;
        c.scratch = m_new_maybe<nb_obj_t>(c.keys != nullptr ? 2 * c.scratch_len : c.scratch_len);
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        sort_runs(&c, n);
        nlr_pop();
    } else {
        // A comparison raised during a buffered merge: the items it still held go back into
        // the hole, so the list keeps every element.
        if (c.held_end > c.held) {
            memcpy(&items[c.hole], &c.scratch[c.held], (c.held_end - c.held) * sizeof(nb_obj_t));
        }
        m_free(c.scratch);
        m_free(c.keys);
        nlr_jump(nlr.ret_val);
    }
    m_free(c.scratch);
    m_free(c.keys);
}
