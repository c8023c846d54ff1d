#pragma once
// DEFLATE decoding (RFC 1951) with the zlib (RFC 1950) and gzip (RFC 1952) wrappers, straight
// into the caller's output buffer: back-references are resolved against the output already
// written, so there is no separate window and the whole output must fit in memory.
//
// The whole input is given on every call. When the output buffer is full the decoder returns
// INFLATE_NEED_OUTPUT; the caller enlarges the buffer (it may move: the state holds offsets,
// never pointers into it), keeping the bytes written so far, and calls again. No allocation, no
// interpreter: usable by any caller.

#include <cstddef>
#include <cstdint>

enum inflate_wrapper_t : uint8_t {
    INFLATE_RAW,  // bare DEFLATE data
    INFLATE_ZLIB, // 2-byte header, Adler-32 trailer
    INFLATE_GZIP, // gzip member header, CRC-32 and length trailer
};

// Results of inflate_decode. The negative values are the zlib module's error numbers.
enum inflate_status_t : int {
    INFLATE_DONE = 1,           // the last block and the trailer are decoded and checked
    INFLATE_NEED_OUTPUT = 0,    // the output buffer is full: grow it and call again
    INFLATE_DATA_ERROR = -3,    // malformed data or header, or input that ends early
    INFLATE_CHECK_ERROR = -4,   // checksum (or gzip length) mismatch
    INFLATE_DISTANCE_ERROR = -5 // a back-reference to before the start of the output
};

// One canonical Huffman code: lengths counted per bit length, symbols in code order, and a
// direct table for codes of up to INFLATE_FAST_BITS bits (entry: length << 9 | symbol, 0 for
// longer codes and unused patterns).
constexpr unsigned INFLATE_FAST_BITS = 9;
struct inflate_huffman_t {
    uint16_t count[16];
    uint16_t symbol[288];
    uint16_t fast[1u << INFLATE_FAST_BITS];
};

// The decoder's whole state (about 3.3 KiB); plain data, set up by inflate_init.
struct inflate_t {
    uint32_t in_pos;   // next input byte to load into the bit buffer
    uint32_t out_len;  // bytes written to the output so far
    uint32_t bits;     // bit buffer, next bit lowest
    uint32_t nbits;    // valid bits in it
    uint32_t copy_len; // bytes of a stored block or a back-reference still to write
    uint32_t copy_dist;
    uint8_t wrapper;
    uint8_t phase;
    uint8_t last_block;
    int8_t error;          // the sticky result once the stream ended or failed, else 0
    inflate_huffman_t lit; // literal/length code of the current block
    inflate_huffman_t dist;
};

// Starts decoding a stream with the given wrapper.
void inflate_init(inflate_t *s, inflate_wrapper_t wrapper);

// Continues decoding in[0 .. in_len) into out[0 .. out_cap), where out[0 .. s->out_len) holds
// the output of earlier calls. Returns INFLATE_DONE (s->out_len is the output length; bytes
// after the stream are ignored), INFLATE_NEED_OUTPUT, or an error status. Once it returned DONE
// or an error, further calls return the same.
int inflate_decode(inflate_t *s, const uint8_t *in, size_t in_len, uint8_t *out, size_t out_cap);

// The running checksums, exposed for tests: Adler-32 and CRC-32 of data[0 .. len) continued
// from a previous value (start with 1 and 0).
uint32_t inflate_adler32(uint32_t adler, const uint8_t *data, size_t len);
uint32_t inflate_crc32(uint32_t crc, const uint8_t *data, size_t len);
