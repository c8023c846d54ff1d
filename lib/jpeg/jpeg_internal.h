#pragma once
// Shared by the header reader and the scan decoder.

#include "lib/jpeg/jpeg.h"

// Canonical Huffman table: a code of length L is valid when it lies below limit[L]; its symbol
// is symbols[code + offset[L]].
struct jpeg_huffman_t {
    uint32_t limit[17];
    int32_t offset[17];
    uint8_t *symbols; // in the pool, right after the table
};

constexpr size_t JPEG_INPUT_BUFFER_SIZE = 512;
// Work buffers: a coefficient block, the samples of the largest MCU (four luma blocks and two
// chroma blocks) and its RGB565 pixels.
constexpr size_t JPEG_SAMPLE_BYTES = 6 * 64;
constexpr size_t JPEG_PIXEL_BYTES = 16 * 16 * 2;

// Takes `size` bytes (rounded up to a word) from the pool; null when it is used up.
void *jpeg_pool_take(jpeg_decoder_t *jd, size_t size);

// Next byte of the source through the input buffer; false at the end of the data.
bool jpeg_next_byte(jpeg_decoder_t *jd, uint8_t *byte);
