#pragma once
// dict, OrderedDict and the dictionary views.
//
// A dictionary (nb_obj_dict_t, py/map.h) owns one nb_map_t; an OrderedDict is a dictionary whose
// map is ordered (insertion order), a read-only dictionary (method and module tables) one whose
// map is fixed. Every mutating entry point checks for read-only dictionaries first (TypeError
// without message). Lookups may run user __hash__/__eq__ and therefore raise; stores may collect
// and raise MemoryError. Entry points accept the native dictionary of a user subclass instance.

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"
#include "py/print.h"

// dict: make_new, print, unary_op, binary_op, subscr, iter, locals_dict.
extern const nb_obj_type_def_t<7> nb_type_dict;
// OrderedDict: dict's functions, parent = dict, locals_dict = dict's.
extern const nb_obj_type_def_t<8> nb_type_ordereddict;

// What a view (and a dictionary iterator) yields.
enum nb_dict_view_kind_t : uint8_t {
    NB_DICT_VIEW_ITEMS = 0,
    NB_DICT_VIEW_KEYS = 1,
    NB_DICT_VIEW_VALUES = 2,
};

// A live view of a dictionary's items, keys or values.
struct nb_obj_dict_view_t {
    nb_obj_base_t base;
    nb_obj_t dict;
    nb_dict_view_kind_t kind;
};
// "dict_view": print, unary_op, binary_op, iter.
extern const nb_obj_type_def_t<4> nb_type_dict_view;

// The dictionary iterator (in the caller's iterator buffer when one is given).
struct nb_obj_dict_view_it_t {
    nb_obj_base_t base;
    nb_dict_view_kind_t kind;
    nb_obj_t dict;
    size_t cur; // the next table index to examine
};
// "iterator": iter (its next function).
extern const nb_obj_type_def_t<1> nb_type_dict_view_it;

// The print sink of PRINT_JSON: a print record with the separators of the JSON writer.
struct nb_print_ext_t {
    nb_print_t base;
    const char *item_separator; // ", " by default
    const char *key_separator;  // ": " by default
};

// A read-only dict over a table of nb_rom_map_elem_t: NB_DEFINE_CONST_DICT(ident, table).
#define NB_DEFINE_CONST_DICT(IDENT, TABLE)                                                         \
    const nb_obj_dict_t IDENT = {{&nb_type_dict},                                                  \
                                 {1, 1, 1, sizeof(TABLE) / sizeof(TABLE[0]),                       \
                                  sizeof(TABLE) / sizeof(TABLE[0]), (nb_map_elem_t *)(TABLE)}}
// The key word of an interned name in a read-only table.
#define NB_ROM_QSTR(Q) (nb_obj_new_qstr(Q))

// A new empty dict with room for n entries. Raises MemoryError.
nb_obj_t nb_obj_new_dict(size_t n);
// Initialises the record in place as an empty dict of n slots. Raises MemoryError.
void nb_obj_dict_init(nb_obj_dict_t *dict, size_t n);

// The native dictionary of o: a dict or OrderedDict record, or the native part of an instance
// of a user subclass; null for anything else.
nb_obj_dict_t *nb_obj_dict_native(nb_obj_t o);
// True when o is exactly a dict or an OrderedDict (not a user subclass).
bool nb_obj_is_dict_or_ordereddict(nb_obj_t o);
// TypeError (no message) when the dictionary is read-only.
void nb_ensure_not_fixed(const nb_obj_dict_t *dict);

// dict[key] = value; returns the dict. Raises TypeError when dict is not a dictionary (or is
// read-only), MemoryError, and what hashing raises.
nb_obj_t nb_obj_dict_store(nb_obj_t dict, nb_obj_t key, nb_obj_t value);
// del dict[key]; returns the dict. Raises KeyError(key) when absent, TypeError when read-only.
nb_obj_t nb_obj_dict_delete(nb_obj_t dict, nb_obj_t key);
// dict[key]; raises KeyError(key) when absent.
nb_obj_t nb_obj_dict_get(nb_obj_t dict, nb_obj_t key);
// The number of entries.
size_t nb_obj_dict_len(nb_obj_t dict);
// The dictionary's map (the native one for a user subclass).
nb_map_t *nb_obj_dict_get_map(nb_obj_t dict);
// A copy of the same type with the table copied verbatim; never read-only. Raises MemoryError.
nb_obj_t nb_obj_dict_copy(nb_obj_t dict);
