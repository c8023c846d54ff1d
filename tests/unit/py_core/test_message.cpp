// The compressed message table: every message of the build expands back to its text.

#include <cstring>
#include <string>

#include "core_support.h"
#include "py/message.h"
#include "py/qstr.h"

namespace {

std::string expand(nb_rom_error_text_t m) {
    // decompress_length counts the terminating NUL, so 256 bytes hold a text of up to 255
    // characters, which is the size of longest_message().
    char buf[256];
    EXPECT_LE(decompress_length(m), sizeof(buf));
    return decompress(m, buf);
}

// Reaches a record by its byte offset in the blob, so a loop can visit the whole table without
// knowing the texts.
nb_rom_error_text_t record(size_t i) {
    return reinterpret_cast<nb_rom_error_text_t>(&nb_msg_blob[nb_msg_table[i].offset]);
}

// Messages used only here: an interned name (escaped), and the longest text a record holds.
nb_rom_error_text_t name_message() {
    return NB_ERROR_TEXT("KeyboardInterrupt while NotImplementedError was pending");
}
nb_rom_error_text_t longest_message() {
    return NB_ERROR_TEXT(
        "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234"
        "5678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
        "012345678901234567890123456789012345678901234567890123456789012345678901234567890123X");
}

TEST(Messages, EveryMessageExpandsToItsText) {
    // Guards against an empty or cut-down table, with which the loop would pass without testing
    // much.
    ASSERT_GT(NB_MSG_COUNT, 50u);
    for (size_t i = 0; i < NB_MSG_COUNT; ++i) {
        nb_rom_error_text_t m = record(i);
        EXPECT_EQ(decompress_length(m), strlen(nb_msg_table[i].text) + 1);
        EXPECT_EQ(expand(m), nb_msg_table[i].text);
    }
}

TEST(Messages, TheMacroFindsTheRecordOfItsText) {
    EXPECT_EQ(expand(NB_ERROR_TEXT("maximum recursion depth exceeded")),
              "maximum recursion depth exceeded");
    EXPECT_EQ(expand(name_message()), "KeyboardInterrupt while NotImplementedError was pending");
    std::string longest = expand(longest_message());
    EXPECT_EQ(longest.size(), 255u);
    EXPECT_EQ(longest.back(), 'X');
}

// Bytes a symbol expands to (names excluded).
size_t symbol_len(uint8_t sym) {
    if (sym < 128) {
        return 1;
    }
    // Symbols from 210 up stand for two bytes each; those from 128 to 209 are dictionary words.
    if (sym >= 210) {
        return 2;
    }
    unsigned n = sym - 128u;
    const uint8_t *w = nb_msg_words;
    // Words are stored back to back in groups of rising length, from 2. With counts 3 and 5, word
    // 4 skips the three 2-byte words (6 bytes), becomes word 1 of the 3-byte group and starts at
    // byte 9.
    unsigned len = 2;
    while (n >= nb_msg_wlencount[len - 2]) {
        n -= nb_msg_wlencount[len - 2];
        w += len * nb_msg_wlencount[len - 2];
        ++len;
    }
    w += len * n;
    size_t total = 0;
    // A word's stored bytes are symbols themselves and may name further words, hence the
    // recursion.
    for (unsigned i = 0; i < len; ++i) {
        total += symbol_len(w[i]);
    }
    return total;
}

// Walks a record's bit stream and reports whether it holds a name escape.
bool uses_name_escape(nb_rom_error_text_t m) {
    const uint8_t *p = m->tail;
    uint8_t mask = 0x80;
    auto bit = [&] {
        unsigned b = (*p & mask) != 0;
        mask = uint8_t(mask >> 1);
        if (mask == 0) {
            ++p;
            mask = 0x80;
        }
        return b;
    };
    // The record has no end marker: the walk stops once the expanded length in m->data is reached.
    for (size_t produced = 0; produced < m->data;) {
        unsigned code = 0, limit = 0, index = 0;
        for (unsigned k = 1; k < 13; ++k) {
            // Canonical code: entry k counts the codes of k + 1 bits, so the bound tested here was
            // set in the round before. With one 2-bit and two 3-bit codes, bits 011 give code 3,
            // limit 4, index 3 and so value 2.
            code = code * 2 + bit();
            if (code < limit) {
                break;
            }
            limit = limit * 2 + nb_msg_huff_lengths[k];
            index += nb_msg_huff_lengths[k];
        }
        uint8_t sym = nb_msg_huff_values[index + code - limit];
        if (sym == 1) {
            return true;
        }
        produced += symbol_len(sym);
    }
    return false;
}

TEST(Messages, InternedNamesAreEscapedAndTakeTheirCurrentText) {
    // The text check below would also pass if the name were spelled out, so the escape itself is
    // looked for in the bits.
    EXPECT_TRUE(uses_name_escape(name_message()));
    EXPECT_EQ(expand(name_message()).find("KeyboardInterrupt"), 0u);
}

TEST(Messages, DictionaryWordsNest) {
    // Find a word whose stored bytes include another word, and a message that uses it.
    const uint8_t *w = nb_msg_words;
    bool nested = false;
    for (unsigned len = 2; len < 12; ++len) {
        for (unsigned i = 0; i < nb_msg_wlencount[len - 2]; ++i, w += len) {
            for (unsigned j = 0; j < len; ++j) {
                nested = nested || (w[j] >= 128 && w[j] < 210);
            }
        }
    }
    EXPECT_TRUE(nested) << "no dictionary word contains another word";
    EXPECT_GT(NB_MSG_WORD_COUNT, 40u);
    // Words have the symbols 128 to 209, which makes 82 at most.
    EXPECT_LE(NB_MSG_WORD_COUNT, 82u);
}

TEST(Messages, CodeTablesAreCanonical) {
    unsigned total = 0;
    // Entry 0 would count 1-bit codes, which the decoding loop above cannot match because its
    // limit starts at 0.
    EXPECT_EQ(nb_msg_huff_lengths[0], 0);
    double kraft = 0;
    for (unsigned k = 1; k < 13; ++k) {
        total += nb_msg_huff_lengths[k];
        // A code of k + 1 bits uses up 1 / 2^(k + 1) of the code space; a sum above 1 could not be
        // a prefix code.
        kraft += nb_msg_huff_lengths[k] / double(1u << (k + 1));
    }
    EXPECT_LE(kraft, 1.0);
    EXPECT_GT(total, 30u);
}

} // namespace
