// Hash maps and sets with open addressing, linear probing and tombstones; ordered maps as
// arrays searched linearly.
//
// A full comparison may run user __eq__, which may change the very map being probed (add,
// remove, rehash). After every such comparison the probe checks that the table, its size and
// its fill are unchanged and otherwise starts the lookup again, so it never writes through a
// stale table pointer.

#include <cstring>

#include "py/map.h"
#include "py/misc.h"
#include "py/objstr.h"

// Sizes hash tables take; beyond the list, x + x / 2 with the lowest bit set.
static constexpr uint16_t hash_allocation_sizes[] = {
    0,    2,    4,    6,    8,    10,    12,    17,    23,    29,    37,  47,
    59,   73,   97,   127,  167,  223,   293,   389,   521,   691,   919, 1223,
    1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907,
};
static_assert(sizeof(hash_allocation_sizes) / sizeof(hash_allocation_sizes[0]) == 34);

// The list ascends, so the first entry that fits is the smallest: 13 gives 17. Past its end, 54908
// gives 54908 + 27454 = 82362, and the low bit makes it 82363.
size_t nb_get_hash_alloc_greater_or_equal_to(size_t x) {
    for (uint16_t s : hash_allocation_sizes) {
        if (s >= x) {
            return s;
        }
    }
    return (x + x / 2) | 1;
}

bool nb_map_key_is_str(nb_obj_t key) {
    return nb_obj_is_str(key);
}

void nb_map_init(nb_map_t *map, size_t n) {
    map->table = n == 0 ? nullptr : m_new<nb_map_elem_t>(n);
    map->alloc = n;
    map->used = 0;
    // True of an empty map; the first add of a key that is not a qstr clears it, which switches
    // lookups from comparing words to full comparison.
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
}

// Wraps a constant table without copying it. All n entries count as used, and the keys must all be
// qstrs because the flag is set without looking at them. is_fixed keeps deinit and clear from
// freeing the table. Lookups do not test is_fixed, so callers must only search such a map, not add
// or remove.
void nb_map_init_fixed_table(nb_map_t *map, size_t n, const nb_rom_map_elem_t *table) {
    map->alloc = n;
    map->used = uint32_t(n);
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->table = reinterpret_cast<nb_map_elem_t *>(const_cast<nb_rom_map_elem_t *>(table));
}

// The table pointer keeps its old value, so the map has to be initialised again before further
// use.
void nb_map_deinit(nb_map_t *map) {
    if (!map->is_fixed) {
        m_free(map->table);
    }
    map->alloc = 0;
    map->used = 0;
}

// Unlike nb_map_deinit this leaves a map ready for use: the next add allocates a new table. A
// fixed map becomes an ordinary one, while is_ordered keeps its value.
void nb_map_clear(nb_map_t *map) {
    if (!map->is_fixed) {
        m_free(map->table);
    }
    map->table = nullptr;
    map->alloc = 0;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
}

// Grows to the next size up, for example from 12 slots via 13 to 17, or from 0 to 2. Keys must be
// placed anew because their start slot is the hash modulo the table size. Tombstones are dropped
// on the way, and all_keys_are_qstrs is worked out afresh by the adds.
void nb_map_rehash(nb_map_t *map) {
    size_t old_alloc = map->alloc;
    size_t new_alloc = nb_get_hash_alloc_greater_or_equal_to(old_alloc + 1);
    nb_map_elem_t *old_table = map->table;
    // Allocated first: on failure the old table is intact.
    nb_map_elem_t *new_table = m_new<nb_map_elem_t>(new_alloc);
    // The new table must be in place before the loop, since nb_map_lookup inserts into whatever
    // map->table points to.
    map->alloc = new_alloc;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->table = new_table;
    for (size_t i = 0; i < old_alloc; ++i) {
        if (nb_map_slot_is_filled(old_table[i].key)) {
            nb_map_lookup(map, old_table[i].key, NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
                old_table[i].value;
        }
    }
    m_free(old_table);
}

// Full key comparison: the same word, or equal objects (may run user code).
static inline bool keys_equal(nb_obj_t slot_key, nb_obj_t key) {
    // Testing identity first saves a call and lets an object that is not equal to itself, such as
    // a NaN, still be found.
    return slot_key == key || nb_obj_equal(slot_key, key);
}

// Scans entries in insertion order and appends a missing key at the end if asked to. With
// compare_only_ptrs no user code runs, so the restart check is needed only after a full
// comparison.
static nb_map_elem_t *ordered_lookup(nb_map_t *map, nb_obj_t key, nb_map_lookup_kind_t kind,
                                     bool compare_only_ptrs) {
restart:
    nb_map_elem_t *table = map->table;
    size_t used = map->used;
    for (size_t i = 0; i < used; ++i) {
        nb_obj_t k = table[i].key;
        bool found;
        if (k == key) {
            found = true;
        } else if (compare_only_ptrs) {
            found = false;
        } else {
            found = nb_obj_equal(k, key);
            if (map->table != table || map->used != used) {
                goto restart; // the comparison changed the map
            }
        }
        if (!found) {
            continue;
        }
        // Closes the gap so that order is kept. With 4 entries and i = 1, two entries move down to
        // slots 1 and 2, and the freed slot 3 receives a null key and the removed value. The
        // returned pointer is to that spare slot, so the value must be read before the next add
        // reuses it.
        if (kind == NB_MAP_LOOKUP_REMOVE_IF_FOUND) {
            nb_obj_t value = table[i].value;
            map->used = uint32_t(used - 1);
            memmove(&table[i], &table[i + 1], (used - 1 - i) * sizeof(nb_map_elem_t));
            table[used - 1].key = NB_OBJ_NULL;
            table[used - 1].value = value;
            return &table[used - 1];
        }
        return &table[i];
    }
    if (!(kind & NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
        return nullptr;
    }
    if (map->used == map->alloc) {
        size_t grown = map->alloc + 4;
        map->table = m_renew<nb_map_elem_t>(map->table, grown);
        // The new tail starts at the old alloc, so alloc may only be updated after this.
        memset(&map->table[map->alloc], 0, 4 * sizeof(nb_map_elem_t));
        map->alloc = grown;
    }
    nb_map_elem_t *elem = &map->table[map->used];
    map->used = map->used + 1;
    elem->key = key;
    elem->value = NB_OBJ_NULL;
    if (!nb_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
    return elem;
}

// Returns the entry's slot, or null when the key is absent and adding was not asked for. A newly
// added entry has a null value, which the caller fills in. The pointer goes stale once the map
// grows.
nb_map_elem_t *nb_map_lookup(nb_map_t *map, nb_obj_t key, nb_map_lookup_kind_t kind) {
    bool compare_only_ptrs = map->all_keys_are_qstrs;
    // Among qstr keys, equal text means the same word, so comparing words is enough. A key of
    // another type, say an int being added, cannot equal a qstr either and keeps the quick
    // comparison; the add then clears the flag.
    if (compare_only_ptrs && !nb_obj_is_qstr(key)) {
        if (nb_obj_is_exact_type(key, &nb_type_str) ||
            (nb_obj_get_type(key)->flags & NB_TYPE_FLAG_INSTANCE_TYPE)) {
            // A heap str, or a user object (a str subclass, a class with __eq__), may equal an
            // interned key.
            compare_only_ptrs = false;
        } else if (!(kind & NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
            return nullptr; // no such key can be present
        }
    }
    if (map->is_ordered) {
        return ordered_lookup(map, key, kind, compare_only_ptrs);
    }
    if (map->alloc == 0) {
        if (!(kind & NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
            return nullptr;
        }
        // The start slot is a remainder by alloc, so there must be a table before probing.
        nb_map_rehash(map);
    }
    // Computed once, outside the restart loop, as it does not depend on the table. The cast makes
    // a negative hash a large unsigned number, so the remainder below is a valid index.
    size_t hash = nb_obj_is_qstr(key) ? qstr_hash(nb_obj_qstr_value(key))
                                      : size_t(nb_obj_small_int_value(nb_obj_hash(key)));
restart:
    nb_map_elem_t *table = map->table;
    size_t alloc = map->alloc;
    size_t used = map->used;
    size_t start = hash % alloc;
    size_t pos = start;
    nb_map_elem_t *avail = nullptr;
    for (;;) {
        nb_map_elem_t *slot = &table[pos];
        // A null slot ends the chain: the key would have been stored here or earlier, so it is
        // absent.
        if (slot->key == NB_OBJ_NULL) {
            if (!(kind & NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
                return nullptr;
            }
            if (avail == nullptr) {
                avail = slot;
            }
            break;
        }
        // Remember the first tombstone for reuse but keep probing, since the key may still sit
        // further along; stopping here could add it twice.
        if (slot->key == NB_OBJ_SENTINEL) {
            if (avail == nullptr) {
                avail = slot;
            }
        } else {
            bool found = slot->key == key;
            if (!found && !compare_only_ptrs) {
                found = nb_obj_equal(slot->key, key);
                if (map->table != table || map->alloc != alloc || map->used != used) {
                    goto restart; // the comparison changed the map under the probe
                }
            }
            if (found) {
                // If the next slot is null, no chain runs on past this one and it can become null
                // too. Otherwise a tombstone must keep later keys reachable. The value stays in
                // the slot for the caller to read.
                if (kind & NB_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    map->used = uint32_t(used - 1);
                    size_t next = pos + 1 == alloc ? 0 : pos + 1;
                    slot->key = table[next].key == NB_OBJ_NULL ? NB_OBJ_NULL : NB_OBJ_SENTINEL;
                }
                return slot;
            }
        }
        pos = pos + 1 == alloc ? 0 : pos + 1;
        // Back at the start without meeting a null slot: the table holds only entries and
        // tombstones. An add takes the remembered tombstone if there is one.
        if (pos == start) {
            if (!(kind & NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
                return nullptr;
            }
            if (avail != nullptr) {
                break;
            }
            // Completely full: grow and probe the new table.
            nb_map_rehash(map);
            goto restart;
        }
    }
    map->used = uint32_t(used + 1);
    avail->key = key;
    avail->value = NB_OBJ_NULL;
    if (!nb_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
    return avail;
}

// ---- Sets ------------------------------------------------------------------------------

void nb_set_init(nb_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = n == 0 ? nullptr : m_new<nb_obj_t>(n);
}

void nb_set_rehash(nb_set_t *set) {
    size_t old_alloc = set->alloc;
    nb_obj_t *old_table = set->table;
    size_t new_alloc = nb_get_hash_alloc_greater_or_equal_to(old_alloc + 1);
    nb_obj_t *new_table = m_new<nb_obj_t>(new_alloc);
    set->alloc = new_alloc;
    set->used = 0;
    set->table = new_table;
    for (size_t i = 0; i < old_alloc; ++i) {
        if (nb_map_slot_is_filled(old_table[i])) {
            nb_set_lookup(set, old_table[i], NB_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    m_free(old_table);
}

// Probes like nb_map_lookup, but has no qstr shortcut, so elements that are not identical get a
// full comparison. Returns the stored element when found, which may be an equal but different
// object from obj; returns obj itself when newly added, and NB_OBJ_NULL when absent.
nb_obj_t nb_set_lookup(nb_set_t *set, nb_obj_t obj, nb_map_lookup_kind_t kind) {
    bool add = (kind & NB_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    bool remove = (kind & NB_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    if (set->alloc == 0) {
        if (!add) {
            return NB_OBJ_NULL;
        }
        nb_set_rehash(set);
    }
    size_t hash = size_t(nb_obj_small_int_value(nb_obj_hash(obj)));
restart:
    nb_obj_t *table = set->table;
    size_t alloc = set->alloc;
    size_t used = set->used;
    size_t start = hash % alloc;
    size_t pos = start;
    nb_obj_t *avail = nullptr;
    for (;;) {
        nb_obj_t elem = table[pos];
        if (elem == NB_OBJ_NULL) {
            if (!add) {
                return NB_OBJ_NULL;
            }
            if (avail == nullptr) {
                avail = &table[pos];
            }
            break;
        }
        if (elem == NB_OBJ_SENTINEL) {
            if (avail == nullptr) {
                avail = &table[pos];
            }
        } else {
            bool found = keys_equal(elem, obj);
            if (set->table != table || set->alloc != alloc || set->used != used) {
                goto restart;
            }
            if (found) {
                if (remove) {
                    set->used = used - 1;
                    size_t next = pos + 1 == alloc ? 0 : pos + 1;
                    // The same rule as for maps; elem was read beforehand, so the removed element
                    // can still be returned.
                    table[pos] = table[next] == NB_OBJ_NULL ? NB_OBJ_NULL : NB_OBJ_SENTINEL;
                }
                return elem;
            }
        }
        pos = pos + 1 == alloc ? 0 : pos + 1;
        if (pos == start) {
            if (!add) {
                return NB_OBJ_NULL;
            }
            if (avail != nullptr) {
                break;
            }
            nb_set_rehash(set);
            goto restart;
        }
    }
    set->used = used + 1;
    *avail = obj;
    return obj;
}

// Takes the filled slot with the lowest index, which depends on hashes and not on insertion order,
// and returns NB_OBJ_NULL for an empty set. The neighbour test wraps around: in a table of 6, slot
// 5 looks at slot 0.
nb_obj_t nb_set_remove_first(nb_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; ++pos) {
        nb_obj_t elem = set->table[pos];
        if (nb_map_slot_is_filled(elem)) {
            set->used -= 1;
            size_t next = pos + 1 == set->alloc ? 0 : pos + 1;
            set->table[pos] = set->table[next] == NB_OBJ_NULL ? NB_OBJ_NULL : NB_OBJ_SENTINEL;
            return elem;
        }
    }
    return NB_OBJ_NULL;
}

// The set stays usable: with alloc 0 the next add allocates a table of 2 through nb_set_rehash.
void nb_set_clear(nb_set_t *set) {
    m_free(set->table);
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
