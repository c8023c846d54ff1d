// Reading a JPEG file's headers: markers, quantisation and Huffman tables, frame and scan.

#include "lib/jpeg/jpeg_internal.h"

#include <cstring>

// Bump allocation: blocks come off the front of the pool and are not given back one by one. Sizes
// round up to a multiple of 4 (130 becomes 132), so every block stays word-aligned once
// jpeg_prepare has aligned the start. A failed take leaves the pool unchanged.
void *jpeg_pool_take(jpeg_decoder_t *jd, size_t size) {
    size = (size + 3u) & ~size_t(3);
    if (size > jd->pool_left) {
        return nullptr;
    }
    void *block = jd->pool;
    jd->pool += size;
    jd->pool_left -= size;
    return block;
}

bool jpeg_next_byte(jpeg_decoder_t *jd, uint8_t *byte) {
    // Both positions are zero after jpeg_prepare clears the decoder, so the very first call also
    // lands here and fills the buffer.
    if (jd->in_pos == jd->in_len) {
        jd->in_len = uint16_t(jd->input(jd, jd->in_buf, JPEG_INPUT_BUFFER_SIZE));
        jd->in_pos = 0;
        if (jd->in_len == 0) {
            return false;
        }
    }
    *byte = jd->in_buf[jd->in_pos++];
    return true;
}

// Big-endian, as JPEG stores its lengths. The || evaluates left to right, so the high byte is read
// first.
static bool read_u16(jpeg_decoder_t *jd, uint16_t *value) {
    uint8_t hi, lo;
    if (!jpeg_next_byte(jd, &hi) || !jpeg_next_byte(jd, &lo)) {
        return false;
    }
    *value = uint16_t(hi << 8 | lo);
    return true;
}

// Skips `len` bytes: what the buffer holds first, the rest through the source's skip.
static bool skip_bytes(jpeg_decoder_t *jd, size_t len) {
    size_t held = size_t(jd->in_len - jd->in_pos);
    if (len <= held) {
        jd->in_pos = uint16_t(jd->in_pos + len);
        return true;
    }
    len -= held;
    // Marks the buffer as drained, so the next jpeg_next_byte refills it from the position after
    // the skipped bytes.
    jd->in_pos = jd->in_len;
    // A null buffer asks the source to move forward without storing anything; a short count means
    // the data ended early.
    return jd->input(jd, nullptr, len) == len;
}

// A segment's contents are read byte by byte within its declared length.
struct segment {
    jpeg_decoder_t *jd;
    uint32_t left;
};

// Reading past the declared length is JPEG_FORMAT, while running out of source data inside the
// segment is JPEG_INPUT_ERROR.
static jpeg_result segment_byte(segment *seg, uint8_t *byte) {
    if (seg->left == 0) {
        return JPEG_FORMAT;
    }
    seg->left--;
    return jpeg_next_byte(seg->jd, byte) ? JPEG_OK : JPEG_INPUT_ERROR;
}

#define JPEG_TRY(expr)                                                                             \
    do {                                                                                           \
        jpeg_result r_ = (expr);                                                                   \
        if (r_ != JPEG_OK) {                                                                       \
            return r_;                                                                             \
        }                                                                                          \
    } while (0)

// One segment may carry several tables, so this loops until its bytes are used up. A table cut
// short fails in segment_byte.
static jpeg_result read_quant_tables(segment *seg) {
    jpeg_decoder_t *jd = seg->jd;
    while (seg->left > 0) {
        uint8_t head; // precision and table id
        JPEG_TRY(segment_byte(seg, &head));
        uint8_t precision = head >> 4, id = head & 15;
        if (precision > 1 || id > 3) {
            return JPEG_FORMAT;
        }
        // A redefined table overwrites its earlier block, so repeated definitions take no more of
        // the pool.
        if (jd->quant[id] == nullptr) {
            jd->quant[id] = static_cast<uint16_t *>(jpeg_pool_take(jd, 64 * sizeof(uint16_t)));
            if (jd->quant[id] == nullptr) {
                return JPEG_POOL_TOO_SMALL;
            }
        }
        for (int k = 0; k < 64; k++) {
            // With 8-bit entries hi stays 0 and the same expression below serves both precisions.
            // Entries keep the order they have in the file.
            uint8_t hi = 0, lo;
            if (precision == 1) {
                JPEG_TRY(segment_byte(seg, &hi));
            }
            JPEG_TRY(segment_byte(seg, &lo));
            jd->quant[id][k] = uint16_t(hi << 8 | lo);
        }
    }
    return JPEG_OK;
}

static jpeg_result read_huffman_tables(segment *seg) {
    jpeg_decoder_t *jd = seg->jd;
    while (seg->left > 0) {
        uint8_t head; // class and table id
        JPEG_TRY(segment_byte(seg, &head));
        uint8_t table_class = head >> 4, id = head & 15;
        if (table_class > 1 || id > 3) {
            return JPEG_FORMAT;
        }
        uint8_t counts[17];
        unsigned total = 0;
        for (int len = 1; len <= 16; len++) {
            JPEG_TRY(segment_byte(seg, &counts[len]));
            total += counts[len];
        }
        // Sixteen counts of up to 255 could add up to 4080, but a symbol is one byte, so more than
        // 256 codes is refused before any memory is taken.
        if (total > 256) {
            return JPEG_FORMAT;
        }
        // A redefined table takes a new block: the pool is sized for a few tables at most.
        jpeg_huffman_t *table =
            static_cast<jpeg_huffman_t *>(jpeg_pool_take(jd, sizeof(jpeg_huffman_t) + total));
        if (table == nullptr) {
            return JPEG_POOL_TOO_SMALL;
        }
        table->symbols = reinterpret_cast<uint8_t *>(table + 1);
        // Canonical codes: each length's codes follow the previous length's, doubled. A table
        // whose codes do not fit their length is broken.
        uint32_t code = 0;
        unsigned index = 0;
        for (int len = 1; len <= 16; len++) {
            // The offset turns a code into a symbol index and can be negative. With two codes of
            // length 2 and one of length 3, length 3 starts at code 4 and index 2, so offset[3] is
            // -2 and code 4 finds symbols[2].
            table->offset[len] = int32_t(index) - int32_t(code);
            code += counts[len];
            index += counts[len];
            // Checked before doubling. Two codes of length 1 exactly fill that length (2 is not
            // above 2); three do not fit. Once a length is full, any longer code fails here too.
            if (code > (1u << len)) {
                return JPEG_FORMAT;
            }
            // An exclusive bound: one past the last code of this length.
            table->limit[len] = code;
            code <<= 1;
        }
        for (unsigned i = 0; i < total; i++) {
            JPEG_TRY(segment_byte(seg, &table->symbols[i]));
        }
        // Stored only after all symbols are read. Class 0 tables take slots 0 to 3 and class 1
        // tables slots 4 to 7, which is the numbering read_scan uses.
        jd->huffman[table_class * 4 + id] = table;
    }
    return JPEG_OK;
}

static jpeg_result read_frame(segment *seg) {
    jpeg_decoder_t *jd = seg->jd;
    uint8_t precision, count, b[3];
    JPEG_TRY(segment_byte(seg, &precision));
    // Height comes before width in the segment.
    for (int i = 0; i < 2; i++) {
        JPEG_TRY(segment_byte(seg, &b[0]));
        JPEG_TRY(segment_byte(seg, &b[1]));
        uint16_t v = uint16_t(b[0] << 8 | b[1]);
        if (i == 0) {
            jd->height = v;
        } else {
            jd->width = v;
        }
    }
    JPEG_TRY(segment_byte(seg, &count));
    if (precision != 8 || jd->height == 0 || (count != 1 && count != 3)) {
        // A zero width is a format error whatever else is wrong; a zero height with a valid width
        // is reported as unsupported.
        return jd->width == 0 ? JPEG_FORMAT : JPEG_UNSUPPORTED;
    }
    if (jd->width == 0) {
        return JPEG_FORMAT;
    }
    jd->components = count;
    for (int c = 0; c < count; c++) {
        for (auto &byte : b) {
            JPEG_TRY(segment_byte(seg, &byte));
        }
        uint8_t h = b[1] >> 4, v = b[1] & 15;
        if (b[2] > 3 || h == 0 || v == 0) {
            return JPEG_FORMAT;
        }
        jd->component_id[c] = b[0];
        jd->quant_id[c] = b[2];
        if (c == 0) {
            // At most 2 by 2 for the first component and 1 by 1 for the others limits an MCU to
            // six blocks, which is what JPEG_SAMPLE_BYTES holds.
            if (h > 2 || v > 2) {
                return JPEG_UNSUPPORTED;
            }
            // A single component is coded one block per MCU whatever its sampling factors.
            jd->mcu_x = count == 1 ? 1 : h;
            jd->mcu_y = count == 1 ? 1 : v;
        } else if (h != 1 || v != 1) {
            return JPEG_UNSUPPORTED;
        }
    }
    return seg->left == 0 ? JPEG_OK : JPEG_FORMAT;
}

static jpeg_result read_scan(segment *seg) {
    jpeg_decoder_t *jd = seg->jd;
    uint8_t count, b[2];
    JPEG_TRY(segment_byte(seg, &count));
    if (jd->components == 0) {
        return JPEG_FORMAT; // a scan before the frame
    }
    if (count != jd->components) {
        return JPEG_UNSUPPORTED; // components in separate scans
    }
    for (int i = 0; i < count; i++) {
        JPEG_TRY(segment_byte(seg, &b[0]));
        JPEG_TRY(segment_byte(seg, &b[1]));
        int c = 0;
        // Matches by id rather than position, so the table choices are stored under the
        // component's index in the frame even if the scan lists components in another order.
        while (c < jd->components && jd->component_id[c] != b[0]) {
            c++;
        }
        if (c == jd->components || (b[1] >> 4) > 3 || (b[1] & 15) > 3) {
            return JPEG_FORMAT;
        }
        jd->dc_table[c] = b[1] >> 4;
        jd->ac_table[c] = 4 + (b[1] & 15);
    }
    uint8_t ss, se, a;
    JPEG_TRY(segment_byte(seg, &ss));
    JPEG_TRY(segment_byte(seg, &se));
    JPEG_TRY(segment_byte(seg, &a));
    // A baseline scan covers all coefficients, 0 to 63, in one pass with no successive
    // approximation.
    if (ss != 0 || se != 63 || a != 0 || seg->left != 0) {
        return JPEG_FORMAT;
    }
    // Tables may arrive in any order before the scan, so their presence can only be checked here.
    for (int c = 0; c < jd->components; c++) {
        if (jd->quant[jd->quant_id[c]] == nullptr || jd->huffman[jd->dc_table[c]] == nullptr ||
            jd->huffman[jd->ac_table[c]] == nullptr) {
            return JPEG_FORMAT;
        }
    }
    return JPEG_OK;
}

// Reads markers up to the start of the scan.
static jpeg_result read_headers(jpeg_decoder_t *jd) {
    uint8_t b0, b1;
    if (!jpeg_next_byte(jd, &b0) || !jpeg_next_byte(jd, &b1)) {
        return JPEG_INPUT_ERROR;
    }
    if (b0 != 0xFF || b1 != 0xD8) {
        return JPEG_FORMAT;
    }
    bool have_frame = false;
    for (;;) {
        uint8_t marker;
        do { // fill bytes 0xFF may precede a marker
            if (!jpeg_next_byte(jd, &marker)) {
                return JPEG_INPUT_ERROR;
            }
        } while (marker == 0xFF);
        // These markers carry no length field, so they must be caught before one is read.
        if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7) ||
            marker == 0x01) {
            return JPEG_FORMAT; // no image data before the end, or a marker out of place
        }
        uint16_t length;
        if (!read_u16(jd, &length)) {
            return JPEG_INPUT_ERROR;
        }
        // The length counts its own two bytes, so 2 means an empty segment. A length of 67 leaves
        // 65 bytes: one table head and 64 8-bit entries.
        if (length < 2) {
            return JPEG_FORMAT;
        }
        segment seg = {jd, uint32_t(length - 2)};
        switch (marker) {
        case 0xDB:
            JPEG_TRY(read_quant_tables(&seg));
            break;
        case 0xC4:
            JPEG_TRY(read_huffman_tables(&seg));
            break;
        case 0xC0:
        case 0xC1:
            if (have_frame) {
                return JPEG_FORMAT;
            }
            have_frame = true;
            JPEG_TRY(read_frame(&seg));
            break;
        case 0xDD: {
            if (length != 4 || !read_u16(jd, &jd->restart_interval)) {
                return length != 4 ? JPEG_FORMAT : JPEG_INPUT_ERROR;
            }
            // The interval was read directly rather than through seg, so without this the skip
            // below would drop two bytes of the next marker.
            seg.left = 0;
            break;
        }
        case 0xDA:
            if (!have_frame) {
                return JPEG_FORMAT;
            }
            // The only successful way out. read_scan insists on consuming its whole segment, so
            // the input then stands at the first byte of coded data.
            return read_scan(&seg);
        default:
            // Every other frame kind (progressive, lossless, hierarchical, arithmetic coding).
            if ((marker >= 0xC2 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 &&
                marker != 0xCC) {
                return JPEG_NOT_BASELINE;
            }
            if (marker == 0xCC) {
                return JPEG_NOT_BASELINE;
            }
            break; // application data, comments and the like are skipped
        }
        if (seg.left > 0 && !skip_bytes(jd, seg.left)) {
            return JPEG_INPUT_ERROR;
        }
    }
}

jpeg_result jpeg_prepare(jpeg_decoder_t *jd, jpeg_input_fn input, void *pool, size_t pool_size,
                         void *device) {
    // Later code relies on the zeros: null table pointers mean "not defined", and zero components
    // means "no frame yet".
    memset(jd, 0, sizeof(*jd));
    jd->device = device;
    jd->input = input;
    jd->pool = static_cast<uint8_t *>(pool);
    // The pool's start may be unaligned: align the first block.
    size_t misalign = reinterpret_cast<uintptr_t>(jd->pool) & 3u;
    if (misalign != 0) {
        if (pool_size < 4 - misalign) {
            return JPEG_POOL_TOO_SMALL;
        }
        jd->pool += 4 - misalign;
        pool_size -= 4 - misalign;
    }
    jd->pool_left = pool_size;
    if (input == nullptr || pool == nullptr) {
        return JPEG_PARAMETER;
    }
    // Must precede read_headers, which reads through this buffer.
    jd->in_buf = static_cast<uint8_t *>(jpeg_pool_take(jd, JPEG_INPUT_BUFFER_SIZE));
    if (jd->in_buf == nullptr) {
        return JPEG_POOL_TOO_SMALL;
    }
    JPEG_TRY(read_headers(jd));
    // The work buffers need 128 + 384 + 512 = 1024 bytes on top of the input buffer and whatever
    // tables the headers took.
    jd->coef = static_cast<int16_t *>(jpeg_pool_take(jd, 64 * sizeof(int16_t)));
    jd->samples = static_cast<uint8_t *>(jpeg_pool_take(jd, JPEG_SAMPLE_BYTES));
    jd->pixels = static_cast<uint8_t *>(jpeg_pool_take(jd, JPEG_PIXEL_BYTES));
    if (jd->coef == nullptr || jd->samples == nullptr || jd->pixels == nullptr) {
        return JPEG_POOL_TOO_SMALL;
    }
    // Set last, so a decoder whose preparation failed keeps the false left by the memset.
    jd->prepared = true;
    return JPEG_OK;
}
