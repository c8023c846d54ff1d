// Glyph lookup of built-in fonts.

#include "shared-module/fontio/builtinfont.h"

// The code point at s (len bytes left) and its length in *n; a malformed or cut-off sequence
// counts as one byte of no character (0xFFFFFFFF).
static uint32_t next_char(const uint8_t *s, uint32_t len, uint32_t *n) {
    uint8_t b = s[0];
    uint32_t need = b < 0x80             ? 0
                    : (b & 0xE0) == 0xC0 ? 1
                    : (b & 0xF0) == 0xE0 ? 2
                    : (b & 0xF8) == 0xF0 ? 3
                                         : 4;
    *n = 1;
    if (need == 0) {
        return b;
    }
    if (need == 4 || need >= len) {
        return 0xFFFFFFFFu;
    }
    uint32_t c = b & (0x3Fu >> need);
    for (uint32_t i = 1; i <= need; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            return 0xFFFFFFFFu;
        }
        c = (c << 6) | (s[i] & 0x3Fu);
    }
    *n = need + 1;
    return c;
}

uint8_t fontio_builtinfont_get_glyph_index(const fontio_builtinfont_t *self, uint32_t codepoint) {
    if (codepoint >= 32 && codepoint <= 126) {
        return uint8_t(codepoint - 32);
    }
    // Glyph 94 is '~'; the listed characters follow it. Index 255 means no glyph, so at most
    // 160 of them can be reached.
    uint32_t index = 95;
    const uint8_t *s = self->unicode_characters;
    uint32_t left = self->unicode_characters_len;
    while (left > 0 && index < FONTIO_NO_GLYPH) {
        uint32_t n;
        uint32_t c = next_char(s, left, &n);
        if (c == codepoint) {
            return uint8_t(index);
        }
        s += n;
        left -= n;
        ++index;
    }
    return FONTIO_NO_GLYPH;
}
