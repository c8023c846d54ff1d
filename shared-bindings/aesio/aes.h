#pragma once
// The aesio module: AES (128-, 192- and 256-bit keys) in the ECB, CBC and CTR modes,
// encrypting and decrypting buffers. CBC chains and CTR counts across calls; every CTR call
// starts a fresh keystream block.

#include <cstddef>
#include <cstdint>

#include <mbedtls/aes.h>

#include "py/obj.h"
#include "py/runtime_deps.h"

enum AES_MODE : uint8_t {
    AES_MODE_ECB = 1,
    AES_MODE_CBC = 2,
    AES_MODE_CTR = 6,
};

// The key schedules (one per direction; each holds a pointer into itself, so the object must
// not be copied) and the chaining value or counter block.
struct AES_ctx {
    mbedtls_aes_context enc;
    mbedtls_aes_context dec;
    uint8_t Iv[16];
    uint8_t KeyLength;
};

struct aesio_aes_obj_t {
    nb_obj_base_t base;
    AES_ctx ctx;
    AES_MODE mode;
    nb_obj_t counter; // the constructor's argument; only None is accepted
};

extern const nb_obj_type_def_t<2> aesio_aes_type;
// The aesio module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_aesio;

// Clears the context and expands key (16, 24 or 32 bytes; the caller checked) for both
// directions, then takes the 16 bytes of iv, or zeros when iv is null.
void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len,
                                const uint8_t *iv);
// Sets the mode (the caller checked it is one of AES_MODE).
void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, AES_MODE mode);
// Transforms src[0 .. len) into dest[0 .. len) (the buffers may overlap) in the current mode.
// The caller checked the length rules of the mode.
void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest,
                                  size_t len);
void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest,
                                  size_t len);
