// zlib.decompress: the inflater writes straight into one heap block that grows by 256 bytes
// whenever it is full. The inflater keeps offsets only, so the block may move on every growth.

#include "shared-bindings/zlib/zlib.h"

#include "lib/inflate/inflate.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/objexcept.h"

static constexpr size_t ZLIB_GROWTH = 256;

nb_obj_t common_hal_zlib_decompress(const uint8_t *data, size_t len, nb_int_t wbits) {
    inflate_wrapper_t wrapper = wbits >= 16 ? INFLATE_GZIP : wbits < 0 ? INFLATE_RAW : INFLATE_ZLIB;
    // Raw memory (never scanned): the state and the output hold no object pointers.
    inflate_t *state = static_cast<inflate_t *>(m_malloc_without_collect(sizeof(inflate_t)));
    inflate_init(state, wrapper);
    size_t cap = m_size_add(len, 15) & ~size_t(15);
    if (cap == 0) {
        cap = 16;
    }
    uint8_t *out = static_cast<uint8_t *>(m_malloc_without_collect(cap));
    int status;
    while ((status = inflate_decode(state, data, len, out, cap)) == INFLATE_NEED_OUTPUT) {
        // A stream that expands beyond the heap (a decompression bomb) ends in MemoryError
        // here; the abandoned blocks are garbage for the collector.
        cap = m_size_add(cap, ZLIB_GROWTH);
        out = static_cast<uint8_t *>(m_realloc(out, cap));
    }
    size_t n = state->out_len;
    m_free(state);
    if (status != INFLATE_DONE) {
        m_free(out);
        nb_raise_type_arg(&nb_type_ValueError, nb_obj_new_small_int(status));
    }
    if (n == 0) {
        m_free(out);
        return nb_obj_new_bytearray(0, nullptr);
    }
    // Shrinking never moves a block, and never fails.
    out = static_cast<uint8_t *>(m_realloc(out, n));
    return nb_obj_new_bytearray_by_ref(n, out);
}
