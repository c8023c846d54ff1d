// DEFLATE decoder working in the caller's output buffer, with the zlib and gzip wrappers.
//
// The state keeps only offsets (input position, output length), so the output buffer may move
// between calls. The only place the decoder stops early is a full output buffer: before a
// symbol, inside a back-reference or inside a stored block; everything else of a block (its
// header, its code tables) is decoded in one go because the whole input is present.

#include "lib/inflate/inflate.h"

#include <cstring>

enum : uint8_t {
    PHASE_HEADER,
    PHASE_BLOCK,   // at a block header
    PHASE_STORED,  // copy_len bytes of a stored block remain
    PHASE_CODES,   // inside a Huffman block; copy_len bytes of a back-reference may remain
    PHASE_TRAILER, // after the last block
    PHASE_END,     // s->error holds the result
};

// ---- Checksums ---------------------------------------------------------------------------------

uint32_t inflate_adler32(uint32_t adler, const uint8_t *data, size_t len) {
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
    while (len > 0) {
        // 5552 bytes is the most that cannot overflow b before the reduction.
        size_t n = len < 5552 ? len : 5552;
        len -= n;
        while (n-- > 0) {
            a += *data++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return (b << 16) | a;
}

struct inflate_crc_table_t {
    uint32_t t[256];
};
static constexpr inflate_crc_table_t inflate_make_crc_table() {
    inflate_crc_table_t table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table.t[i] = c;
    }
    return table;
}
static constexpr inflate_crc_table_t inflate_crc_table = inflate_make_crc_table();
static_assert(inflate_crc_table.t[1] == 0x77073096u);

uint32_t inflate_crc32(uint32_t crc, const uint8_t *data, size_t len) {
    crc = ~crc;
    while (len-- > 0) {
        crc = inflate_crc_table.t[(crc ^ *data++) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

// ---- Bit input ---------------------------------------------------------------------------------

// A working copy of the bit-reader fields of the state, kept in locals while decoding.
struct inflate_bits_t {
    const uint8_t *in;
    size_t len;
    size_t pos;
    uint32_t bits;
    uint32_t nbits;
};

static inline void bits_fill(inflate_bits_t *b) {
    while (b->nbits <= 24 && b->pos < b->len) {
        b->bits |= uint32_t(b->in[b->pos++]) << b->nbits;
        b->nbits += 8;
    }
}

// Makes n (at most 25) bits available; false when the input ends first.
static inline bool bits_need(inflate_bits_t *b, uint32_t n) {
    if (b->nbits < n) {
        bits_fill(b);
    }
    return b->nbits >= n;
}

static inline uint32_t bits_take(inflate_bits_t *b, uint32_t n) {
    uint32_t v = b->bits & ((1u << n) - 1);
    b->bits >>= n;
    b->nbits -= n;
    return v;
}

// Drops the bits up to the next byte boundary and hands the whole bytes still in the buffer
// back to the input, so byte-aligned data (stored blocks, trailers) is read straight from it.
static void bits_align(inflate_bits_t *b) {
    bits_take(b, b->nbits & 7);
    b->pos -= b->nbits >> 3;
    b->bits = 0;
    b->nbits = 0;
}

// ---- Huffman codes -----------------------------------------------------------------------------

// Builds the code of lens[0 .. n). Over-subscribed codes fail; an incomplete code is accepted
// only where allow_incomplete is set and it has no code or a single one-bit code.
static bool huffman_build(inflate_huffman_t *h, const uint8_t *lens, unsigned n,
                          bool allow_incomplete) {
    memset(h->count, 0, sizeof h->count);
    for (unsigned i = 0; i < n; ++i) {
        h->count[lens[i]]++;
    }
    h->count[0] = 0;
    int left = 1;
    unsigned codes = 0;
    for (unsigned len = 1; len < 16; ++len) {
        left = (left << 1) - h->count[len];
        codes += h->count[len];
        if (left < 0) {
            return false;
        }
    }
    if (left > 0 && !(allow_incomplete && (codes == 0 || (codes == 1 && h->count[1] == 1)))) {
        return false;
    }
    uint16_t offs[16];
    uint16_t next[16];
    offs[1] = 0;
    next[1] = 0;
    for (unsigned len = 1; len < 15; ++len) {
        offs[len + 1] = uint16_t(offs[len] + h->count[len]);
        next[len + 1] = uint16_t((next[len] + h->count[len]) << 1);
    }
    memset(h->fast, 0, sizeof h->fast);
    for (unsigned sym = 0; sym < n; ++sym) {
        unsigned len = lens[sym];
        if (len == 0) {
            continue;
        }
        h->symbol[offs[len]++] = uint16_t(sym);
        unsigned code = next[len]++;
        if (len <= INFLATE_FAST_BITS) {
            // Codes are sent most significant bit first into a least-significant-first stream.
            unsigned rev = 0;
            for (unsigned i = 0; i < len; ++i) {
                rev = (rev << 1) | ((code >> i) & 1);
            }
            for (unsigned j = rev; j < (1u << INFLATE_FAST_BITS); j += 1u << len) {
                h->fast[j] = uint16_t((len << 9) | sym);
            }
        }
    }
    return true;
}

// The next symbol of code h, or -1 for an unused code or input that ends within the code.
static inline int huffman_decode(inflate_bits_t *b, const inflate_huffman_t *h) {
    bits_fill(b);
    uint32_t e = h->fast[b->bits & ((1u << INFLATE_FAST_BITS) - 1)];
    if (e != 0 && (e >> 9) <= b->nbits) {
        bits_take(b, e >> 9);
        return int(e & 0x1FF);
    }
    // Longer codes: walk the canonical code one bit at a time.
    int code = 0;
    int first = 0;
    int index = 0;
    uint32_t bits = b->bits;
    uint32_t nbits = b->nbits;
    for (unsigned len = 1; len < 16 && nbits > 0; ++len) {
        code |= int(bits & 1);
        bits >>= 1;
        nbits--;
        int count = h->count[len];
        if (code - count < first) {
            b->bits = bits;
            b->nbits = nbits;
            return h->symbol[index + (code - first)];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

static void huffman_fixed(inflate_t *s) {
    uint8_t lens[288];
    memset(lens, 8, 144);
    memset(lens + 144, 9, 112);
    memset(lens + 256, 7, 24);
    memset(lens + 280, 8, 8);
    huffman_build(&s->lit, lens, 288, false);
    memset(lens, 5, 32); // distance codes 30 and 31 exist but are invalid when used
    huffman_build(&s->dist, lens, 32, false);
}

// Reads the code tables of a dynamic block into s->lit and s->dist (s->dist first serves as the
// code-length code).
static bool huffman_dynamic(inflate_t *s, inflate_bits_t *b) {
    static constexpr uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};
    if (!bits_need(b, 14)) {
        return false;
    }
    unsigned nlen = bits_take(b, 5) + 257;
    unsigned ndist = bits_take(b, 5) + 1;
    unsigned ncode = bits_take(b, 4) + 4;
    if (nlen > 286 || ndist > 30) {
        return false;
    }
    uint8_t lens[286 + 30];
    memset(lens, 0, 19);
    for (unsigned i = 0; i < ncode; ++i) {
        if (!bits_need(b, 3)) {
            return false;
        }
        lens[order[i]] = uint8_t(bits_take(b, 3));
    }
    if (!huffman_build(&s->dist, lens, 19, false)) {
        return false;
    }
    unsigned i = 0;
    while (i < nlen + ndist) {
        int sym = huffman_decode(b, &s->dist);
        if (sym < 0) {
            return false;
        }
        if (sym < 16) {
            lens[i++] = uint8_t(sym);
            continue;
        }
        uint8_t value = 0;
        unsigned rep;
        if (sym == 16) {
            if (i == 0 || !bits_need(b, 2)) {
                return false;
            }
            value = lens[i - 1];
            rep = 3 + bits_take(b, 2);
        } else if (sym == 17) {
            if (!bits_need(b, 3)) {
                return false;
            }
            rep = 3 + bits_take(b, 3);
        } else {
            if (!bits_need(b, 7)) {
                return false;
            }
            rep = 11 + bits_take(b, 7);
        }
        if (i + rep > nlen + ndist) {
            return false;
        }
        memset(lens + i, value, rep);
        i += rep;
    }
    if (lens[256] == 0) { // no end-of-block code
        return false;
    }
    return huffman_build(&s->lit, lens, nlen, true) &&
           huffman_build(&s->dist, lens + nlen, ndist, true);
}

// ---- Wrappers ----------------------------------------------------------------------------------

static uint32_t read_be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
static uint32_t read_le32(const uint8_t *p) {
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// Skips past a zero-terminated field; false when the input ends first.
static bool skip_string(const uint8_t *in, size_t len, size_t *pos) {
    const void *end = *pos < len ? memchr(in + *pos, 0, len - *pos) : nullptr;
    if (end == nullptr) {
        return false;
    }
    *pos = size_t(static_cast<const uint8_t *>(end) - in) + 1;
    return true;
}

static int read_header(inflate_t *s, const uint8_t *in, size_t len) {
    size_t pos = 0;
    if (s->wrapper == INFLATE_ZLIB) {
        if (len < 2) {
            return INFLATE_DATA_ERROR;
        }
        unsigned cmf = in[0];
        unsigned flg = in[1];
        if (((cmf << 8) | flg) % 31 != 0 || (cmf & 15) != 8 || (cmf >> 4) > 7 || (flg & 0x20)) {
            return INFLATE_DATA_ERROR; // not a multiple of 31, not DEFLATE, window, dictionary
        }
        pos = 2;
    } else if (s->wrapper == INFLATE_GZIP) {
        if (len < 10 || in[0] != 0x1F || in[1] != 0x8B || in[2] != 8 || in[3] >= 32) {
            return INFLATE_DATA_ERROR;
        }
        unsigned flags = in[3];
        pos = 10; // time, extra flags and operating system follow the flags
        if (flags & 4) {
            if (len - pos < 2 || len - pos - 2 < (in[pos] | (unsigned(in[pos + 1]) << 8))) {
                return INFLATE_DATA_ERROR;
            }
            pos += 2 + (in[pos] | (unsigned(in[pos + 1]) << 8));
        }
        if (((flags & 8) && !skip_string(in, len, &pos)) ||
            ((flags & 16) && !skip_string(in, len, &pos))) {
            return INFLATE_DATA_ERROR;
        }
        if (flags & 2) {
            if (len - pos < 2 ||
                (in[pos] | (unsigned(in[pos + 1]) << 8)) != (inflate_crc32(0, in, pos) & 0xFFFF)) {
                return INFLATE_DATA_ERROR;
            }
            pos += 2;
        }
    }
    s->in_pos = uint32_t(pos);
    return INFLATE_NEED_OUTPUT;
}

static int check_trailer(inflate_t *s, inflate_bits_t *b, const uint8_t *out) {
    bits_align(b);
    const uint8_t *p = b->in + b->pos;
    size_t left = b->len - b->pos;
    if (s->wrapper == INFLATE_ZLIB) {
        if (left < 4) {
            return INFLATE_DATA_ERROR;
        }
        b->pos += 4;
        return read_be32(p) == inflate_adler32(1, out, s->out_len) ? INFLATE_DONE
                                                                   : INFLATE_CHECK_ERROR;
    }
    if (s->wrapper == INFLATE_GZIP) {
        if (left < 8) {
            return INFLATE_DATA_ERROR;
        }
        b->pos += 8;
        // The stored length is checked too: a length that disagrees is a damaged trailer.
        return read_le32(p) == inflate_crc32(0, out, s->out_len) && read_le32(p + 4) == s->out_len
                   ? INFLATE_DONE
                   : INFLATE_CHECK_ERROR;
    }
    return INFLATE_DONE;
}

// ---- Blocks ------------------------------------------------------------------------------------

static constexpr uint16_t length_base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
static constexpr uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static constexpr uint16_t dist_base[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static constexpr uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Reads a block header and sets up the block; returns NEED_OUTPUT to go on or an error.
static int start_block(inflate_t *s, inflate_bits_t *b) {
    if (!bits_need(b, 3)) {
        return INFLATE_DATA_ERROR;
    }
    s->last_block = uint8_t(bits_take(b, 1));
    switch (bits_take(b, 2)) {
    case 0: {
        bits_align(b);
        if (b->len - b->pos < 4) {
            return INFLATE_DATA_ERROR;
        }
        const uint8_t *p = b->in + b->pos;
        unsigned n = p[0] | (unsigned(p[1]) << 8);
        if ((n ^ (p[2] | (unsigned(p[3]) << 8))) != 0xFFFF) {
            return INFLATE_DATA_ERROR;
        }
        b->pos += 4;
        s->copy_len = n;
        s->phase = PHASE_STORED;
        return INFLATE_NEED_OUTPUT;
    }
    case 1:
        huffman_fixed(s);
        break;
    case 2:
        if (!huffman_dynamic(s, b)) {
            return INFLATE_DATA_ERROR;
        }
        break;
    default:
        return INFLATE_DATA_ERROR;
    }
    s->copy_len = 0;
    s->phase = PHASE_CODES;
    return INFLATE_NEED_OUTPUT;
}

// Decodes symbols until the block ends (phase changes), the output is full or an error.
static int decode_codes(inflate_t *s, inflate_bits_t *b_in, uint8_t *out, size_t cap) {
    // Stores through `out` may alias anything, so the bit reader and the tables are held in
    // locals: otherwise every output byte would force them to be reloaded from memory.
    inflate_bits_t bits = *b_in;
    inflate_bits_t *b = &bits;
    const inflate_huffman_t *lit = &s->lit;
    const inflate_huffman_t *dist_code = &s->dist;
    uint32_t copy_len = s->copy_len;
    uint32_t copy_dist = s->copy_dist;
    size_t n_out = s->out_len;
    int result = INFLATE_NEED_OUTPUT;
    for (;;) {
        if (copy_len > 0) {
            size_t n = copy_len < cap - n_out ? copy_len : cap - n_out;
            uint8_t *d = out + n_out;
            const uint8_t *from = d - copy_dist;
            if (copy_dist >= n) {
                memcpy(d, from, n);
            } else {
                for (size_t i = 0; i < n; ++i) { // overlapping: repeats the recent bytes
                    d[i] = from[i];
                }
            }
            n_out += n;
            copy_len -= uint32_t(n);
            if (copy_len > 0) {
                break;
            }
        }
        if (n_out == cap) {
            // Full: only the end of the block can still be taken, so that an output buffer of
            // exactly the right size completes the stream. Anything else is read again later.
            inflate_bits_t before = *b;
            if (huffman_decode(b, lit) == 256) {
                s->phase = s->last_block ? PHASE_TRAILER : PHASE_BLOCK;
            } else {
                *b = before;
            }
            break;
        }
        int sym = huffman_decode(b, lit);
        if (sym < 256) {
            if (sym < 0) {
                result = INFLATE_DATA_ERROR;
                break;
            }
            out[n_out++] = uint8_t(sym);
            continue;
        }
        if (sym == 256) {
            s->phase = s->last_block ? PHASE_TRAILER : PHASE_BLOCK;
            break;
        }
        sym -= 257;
        if (sym >= 29 || !bits_need(b, length_extra[sym])) {
            result = INFLATE_DATA_ERROR;
            break;
        }
        uint32_t len = length_base[sym] + bits_take(b, length_extra[sym]);
        int dsym = huffman_decode(b, dist_code);
        if (dsym < 0 || dsym >= 30 || !bits_need(b, dist_extra[dsym])) {
            result = INFLATE_DATA_ERROR;
            break;
        }
        uint32_t dist = dist_base[dsym] + bits_take(b, dist_extra[dsym]);
        if (dist > n_out) {
            result = INFLATE_DISTANCE_ERROR;
            break;
        }
        copy_len = len;
        copy_dist = dist;
    }
    s->out_len = uint32_t(n_out);
    s->copy_len = copy_len;
    s->copy_dist = copy_dist;
    *b_in = bits;
    return result;
}

// ---- Driver ------------------------------------------------------------------------------------

void inflate_init(inflate_t *s, inflate_wrapper_t wrapper) {
    memset(s, 0, sizeof *s);
    s->wrapper = wrapper;
    s->phase = PHASE_HEADER;
}

int inflate_decode(inflate_t *s, const uint8_t *in, size_t in_len, uint8_t *out, size_t out_cap) {
    if (s->phase == PHASE_END) {
        return s->error;
    }
    int result = INFLATE_NEED_OUTPUT;
    if (s->phase == PHASE_HEADER) {
        result = read_header(s, in, in_len);
        s->phase = PHASE_BLOCK;
    }
    inflate_bits_t b = {in, in_len, s->in_pos, s->bits, s->nbits};
    while (result == INFLATE_NEED_OUTPUT) {
        if (s->phase == PHASE_BLOCK) {
            result = start_block(s, &b);
        } else if (s->phase == PHASE_STORED) {
            size_t room = out_cap - s->out_len;
            size_t n = s->copy_len < room ? s->copy_len : room;
            if (n > b.len - b.pos) {
                result = INFLATE_DATA_ERROR; // the input ends inside the block
                break;
            }
            memcpy(out + s->out_len, b.in + b.pos, n);
            b.pos += n;
            s->out_len += uint32_t(n);
            s->copy_len -= uint32_t(n);
            if (s->copy_len > 0) {
                break; // output full
            }
            s->phase = s->last_block ? PHASE_TRAILER : PHASE_BLOCK;
        } else if (s->phase == PHASE_CODES) {
            result = decode_codes(s, &b, out, out_cap);
            if (result == INFLATE_NEED_OUTPUT && s->phase == PHASE_CODES) {
                break; // output full
            }
        } else {
            result = check_trailer(s, &b, out);
        }
    }
    s->in_pos = uint32_t(b.pos);
    s->bits = b.bits;
    s->nbits = b.nbits;
    if (result != INFLATE_NEED_OUTPUT) {
        s->phase = PHASE_END;
        s->error = int8_t(result);
    }
    return result;
}
