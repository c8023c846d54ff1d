// Expansion of compressed messages: canonical Huffman decoding with a nested word dictionary
// and an escape for interned names. Allocates nothing.

#include <cstring>

#include "py/message.h"
#include "py/qstr.h"

namespace {

struct bit_reader_t {
    const uint8_t *p;
    uint8_t mask;
};

unsigned read_bit(bit_reader_t *r) {
    unsigned bit = (*r->p & r->mask) != 0;
    r->mask = uint8_t(r->mask >> 1);
    if (r->mask == 0) {
        ++r->p;
        r->mask = 0x80;
    }
    return bit;
}

// Appends to out (capacity cap, including the terminator) without overflowing.
struct text_builder_t {
    char *buf;
    size_t len;
    size_t cap;
};

void put_byte(text_builder_t *b, uint8_t c) {
    if (b->len + 1 < b->cap) {
        b->buf[b->len++] = char(c);
    }
}

void put_symbol(text_builder_t *b, uint8_t sym);

void put_word(text_builder_t *b, unsigned n) {
    const uint8_t *w = nb_msg_words;
    unsigned length = 2;
    while (length < 12 && n >= nb_msg_wlencount[length - 2]) {
        n -= nb_msg_wlencount[length - 2];
        w += length * nb_msg_wlencount[length - 2];
        ++length;
    }
    w += length * n;
    for (unsigned i = 0; i < length; ++i) {
        // Words only hold shorter words, so this recursion is at most ten deep.
        put_symbol(b, w[i]);
    }
}

void put_symbol(text_builder_t *b, uint8_t sym) {
    if (sym >= 128 && sym < 128 + 82) {
        put_word(b, sym - 128u);
    } else if (sym >= 128) {
        put_byte(b, uint8_t(0xC0 | (sym >> 6)));
        put_byte(b, uint8_t(0x80 | (sym & 0x3F)));
    } else {
        put_byte(b, sym);
    }
}

} // namespace

char *decompress(nb_rom_error_text_t message, char *buffer) {
    text_builder_t b = {buffer, 0, size_t(message->data) + 1};
    bit_reader_t r = {message->tail, 0x80};
    while (b.len < message->data) {
        unsigned code = 0;
        unsigned limit = 0;
        unsigned index = 0;
        for (unsigned k = 1; k < 14; ++k) {
            code = code * 2 + read_bit(&r);
            if (code < limit) {
                break;
            }
            if (k == 13) {
                buffer[b.len] = '\0'; // corrupt stream: never produced by the generator
                return buffer;
            }
            limit = limit * 2 + nb_msg_huff_lengths[k];
            index += nb_msg_huff_lengths[k];
        }
        uint8_t sym = nb_msg_huff_values[index + code - limit];
        size_t before = b.len;
        if (sym == 1) {
            unsigned q = 0;
            for (unsigned i = 0; i < 11; ++i) {
                q = q * 2 + read_bit(&r);
            }
            size_t len;
            const uint8_t *data = qstr_data(q, &len);
            for (size_t i = 0; i < len; ++i) {
                put_byte(&b, data[i]);
            }
        } else {
            put_symbol(&b, sym);
        }
        if (b.len == before) {
            break; // nothing more fits (or an empty name): stop rather than spin
        }
    }
    buffer[b.len] = '\0';
    return buffer;
}
