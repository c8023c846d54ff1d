// dict, OrderedDict and the dictionary views: the native entry points, construction, printing,
// operators, subscription, iteration and the methods.
//
// Any lookup may run user __eq__, which may change the very dictionaries being walked: loops
// over a table read the map's table and size afresh at every step and keep what they need of
// an entry in locals before calling out.

#include "py/objdict.h"

#include <cstring>

#include "py/misc.h"
#include "py/objfun.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"
#include "py/sequence.h"

// Wraps the nb_map_t table in Python dictionary objects, with one set of functions serving both
// dict and OrderedDict. An incoming object is first reduced to its native record by
// nb_obj_dict_native or dict_self; the work is then done by nb_map_lookup or by walking the
// table's slots. The two types differ in base.type and in map.is_ordered, which must be set
// together before the first entry goes in. An ordered table keeps its entries packed in slots 0 to
// used - 1, while a plain one has gaps that walks must skip. Writers call nb_ensure_not_fixed
// before touching the map. Views and iterators hold the native dictionary, not a snapshot, so they
// show later changes.
static nb_obj_t dict_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                              const nb_obj_t *args);
static nb_obj_t dict_update(size_t n_args, const nb_obj_t *args, nb_map_t *kwargs);

// ---- Native records ---------------------------------------------------------------------------

nb_obj_dict_t *nb_obj_dict_native(nb_obj_t o) {
    // Null, the sentinel and non-pointer words are turned away first, because the next step reads
    // the type field through the pointer.
    if (!nb_obj_is_obj(o) || o <= NB_OBJ_SENTINEL) {
        return nullptr;
    }
    const nb_obj_type_t *type = nb_obj_to_ptr<nb_obj_base_t>(o)->type;
    // The exact built-in types are answered without the search for a native part that instances of
    // user subclasses need.
    if (type == &nb_type_dict || type == &nb_type_ordereddict) {
        return nb_obj_to_ptr<nb_obj_dict_t>(o);
    }
    nb_obj_t native = nb_obj_container_native(o, &nb_type_ordereddict);
    if (native == NB_OBJ_NULL) {
        native = nb_obj_container_native(o, &nb_type_dict);
    }
    return native == NB_OBJ_NULL ? nullptr : nb_obj_to_ptr<nb_obj_dict_t>(native);
}

// The native dictionary of o; TypeError naming self for anything else.
static nb_obj_dict_t *dict_self(nb_obj_t o) {
    // Unwrapping through here is what lets the entry points and slots accept an instance of a user
    // subclass as well as a built-in dictionary.
    nb_obj_dict_t *d = nb_obj_dict_native(o);
    if (d == nullptr) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q, not %q"),
                                unsigned(NB_QSTR_self), unsigned(NB_QSTR_dict),
                                unsigned(nb_obj_get_type_qstr(o)));
    }
    return d;
}

// Both built-in types carry dict_make_new in their make_new slot, so one comparison recognises
// either. Unlike nb_obj_dict_native, this does not look for a native part inside the object.
bool nb_obj_is_dict_or_ordereddict(nb_obj_t o) {
    return nb_obj_is_obj(o) && o > NB_OBJ_SENTINEL &&
           nb_type_get_make_new(nb_obj_to_ptr<nb_obj_base_t>(o)->type) == dict_make_new;
}

// Guards tables marked is_fixed, such as one set up over constant entries. Raises a TypeError
// without a message. It has to run before a lookup of the add or remove kind, since that lookup
// itself changes the table.
void nb_ensure_not_fixed(const nb_obj_dict_t *dict) {
    if (dict->map.is_fixed) {
        nb_raise_msg(&nb_type_TypeError, nullptr);
    }
}

// ---- Entry points -----------------------------------------------------------------------------

void nb_obj_dict_init(nb_obj_dict_t *dict, size_t n) {
    // Initialises a record whose memory the caller provides; nb_obj_new_dict is the variant that
    // allocates the record too.
    dict->base.type = &nb_type_dict;
    nb_map_init(&dict->map, n);
}

nb_obj_t nb_obj_new_dict(size_t n) {
    nb_obj_dict_t *d = nb_obj_malloc<nb_obj_dict_t>(&nb_type_dict);
    nb_map_init(&d->map, n);
    return NB_OBJ_FROM_PTR(d);
}

nb_obj_t nb_obj_dict_store(nb_obj_t dict, nb_obj_t key, nb_obj_t value) {
    nb_obj_dict_t *d = dict_self(dict);
    nb_ensure_not_fixed(d);
    // The lookup returns the slot for key, existing or newly added, and the value is written there
    // at once. A new slot must not be left without its value, because a null value is how
    // dict_get_helper recognises an entry that was just added.
    nb_map_lookup(&d->map, key, NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    // Returns the object that was passed in, not the native record, so a caller with a subclass
    // instance gets the same instance back.
    return dict;
}

nb_obj_t nb_obj_dict_delete(nb_obj_t dict, nb_obj_t key) {
    nb_obj_dict_t *d = dict_self(dict);
    nb_ensure_not_fixed(d);
    // The removing lookup still returns the entry it has unlinked, which is what tells a
    // successful removal from a missing key.
    nb_map_elem_t *elem = nb_map_lookup(&d->map, key, NB_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem == nullptr) {
        nb_raise_type_arg(&nb_type_KeyError, key);
    }
    elem->value = NB_OBJ_NULL; // the entry is unlinked; let the collector have the value
    return dict;
}

nb_obj_t nb_obj_dict_get(nb_obj_t dict, nb_obj_t key) {
    nb_map_elem_t *elem = nb_map_lookup(&dict_self(dict)->map, key, NB_MAP_LOOKUP);
    if (elem == nullptr) {
        nb_raise_type_arg(&nb_type_KeyError, key);
    }
    return elem->value;
}

size_t nb_obj_dict_len(nb_obj_t dict) {
    return dict_self(dict)->map.used;
}

// Hands out the map inside the dictionary, not a copy, and makes no check for a fixed table. A
// caller that means to write through it must call nb_ensure_not_fixed itself.
nb_map_t *nb_obj_dict_get_map(nb_obj_t dict) {
    return &dict_self(dict)->map;
}

nb_obj_t nb_obj_dict_copy(nb_obj_t dict) {
    const nb_obj_dict_t *src = dict_self(dict);
    // The new table is asked for with the source's slot count, not its entry count, because the
    // slots are copied below position by position. Hash positions stay valid that way and no key
    // has to be hashed or compared again.
    nb_obj_t copy = nb_obj_new_dict(src->map.alloc);
    nb_obj_dict_t *d = nb_obj_to_ptr<nb_obj_dict_t>(copy);
    // src is the native record, so copying an instance of a user subclass gives a plain dict or
    // OrderedDict. The copy is shallow: keys and values are shared with the source.
    d->base.type = src->base.type;
    // The source may have been a fixed table: the copy owns its table and is writable.
    d->map.used = src->map.used;
    // These flags describe the contents being copied and must match them: is_ordered says how the
    // slots are laid out, and all_keys_are_qstrs what kind of keys they hold.
    d->map.all_keys_are_qstrs = src->map.all_keys_are_qstrs;
    d->map.is_ordered = src->map.is_ordered;
    d->map.is_fixed = 0;
    if (src->map.alloc != 0) {
        memcpy(d->map.table, src->map.table, src->map.alloc * sizeof(nb_map_elem_t));
    }
    return copy;
}

// ---- Construction -------------------------------------------------------------------------------

static nb_obj_t dict_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                              const nb_obj_t *args) {
    nb_obj_t dict = nb_obj_new_dict(0);
    nb_obj_dict_t *d = nb_obj_to_ptr<nb_obj_dict_t>(dict);
    // nb_obj_new_dict always makes a plain dict, so the record is turned into an OrderedDict here,
    // while it is still empty. Switching is_ordered after entries were stored would leave them in
    // the wrong layout.
    if (type == &nb_type_ordereddict) {
        d->base.type = type;
        d->map.is_ordered = 1;
    }
    if (n_args == 0 && n_kw == 0) {
        return dict;
    }
    // update(dict, *args, **kwargs): its argument check allows one positional argument.
    nb_arg_check_num_sig(n_args + 1, n_kw, nb_fun_sig(1, 2, true));
    // With no positional argument the second element is null, but dict_update is then told n_args
    // is 1 and does not read it. With two or more, the check above has already raised.
    nb_obj_t update_args[2] = {dict, n_args == 1 ? args[0] : NB_OBJ_NULL};
    nb_map_t kw;
    // Keyword arguments follow the positional ones in args as alternating name and value words.
    // They are viewed in place as a map of n_kw entries, so nothing is copied and kw must not
    // outlive args.
    nb_map_init_fixed_table(&kw, n_kw, reinterpret_cast<const nb_rom_map_elem_t *>(args + n_args));
    dict_update(n_args + 1, update_args, &kw);
    return dict;
}

// One (key, value) pair of an update sequence: an exact tuple or list of two, or any iterable
// yielding exactly two elements. Raises ValueError "dict update sequence has wrong length".
static void update_pair(nb_obj_t item, nb_obj_t *key, nb_obj_t *value) {
    size_t len;
    nb_obj_t *items;
    if (nb_obj_is_exact_type(item, &nb_type_tuple) || nb_obj_is_exact_type(item, &nb_type_list)) {
        nb_seq_get_items(item, &len, &items);
        // A tuple or list of another length falls through to the ValueError at the end.
        if (len == 2) {
            *key = items[0];
            *value = items[1];
            return;
        }
    } else {
        nb_obj_iter_buf_t iter_buf;
        nb_obj_t iter = nb_getiter(item, &iter_buf);
        *key = nb_iternext(iter);
        *value = *key == NB_OBJ_NULL ? NB_OBJ_NULL : nb_iternext(iter);
        // A third call must report the end, so that an iterable of three or more elements is
        // refused. The null tests before it stop the iterator from being asked again once it has
        // ended early: a one-element item fails with a null value.
        if (*value != NB_OBJ_NULL && nb_iternext(iter) == NB_OBJ_NULL) {
            return;
        }
    }
    nb_raise_ValueError(NB_ERROR_TEXT("dict update sequence has wrong length"));
}

// Stores every live entry of map into dict (the map is re-read at every step).
static void update_from_map(nb_obj_t dict, const nb_map_t *map) {
    // Walks alloc slots rather than used entries, since the live entries of an unordered table are
    // scattered. For a packed ordered table the filled test skips the unused tail.
    for (size_t i = 0; i < map->alloc; ++i) {
        nb_obj_t key = map->table[i].key;
        if (nb_map_slot_is_filled(key)) {
            nb_obj_dict_store(dict, key, map->table[i].value);
        }
    }
}

// Serves the update method, the constructor and both | operators. The positional argument is
// applied before the keywords, so keywords win on a shared key: update({'a': 1}, a=2) leaves 'a'
// as 2. Entries are stored as they are read, so when a later pair is malformed the earlier ones
// stay in the dictionary. kwargs may be null when the caller has no keywords.
static nb_obj_t dict_update(size_t n_args, const nb_obj_t *args, nb_map_t *kwargs) {
    nb_obj_t self = args[0];
    nb_obj_dict_t *d = dict_self(self);
    nb_ensure_not_fixed(d);
    nb_arg_check_num_sig(n_args, kwargs == nullptr ? 0 : kwargs->used, nb_fun_sig(1, 2, true));
    if (n_args == 2) {
        nb_obj_t other = args[1];
        // A user subclass of dict contributes its entries, not its keys as pairs.
        const nb_obj_dict_t *od = nb_obj_dict_native(other);
        if (od != nullptr) {
            // Updating a dictionary from itself would change nothing, and skipping it avoids
            // storing into the table that is being walked.
            if (od != d) {
                update_from_map(self, &od->map);
            }
        } else {
            nb_obj_iter_buf_t iter_buf;
            nb_obj_t iter = nb_getiter(other, &iter_buf);
            nb_obj_t item;
            while ((item = nb_iternext(iter)) != NB_OBJ_NULL) {
                nb_obj_t key;
                nb_obj_t value;
                update_pair(item, &key, &value);
                nb_obj_dict_store(self, key, value);
            }
        }
    }
    if (kwargs != nullptr) {
        update_from_map(self, kwargs);
    }
    return nb_const_none;
}

// ---- Printing ---------------------------------------------------------------------------------

// True for a key printed as JSON without extra quotes: a str or bytes (or a subclass's native).
static bool json_key_is_string(nb_obj_t key) {
    // An interned string is tested first because it is not a heap pointer; the str-like test is
    // reached only for real objects.
    if (nb_obj_is_qstr(key)) {
        return true;
    }
    return nb_obj_is_obj(key) && key > NB_OBJ_SENTINEL && nb_obj_is_str_like(key);
}

// A key that is no string is written as its JSON form in quotes, which stays valid JSON only
// for numbers, booleans and None.
static void json_check_key(nb_obj_t key) {
    // The accepted keys are those whose JSON form holds no quotes of its own. True, for example,
    // prints as true and becomes "true", whereas a tuple or nested dictionary raises TypeError.
    if (!nb_obj_is_small_int(key) && !nb_obj_is_float(key) && !nb_obj_is_immediate(key) &&
        !nb_obj_is_exact_type(key, &nb_type_int)) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("keys must be str, int, float, bool or None, not %q"),
                                unsigned(nb_obj_get_type_qstr(key)));
    }
}

static void dict_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    const nb_obj_dict_t *d = dict_self(o);
    const char *item_sep = ", ";
    const char *key_sep = ": ";
    bool json = kind == PRINT_JSON;
    if (json) {
        // For PRINT_JSON the print object must really be the start of an nb_print_ext_t, because
        // the separators are read from the fields of that larger record.
        const nb_print_ext_t *ext = reinterpret_cast<const nb_print_ext_t *>(print);
        item_sep = ext->item_separator;
        key_sep = ext->key_separator;
    } else {
        // Whatever kind was asked for, elements print as repr, so strings inside a dictionary show
        // their quotes even under str().
        kind = PRINT_REPR;
        // Types other than plain dict get their name around the braces, so an empty OrderedDict
        // prints as OrderedDict({}). The matching parenthesis is written under the same condition
        // at the end.
        if (d->base.type != &nb_type_dict) {
            nb_printf(print, "%q(", qstr(d->base.type->name));
        }
    }
    nb_print_str(print, "{");
    bool first = true;
    // A user __repr__ may change the dict: the table is re-read at every step.
    for (size_t i = 0; i < d->map.alloc; ++i) {
        nb_obj_t key = d->map.table[i].key;
        if (!nb_map_slot_is_filled(key)) {
            continue;
        }
        // The value is taken before the key is printed, because printing the key may run user code
        // that moves or replaces the table.
        nb_obj_t value = d->map.table[i].value;
        if (!first) {
            nb_print_str(print, item_sep);
        }
        first = false;
        bool quote = json && !json_key_is_string(key);
        if (quote) {
            json_check_key(key);
        }
        if (quote) {
            nb_print_str(print, "\"");
        }
        nb_obj_print_helper(print, key, kind);
        if (quote) {
            nb_print_str(print, "\"");
        }
        nb_print_str(print, key_sep);
        nb_obj_print_helper(print, value, kind);
    }
    nb_print_str(print, "}");
    if (!json && d->base.type != &nb_type_dict) {
        nb_print_str(print, ")");
    }
}

// ---- Operators --------------------------------------------------------------------------------

static nb_obj_t dict_unary_op(nb_unary_op_t op, nb_obj_t self) {
    const nb_obj_dict_t *d = dict_self(self);
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_obj_new_bool(d->map.used != 0);
    case NB_UNARY_OP_LEN:
        return nb_obj_new_small_int(nb_int_t(d->map.used));
    default:
        return NB_OBJ_NULL; // dictionaries are unhashable
    }
}

// Two ordered dictionaries: equal when their entries match pairwise in order.
static bool ordered_equal(const nb_obj_dict_t *a, const nb_obj_dict_t *b) {
    // Relies on the packed layout of ordered tables: index i is the i-th entry in order, with no
    // gaps to skip. The result is true only if both run out at the same step; with lengths 2 and 3
    // and equal first entries, i = 2 ends a but not b and gives false.
    for (size_t i = 0;; ++i) {
        bool end_a = i >= a->map.used;
        bool end_b = i >= b->map.used;
        if (end_a || end_b) {
            return end_a && end_b;
        }
        nb_obj_t ka = a->map.table[i].key;
        nb_obj_t va = a->map.table[i].value;
        nb_obj_t kb = b->map.table[i].key;
        nb_obj_t vb = b->map.table[i].value;
        if (!nb_obj_equal(ka, kb) || !nb_obj_equal(va, vb)) {
            return false;
        }
    }
}

// Two plain dictionaries: the same count, and every entry of a present in b with an equal value.
static bool unordered_equal(const nb_obj_dict_t *a, nb_obj_dict_t *b) {
    // Keys are unique, so with equal counts, finding every key of a in b proves that the key sets
    // match and no second pass from b to a is needed.
    if (a->map.used != b->map.used) {
        return false;
    }
    for (size_t i = 0; i < a->map.alloc; ++i) {
        nb_obj_t key = a->map.table[i].key;
        if (!nb_map_slot_is_filled(key)) {
            continue;
        }
        nb_obj_t value = a->map.table[i].value;
        nb_map_elem_t *elem = nb_map_lookup(&b->map, key, NB_MAP_LOOKUP);
        if (elem == nullptr) {
            return false;
        }
        // Copied out of the entry because the comparison may run user code that changes b and
        // makes elem stale.
        nb_obj_t other = elem->value;
        if (!nb_obj_equal(value, other)) {
            return false;
        }
    }
    return true;
}

static nb_obj_t dict_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    nb_obj_dict_t *d = dict_self(lhs);
    switch (op) {
    case NB_BINARY_OP_CONTAINS:
        // For this operator lhs is the container and rhs the key being looked for.
        return nb_obj_new_bool(nb_map_lookup(&d->map, rhs, NB_MAP_LOOKUP) != nullptr);
    case NB_BINARY_OP_EQUAL: {
        nb_obj_dict_t *other = nb_obj_dict_native(rhs);
        if (other == nullptr) {
            // Null reports the comparison as unsupported, which is not the same answer as False.
            return NB_OBJ_NULL;
        }
        if (d->map.is_ordered != other->map.is_ordered) {
            return nb_const_false; // a dict never equals an OrderedDict
        }
        bool eq = d->map.is_ordered ? ordered_equal(d, other) : unordered_equal(d, other);
        return nb_obj_new_bool(eq);
    }
    case NB_BINARY_OP_OR: {
        // The right operand is merged into a copy of the left, so its values win on shared keys
        // and neither operand changes. As the merge is dict_update, rhs may also be an iterable of
        // pairs: {1: 2} | [(3, 4)] gives {1: 2, 3: 4}.
        nb_obj_t args[2] = {nb_obj_dict_copy(lhs), rhs};
        dict_update(2, args, nullptr);
        return args[0];
    }
    case NB_BINARY_OP_INPLACE_OR: {
        nb_obj_t args[2] = {lhs, rhs};
        dict_update(2, args, nullptr);
        // Gives back lhs itself, so the name on the left of |= stays bound to the same object.
        return lhs;
    }
    default:
        return NB_OBJ_NULL;
    }
}

static nb_obj_t dict_subscr(nb_obj_t self, nb_obj_t index, nb_obj_t value) {
    // One slot serves three operations, told apart by value: the sentinel asks for a load, null
    // for a delete, and anything else is stored.
    if (value == NB_OBJ_SENTINEL) {
        return nb_obj_dict_get(self, index);
    }
    if (value == NB_OBJ_NULL) {
        nb_obj_dict_delete(self, index);
    } else {
        nb_obj_dict_store(self, index, value);
    }
    return nb_const_none;
}

// ---- Iteration ----------------------------------------------------------------------------------

static nb_obj_t dict_view_it_next(nb_obj_t self) {
    nb_obj_dict_view_it_t *it = nb_obj_to_ptr<nb_obj_dict_view_it_t>(self);
    // The map is reached through the dictionary on each call, so a table replaced since the last
    // step is picked up. cur is a slot index, not a count of entries returned.
    const nb_map_t *map = &nb_obj_to_ptr<nb_obj_dict_t>(it->dict)->map;
    for (size_t i = it->cur; i < map->alloc; ++i) {
        const nb_map_elem_t *elem = &map->table[i];
        if (!nb_map_slot_is_filled(elem->key)) {
            continue;
        }
        // The position moves past this slot before the result is built, since making the pair for
        // an items view allocates and may raise.
        it->cur = i + 1;
        switch (it->kind) {
        case NB_DICT_VIEW_KEYS:
            return elem->key;
        case NB_DICT_VIEW_VALUES:
            return elem->value;
        default: {
            nb_obj_t pair[2] = {elem->key, elem->value};
            return nb_obj_new_tuple(2, pair);
        }
        }
    }
    it->cur = map->alloc;
    return NB_OBJ_NULL;
}

NB_DEFINE_TYPE(nb_type_dict_view_it, 1, NB_QSTR_iterator, NB_TYPE_FLAG_ITER_IS_ITERNEXT,
               nb_slot_iternext(dict_view_it_next));

static nb_obj_t dict_new_iter(nb_obj_dict_t *dict, nb_dict_view_kind_t kind,
                              nb_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(nb_obj_dict_view_it_t) <= sizeof(nb_obj_iter_buf_t));
    // A for loop can lend a buffer and save the allocation; without one the iterator goes on the
    // heap. The type is set for both below, as a lent buffer arrives without it.
    nb_obj_dict_view_it_t *it = iter_buf != nullptr
                                    ? reinterpret_cast<nb_obj_dict_view_it_t *>(iter_buf)
                                    : nb_obj_malloc<nb_obj_dict_view_it_t>(&nb_type_dict_view_it);
    it->base.type = &nb_type_dict_view_it;
    it->kind = kind;
    it->dict = NB_OBJ_FROM_PTR(dict);
    it->cur = 0;
    return NB_OBJ_FROM_PTR(it);
}

static nb_obj_t dict_getiter(nb_obj_t self, nb_obj_iter_buf_t *iter_buf) {
    return dict_new_iter(dict_self(self), NB_DICT_VIEW_KEYS, iter_buf);
}

// ---- Views ------------------------------------------------------------------------------------

static nb_obj_t dict_new_view(nb_obj_t dict, nb_dict_view_kind_t kind) {
    nb_obj_dict_t *d = dict_self(dict);
    nb_obj_dict_view_t *v = nb_obj_malloc<nb_obj_dict_view_t>(&nb_type_dict_view);
    // Storing the native record here is what allows the view functions to convert v->dict to
    // nb_obj_dict_t without checking it again.
    v->dict = NB_OBJ_FROM_PTR(d);
    v->kind = kind;
    return NB_OBJ_FROM_PTR(v);
}

static void dict_view_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    // Indexed by the view kind, so the order of names must follow the values of
    // nb_dict_view_kind_t.
    static const qstr names[] = {NB_QSTR_dict_items, NB_QSTR_dict_keys, NB_QSTR_dict_values};
    const nb_obj_dict_view_t *v = nb_obj_to_ptr<const nb_obj_dict_view_t>(o);
    nb_printf(print, "%q([", names[v->kind]);
    nb_obj_iter_buf_t iter_buf;
    nb_obj_t iter = dict_new_iter(nb_obj_to_ptr<nb_obj_dict_t>(v->dict), v->kind, &iter_buf);
    nb_obj_t item;
    bool first = true;
    while ((item = dict_view_it_next(iter)) != NB_OBJ_NULL) {
        if (!first) {
            nb_print_str(print, ", ");
        }
        first = false;
        nb_obj_print_helper(print, item, PRINT_REPR);
    }
    nb_print_str(print, "])");
}

static nb_obj_t dict_view_unary_op(nb_unary_op_t op, nb_obj_t o) {
    const nb_obj_dict_view_t *v = nb_obj_to_ptr<const nb_obj_dict_view_t>(o);
    if (op == NB_UNARY_OP_HASH && v->kind == NB_DICT_VIEW_VALUES) {
        return nb_obj_new_small_int(nb_int_t(o)); // values views hash by identity
    }
    // Length and truth come from the dictionary itself. A hash request for a keys or items view
    // ends here too and is answered with null, which makes those views unhashable.
    return dict_unary_op(op, v->dict);
}

static nb_obj_t dict_view_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    const nb_obj_dict_view_t *v = nb_obj_to_ptr<const nb_obj_dict_view_t>(lhs);
    if (op != NB_BINARY_OP_CONTAINS || v->kind != NB_DICT_VIEW_KEYS) {
        return NB_OBJ_NULL; // `in` of items and values views iterates
    }
    nb_map_t *map = &nb_obj_to_ptr<nb_obj_dict_t>(v->dict)->map;
    return nb_obj_new_bool(nb_map_lookup(map, rhs, NB_MAP_LOOKUP) != nullptr);
}

static nb_obj_t dict_view_getiter(nb_obj_t o, nb_obj_iter_buf_t *iter_buf) {
    const nb_obj_dict_view_t *v = nb_obj_to_ptr<const nb_obj_dict_view_t>(o);
    return dict_new_iter(nb_obj_to_ptr<nb_obj_dict_t>(v->dict), v->kind, iter_buf);
}

NB_DEFINE_TYPE(nb_type_dict_view, 4, NB_QSTR_dict_view, NB_TYPE_FLAG_NONE,
               nb_slot_print(dict_view_print), nb_slot_unary_op(dict_view_unary_op),
               nb_slot_binary_op(dict_view_binary_op), nb_slot_getiter(dict_view_getiter));

// ---- Methods ----------------------------------------------------------------------------------

static nb_obj_t dict_items(nb_obj_t self) {
    return dict_new_view(self, NB_DICT_VIEW_ITEMS);
}
static NB_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);

static nb_obj_t dict_keys(nb_obj_t self) {
    return dict_new_view(self, NB_DICT_VIEW_KEYS);
}
static NB_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);

static nb_obj_t dict_values(nb_obj_t self) {
    return dict_new_view(self, NB_DICT_VIEW_VALUES);
}
static NB_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);

static nb_obj_t dict_clear(nb_obj_t self) {
    nb_obj_dict_t *d = dict_self(self);
    nb_ensure_not_fixed(d);
    nb_map_clear(&d->map);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);

static NB_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, nb_obj_dict_copy);
static NB_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, dict_update);

// get, setdefault and pop: a lookup of kind find, add or remove. args = {self, key[, default]}.
static nb_obj_t dict_get_helper(size_t n_args, const nb_obj_t *args, nb_map_lookup_kind_t kind) {
    nb_obj_dict_t *d = dict_self(args[0]);
    // A plain get may read a fixed table; setdefault and pop may not, even when the key turns out
    // to be present or absent so that nothing would change.
    if (kind != NB_MAP_LOOKUP) {
        nb_ensure_not_fixed(d);
    }
    nb_map_elem_t *elem = nb_map_lookup(&d->map, args[1], kind);
    // An entry with a null value is one the adding lookup has just created, so it counts as not
    // found and is given the default further down.
    if (elem != nullptr && elem->value != NB_OBJ_NULL) {
        nb_obj_t value = elem->value;
        if (kind == NB_MAP_LOOKUP_REMOVE_IF_FOUND) {
            elem->value = NB_OBJ_NULL; // already unlinked
        }
        return value;
    }
    // Two arguments mean no default was given, and then a missing key is an error for pop alone;
    // get and setdefault fall back to None.
    if (n_args == 2 && kind == NB_MAP_LOOKUP_REMOVE_IF_FOUND) {
        nb_raise_type_arg(&nb_type_KeyError, args[1]);
    }
    nb_obj_t value = n_args == 3 ? args[2] : nb_const_none;
    if (kind == NB_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        elem->value = value;
    }
    return value;
}

static nb_obj_t dict_get(size_t n_args, const nb_obj_t *args) {
    return dict_get_helper(n_args, args, NB_MAP_LOOKUP);
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get);

static nb_obj_t dict_setdefault(size_t n_args, const nb_obj_t *args) {
    return dict_get_helper(n_args, args, NB_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault);

static nb_obj_t dict_pop(size_t n_args, const nb_obj_t *args) {
    return dict_get_helper(n_args, args, NB_MAP_LOOKUP_REMOVE_IF_FOUND);
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop);

static nb_obj_t dict_popitem(nb_obj_t self) {
    nb_obj_dict_t *d = dict_self(self);
    nb_ensure_not_fixed(d);
    nb_map_t *map = &d->map;
    if (map->used == 0) {
        nb_raise_msg_varg(&nb_type_KeyError, NB_ERROR_TEXT("pop from empty %q"),
                          unsigned(NB_QSTR_dict));
    }
    size_t i = 0;
    if (map->is_ordered) {
        i = map->used - 1; // the newest entry
    } else {
        // The loop needs no bound: used is not zero here, so some slot is filled. A plain dict
        // therefore gives up its first entry in table order, not its newest.
        while (!nb_map_slot_is_filled(map->table[i].key)) {
            ++i;
        }
    }
    nb_map_elem_t *elem = &map->table[i];
    nb_obj_t pair[2] = {elem->key, elem->value};
    // Built before the entry goes, so a MemoryError leaves the dictionary as it was.
    nb_obj_t result = nb_obj_new_tuple(2, pair);
    // For an ordered table, lowering used is what drops the entry: with used = 3 the entry at
    // index 2 goes and entries 0 and 1 keep their places. In a plain table the sentinel key marks
    // the slot as deleted, as distinct from never used.
    map->used = map->used - 1;
    // An ordered table has no tombstones: its last entry simply goes.
    elem->key = map->is_ordered ? NB_OBJ_NULL : NB_OBJ_SENTINEL;
    elem->value = NB_OBJ_NULL;
    return result;
}
static NB_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);

static nb_obj_t dict_fromkeys(size_t n_args, const nb_obj_t *args) {
    nb_obj_t cls = args[0];
    nb_obj_t iterable = args[1];
    nb_obj_t value = n_args == 3 ? args[2] : nb_const_none;
    nb_obj_t dict;
    if (cls == NB_OBJ_FROM_PTR(&nb_type_dict) || cls == NB_OBJ_FROM_PTR(&nb_type_ordereddict)) {
        // The length, when the iterable has one, only sizes the table in advance; a generator
        // starts from an empty one and lets it grow.
        nb_obj_t len = nb_obj_len_maybe(iterable);
        dict = nb_obj_new_dict(len == NB_OBJ_NULL ? 0 : size_t(nb_obj_small_int_value(len)));
        if (cls == NB_OBJ_FROM_PTR(&nb_type_ordereddict)) {
            nb_obj_to_ptr<nb_obj_dict_t>(dict)->base.type = &nb_type_ordereddict;
            nb_obj_to_ptr<nb_obj_dict_t>(dict)->map.is_ordered = 1;
        }
    } else {
        dict = nb_call_function_0(cls); // a user subclass makes its own instance
    }
    nb_obj_iter_buf_t iter_buf;
    nb_obj_t iter = nb_getiter(iterable, &iter_buf);
    nb_obj_t key;
    while ((key = nb_iternext(iter)) != NB_OBJ_NULL) {
        // Storing through general subscription rather than nb_obj_dict_store suits whatever object
        // the class call returned. The same value object is shared by all the keys, so a list
        // given as value is one list seen under each key.
        nb_obj_subscr(dict, key, value);
    }
    return dict;
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);
// The classmethod wrapper makes args[0] the class the call was made on, which dict_fromkeys uses
// to choose the result type.
static const nb_obj_static_class_method_t dict_fromkeys_obj = {{&nb_type_classmethod},
                                                               NB_ROM_PTR(&dict_fromkeys_fun_obj)};

static nb_obj_t dict_move_to_end(size_t n_args, const nb_obj_t *args, nb_map_t *kwargs) {
    nb_obj_dict_t *d = nb_obj_dict_native(args[0]);
    // Plain dictionaries find this method as well, because both types use one locals table. The
    // test turns them away: shifting slots would break the positions of a hashed table.
    if (d == nullptr || d->base.type != &nb_type_ordereddict) {
        nb_arg_validate_type(args[0], &nb_type_ordereddict, NB_QSTR_self);
    }
    static const nb_arg_t allowed[] = {
        {NB_QSTR_key, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_last, NB_ARG_BOOL, {.u_bool = true}},
    };
    nb_arg_val_t vals[2];
    nb_arg_parse_all(n_args - 1, args + 1, kwargs, 2, allowed, vals);
    nb_ensure_not_fixed(d);
    nb_map_t *map = &d->map;
    nb_map_elem_t *elem = nb_map_lookup(map, vals[0].u_obj, NB_MAP_LOOKUP);
    if (elem == nullptr) {
        nb_raise_type_arg(&nb_type_KeyError, vals[0].u_obj);
    }
    size_t i = size_t(elem - map->table);
    // Saved by value because the memmove below overwrites the slot that elem points to.
    nb_map_elem_t entry = *elem;
    if (vals[1].u_bool) {
        // Closes the gap by moving the later entries down one slot. With used = 4 and i = 1, the
        // two entries at 2 and 3 move to 1 and 2 and the saved one lands in slot 3. For an entry
        // that is already last the count is 0.
        memmove(&map->table[i], &map->table[i + 1], (map->used - 1 - i) * sizeof(nb_map_elem_t));
        map->table[map->used - 1] = entry;
    } else {
        // The mirror case: the i entries before it move up one slot and leave slot 0 free. The
        // number of entries stays the same either way, so used is not touched.
        memmove(&map->table[1], &map->table[0], i * sizeof(nb_map_elem_t));
        map->table[0] = entry;
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(dict_move_to_end_obj, 1, dict_move_to_end);

static const nb_rom_map_elem_t dict_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_clear), NB_ROM_PTR(&dict_clear_obj)},
    {NB_ROM_QSTR(NB_QSTR_copy), NB_ROM_PTR(&dict_copy_obj)},
    {NB_ROM_QSTR(NB_QSTR_fromkeys), NB_ROM_PTR(&dict_fromkeys_obj)},
    {NB_ROM_QSTR(NB_QSTR_get), NB_ROM_PTR(&dict_get_obj)},
    {NB_ROM_QSTR(NB_QSTR_items), NB_ROM_PTR(&dict_items_obj)},
    {NB_ROM_QSTR(NB_QSTR_keys), NB_ROM_PTR(&dict_keys_obj)},
    {NB_ROM_QSTR(NB_QSTR_move_to_end), NB_ROM_PTR(&dict_move_to_end_obj)},
    {NB_ROM_QSTR(NB_QSTR_pop), NB_ROM_PTR(&dict_pop_obj)},
    {NB_ROM_QSTR(NB_QSTR_popitem), NB_ROM_PTR(&dict_popitem_obj)},
    {NB_ROM_QSTR(NB_QSTR_setdefault), NB_ROM_PTR(&dict_setdefault_obj)},
    {NB_ROM_QSTR(NB_QSTR_update), NB_ROM_PTR(&dict_update_obj)},
    {NB_ROM_QSTR(NB_QSTR_values), NB_ROM_PTR(&dict_values_obj)},
    {NB_ROM_QSTR(NB_QSTR___getitem__), NB_ROM_PTR(&nb_op_getitem_obj)},
    {NB_ROM_QSTR(NB_QSTR___setitem__), NB_ROM_PTR(&nb_op_setitem_obj)},
    {NB_ROM_QSTR(NB_QSTR___delitem__), NB_ROM_PTR(&nb_op_delitem_obj)},
};
static NB_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_table);

// ---- Types ------------------------------------------------------------------------------------

NB_DEFINE_TYPE(nb_type_dict, 7, NB_QSTR_dict, NB_TYPE_FLAG_PRINT_JSON,
               nb_slot_make_new(dict_make_new), nb_slot_print(dict_print),
               nb_slot_unary_op(dict_unary_op), nb_slot_binary_op(dict_binary_op),
               nb_slot_subscr(dict_subscr), nb_slot_getiter(dict_getiter),
               nb_slot_locals_dict(&dict_locals_dict));

// Uses the same slot functions as dict, plus dict as parent, so isinstance(OrderedDict(), dict)
// holds. A change to any of these functions affects both types; where behaviour must differ, they
// test is_ordered or base.type.
NB_DEFINE_TYPE(nb_type_ordereddict, 8, NB_QSTR_OrderedDict, NB_TYPE_FLAG_PRINT_JSON,
               nb_slot_make_new(dict_make_new), nb_slot_print(dict_print),
               nb_slot_unary_op(dict_unary_op), nb_slot_binary_op(dict_binary_op),
               nb_slot_subscr(dict_subscr), nb_slot_getiter(dict_getiter),
               nb_slot_parent(&nb_type_dict), nb_slot_locals_dict(&dict_locals_dict));
