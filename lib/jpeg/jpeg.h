#pragma once
// Baseline JPEG decoder for small memories. The caller supplies a byte source and a memory pool
// (a few KiB); every table and buffer comes from the pool, so decoding allocates nothing. The
// picture is delivered one MCU at a time as a rectangle of RGB565 pixels, optionally scaled down
// by 2, 4 or 8 while decoding.
//
// Supported: sequential Huffman-coded JPEG with 8-bit samples, one component (grey) or three
// (YCbCr) in one interleaved scan, luma sampled 1x1, 2x1, 1x2 or 2x2 with chroma 1x1, restart
// markers. Progressive, arithmetic-coded, lossless and 12-bit files are refused.

#include <cstddef>
#include <cstdint>

enum jpeg_result : uint8_t {
    JPEG_OK = 0,
    JPEG_INTERRUPTED,    // the output function asked to stop
    JPEG_INPUT_ERROR,    // the source ended or failed before the data was complete
    JPEG_POOL_TOO_SMALL, // the memory pool cannot hold the tables and buffers
    JPEG_PARAMETER,      // a bad argument (scale above 3, no image prepared)
    JPEG_FORMAT,         // broken data
    JPEG_UNSUPPORTED,    // a valid file of a kind this decoder does not handle
    JPEG_NOT_BASELINE,   // progressive, arithmetic-coded, lossless or hierarchical
};

// Inclusive pixel rectangle of one delivered block, in scaled image coordinates.
struct jpeg_rect_t {
    uint16_t left, right, top, bottom;
};

struct jpeg_decoder_t;

// Reads up to `len` bytes into `buffer`, or skips `len` bytes when `buffer` is null; returns the
// count read or skipped (less than `len` only at the end of the data or on an error).
typedef size_t (*jpeg_input_fn)(jpeg_decoder_t *decoder, uint8_t *buffer, size_t len);

// Receives one block: (right - left + 1) x (bottom - top + 1) pixels, row after row with no
// padding, each an RGB565 value stored high byte first. Returns false to stop the decoding.
typedef bool (*jpeg_output_fn)(jpeg_decoder_t *decoder, const uint8_t *pixels,
                               const jpeg_rect_t *rect);

struct jpeg_huffman_t;

// Decoder state. Plain data: the caller owns the record and the pool; nothing is freed.
struct jpeg_decoder_t {
    void *device; // the caller's context, for the callbacks
    jpeg_input_fn input;
    uint16_t width, height; // full-size image
    uint8_t components;     // 1 or 3
    uint8_t mcu_x, mcu_y;   // MCU size in luma blocks (1 or 2 each)
    uint8_t quant_id[3];    // quantisation table of each component
    uint8_t dc_table[3], ac_table[3];
    uint16_t restart_interval;  // MCUs between restart markers, 0 for none
    uint16_t *quant[4];         // dequantisation factors in zig-zag order, null when not defined
    jpeg_huffman_t *huffman[8]; // DC tables 0-3, then AC tables 0-3
    uint8_t component_id[3];
    uint8_t *in_buf; // input buffer (in the pool)
    uint16_t in_pos, in_len;
    uint32_t bits; // entropy decoder: bits not yet used, aligned at the top
    int8_t bit_count;
    bool marker_seen;  // a marker ended the entropy-coded segment
    bool input_failed; // the source ended inside the entropy-coded data
    uint8_t padded;    // zero bytes supplied since then (at most 255)
    uint8_t marker;    // the marker that ended it
    int16_t *coef;     // work buffers (in the pool): one block of coefficients,
    uint8_t *samples;  // the MCU's samples and its RGB565 pixels
    uint8_t *pixels;
    uint8_t *pool; // the rest of the pool
    size_t pool_left;
    bool prepared;
};

// Reads the headers up to the start of the scan: the image's size and kind, its tables. Takes
// the pool for the decoder's tables and buffers (3,500 bytes hold any supported image).
jpeg_result jpeg_prepare(jpeg_decoder_t *decoder, jpeg_input_fn input, void *pool, size_t pool_size,
                         void *device);

// Decodes the prepared image at 1 / 2**scale (scale 0 to 3) and hands it to `output` block by
// block, left to right, top to bottom. The scaled size is the full size divided and rounded up.
// A decoder is prepared again for each decoding.
jpeg_result jpeg_decompress(jpeg_decoder_t *decoder, jpeg_output_fn output, uint8_t scale);
