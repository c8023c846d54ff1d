// Hash maps and sets with open addressing, linear probing and tombstones; ordered maps as
// arrays searched linearly.
//
// Tables of more than SMALL_TABLE slots grow before an add would fill more than 3/4 of them,
// and are rebuilt when tombstones have taken every free slot: a miss then stops at an empty
// slot after a few probes instead of walking a table-long cluster. Smaller tables fill up
// completely (they are scanned in a handful of probes anyway). In large tables hashes are spread
// before taking the start slot, so runs of consecutive int keys (hashed as their value) do not
// form one cluster.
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

static constexpr size_t SMALL_TABLE = 16;

// True when an add of one more key must first grow a table of alloc slots holding used keys.
static inline bool table_too_full(size_t used, size_t alloc) {
    return alloc > SMALL_TABLE && (used + 1) * 4 > alloc * 3;
}

// The size to rebuild a table at when its free slots are all tombstones: the same unless the
// live keys alone need growth.
static inline size_t rebuild_size(size_t used, size_t alloc) {
    return table_too_full(used, alloc) ? nb_get_hash_alloc_greater_or_equal_to(alloc + 1) : alloc;
}

// The first slot probed for a hash. An int's hash is its value, so in a large table the hash
// is spread first (multiplied by an odd constant near 2^32 / golden ratio, high bits folded
// down); small tables keep the plain remainder, so small int-keyed dicts list in key order. The
// slot depends on the hash alone, so objects that compare equal (and hash equal) still meet.
static inline size_t start_slot(size_t hash, size_t alloc) {
    if (alloc > SMALL_TABLE) {
        // The high bits of the product, scaled to the table: no division.
        return size_t((uint64_t(uint32_t(hash * 2654435761u)) * alloc) >> 32);
    }
    return hash % alloc;
}

// True when an add's probe from start had to walk to pos (its empty slot) through more than
// an eighth of a large table: deletions have left clusters of tombstones, and rebuilding the
// table (which drops them) is cheaper than letting every miss walk them. Between rebuilds,
// tombstones must pile up again, so the rebuilds' cost is spread over many deletions.
static inline bool tombstones_clog(size_t start, size_t pos, size_t alloc) {
    size_t walked = pos >= start ? pos - start : pos + alloc - start;
    return alloc > SMALL_TABLE && walked > alloc / 8 + 8;
}

// Two different words that are both small ints or interned strings are never equal objects,
// so a probe can pass such a slot without a full comparison.
static inline bool is_int_or_qstr(nb_obj_t o) {
    return nb_obj_is_small_int(o) || nb_obj_is_qstr(o);
}

// Equal objects hash equal, so a heap str slot key whose stored hash is not the searched hash
// cannot match and is passed without a comparison (as common for string keys, whose hashes are
// small enough to collide often).
static inline bool str_hash_differs(nb_obj_t slot_key, size_t hash) {
    if (!nb_obj_is_exact_type(slot_key, &nb_type_str)) {
        return false;
    }
    size_t h = nb_obj_to_ptr<const nb_obj_str_t>(slot_key)->hash;
    return h != 0 && h != hash;
}

// For two keys that are both plain strings (interned, or str records of the str type itself):
// *equal says whether their bytes are the same, and the result is true. False for any other
// pair, which needs the full comparison (it may run user code).
static inline bool plain_strs_compare(nb_obj_t a, nb_obj_t b, bool *equal) {
    bool a_rec = nb_obj_is_exact_type(a, &nb_type_str);
    bool b_rec = nb_obj_is_exact_type(b, &nb_type_str);
    if (!(a_rec || nb_obj_is_qstr(a)) || !(b_rec || nb_obj_is_qstr(b))) {
        return false;
    }
    size_t alen, blen;
    const uint8_t *ad;
    const uint8_t *bd;
    if (a_rec) {
        alen = nb_obj_to_ptr<const nb_obj_str_t>(a)->len;
        ad = nb_obj_to_ptr<const nb_obj_str_t>(a)->data;
    } else {
        ad = qstr_data(nb_obj_qstr_value(a), &alen);
    }
    if (b_rec) {
        blen = nb_obj_to_ptr<const nb_obj_str_t>(b)->len;
        bd = nb_obj_to_ptr<const nb_obj_str_t>(b)->data;
    } else {
        bd = qstr_data(nb_obj_qstr_value(b), &blen);
    }
    *equal = alen == blen && memcmp(ad, bd, alen) == 0;
    return true;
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

// Moves every live element into a new table of new_alloc slots (dropping tombstones).
static void map_resize(nb_map_t *map, size_t new_alloc) {
    size_t old_alloc = map->alloc;
    nb_map_elem_t *old_table = map->table;
    // Allocated first: on failure the old table is intact.
    nb_map_elem_t *new_table = m_new<nb_map_elem_t>(new_alloc);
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

void nb_map_rehash(nb_map_t *map) {
    map_resize(map, nb_get_hash_alloc_greater_or_equal_to(map->alloc + 1));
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

nb_map_elem_t *nb_map_find_qstr(nb_map_t *map, nb_obj_t key) {
    if (!map->all_keys_are_qstrs) {
        return nb_map_lookup(map, key, NB_MAP_LOOKUP);
    }
    // Only interned names are present, each equal only to itself: words are compared.
    nb_map_elem_t *table = map->table;
    bool linear = map->is_ordered || map->alloc <= SMALL_TABLE;
    size_t n = map->is_ordered ? map->used : map->alloc;
    if (linear) {
        for (nb_map_elem_t *e = table, *end = table + n; e < end; ++e) {
            if (e->key == key) {
                return e;
            }
        }
        return nullptr;
    }
    size_t start = start_slot(qstr_hash(nb_obj_qstr_value(key)), n);
    size_t pos = start;
    for (;;) {
        nb_obj_t k = table[pos].key;
        if (k == key) {
            return &table[pos];
        }
        if (k == NB_OBJ_NULL) {
            return nullptr;
        }
        pos = pos + 1 == n ? 0 : pos + 1;
        if (pos == start) {
            return nullptr;
        }
    }
}

void nb_map_store_qstr(nb_map_t *map, nb_obj_t key, nb_obj_t value) {
    if (map->all_keys_are_qstrs) {
        // Most stores replace a name already present, found by comparing words alone.
        nb_map_elem_t *elem = nb_map_find_qstr(map, key);
        if (elem != nullptr) {
            elem->value = value;
            return;
        }
    }
    nb_map_lookup(map, key, NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
}

nb_map_elem_t *nb_map_lookup(nb_map_t *map, nb_obj_t key, nb_map_lookup_kind_t kind) {
    bool compare_only_ptrs = map->all_keys_are_qstrs;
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
        if (compare_only_ptrs && kind == NB_MAP_LOOKUP) {
            // Read-only tables of modules and types: a plain scan of key words.
            nb_map_elem_t *e = map->table;
            nb_map_elem_t *end = e + map->used;
            for (; e < end; ++e) {
                if (e->key == key) {
                    return e;
                }
            }
            return nullptr;
        }
        return ordered_lookup(map, key, kind, compare_only_ptrs);
    }
    if (map->alloc == 0) {
        if (!(kind & NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
            return nullptr;
        }
        nb_map_rehash(map);
    }
    if (compare_only_ptrs && kind == NB_MAP_LOOKUP && map->alloc <= SMALL_TABLE) {
        // A name in a small table of names (instance and class dicts): comparing every slot's
        // word costs less than hashing the name and dividing for its start slot.
        nb_map_elem_t *e = map->table;
        nb_map_elem_t *end = e + map->alloc;
        for (; e < end; ++e) {
            if (e->key == key) {
                return e;
            }
        }
        return nullptr;
    }
    bool key_is_qstr = nb_obj_is_qstr(key);
    size_t hash = key_is_qstr                ? qstr_hash(nb_obj_qstr_value(key))
                  : nb_obj_is_small_int(key) ? size_t(nb_obj_small_int_value(key))
                                             : size_t(nb_obj_small_int_value(nb_obj_hash(key)));
    if (kind == NB_MAP_LOOKUP && (compare_only_ptrs || key_is_qstr || nb_obj_is_small_int(key))) {
        // A find where no comparison can run user code: only words equal to key match (an int
        // or interned name equals no other int or name; a qstr-only map holds only names).
        // Tombstones are passed over like other keys.
        nb_map_elem_t *table = map->table;
        size_t alloc = map->alloc;
        size_t start = start_slot(hash, alloc);
        size_t pos = start;
        bool int_or_qstr_only = !compare_only_ptrs;
        for (;;) {
            nb_obj_t k = table[pos].key;
            if (k == key) {
                return &table[pos];
            }
            if (k == NB_OBJ_NULL) {
                return nullptr;
            }
            if (int_or_qstr_only && k != NB_OBJ_SENTINEL && !is_int_or_qstr(k)) {
                break; // another kind of key might equal this one: the full probe below
            }
            pos = pos + 1 == alloc ? 0 : pos + 1;
            if (pos == start) {
                return nullptr;
            }
        }
    }
    bool key_int_or_qstr = key_is_qstr || nb_obj_is_small_int(key);
    bool grown = false; // a full small table that just grew takes the add at its new size
restart:
    nb_map_elem_t *table = map->table;
    size_t alloc = map->alloc;
    size_t used = map->used;
    size_t start = start_slot(hash, alloc);
    size_t pos = start;
    nb_map_elem_t *avail = nullptr;
    for (;;) {
        nb_map_elem_t *slot = &table[pos];
        if (slot->key == NB_OBJ_NULL) {
            if (!(kind & NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
                return nullptr;
            }
            if (avail == nullptr) {
                avail = slot;
            }
            break;
        }
        if (slot->key == NB_OBJ_SENTINEL) {
            if (avail == nullptr) {
                avail = slot;
            }
        } else {
            bool found = slot->key == key;
            if (!found && !compare_only_ptrs && !(key_int_or_qstr && is_int_or_qstr(slot->key)) &&
                !str_hash_differs(slot->key, hash) && !plain_strs_compare(slot->key, key, &found)) {
                found = nb_obj_equal(slot->key, key);
                if (map->table != table || map->alloc != alloc || map->used != used) {
                    goto restart; // the comparison changed the map under the probe
                }
            }
            if (found) {
                if (kind & NB_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    map->used = uint32_t(used - 1);
                    size_t next = pos + 1 == alloc ? 0 : pos + 1;
                    slot->key = table[next].key == NB_OBJ_NULL ? NB_OBJ_NULL : NB_OBJ_SENTINEL;
                }
                return slot;
            }
        }
        pos = pos + 1 == alloc ? 0 : pos + 1;
        if (pos == start) {
            if (!(kind & NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
                return nullptr;
            }
            if (alloc > SMALL_TABLE) {
                // No empty slot left (tombstones took them): rebuild, then probe again.
                map_resize(map, rebuild_size(used, alloc));
                goto restart;
            }
            if (avail != nullptr) {
                break;
            }
            // Completely full: grow and probe the new table.
            nb_map_rehash(map);
            grown = true;
            goto restart;
        }
    }
    if (!grown && table_too_full(used, alloc)) {
        nb_map_rehash(map);
        grown = true;
        goto restart;
    }
    if (avail != &table[pos] && tombstones_clog(start, pos, alloc)) {
        map_resize(map, alloc);
        goto restart;
    }
    map->used = uint32_t(used + 1);
    avail->key = key;
    avail->value = NB_OBJ_NULL;
    if (!nb_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
    return avail;
}

size_t nb_map_probe_count(const nb_map_t *map, nb_obj_t key) {
    if (map->alloc == 0) {
        return 0;
    }
    size_t hash = nb_obj_is_qstr(key) ? qstr_hash(nb_obj_qstr_value(key))
                                      : size_t(nb_obj_small_int_value(nb_obj_hash(key)));
    size_t pos = start_slot(hash, map->alloc);
    for (size_t n = 1; n < map->alloc; ++n) {
        nb_obj_t k = map->table[pos].key;
        if (k == NB_OBJ_NULL || k == key) {
            return n;
        }
        pos = pos + 1 == map->alloc ? 0 : pos + 1;
    }
    return map->alloc;
}

// ---- Sets ------------------------------------------------------------------------------

void nb_set_init(nb_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = n == 0 ? nullptr : m_new<nb_obj_t>(n);
}

static void set_resize(nb_set_t *set, size_t new_alloc) {
    size_t old_alloc = set->alloc;
    nb_obj_t *old_table = set->table;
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

void nb_set_rehash(nb_set_t *set) {
    set_resize(set, nb_get_hash_alloc_greater_or_equal_to(set->alloc + 1));
}

nb_obj_t nb_set_lookup(nb_set_t *set, nb_obj_t obj, nb_map_lookup_kind_t kind) {
    bool add = (kind & NB_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    bool remove = (kind & NB_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    if (set->alloc == 0) {
        if (!add) {
            return NB_OBJ_NULL;
        }
        nb_set_rehash(set);
    }
    bool obj_int_or_qstr = is_int_or_qstr(obj);
    size_t hash = nb_obj_is_small_int(obj) ? size_t(nb_obj_small_int_value(obj))
                                           : size_t(nb_obj_small_int_value(nb_obj_hash(obj)));
    if (kind == NB_MAP_LOOKUP && obj_int_or_qstr) {
        // Membership of an int or interned name: only the same word matches (no comparison can
        // run user code); tombstones are passed over like other elements.
        const nb_obj_t *table = set->table;
        size_t alloc = set->alloc;
        size_t start = start_slot(hash, alloc);
        size_t pos = start;
        for (;;) {
            nb_obj_t elem = table[pos];
            if (elem == obj) {
                return elem;
            }
            if (elem == NB_OBJ_NULL) {
                return NB_OBJ_NULL;
            }
            if (elem != NB_OBJ_SENTINEL && !is_int_or_qstr(elem)) {
                break; // another kind of element might equal obj: the full probe below
            }
            pos = pos + 1 == alloc ? 0 : pos + 1;
            if (pos == start) {
                return NB_OBJ_NULL;
            }
        }
    }
    bool grown = false;
restart:
    nb_obj_t *table = set->table;
    size_t alloc = set->alloc;
    size_t used = set->used;
    size_t start = start_slot(hash, alloc);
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
            bool found = elem == obj;
            if (!found && !(obj_int_or_qstr && is_int_or_qstr(elem)) &&
                !str_hash_differs(elem, hash) && !plain_strs_compare(elem, obj, &found)) {
                found = nb_obj_equal(elem, obj);
                if (set->table != table || set->alloc != alloc || set->used != used) {
                    goto restart;
                }
            }
            if (found) {
                if (remove) {
                    set->used = used - 1;
                    size_t next = pos + 1 == alloc ? 0 : pos + 1;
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
            if (alloc > SMALL_TABLE) {
                set_resize(set, rebuild_size(used, alloc));
                goto restart;
            }
            if (avail != nullptr) {
                break;
            }
            nb_set_rehash(set);
            grown = true;
            goto restart;
        }
    }
    if (!grown && table_too_full(used, alloc)) {
        nb_set_rehash(set);
        grown = true;
        goto restart;
    }
    if (avail != &table[pos] && tombstones_clog(start, pos, alloc)) {
        set_resize(set, alloc);
        goto restart;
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
