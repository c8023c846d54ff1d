// The methods of str and bytes (bytearray shares the bytes methods) and their method tables.

#include <cstring>

#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objstr_internal.h"
#include "py/qstr.h"
#include "py/sequence.h"
#include "py/unicode.h"

namespace {

// What every method needs to know about self.
struct str_self_t {
    nb_obj_t obj;              // self, or the native string of a user subclass instance
    const nb_obj_type_t *type; // type of the results
    // Selects the unit used by the methods: characters for text, single bytes for bytes and
    // bytearray. It also decides which argument types nb_str_arg_data accepts.
    bool is_bytes;
    // Points at self's own bytes, not a copy, so pointers found by searching can be turned back
    // into offsets by subtracting data. The extent comes from len; nothing here looks for a
    // terminator.
    const uint8_t *data;
    size_t len;
};

} // namespace

// Gathers the view of self that the methods start from. The type is resolved before is_bytes,
// which is derived from it, and nb_str_self_data raises TypeError if self has no bytes, so a
// returned view has valid data and len.
static str_self_t get_self(nb_obj_t self) {
    str_self_t s;
    s.obj = nb_str_native(self);
    s.type = nb_str_result_type(self);
    s.is_bytes = nb_str_type_is_bytes(s.type);
    s.data = nb_str_self_data(self, &s.len);
    return s;
}

// Builds a result of self's type from the bytes p up to but not including q. Both must lie in self
// with q not before p, since the difference is cast to an unsigned size. For text they must also
// fall on character bounds, because no UTF-8 check follows.
static nb_obj_t new_part(const str_self_t &s, const uint8_t *p, const uint8_t *q) {
    return nb_str_new_of_type(s.type, p, (size_t)(q - p));
}

// An unchanged result: self for the immutable types, a copy for a bytearray.
static nb_obj_t unchanged(const str_self_t &s) {
    // The type is the native one, so for an instance of a user subclass of str this returns the
    // native string in s.obj, not the instance. A bytearray is mutable, so handing back the same
    // object would let a change to the result alter the original.
    if (s.type == &nb_type_str || s.type == &nb_type_bytes) {
        return s.obj;
    }
    return new_part(s, s.data, s.data + s.len);
}

// Position of p in self as a character (or byte) index.
static nb_obj_t position(const str_self_t &s, const uint8_t *p) {
    // Counts the units before p. In "héllo" the first "l" is at byte offset 3, but the two
    // characters "hé" come before it, so the result is 2. For bytes the count equals the offset.
    return nb_obj_new_int((nb_int_t)nb_str_count_units(s.is_bytes, s.data, (size_t)(p - s.data)));
}

// ---------------------------------------------------------------------------------------------
// Searching

static nb_obj_t str_finder(size_t n_args, const nb_obj_t *args, int direction, bool is_index) {
    // Shared body of find, rfind, index and rindex: direction picks the first or last match, and
    // is_index picks how a miss is reported. args holds self, the needle and then up to two
    // bounds, hence n_args - 2.
    str_self_t s = get_self(args[0]);
    size_t nlen;
    const uint8_t *needle = nb_str_arg_data(s.is_bytes, args[1], &nlen);
    const uint8_t *start;
    const uint8_t *end;
    bool inside =
        nb_str_resolve_range(s.is_bytes, s.data, s.len, n_args - 2, args + 2, &start, &end);
    const uint8_t *p = nullptr;
    // A start beyond the text and an end before start both count as no match, even for an empty
    // needle. The order test must come before the subtraction, which would otherwise wrap to a
    // huge length.
    if (inside && end >= start) {
        p = nb_str_find_bytes(start, (size_t)(end - start), needle, nlen, direction);
    }
    if (p == nullptr) {
        if (is_index) {
            nb_raise_ValueError(NB_ERROR_TEXT("substring not found"));
        }
        return nb_obj_new_small_int(-1);
    }
    // The search ran over the range only, but the index is reported relative to the beginning of
    // self, so the caller's start is already included.
    return position(s, p);
}

static nb_obj_t str_find(size_t n_args, const nb_obj_t *args) {
    return str_finder(n_args, args, 1, false);
}
static nb_obj_t str_rfind(size_t n_args, const nb_obj_t *args) {
    return str_finder(n_args, args, -1, false);
}
static nb_obj_t str_index(size_t n_args, const nb_obj_t *args) {
    return str_finder(n_args, args, 1, true);
}
static nb_obj_t str_rindex(size_t n_args, const nb_obj_t *args) {
    return str_finder(n_args, args, -1, true);
}

static nb_obj_t str_count(size_t n_args, const nb_obj_t *args) {
    str_self_t s = get_self(args[0]);
    size_t nlen;
    const uint8_t *needle = nb_str_arg_data(s.is_bytes, args[1], &nlen);
    const uint8_t *start;
    const uint8_t *end;
    // Both empty-range cases give 0 before any length is computed from end - start. A range with
    // start equal to end is still valid, and an empty needle is counted once there.
    if (!nb_str_resolve_range(s.is_bytes, s.data, s.len, n_args - 2, args + 2, &start, &end) ||
        end < start) {
        return nb_obj_new_small_int(0);
    }
    size_t n = 0;
    if (nlen == 0) {
        // An empty needle matches before each unit and once at the end, so "abc" gives 3 + 1 = 4.
        // It is handled apart because the loop below moves on by nlen and would never advance with
        // a length of 0.
        n = nb_str_count_units(s.is_bytes, start, (size_t)(end - start)) + 1;
    } else {
        const uint8_t *p = start;
        const uint8_t *q;
        while ((q = nb_str_find_bytes(p, (size_t)(end - p), needle, nlen, 1)) != nullptr) {
            n++;
            // Continuing after the whole match counts occurrences without overlap: "aaaa" holds
            // "aa" twice, not three times.
            p = q + nlen;
        }
    }
    return nb_obj_new_int((nb_int_t)n);
}

// Checks prefix (or suffix) against the range; prefix may be a tuple of alternatives.
static nb_obj_t str_starts_ends(size_t n_args, const nb_obj_t *args, bool at_end) {
    str_self_t s = get_self(args[0]);
    const uint8_t *start;
    const uint8_t *end;
    bool inside =
        nb_str_resolve_range(s.is_bytes, s.data, s.len, n_args - 2, args + 2, &start, &end);
    size_t n_alt = 1;
    // A single prefix is treated as an array of one, so the loop below serves both forms. An empty
    // tuple leaves nothing to try and gives False.
    const nb_obj_t *alts = &args[1];
    nb_obj_t tuple = nb_obj_container_native(args[1], &nb_type_tuple); // a tuple or subclass
    if (tuple != NB_OBJ_NULL) {
        nb_obj_t *items;
        nb_obj_get_array(tuple, &n_alt, &items);
        alts = items;
    }
    for (size_t i = 0; i < n_alt; i++) {
        size_t plen;
        // The kind is checked even when the range rules out a match, so a wrong type raises
        // TypeError rather than giving False. Alternatives after the first match are not looked
        // at, so a wrong type there goes unnoticed.
        const uint8_t *prefix = nb_str_arg_data(s.is_bytes, alts[i], &plen);
        // The length test keeps end - plen from landing before start and memcmp from reading past
        // end. An empty prefix passes it for any valid range and matches.
        if (inside && end >= start && (size_t)(end - start) >= plen) {
            const uint8_t *at = at_end ? end - plen : start;
            if (memcmp(at, prefix, plen) == 0) {
                return nb_const_true;
            }
        }
    }
    return nb_const_false;
}

static nb_obj_t str_startswith(size_t n_args, const nb_obj_t *args) {
    return str_starts_ends(n_args, args, false);
}
static nb_obj_t str_endswith(size_t n_args, const nb_obj_t *args) {
    return str_starts_ends(n_args, args, true);
}

// ---------------------------------------------------------------------------------------------
// Splitting and joining

static const uint8_t *skip_space(const uint8_t *p, const uint8_t *end) {
    // The bound is tested before the byte is read, so end itself is not read and an empty span
    // returns p at once. skip_nonspace follows the same rule.
    while (p < end && unichar_isspace(*p)) {
        p++;
    }
    return p;
}

static const uint8_t *skip_nonspace(const uint8_t *p, const uint8_t *end) {
    while (p < end && !unichar_isspace(*p)) {
        p++;
    }
    return p;
}

// split on runs of ASCII white space; after maxsplit splits (negative: no limit) the rest,
// from its first non-space, is the last item.
static void split_whitespace(const str_self_t &s, nb_obj_t list, nb_int_t maxsplit) {
    const uint8_t *end = s.data + s.len;
    const uint8_t *p = skip_space(s.data, end);
    // At the top of each round p is at a non-space byte or at end. That is why no empty items
    // appear, and why empty or all-space text gives an empty list.
    while (p < end) {
        if (maxsplit == 0) {
            // The rest keeps its inner and trailing space: "a b  c " with maxsplit 1 gives "a" and
            // "b  c ".
            nb_obj_list_append(list, new_part(s, p, end));
            return;
        }
        const uint8_t *q = skip_nonspace(p, end);
        nb_obj_list_append(list, new_part(s, p, q));
        if (maxsplit > 0) {
            maxsplit--;
        }
        p = skip_space(q, end);
    }
}

nb_obj_t nb_obj_str_split(size_t n_args, const nb_obj_t *args) {
    str_self_t s = get_self(args[0]);
    // A negative maxsplit means no limit. The loops decrease it only while it is positive, so it
    // stays negative and never reaches the 0 that stops splitting.
    nb_int_t maxsplit = n_args >= 3 ? nb_obj_get_int(args[2]) : -1;
    nb_obj_t list = nb_obj_new_list(0, nullptr);
    if (n_args < 2 || args[1] == nb_const_none) {
        split_whitespace(s, list, maxsplit);
        return list;
    }
    size_t seplen;
    const uint8_t *sep = nb_str_arg_data(s.is_bytes, args[1], &seplen);
    // An empty separator must be refused: it is found at p itself, so p would not move and the
    // loop would not end.
    if (seplen == 0) {
        nb_raise_ValueError(NB_ERROR_TEXT("empty separator"));
    }
    const uint8_t *end = s.data + s.len;
    const uint8_t *p = s.data;
    while (maxsplit != 0) {
        const uint8_t *q = nb_str_find_bytes(p, (size_t)(end - p), sep, seplen, 1);
        if (q == nullptr) {
            break;
        }
        // Adjacent separators, or one at either end, produce empty items, unlike the white space
        // form: ",a" split on "," gives "" and "a".
        nb_obj_list_append(list, new_part(s, p, q));
        p = q + seplen;
        if (maxsplit > 0) {
            maxsplit--;
        }
    }
    // Whatever follows the last cut is added even when empty, so splitting empty text on a
    // separator gives a list with one empty item. With maxsplit 1, "a,b,c" ends with "b,c".
    nb_obj_list_append(list, new_part(s, p, end));
    return list;
}

nb_obj_t nb_obj_str_rsplit(size_t n_args, const nb_obj_t *args) {
    nb_int_t maxsplit = n_args >= 3 ? nb_obj_get_int(args[2]) : -1;
    if (n_args < 2 || args[1] == nb_const_none) {
        // Only a limited split on white space is unsupported here. Without a limit the direction
        // makes no difference to the items, so the call goes to split.
        if (maxsplit >= 0) {
            nb_raise_NotImplementedError(NB_ERROR_TEXT("rsplit(None,n)"));
        }
        // Passing at most two arguments drops a negative maxsplit, which leaves split at its own
        // default of no limit.
        return nb_obj_str_split(n_args < 2 ? n_args : 2, args);
    }
    if (maxsplit < 0) {
        return nb_obj_str_split(2, args);
    }
    str_self_t s = get_self(args[0]);
    size_t seplen;
    const uint8_t *sep = nb_str_arg_data(s.is_bytes, args[1], &seplen);
    if (seplen == 0) {
        nb_raise_ValueError(NB_ERROR_TEXT("empty separator"));
    }
    // Collect from the right, then put the list in order.
    nb_obj_t list = nb_obj_new_list(0, nullptr);
    const uint8_t *end = s.data + s.len;
    while (maxsplit > 0) {
        const uint8_t *q = nb_str_find_bytes(s.data, (size_t)(end - s.data), sep, seplen, -1);
        if (q == nullptr) {
            break;
        }
        nb_obj_list_append(list, new_part(s, q + seplen, end));
        // The match becomes the new right edge, so the next search sees only what is left of it.
        // With "a,b,c" and maxsplit 1, "c" is stored, end moves to the second comma, and "a,b" is
        // stored after the loop.
        end = q;
        maxsplit--;
    }
    nb_obj_list_append(list, new_part(s, s.data, end));
    nb_obj_list_t *l = nb_obj_to_ptr<nb_obj_list_t>(list);
    // Swaps items from both ends until the indices meet, turning "c", "a,b" into "a,b", "c". The
    // append just above guarantees at least one item, so len - 1 cannot wrap.
    for (size_t i = 0, j = l->len - 1; i < j; i++, j--) {
        nb_obj_t t = l->items[i];
        l->items[i] = l->items[j];
        l->items[j] = t;
    }
    return list;
}

static nb_obj_t str_splitlines(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    static const nb_arg_t allowed[] = {
        {NB_QSTR_keepends, NB_ARG_BOOL, {.u_bool = false}},
    };
    nb_arg_val_t keepends_arg;
    // Parsing starts after self, so keepends may be given by position or by keyword.
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 1, allowed, &keepends_arg);
    bool keepends = keepends_arg.u_bool;
    str_self_t s = get_self(args[0]);
    nb_obj_t list = nb_obj_new_list(0, nullptr);
    const uint8_t *end = s.data + s.len;
    const uint8_t *p = s.data;
    // The loop runs only while bytes remain, so a terminator at the very end adds no empty line:
    // "a\n" gives one item, while "\n\n" gives two empty ones.
    while (p < end) {
        const uint8_t *q = p;
        while (q < end && *q != '\n' && *q != '\r') {
            q++;
        }
        const uint8_t *next = q;
        if (q < end) {
            next = q + 1;
            // "\r\n" is one terminator. For "a\r\nb", q is at offset 1 and next moves to 3;
            // without this step the "\n" would produce an extra empty line.
            if (*q == '\r' && next < end && *next == '\n') {
                next++;
            }
        }
        nb_obj_list_append(list, new_part(s, p, keepends ? next : q));
        p = next;
    }
    return list;
}

// True when item may be joined by a separator of self's kind.
static bool join_item_ok(bool is_bytes, nb_obj_t item) {
    // The native string is tested, so instances of user subclasses are accepted. For a byte
    // separator, bytes and bytearray items may be mixed; the result type still follows the
    // separator.
    item = nb_str_native(item);
    if (!is_bytes) {
        return nb_obj_is_str(item);
    }
    return nb_obj_is_exact_type(item, &nb_type_bytes) ||
           nb_obj_is_exact_type(item, &nb_type_bytearray);
}

// Works in two passes over an array of items, first checking and measuring, then copying. The
// result has the separator's type, whatever the types of the items.
nb_obj_t nb_obj_str_join(nb_obj_t self, nb_obj_t iterable) {
    str_self_t s = get_self(self);
    size_t n;
    nb_obj_t *items;
    if (nb_obj_is_exact_type(iterable, &nb_type_tuple)) {
        nb_obj_get_array(iterable, &n, &items);
    } else if (nb_obj_is_exact_type(iterable, &nb_type_list)) {
        nb_obj_list_get(iterable, &n, &items);
    } else {
        // Any other iterable, including an instance of a list or tuple subclass, is first drained
        // into a list, because the items are needed twice and an iterator can be walked only once.
        nb_obj_t list = nb_obj_new_list(0, nullptr);
        nb_obj_iter_buf_t iter_buf;
        nb_obj_t it = nb_getiter(iterable, &iter_buf);
        nb_obj_t item;
        while ((item = nb_iternext(it)) != NB_OBJ_NULL) {
            nb_obj_list_append(list, item);
        }
        iterable = list;
        nb_obj_list_get(list, &n, &items);
    }
    // Must come before the measuring, where n - 1 would wrap for no items.
    if (n == 0) {
        return nb_str_empty_of_type(s.type);
    }
    // Measure first so that the result takes one allocation.
    size_t total = m_size_mul(n - 1, s.len);
    for (size_t i = 0; i < n; i++) {
        // Each item is checked before its bytes are requested, so a wrong item raises this message
        // and no result buffer has been allocated yet.
        if (!join_item_ok(s.is_bytes, items[i])) {
            nb_raise_TypeError(NB_ERROR_TEXT(
                "join expects a list of str/bytes objects consistent with self object"));
        }
        size_t len;
        nb_str_self_data(items[i], &len);
        total = m_size_add(total, len);
    }
    vstr_t v;
    vstr_init_len(&v, total);
    char *out = v.buf;
    for (size_t i = 0; i < n; i++) {
        // The separator goes before every item but the first, which gives the n - 1 copies
        // measured above. Joining "a" and "bc" with "," takes 1 + 1 + 2 = 4 bytes.
        if (i > 0) {
            memcpy(out, s.data, s.len);
            out += s.len;
        }
        size_t len;
        const uint8_t *d = nb_str_self_data(items[i], &len);
        memcpy(out, d, len);
        out += len;
    }
    (void)iterable; // kept alive (and its items) until the copy is done
    return nb_obj_new_str_type_from_vstr(s.type, &v);
}

static nb_obj_t str_join(nb_obj_t self, nb_obj_t iterable) {
    return nb_obj_str_join(self, iterable);
}

static nb_obj_t str_split(size_t n_args, const nb_obj_t *args) {
    return nb_obj_str_split(n_args, args);
}
static nb_obj_t str_rsplit(size_t n_args, const nb_obj_t *args) {
    return nb_obj_str_rsplit(n_args, args);
}

static nb_obj_t str_partitioner(nb_obj_t self, nb_obj_t arg, int direction) {
    str_self_t s = get_self(self);
    size_t seplen;
    const uint8_t *sep = nb_str_arg_data(s.is_bytes, arg, &seplen);
    if (seplen == 0) {
        nb_raise_ValueError(NB_ERROR_TEXT("empty separator"));
    }
    nb_obj_t empty = nb_str_empty_of_type(s.type);
    nb_obj_t result[3] = {empty, empty, empty};
    const uint8_t *p = nb_str_find_bytes(s.data, s.len, sep, seplen, direction);
    if (p == nullptr) {
        // When the separator is missing, the whole string goes first for partition and last for
        // rpartition; the other two items stay empty.
        result[direction > 0 ? 0 : 2] = unchanged(s);
    } else {
        result[0] = new_part(s, s.data, p);
        // The separator object itself is reused when it already has the result type. Otherwise, as
        // with a bytearray separator on bytes, the middle item is cut from self so that all three
        // items share one type.
        result[1] = nb_obj_is_str_like(arg) && nb_str_result_type(arg) == s.type
                        ? arg
                        : new_part(s, p, p + seplen);
        result[2] = new_part(s, p + seplen, s.data + s.len);
    }
    return nb_obj_new_tuple(3, result);
}

static nb_obj_t str_partition(nb_obj_t self, nb_obj_t arg) {
    return str_partitioner(self, arg, 1);
}
static nb_obj_t str_rpartition(nb_obj_t self, nb_obj_t arg) {
    return str_partitioner(self, arg, -1);
}

// ---------------------------------------------------------------------------------------------
// Stripping, replacing, padding, case

static const uint8_t default_strip_chars[] = {' ', '\t', '\n', '\r', '\v', '\f'};

// True when the character at p (of n bytes) is one of chars.
static bool in_chars(const uint8_t *p, size_t n, const uint8_t *chars, size_t chars_len) {
    // Treats chars as a set by searching it for the bytes of one character. This works for UTF-8
    // because the encoding of one whole character cannot match in the middle of another.
    return nb_str_find_bytes(chars, chars_len, p, n, 1) != nullptr;
}

// which: 1 strips the left, 2 the right, 3 both.
static nb_obj_t str_stripper(size_t n_args, const nb_obj_t *args, int which) {
    str_self_t s = get_self(args[0]);
    const uint8_t *chars = default_strip_chars;
    size_t chars_len = sizeof(default_strip_chars);
    if (n_args > 1 && args[1] != nb_const_none) {
        // An explicit argument replaces the default set entirely. The default holds only ASCII, so
        // the same bytes serve both text and byte strings.
        chars = nb_str_arg_data(s.is_bytes, args[1], &chars_len);
    }
    const uint8_t *end = s.data + s.len;
    const uint8_t *p = s.data;
    const uint8_t *q = end;
    if (which & 1) {
        while (p < end) {
            const uint8_t *next = s.is_bytes ? p + 1 : utf8_next_char(p, end);
            if (!in_chars(p, (size_t)(next - p), chars, chars_len)) {
                break;
            }
            p = next;
        }
    }
    if (which & 2) {
        // The right side stops at p, not at the start of self. If the left pass consumed
        // everything, p equals end, this loop does not run and the result is empty.
        while (q > p) {
            // Text steps back over a whole character, so a multibyte character is compared and
            // removed as one and the cut stays on a character bound.
            const uint8_t *prev = s.is_bytes ? q - 1 : utf8_prev_char(p, q);
            if (!in_chars(prev, (size_t)(q - prev), chars, chars_len)) {
                break;
            }
            q = prev;
        }
    }
    if (p == s.data && q == end) {
        return unchanged(s);
    }
    return new_part(s, p, q);
}

static nb_obj_t str_strip(size_t n_args, const nb_obj_t *args) {
    return str_stripper(n_args, args, 3);
}
static nb_obj_t str_lstrip(size_t n_args, const nb_obj_t *args) {
    return str_stripper(n_args, args, 1);
}
static nb_obj_t str_rstrip(size_t n_args, const nb_obj_t *args) {
    return str_stripper(n_args, args, 2);
}

static nb_obj_t str_replace(size_t n_args, const nb_obj_t *args) {
    str_self_t s = get_self(args[0]);
    nb_int_t max = n_args > 3 ? nb_obj_get_int(args[3]) : -1;
    // A limit of 0 returns before the old and new arguments are looked at, so their types are not
    // checked in that case. A negative limit means replace all.
    if (max == 0) {
        return unchanged(s);
    }
    size_t old_len;
    size_t new_len;
    const uint8_t *old_d = nb_str_arg_data(s.is_bytes, args[1], &old_len);
    const uint8_t *new_d = nb_str_arg_data(s.is_bytes, args[2], &new_len);
    const uint8_t *end = s.data + s.len;
    // Pass 1 measures, pass 2 fills.
    size_t n_repl = 0;
    char *out = nullptr;
    vstr_t v;
    // Both passes run the same search; out is null in the first, so nothing is written then. Any
    // change to how matches are found or counted must hold for both, or the buffer size will not
    // fit what the second pass writes.
    for (int pass = 0; pass < 2; pass++) {
        size_t count = 0;
        const uint8_t *p = s.data;
        while (max < 0 || count < (size_t)max) {
            const uint8_t *q;
            if (old_len == 0) {
                if (p > end) {
                    break;
                }
                q = p; // before every character and at the end
            } else {
                q = nb_str_find_bytes(p, (size_t)(end - p), old_d, old_len, 1);
                if (q == nullptr) {
                    break;
                }
            }
            if (out != nullptr) {
                memcpy(out, p, (size_t)(q - p));
                out += q - p;
                memcpy(out, new_d, new_len);
                out += new_len;
            }
            count++;
            if (old_len == 0) {
                // An empty old string also matches at the end of self. Moving p past end marks
                // that nothing is left to copy, so the tail step is skipped.
                if (q == end) {
                    p = end + 1;
                    break;
                }
                // The unit after an insertion is copied whole, so new text is never placed inside
                // a multibyte character. "abc" with "-" becomes "-a-b-c-"; with a limit of 2 the
                // loop stops after "-a-b" and the tail adds "c".
                const uint8_t *next = s.is_bytes ? q + 1 : utf8_next_char(q, end);
                if (out != nullptr) {
                    memcpy(out, q, (size_t)(next - q));
                    out += next - q;
                }
                p = next;
            } else {
                p = q + old_len;
            }
        }
        if (pass == 0) {
            n_repl = count;
            if (n_repl == 0) {
                return unchanged(s);
            }
            // Matches do not overlap, so n_repl * old_len cannot exceed s.len and the subtraction
            // does not wrap. Replacing "b" by "xy" in "abcb" gives 4 - 2 * 1 + 2 * 2 = 6 bytes.
            size_t total = m_size_add(s.len - n_repl * old_len, m_size_mul(n_repl, new_len));
            vstr_init_len(&v, total);
            out = v.buf;
        } else if (p < end) {
            memcpy(out, p, (size_t)(end - p));
        }
    }
    return nb_obj_new_str_type_from_vstr(s.type, &v);
}

static nb_obj_t str_center(nb_obj_t self, nb_obj_t width_in) {
    str_self_t s = get_self(self);
    nb_int_t width = nb_obj_get_int(width_in);
    size_t units = nb_str_count_units(s.is_bytes, s.data, s.len);
    // The sign is tested before the cast, since a negative width would become a huge unsigned one.
    if (width <= 0 || (size_t)width <= units) {
        return unchanged(s);
    }
    // Padding is measured in units but added to the length in bytes, which agrees because a space
    // is one byte. "ab" at width 5 has pad 3 and left 1, so it gets one space before and two
    // after.
    size_t pad = (size_t)width - units;
    size_t left = pad / 2;
    vstr_t v;
    vstr_init_len(&v, m_size_add(s.len, pad));
    // The whole buffer is filled with spaces first, so copying the text over it leaves the padding
    // on both sides.
    memset(v.buf, ' ', v.len);
    memcpy(v.buf + left, s.data, s.len);
    return nb_obj_new_str_type_from_vstr(s.type, &v);
}

static nb_obj_t str_case(nb_obj_t self, unichar (*op)(unichar)) {
    str_self_t s = get_self(self);
    vstr_t v;
    vstr_init_len(&v, s.len);
    for (size_t i = 0; i < s.len; i++) {
        // op is applied to one byte at a time and yields one byte, so the result is as long as
        // self.
        v.buf[i] = (char)op(s.data[i]);
    }
    return nb_obj_new_str_type_from_vstr(s.type, &v);
}

static nb_obj_t str_lower(nb_obj_t self) {
    return str_case(self, unichar_tolower);
}
static nb_obj_t str_upper(nb_obj_t self) {
    return str_case(self, unichar_toupper);
}

// True only if every byte satisfies cls. Empty input needs its own answer, because the loop would
// find no failing byte and give True.
static nb_obj_t str_is_class(nb_obj_t self, bool (*cls)(unichar)) {
    str_self_t s = get_self(self);
    if (s.len == 0) {
        return nb_const_false;
    }
    for (size_t i = 0; i < s.len; i++) {
        if (!cls(s.data[i])) {
            return nb_const_false;
        }
    }
    return nb_const_true;
}

static nb_obj_t str_isspace(nb_obj_t self) {
    return str_is_class(self, unichar_isspace);
}
static nb_obj_t str_isalpha(nb_obj_t self) {
    return str_is_class(self, unichar_isalpha);
}
static nb_obj_t str_isdigit(nb_obj_t self) {
    return str_is_class(self, unichar_isdigit);
}

// Non-letters are ignored, but at least one letter is required: "A1" is upper case, while "1" and
// the empty string give False. One letter of the other case settles the answer at once.
static nb_obj_t str_is_case(nb_obj_t self, bool upper) {
    str_self_t s = get_self(self);
    bool letter = false;
    for (size_t i = 0; i < s.len; i++) {
        uint8_t c = s.data[i];
        if (unichar_isalpha(c)) {
            if (upper ? !unichar_isupper(c) : !unichar_islower(c)) {
                return nb_const_false;
            }
            letter = true;
        }
    }
    return nb_obj_new_bool(letter);
}

static nb_obj_t str_isupper(nb_obj_t self) {
    return str_is_case(self, true);
}
static nb_obj_t str_islower(nb_obj_t self) {
    return str_is_case(self, false);
}

// ---------------------------------------------------------------------------------------------
// Encoding and hex

static nb_obj_t str_encode(size_t n_args, const nb_obj_t *args) {
    (void)n_args;
    // The new bytes object shares the data of the text instead of copying it. The native string is
    // taken first because nb_str_share expects a str or bytes word, not a subclass instance.
    return nb_str_share(&nb_type_bytes, nb_str_native(args[0]));
}

static nb_obj_t bytes_decode(size_t n_args, const nb_obj_t *args) {
    (void)n_args;
    return nb_str_decode(args[0]);
}

static nb_obj_t bytes_hex(size_t n_args, const nb_obj_t *args) {
    str_self_t s = get_self(args[0]);
    const uint8_t *sep = nullptr;
    size_t sep_len = 0;
    if (n_args > 1) {
        size_t len;
        const uint8_t *d = nb_str_self_data(args[1], &len);
        if (len > 0) {
            sep = d;
            // the first character of sep (all its bytes for text)
            sep_len = nb_obj_is_str(args[1]) ? (size_t)(utf8_next_char(d, d + len) - d) : 1;
        }
    }
    // Returning early for no bytes also keeps s.len - 1 below from wrapping.
    if (s.len == 0) {
        return nb_obj_new_qstr(NB_QSTR_);
    }
    // Two digits per byte and one separator between neighbours: three bytes with ":" take 6 + 2 =
    // 8.
    size_t total = m_size_add(m_size_mul(s.len, 2), m_size_mul(s.len - 1, sep_len));
    vstr_t v;
    vstr_init_len(&v, total);
    static const char digits[] = "0123456789abcdef";
    char *out = v.buf;
    for (size_t i = 0; i < s.len; i++) {
        if (i > 0 && sep_len > 0) {
            memcpy(out, sep, sep_len);
            out += sep_len;
        }
        *out++ = digits[s.data[i] >> 4];
        *out++ = digits[s.data[i] & 0xF];
    }
    return nb_obj_new_str_from_utf8_vstr(&v);
}

static nb_obj_t bytes_fromhex(nb_obj_t cls, nb_obj_t text) {
    size_t len;
    const uint8_t *d = nb_str_arg_data(false, text, &len);
    vstr_t v;
    // Two digits make one byte, so len / 2 is enough capacity; white space in the text only lowers
    // the need.
    vstr_init(&v, len / 2);
    const uint8_t *end = d + len;
    for (const uint8_t *p = d; p < end;) {
        if (unichar_isspace(*p)) {
            p++;
            continue;
        }
        // The length test comes first so that p[1] is not read past the end. White space may stand
        // between pairs but not inside one: "0a ff" is accepted, while "0 a" and an odd digit at
        // the end raise ValueError.
        if (end - p < 2 || !unichar_isxdigit(p[0]) || !unichar_isxdigit(p[1])) {
            nb_raise_ValueError(NB_ERROR_TEXT("non-hex digit"));
        }
        // The first digit supplies the high four bits: "7f" gives 7 * 16 + 15 = 127.
        vstr_add_byte(&v, (uint8_t)(unichar_xdigit_value(p[0]) << 4 | unichar_xdigit_value(p[1])));
        p += 2;
    }
    const nb_obj_type_t *type = nb_obj_to_ptr<const nb_obj_type_t>(cls);
    // Only bytearray itself is kept as the result type; called on any other class, including a
    // user subclass, the result is plain bytes.
    return nb_obj_new_str_type_from_vstr(type == &nb_type_bytearray ? type : &nb_type_bytes, &v);
}

static nb_obj_t str_format(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    return nb_obj_str_format(n_args, args, kw_args);
}

// ---------------------------------------------------------------------------------------------
// Method objects and tables

#define NB_STR_METHOD_OBJ_VAR(NAME, N_MIN, N_MAX, FUN)                                             \
    NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nb_str_##NAME##_obj, N_MIN, N_MAX, FUN)

// The counts include self, so 2 to 4 means self, the needle and up to two bounds. The minimum of 2
// is what makes args[1] and n_args - 2 valid in the searching methods without a check there.
NB_STR_METHOD_OBJ_VAR(find, 2, 4, str_find);
NB_STR_METHOD_OBJ_VAR(rfind, 2, 4, str_rfind);
NB_STR_METHOD_OBJ_VAR(index, 2, 4, str_index);
NB_STR_METHOD_OBJ_VAR(rindex, 2, 4, str_rindex);
NB_STR_METHOD_OBJ_VAR(count, 2, 4, str_count);
NB_STR_METHOD_OBJ_VAR(split, 1, 3, str_split);
NB_STR_METHOD_OBJ_VAR(rsplit, 1, 3, str_rsplit);
NB_STR_METHOD_OBJ_VAR(startswith, 2, 4, str_startswith);
NB_STR_METHOD_OBJ_VAR(endswith, 2, 4, str_endswith);
NB_STR_METHOD_OBJ_VAR(strip, 1, 2, str_strip);
NB_STR_METHOD_OBJ_VAR(lstrip, 1, 2, str_lstrip);
NB_STR_METHOD_OBJ_VAR(rstrip, 1, 2, str_rstrip);
// The minimum of 3 lets str_replace read args[2] unchecked; only the limit in args[3] is optional.
NB_STR_METHOD_OBJ_VAR(replace, 3, 4, str_replace);
NB_STR_METHOD_OBJ_VAR(encode, 1, 3, str_encode);
NB_STR_METHOD_OBJ_VAR(decode, 1, 3, bytes_decode);
NB_STR_METHOD_OBJ_VAR(hex, 1, 2, bytes_hex);
NB_DEFINE_CONST_FUN_OBJ_KW(nb_str_splitlines_obj, 1, str_splitlines);
NB_DEFINE_CONST_FUN_OBJ_KW(nb_str_format_obj, 1, str_format);
NB_DEFINE_CONST_FUN_OBJ_2(nb_str_join_obj, str_join);
NB_DEFINE_CONST_FUN_OBJ_2(nb_str_partition_obj, str_partition);
NB_DEFINE_CONST_FUN_OBJ_2(nb_str_rpartition_obj, str_rpartition);
NB_DEFINE_CONST_FUN_OBJ_2(nb_str_center_obj, str_center);
NB_DEFINE_CONST_FUN_OBJ_1(nb_str_lower_obj, str_lower);
NB_DEFINE_CONST_FUN_OBJ_1(nb_str_upper_obj, str_upper);
NB_DEFINE_CONST_FUN_OBJ_1(nb_str_isspace_obj, str_isspace);
NB_DEFINE_CONST_FUN_OBJ_1(nb_str_isalpha_obj, str_isalpha);
NB_DEFINE_CONST_FUN_OBJ_1(nb_str_isdigit_obj, str_isdigit);
NB_DEFINE_CONST_FUN_OBJ_1(nb_str_isupper_obj, str_isupper);
NB_DEFINE_CONST_FUN_OBJ_1(nb_str_islower_obj, str_islower);
NB_DEFINE_CONST_FUN_OBJ_2(nb_bytes_fromhex_fun_obj, bytes_fromhex);
// The classmethod wrapper makes the class the first argument, which bytes_fromhex uses to choose
// between bytes and bytearray.
const nb_obj_static_class_method_t nb_bytes_fromhex_obj = {{&nb_type_classmethod},
                                                           NB_ROM_PTR(&nb_bytes_fromhex_fun_obj)};

static const nb_rom_map_elem_t str_locals_table[] = {
    NB_STR_COMMON_METHOD_ENTRIES,
    {NB_ROM_QSTR(NB_QSTR_encode), NB_ROM_PTR(&nb_str_encode_obj)},
};
NB_DEFINE_CONST_DICT(nb_str_locals_dict, str_locals_table);

// Starts from the same common entries as the str table, so a method added there must handle both
// kinds through is_bytes.
static const nb_rom_map_elem_t bytes_locals_table[] = {
    NB_STR_COMMON_METHOD_ENTRIES,
    NB_BYTES_EXTRA_METHOD_ENTRIES,
};
NB_DEFINE_CONST_DICT(nb_bytes_locals_dict, bytes_locals_table);
