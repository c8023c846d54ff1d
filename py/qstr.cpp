// Interned strings: the pool chain, lookup and interning.
//
// Pools are chained newest first from last_pool; ids are dense across pools. Dynamic pools and
// their text chunks live on the heap of one run. Text chunks hold no pointers, so they are
// allocated as raw data; they stay alive through the pool's text pointers, which point at the
// chunk's first byte only for the first text in it, hence the current chunk is also a root.

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/qstr_pools.h"
#include "py/state.h"

// Text chunks start at this size; names are short.
static constexpr size_t QSTR_CHUNK_MIN = 128;

void qstr_init(void) {
    NB_STATE_VM(last_pool) = &nb_qstr_main_pool;
    NB_STATE_VM(qstr_last_chunk) = nullptr;
    NB_STATE_VM(qstr_last_alloc) = 0;
    NB_STATE_VM(qstr_last_used) = 0;
    qstr_len_t longest = 0;
    for (const qstr_pool_t *pool = &nb_qstr_main_pool; pool != nullptr; pool = pool->prev) {
        for (size_t i = 0; i < pool->len; ++i) {
            longest = pool->lengths[i] > longest ? pool->lengths[i] : longest;
        }
    }
    NB_STATE_VM(qstr_max_len) = longest;
}

void qstr_reset(void) {
    qstr_init();
}

qstr_hash_t qstr_compute_hash(const uint8_t *data, size_t len) {
    uint32_t h = 5381;
    for (size_t i = 0; i < len; ++i) {
        h = (h * 33) ^ data[i];
    }
    h &= 0xFF;
    return h == 0 ? 1 : qstr_hash_t(h);
}

static const qstr_pool_t *find_pool(qstr q, size_t *index) {
    const qstr_pool_t *pool = NB_STATE_VM(last_pool);
    if (pool == nullptr) {
        // Before the first run the read-only pools are all there is.
        pool = &nb_qstr_main_pool;
    }
    while (q < pool->total_prev_len) {
        pool = pool->prev;
    }
    *index = q - pool->total_prev_len;
    return pool;
}

qstr_hash_t qstr_hash(qstr q) {
    size_t i;
    const qstr_pool_t *pool = find_pool(q, &i);
    return pool->hashes[i];
}

size_t qstr_len(qstr q) {
    size_t i;
    const qstr_pool_t *pool = find_pool(q, &i);
    return pool->lengths[i];
}

const char *qstr_str(qstr q) {
    size_t i;
    const qstr_pool_t *pool = find_pool(q, &i);
    return qstr_pool_qstrs(pool)[i];
}

const uint8_t *qstr_data(qstr q, size_t *len) {
    size_t i;
    const qstr_pool_t *pool = find_pool(q, &i);
    *len = pool->lengths[i];
    return reinterpret_cast<const uint8_t *>(qstr_pool_qstrs(pool)[i]);
}

qstr qstr_find_strn(const char *str, size_t len) {
    if (len == 0) {
        return 1;
    }
    return qstr_find_strn_hashed(str, len,
                                 qstr_compute_hash(reinterpret_cast<const uint8_t *>(str), len));
}

bool qstr_may_hold_len(size_t len) {
    return NB_STATE_VM(last_pool) == nullptr || len <= NB_STATE_VM(qstr_max_len);
}

// False when no read-only name has these bytes (the filter's bit for them is clear). New strings
// are checked against the pools, and few of them are names: most skip the bisection of the
// main pool and the scan of the static pool.
static bool rom_pools_may_hold(const char *str, size_t len) {
    uint32_t h = 5381;
    for (size_t i = 0; i < len; ++i) {
        h = (h * 33) ^ uint8_t(str[i]);
    }
    unsigned f = (h * 0x9E3779B1u) >> 20;
    return (nb_qstr_rom_filter[f >> 3] >> (f & 7)) & 1;
}

qstr qstr_find_strn_hashed(const char *str, size_t len, qstr_hash_t hash) {
    if (len == 0) {
        return 1;
    }
    const qstr_pool_t *pool = NB_STATE_VM(last_pool);
    if (pool == nullptr) {
        pool = &nb_qstr_main_pool;
    } else if (len > NB_STATE_VM(qstr_max_len)) {
        return 0;
    }
    for (; pool != nullptr; pool = pool->prev) {
        if (pool == &nb_qstr_main_pool && !rom_pools_may_hold(str, len)) {
            return 0;
        }
        if (pool->len == 0) {
            continue; // an empty pool has nothing to bisect
        }
        const char *const *texts = qstr_pool_qstrs(pool);
        size_t lo = 0;
        size_t hi = pool->len - 1;
        if (pool->is_sorted) {
            while (hi - lo > 1) {
                size_t mid = (lo + hi) / 2;
                if (strncmp(str, texts[mid], len) <= 0) {
                    hi = mid;
                } else {
                    lo = mid;
                }
            }
        }
        // One-byte hashes: memchr finds the candidates, which an unsorted pool of the program's
        // names has few of.
        static_assert(sizeof(qstr_hash_t) == 1);
        const qstr_hash_t *hashes = pool->hashes;
        const qstr_hash_t *h = hashes + lo;
        const qstr_hash_t *end = hashes + hi + 1;
        while (h < end) {
            h = static_cast<const qstr_hash_t *>(memchr(h, hash, size_t(end - h)));
            if (h == nullptr) {
                break;
            }
            size_t i = size_t(h - hashes);
            if (pool->lengths[i] == len && memcmp(texts[i], str, len) == 0) {
                return pool->total_prev_len + i;
            }
            ++h;
        }
    }
    return 0;
}

// Bytes of a dynamic pool of alloc entries: record, pointers, hashes, lengths.
static size_t pool_bytes(size_t alloc) {
    return sizeof(qstr_pool_t) +
           alloc * (sizeof(const char *) + sizeof(qstr_hash_t) + sizeof(qstr_len_t));
}

qstr qstr_from_strn(const char *str, size_t len) {
    qstr q = qstr_find_strn(str, len);
    if (q != 0) {
        return q;
    }
    if (len > QSTR_MAX_LEN) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("name too long"));
    }
    size_t n = len + 1;
    nb_state_vm_t &vm = nb_state_ctx.vm;
    if (vm.qstr_last_chunk != nullptr && vm.qstr_last_used + n > vm.qstr_last_alloc) {
        uint8_t *grown = static_cast<uint8_t *>(
            m_realloc_maybe(vm.qstr_last_chunk, vm.qstr_last_alloc + n, false));
        if (grown != nullptr) {
            vm.qstr_last_alloc += n;
        } else {
            m_realloc_maybe(vm.qstr_last_chunk, vm.qstr_last_used, false);
            vm.qstr_last_chunk = nullptr;
        }
    }
    if (vm.qstr_last_chunk == nullptr) {
        size_t want = n > QSTR_CHUNK_MIN ? n : QSTR_CHUNK_MIN;
        // A generous chunk only if it comes without a collection; else just what is needed.
        uint8_t *chunk = static_cast<uint8_t *>(
            gc_alloc(want, GC_ALLOC_FLAG_DO_NOT_COLLECT | GC_ALLOC_FLAG_NO_AUTO_COLLECT));
        if (chunk == nullptr) {
            want = n;
            chunk = static_cast<uint8_t *>(m_malloc_maybe_without_collect(want));
        }
        if (chunk == nullptr) {
            nb_raise_msg_varg(&nb_type_MemoryError,
                              NB_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                              unsigned(n));
        }
        vm.qstr_last_chunk = chunk;
        vm.qstr_last_alloc = want;
        vm.qstr_last_used = 0;
    }
    char *text = reinterpret_cast<char *>(vm.qstr_last_chunk + vm.qstr_last_used);
    memcpy(text, str, len);
    text[len] = '\0';
    vm.qstr_last_used += n;
    if (len > vm.qstr_max_len) {
        vm.qstr_max_len = qstr_len_t(len);
    }
    qstr_hash_t hash = qstr_compute_hash(reinterpret_cast<const uint8_t *>(str), len);

    const qstr_pool_t *last = vm.last_pool;
    if (last->len >= last->alloc) {
        size_t alloc = last->alloc * 2;
        size_t bytes = pool_bytes(alloc);
        qstr_pool_t *pool = static_cast<qstr_pool_t *>(m_malloc_maybe(bytes));
        if (pool == nullptr) {
            // The text just copied is abandoned: nothing refers to it.
            vm.qstr_last_chunk = nullptr;
            nb_raise_msg_varg(&nb_type_MemoryError,
                              NB_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                              unsigned(bytes));
        }
        uint8_t *arrays = reinterpret_cast<uint8_t *>(pool + 1) + alloc * sizeof(const char *);
        pool->prev = last;
        pool->total_prev_len = uint32_t(last->total_prev_len + last->len);
        pool->is_sorted = 0;
        pool->alloc = alloc;
        pool->len = 0;
        pool->hashes = arrays;
        pool->lengths = arrays + alloc;
        vm.last_pool = pool;
        last = pool;
    }
    // Only heap pools are ever written; the read-only pools are always full (len = alloc or
    // the main pool's nominal alloc), so `last` is a heap pool here.
    qstr_pool_t *pool = const_cast<qstr_pool_t *>(last);
    size_t at = pool->len;
    const_cast<qstr_hash_t *>(pool->hashes)[at] = hash;
    const_cast<qstr_len_t *>(pool->lengths)[at] = qstr_len_t(len);
    const_cast<const char **>(qstr_pool_qstrs(pool))[at] = text;
    pool->len = at + 1;
    return pool->total_prev_len + at;
}

qstr qstr_from_str(const char *str) {
    return qstr_from_strn(str, strlen(str));
}

void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes,
                    size_t *n_total_bytes) {
    *n_pool = 0;
    *n_qstr = 0;
    *n_str_data_bytes = 0;
    *n_total_bytes = 0;
    for (const qstr_pool_t *pool = NB_STATE_VM(last_pool);
         pool != nullptr && pool != &nb_qstr_main_pool; pool = pool->prev) {
        *n_pool += 1;
        *n_qstr += pool->len;
        for (size_t i = 0; i < pool->len; ++i) {
            *n_str_data_bytes += pool->lengths[i] + 1;
        }
        *n_total_bytes += pool_bytes(pool->alloc);
    }
    *n_total_bytes += *n_str_data_bytes;
}
