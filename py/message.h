#pragma once
// Compressed user-facing messages.
//
// Write every user-facing message once, verbatim, as NB_ERROR_TEXT(string literal). The build
// gathers the texts from the sources, builds a Huffman code with a dictionary of frequent words
// and an escape for interned names, and generates the records; the macro becomes a pointer to the
// text's record, so the plain text never reaches the firmware image. A text that the generated
// table does not know fails to compile (rebuild to regenerate it).

#include <cstddef>
#include <cstdint>

// A compressed message: data = expanded length (no terminator), then the bit stream.
struct compressed_string {
    uint8_t data;
    uint8_t tail[];
};
typedef const compressed_string *nb_rom_error_text_t;

// The shared decoding tables and the records (generated).
extern const uint8_t nb_msg_huff_lengths[13];
extern const uint8_t nb_msg_huff_values[];
extern const uint8_t nb_msg_words[];
extern const uint8_t nb_msg_wlencount[10];
extern const uint8_t nb_msg_blob[];

// The buffer size decompress needs: expanded length + 1.
inline size_t decompress_length(nb_rom_error_text_t message) {
    return size_t(message->data) + 1;
}

// Expands message into buffer (at least decompress_length bytes) and terminates it; returns
// buffer. Allocates nothing; interned names are taken from the current pools.
char *decompress(nb_rom_error_text_t message, char *buffer);

#include "messages_generated.h"

#define NB_ERROR_TEXT(text)                                                                        \
    (reinterpret_cast<nb_rom_error_text_t>(&nb_msg_blob[nb_msg_offset(text)]))
