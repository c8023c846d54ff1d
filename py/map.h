#pragma once
// Hash maps and sets: open addressing with linear probing and tombstones (NB_OBJ_SENTINEL),
// or an insertion-ordered array searched linearly (ordered maps, read-only tables).
//
// Tables live on the collected heap (fixed tables in read-only memory, never freed). Lookups
// may call user __hash__ and __eq__ and therefore raise; a plain lookup never allocates.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct nb_map_elem_t {
    nb_obj_t key;
    nb_obj_t value;
};
// An entry of a read-only table (same layout as nb_map_elem_t).
struct nb_rom_map_elem_t {
    nb_obj_t key;
    nb_obj_t value;
};

struct nb_map_t {
    uint32_t all_keys_are_qstrs : 1;
    uint32_t is_fixed : 1;
    uint32_t is_ordered : 1;
    uint32_t used : 29;
    size_t alloc;
    nb_map_elem_t *table;
};

struct nb_set_t {
    size_t alloc;
    size_t used;
    nb_obj_t *table;
};

enum nb_map_lookup_kind_t : unsigned {
    NB_MAP_LOOKUP = 0,
    NB_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    NB_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    NB_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3,
};

// The dict record (the dict type itself is elsewhere); read-only dicts have a fixed map.
struct nb_obj_dict_t {
    nb_obj_base_t base;
    nb_map_t map;
};

// Instance of a user class: attribute table, then the native sub-object when the class has a
// native base (the class machinery is elsewhere).
struct nb_obj_instance_t {
    nb_obj_base_t base;
    nb_map_t members;
    nb_obj_t subobj[];
};

// A fixed map over a read-only table: NB_DEFINE_CONST_MAP(ident, table) where table is a
// `const nb_rom_map_elem_t[]` with interned-string keys.
#define NB_DEFINE_CONST_MAP(IDENT, TABLE)                                                          \
    const nb_map_t IDENT = {1,                                                                     \
                            1,                                                                     \
                            1,                                                                     \
                            sizeof(TABLE) / sizeof(TABLE[0]),                                      \
                            sizeof(TABLE) / sizeof(TABLE[0]),                                      \
                            (nb_map_elem_t *)(TABLE)}

// True when the key word is a heap str object or an interned string.
bool nb_map_key_is_str(nb_obj_t key);

// Empty map with n zeroed slots (none when n is 0). Raises MemoryError.
void nb_map_init(nb_map_t *map, size_t n);
// Wraps a read-only table of n entries: fixed, ordered, qstr keys.
void nb_map_init_fixed_table(nb_map_t *map, size_t n, const nb_rom_map_elem_t *table);
// Frees the table unless fixed; alloc = used = 0, bits kept.
void nb_map_deinit(nb_map_t *map);
// Frees the table unless fixed; empty, not fixed, qstr-keys mode, ordered bit kept.
void nb_map_clear(nb_map_t *map);
// Grows the hash table to the next size. Raises MemoryError (the old table intact).
void nb_map_rehash(nb_map_t *map);
// Finds, adds or removes key (see nb_map_lookup_kind_t). Returns the element or null; an added
// element holds NB_OBJ_NULL as value; a removed one still holds its value (read it at once).
// Raises TypeError for an unhashable key, MemoryError when growing fails.
nb_map_elem_t *nb_map_lookup(nb_map_t *map, nb_obj_t key, nb_map_lookup_kind_t kind);
// The element of the interned-string key in map, or null: the plain lookup of attribute and
// global names. Raises only as nb_map_lookup does when the map holds keys of other kinds.
nb_map_elem_t *nb_map_find_qstr(nb_map_t *map, nb_obj_t key);
// Sets the interned-string key to value in map, adding the key when absent. Raises like
// nb_map_lookup with NB_MAP_LOOKUP_ADD_IF_NOT_FOUND.
void nb_map_store_qstr(nb_map_t *map, nb_obj_t key, nb_obj_t value);
// The number of slots a plain lookup of key in a hash map examines before it finds the key or
// stops (for tests and measurements of the probing; may raise like nb_map_lookup).
size_t nb_map_probe_count(const nb_map_t *map, nb_obj_t key);
// Next table size for at least x slots.
size_t nb_get_hash_alloc_greater_or_equal_to(size_t x);

// Empty set with n slots. Raises MemoryError.
void nb_set_init(nb_set_t *set, size_t n);
// Finds/adds/removes obj (kind bits tested separately: 3 toggles membership). Returns the stored
// object or NB_OBJ_NULL. Raises like nb_map_lookup.
nb_obj_t nb_set_lookup(nb_set_t *set, nb_obj_t obj, nb_map_lookup_kind_t kind);
// Grows the set's table to the next size.
void nb_set_rehash(nb_set_t *set);
// Removes and returns the live element in the lowest slot, or NB_OBJ_NULL when empty.
nb_obj_t nb_set_remove_first(nb_set_t *set);
// Frees the table and zeroes the record.
void nb_set_clear(nb_set_t *set);

// True for a slot that holds a live key (neither empty nor a tombstone).
constexpr bool nb_map_slot_is_filled(nb_obj_t key) {
    return key != NB_OBJ_NULL && key != NB_OBJ_SENTINEL;
}
