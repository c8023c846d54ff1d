// The terminal: placing glyphs, wrapping, scrolling by the grid's top-left cell, control
// characters, escape sequences and the status line.

#include "shared-module/terminalio/terminal.h"

#include "shared-bindings/displayio/tilegrid.h"
#include "shared-bindings/fontio/builtinfont.h"
#include "shared-bindings/lvfontio/ondiskfont.h"

static constexpr uint16_t NO_GLYPH = 0xFFFF;
static constexpr uint32_t NO_CHAR = 0xFFFFFFFFu;
static constexpr uint8_t ESC = 0x1B;

// ---- Glyphs ------------------------------------------------------------------------------------

static lvfontio_ondiskfont_t *ondisk_font(const terminalio_terminal_obj_t *self) {
    return nb_obj_is_exact_type(self->font, &lvfontio_ondiskfont_type)
               ? nb_obj_to_ptr<lvfontio_ondiskfont_t>(self->font)
               : nullptr;
}

// The tile showing c (an on-disk font takes a reference to it, on both halves of a full-width
// glyph), or NO_GLYPH.
static uint16_t glyph_index(terminalio_terminal_obj_t *self, uint32_t c, bool *full_width) {
    *full_width = false;
    if (lvfontio_ondiskfont_t *font = ondisk_font(self)) {
        int16_t slot = common_hal_lvfontio_ondiskfont_cache_glyph(font, c, full_width);
        return slot < 0 ? NO_GLYPH : uint16_t(slot);
    }
    uint8_t index =
        fontio_builtinfont_get_glyph_index(nb_obj_to_ptr<fontio_builtinfont_t>(self->font), c);
    return index == FONTIO_NO_GLYPH ? NO_GLYPH : index;
}

static void release_tile(terminalio_terminal_obj_t *self, uint16_t tile) {
    if (lvfontio_ondiskfont_t *font = ondisk_font(self)) {
        common_hal_lvfontio_ondiskfont_release_glyph(font, tile);
    }
}

static void retain_tile(terminalio_terminal_obj_t *self, uint16_t tile) {
    if (lvfontio_ondiskfont_t *font = ondisk_font(self)) {
        lvfontio_ondiskfont_retain_glyph(font, tile);
    }
}

static void release_cell(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, uint16_t x,
                         uint16_t y) {
    release_tile(self, common_hal_displayio_tilegrid_get_tile(grid, x, y));
}

// ---- Placing -----------------------------------------------------------------------------------

static void wrap_cursor(const displayio_tilegrid_t *grid, uint16_t *x, uint16_t *y) {
    if (*x >= grid->width_in_tiles) {
        *y = uint16_t(*y + *x / grid->width_in_tiles);
        *x = uint16_t(*x % grid->width_in_tiles);
    }
    if (*y >= grid->height_in_tiles) {
        *y = uint16_t(*y % grid->height_in_tiles);
    }
}

static void advance(const displayio_tilegrid_t *grid, uint16_t *x, uint16_t *y) {
    *x = uint16_t(*x + 1);
    wrap_cursor(grid, x, y);
}

// Places c at (*x, *y) of grid and advances. Without a glyph (or one the grid cannot show)
// nothing changes: the cell keeps its glyph and the reference to it. False then.
static bool set_tile(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, uint16_t *x,
                     uint16_t *y, uint32_t c, bool release_glyphs) {
    // Released first, so that a full cache can reuse the slot this cell gives up.
    if (release_glyphs) {
        release_cell(self, grid, *x, *y);
    }
    bool full_width;
    uint16_t index = glyph_index(self, c, &full_width);
    if (index != NO_GLYPH && uint32_t(index) + (full_width ? 1 : 0) >= grid->tiles_in_bitmap) {
        release_tile(self, index);
        if (full_width) {
            release_tile(self, uint16_t(index + 1));
        }
        index = NO_GLYPH;
    }
    if (index == NO_GLYPH) {
        if (release_glyphs) {
            retain_tile(self, common_hal_displayio_tilegrid_get_tile(grid, *x, *y));
        }
        return false;
    }
    if (full_width && *x + 1 == grid->width_in_tiles) {
        // Both halves go on the next row; this row's last cell becomes a space.
        bool space_full;
        uint16_t space = glyph_index(self, ' ', &space_full);
        if (space != NO_GLYPH && !space_full && space < grid->tiles_in_bitmap) {
            common_hal_displayio_tilegrid_set_tile(grid, *x, *y, space);
        } else {
            if (space != NO_GLYPH) {
                release_tile(self, space);
                if (space_full) {
                    release_tile(self, uint16_t(space + 1));
                }
            }
            if (release_glyphs) {
                retain_tile(self, common_hal_displayio_tilegrid_get_tile(grid, *x, *y));
            }
        }
        advance(grid, x, y);
        if (release_glyphs) {
            release_cell(self, grid, *x, *y);
        }
    }
    common_hal_displayio_tilegrid_set_tile(grid, *x, *y, index);
    advance(grid, x, y);
    if (full_width) {
        if (release_glyphs) {
            release_cell(self, grid, *x, *y);
        }
        common_hal_displayio_tilegrid_set_tile(grid, *x, *y, uint16_t(index + 1));
        advance(grid, x, y);
    }
    return true;
}

// Spaces in every cell of grid, the cursor (*x, *y) back at (0, 0). A font without a space glyph
// leaves the cells as they are.
static void fill_area(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, uint16_t *x,
                      uint16_t *y, bool release_glyphs) {
    *x = 0;
    *y = 0;
    uint32_t cells = uint32_t(grid->width_in_tiles) * grid->height_in_tiles;
    for (uint32_t i = 0; i < cells; ++i) {
        if (!set_tile(self, grid, x, y, ' ', release_glyphs) || (*x == 0 && *y == 0)) {
            break;
        }
    }
    *x = 0;
    *y = 0;
}

// Spaces from column x of the scroll area's row y to the row's end; the cursor is unchanged.
static void clear_to_row_end(terminalio_terminal_obj_t *self, uint16_t x, uint16_t y) {
    displayio_tilegrid_t *grid = self->scroll_area;
    uint16_t cx = x, cy = y;
    while (cy == y && cx < grid->width_in_tiles) {
        if (!set_tile(self, grid, &cx, &cy, ' ', true)) {
            break;
        }
        if (cx == 0) {
            break; // wrapped onto the next row (or around a one-row grid)
        }
    }
}

// ---- Construction ------------------------------------------------------------------------------

void common_hal_terminalio_terminal_construct(terminalio_terminal_obj_t *self,
                                              displayio_tilegrid_t *scroll_area, nb_obj_t font,
                                              displayio_tilegrid_t *status_bar) {
    self->font = font;
    self->scroll_area = scroll_area;
    self->status_bar = status_bar;
    self->cursor_x = self->cursor_y = 0;
    self->status_x = self->status_y = 0;
    self->vt_scroll_top = 0;
    self->vt_scroll_end = uint16_t(scroll_area->height_in_tiles - 1);
    self->osc_command = 0;
    self->in_osc_command = false;
    fill_area(self, scroll_area, &self->cursor_x, &self->cursor_y, false);
    if (status_bar != nullptr) {
        fill_area(self, status_bar, &self->status_x, &self->status_y, false);
    }
    // Row 0, where the cursor starts, is drawn as the bottom line (a single row is both).
    common_hal_displayio_tilegrid_set_top_left(scroll_area, 0,
                                               uint16_t(1 % scroll_area->height_in_tiles));
}

void terminalio_terminal_clear_status_bar(terminalio_terminal_obj_t *self) {
    if (self->status_bar != nullptr) {
        fill_area(self, self->status_bar, &self->status_x, &self->status_y, true);
    }
}

bool common_hal_terminalio_terminal_ready_to_tx(terminalio_terminal_obj_t *self) {
    return self->scroll_area != nullptr;
}

uint16_t common_hal_terminalio_terminal_get_cursor_x(terminalio_terminal_obj_t *self) {
    return self->cursor_x;
}

uint16_t common_hal_terminalio_terminal_get_cursor_y(terminalio_terminal_obj_t *self) {
    return self->cursor_y;
}

// ---- Writing -----------------------------------------------------------------------------------

// The code point at s (len > 0 bytes left), its length in *n. A malformed sequence, or one cut
// off by the end of the data, is NO_CHAR over the bytes it spans.
static uint32_t decode(const uint8_t *s, size_t len, size_t *n) {
    uint8_t b = s[0];
    *n = 1;
    if (b < 0x80) {
        return b;
    }
    size_t need = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
    if (need == 0) {
        return NO_CHAR; // a stray continuation byte or an invalid lead
    }
    uint32_t c = b & (0x3Fu >> need);
    for (size_t i = 1; i <= need; ++i) {
        if (i >= len) {
            *n = len;
            return NO_CHAR;
        }
        if ((s[i] & 0xC0) != 0x80) {
            *n = i;
            return NO_CHAR;
        }
        c = (c << 6) | (s[i] & 0x3Fu);
    }
    *n = need + 1;
    return c;
}

static bool is_digit(uint8_t b) {
    return b >= '0' && b <= '9';
}

// Reads decimal digits at data[*j] while *j < limit and fewer than max_digits were taken.
static uint32_t read_number(const uint8_t *data, size_t limit, size_t *j, int max_digits) {
    uint32_t n = 0;
    for (int d = 0; d < max_digits && *j < limit && is_digit(data[*j]); ++d, ++*j) {
        n = n * 10 + uint32_t(data[*j] - '0');
    }
    return n;
}

// The longest ESC [ sequence whose parameters are read, in bytes.
static constexpr size_t CSI_MAX_LEN = 12;

// The escape sequence at data[i] (ESC). Returns where normal processing continues; *start_y
// becomes the new starting row after positioning.
static size_t escape(terminalio_terminal_obj_t *self, const uint8_t *data, size_t len, size_t i,
                     uint16_t *start_y) {
    if (i + 1 >= len) {
        return len; // cut off: dropped
    }
    uint8_t kind = data[i + 1];
    if (kind != '[' && kind != ']') {
        return i + 1; // the ESC alone is dropped
    }
    size_t j = i + 2;
    uint32_t n = read_number(data, len, &j, 5);
    if (j >= len) {
        return len;
    }
    displayio_tilegrid_t *grid = self->scroll_area;
    if (kind == ']') {
        if (data[j] != ';') {
            return i + 1;
        }
        self->in_osc_command = true;
        self->osc_command = uint16_t(n > 65535 ? 65535 : n);
        return j + 1;
    }
    uint32_t params[3] = {n, 0, 0};
    for (int k = 1; k < 3 && data[j] == ';'; ++k) {
        ++j;
        size_t limit = i + CSI_MAX_LEN < len ? i + CSI_MAX_LEN : len;
        params[k] = read_number(data, limit, &j, 5);
        if (j >= len) {
            return len;
        }
    }
    switch (data[j]) {
    case 'D':
        self->cursor_x = params[0] > self->cursor_x ? 0 : uint16_t(self->cursor_x - params[0]);
        break;
    case 'H': {
        uint32_t row = params[0] > 0 ? params[0] - 1 : 0;
        uint32_t column = params[1] > 0 ? params[1] - 1 : 0;
        if (row >= grid->height_in_tiles) {
            row = grid->height_in_tiles - 1u;
        }
        if (column >= grid->width_in_tiles) {
            column = grid->width_in_tiles - 1u;
        }
        self->cursor_y = uint16_t((grid->top_left_y + row) % grid->height_in_tiles);
        self->cursor_x = uint16_t(column);
        *start_y = self->cursor_y;
        break;
    }
    case 'J':
        if (params[0] == 2) {
            common_hal_displayio_tilegrid_set_top_left(grid, 0, 0);
            fill_area(self, grid, &self->cursor_x, &self->cursor_y, true);
            *start_y = self->cursor_y;
        }
        break;
    case 'K':
        clear_to_row_end(self, self->cursor_x, self->cursor_y);
        break;
    case '?':
        return i + 1; // not a sequence of this terminal: the rest is text
    default:
        break; // understood and ignored ("m", "A", "C", a digit past the longest number, ...)
    }
    return j + 1;
}

// After a normal-mode character: wraps the cursor and, when it moved onto the row below the
// bottom line shown, scrolls one line and blanks that row.
static void after_character(terminalio_terminal_obj_t *self, uint16_t start_y) {
    displayio_tilegrid_t *grid = self->scroll_area;
    wrap_cursor(grid, &self->cursor_x, &self->cursor_y);
    if (self->cursor_y == start_y) {
        return;
    }
    uint16_t height = grid->height_in_tiles;
    uint16_t above = uint16_t((self->cursor_y + height - 1) % height);
    uint16_t bottom = uint16_t((grid->top_left_y + self->vt_scroll_end) % height);
    if (above != bottom) {
        return;
    }
    if (self->vt_scroll_top == 0 && self->vt_scroll_end == height - 1) {
        common_hal_displayio_tilegrid_set_top_left(grid, 0,
                                                   uint16_t((self->cursor_y + 1) % height));
    }
    clear_to_row_end(self, 0, self->cursor_y);
    self->cursor_x = 0;
}

// A title-mode character: text of command 0 goes to the status bar, the rest is discarded.
static void title_character(terminalio_terminal_obj_t *self, uint32_t c) {
    displayio_tilegrid_t *bar = self->status_bar;
    if (self->osc_command != 0 || bar == nullptr || self->status_y >= bar->height_in_tiles) {
        return;
    }
    if (self->status_x == 0 && self->status_y == 0) {
        fill_area(self, bar, &self->status_x, &self->status_y, true);
    }
    set_tile(self, bar, &self->status_x, &self->status_y, c, true);
}

size_t common_hal_terminalio_terminal_write(terminalio_terminal_obj_t *self, const uint8_t *data,
                                            size_t len) {
    if (self->scroll_area == nullptr) {
        return len;
    }
    size_t i = 0;
    while (i < len) {
        if (self->in_osc_command && data[i] == ESC) {
            if (i + 1 >= len) {
                break; // cut off: dropped
            }
            if (data[i + 1] == '\\') {
                self->in_osc_command = false;
                self->status_x = self->status_y = 0;
                i += 2;
                continue;
            }
        }
        if (!self->in_osc_command && data[i] == ESC) {
            uint16_t start_y = self->cursor_y;
            i = escape(self, data, len, i, &start_y);
            after_character(self, start_y);
            continue;
        }
        size_t n;
        uint32_t c = decode(data + i, len - i, &n);
        i += n;
        if (c == NO_CHAR) {
            continue;
        }
        if (self->in_osc_command) {
            title_character(self, c);
            continue;
        }
        uint16_t start_y = self->cursor_y;
        switch (c) {
        case 0x08:
            if (self->cursor_x > 0) {
                --self->cursor_x;
            }
            break;
        case 0x09:
            for (int k = 0; k < 4; ++k) {
                set_tile(self, self->scroll_area, &self->cursor_x, &self->cursor_y, ' ', true);
            }
            break;
        case 0x0A:
            ++self->cursor_y;
            break;
        case 0x0D:
            self->cursor_x = 0;
            break;
        default:
            if (c >= 0x20) {
                set_tile(self, self->scroll_area, &self->cursor_x, &self->cursor_y, c, true);
            }
            break;
        }
        after_character(self, start_y);
    }
    return len;
}
