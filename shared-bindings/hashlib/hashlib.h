#pragma once
// The hashlib module: SHA-1 and SHA-256 digests through the PSA hash interface of mbedTLS.

#include <cstddef>
#include <cstdint>

#include <psa/crypto.h>

#include "py/obj.h"
#include "py/runtime_deps.h"

// A Hash object: the algorithm and the running operation. The operation is plain data (the
// software hash state), so the object needs no finaliser.
struct hashlib_hash_obj_t {
    nb_obj_base_t base;
    psa_algorithm_t hash_alg;
    psa_hash_operation_t operation;
};

extern const nb_obj_type_def_t<1> hashlib_hash_type;
// The hashlib module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_hashlib;

// Sets up self for alg (PSA_ALG_SHA_1 or PSA_ALG_SHA_256). Raises ValueError "Unsupported hash
// algorithm" when the library refuses the algorithm, OSError(EIO) when it cannot start.
void common_hal_hashlib_hash_construct(hashlib_hash_obj_t *self, psa_algorithm_t alg);
// Feeds data[0 .. len). Raises OSError(EIO) on a library failure.
void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len);
// Writes the digest of everything fed so far into out (digest_size bytes); the running
// operation continues. Raises OSError(EIO) on a library failure.
void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *out, size_t size);
// 20 for SHA-1, 32 for SHA-256.
size_t common_hal_hashlib_hash_get_digest_size(const hashlib_hash_obj_t *self);
