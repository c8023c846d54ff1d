// SHA-1 and SHA-256 through mbedTLS's PSA hash interface. Every status is examined: a digest
// is only ever returned from operations that all succeeded.

#include "shared-bindings/hashlib/hashlib.h"

#include <cstring>

#include "py/errno_values.h"
#include "py/objexcept.h"

// The library is initialised once per power-up; its state is its own static storage and
// outlives every run.
static bool hashlib_library_ready = false;

[[noreturn]] static void hashlib_fail(void) {
    nb_raise_OSError(NB_EIO);
}

void common_hal_hashlib_hash_construct(hashlib_hash_obj_t *self, psa_algorithm_t alg) {
    if (!hashlib_library_ready) {
        if (psa_crypto_init() != PSA_SUCCESS) {
            hashlib_fail();
        }
        hashlib_library_ready = true;
    }
    self->hash_alg = alg;
    memset(&self->operation, 0, sizeof self->operation);
    if (psa_hash_setup(&self->operation, alg) != PSA_SUCCESS) {
        nb_raise_ValueError(NB_ERROR_TEXT("Unsupported hash algorithm"));
    }
}

void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len) {
    if (psa_hash_update(&self->operation, data, len) != PSA_SUCCESS) {
        hashlib_fail();
    }
}

void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *out, size_t size) {
    // Finish a clone, so the running operation can take more data afterwards.
    psa_hash_operation_t clone;
    memset(&clone, 0, sizeof clone);
    if (psa_hash_clone(&self->operation, &clone) != PSA_SUCCESS) {
        hashlib_fail();
    }
    size_t length = 0;
    psa_status_t status = psa_hash_finish(&clone, out, size, &length);
    if (status != PSA_SUCCESS || length != size) {
        psa_hash_abort(&clone);
        hashlib_fail();
    }
}

size_t common_hal_hashlib_hash_get_digest_size(const hashlib_hash_obj_t *self) {
    return PSA_HASH_LENGTH(self->hash_alg);
}
