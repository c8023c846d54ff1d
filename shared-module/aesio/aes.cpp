// AES modes over mbedTLS's FIPS-197 block cipher. The source is first moved into the
// destination (memmove: the two may overlap), which is then transformed in place.

#include "shared-bindings/aesio/aes.h"

#include <cstring>

void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len,
                                const uint8_t *iv) {
    AES_ctx *ctx = &self->ctx;
    mbedtls_aes_init(&ctx->enc);
    mbedtls_aes_init(&ctx->dec);
    memset(ctx->Iv, 0, sizeof ctx->Iv);
    // Only the key length can make these fail, and the caller checked it.
    (void)mbedtls_aes_setkey_enc(&ctx->enc, key, unsigned(key_len * 8));
    (void)mbedtls_aes_setkey_dec(&ctx->dec, key, unsigned(key_len * 8));
    ctx->KeyLength = uint8_t(key_len);
    if (iv != nullptr) {
        memcpy(ctx->Iv, iv, sizeof ctx->Iv);
    }
}

void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, AES_MODE mode) {
    self->mode = mode;
}

// CTR is its own inverse: each call encrypts the counter block for every 16 bytes, counting it
// up as a 128-bit big-endian number, and discards what is left of the last keystream block.
static void aes_ctr(aesio_aes_obj_t *self, uint8_t *buf, size_t len) {
    size_t offset = 0;
    uint8_t stream[16];
    (void)mbedtls_aes_crypt_ctr(&self->ctx.enc, len, &offset, self->ctx.Iv, stream, buf, buf);
}

void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest,
                                  size_t len) {
    memmove(dest, src, len);
    switch (self->mode) {
    case AES_MODE_ECB:
        (void)mbedtls_aes_crypt_ecb(&self->ctx.enc, MBEDTLS_AES_ENCRYPT, dest, dest);
        break;
    case AES_MODE_CBC:
        (void)mbedtls_aes_crypt_cbc(&self->ctx.enc, MBEDTLS_AES_ENCRYPT, len, self->ctx.Iv, dest,
                                    dest);
        break;
    case AES_MODE_CTR:
        aes_ctr(self, dest, len);
        break;
    }
}

void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest,
                                  size_t len) {
    memmove(dest, src, len);
    switch (self->mode) {
    case AES_MODE_ECB:
        (void)mbedtls_aes_crypt_ecb(&self->ctx.dec, MBEDTLS_AES_DECRYPT, dest, dest);
        break;
    case AES_MODE_CBC:
        (void)mbedtls_aes_crypt_cbc(&self->ctx.dec, MBEDTLS_AES_DECRYPT, len, self->ctx.Iv, dest,
                                    dest);
        break;
    case AES_MODE_CTR:
        aes_ctr(self, dest, len);
        break;
    }
}
