#pragma once
// BuiltinFont: a fixed-cell font whose glyphs lie side by side in one read-only bitmap, the
// printable ASCII characters first and then the characters listed in unicode_characters.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/bitmap.h"

struct fontio_builtinfont_t {
    nb_obj_base_t base;
    const displayio_bitmap_t *bitmap; // all glyphs side by side, glyph i at x = i * width
    uint8_t width;                    // glyph cell size
    uint8_t height;
    const uint8_t *unicode_characters; // UTF-8: the glyphs after the ASCII ones, in order
    uint16_t unicode_characters_len;
};

// No glyph for a code point.
constexpr uint8_t FONTIO_NO_GLYPH = 255;

// The glyph index of codepoint: 32..126 give codepoint - 32, the k-th (1-based) character of
// unicode_characters gives 94 + k; anything else FONTIO_NO_GLYPH.
uint8_t fontio_builtinfont_get_glyph_index(const fontio_builtinfont_t *self, uint32_t codepoint);
