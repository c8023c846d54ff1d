// LVGL binary font files: the table walk, the glyph scan that sizes the cache, and the glyph
// cache itself. Every length and count read from the file is bounded before it is used: a file
// may be anything.

#include "shared-module/lvfontio/ondiskfont.h"

#include "shared-bindings/displayio/bitmap.h"

#include <cstring>

// ---- File access -------------------------------------------------------------------------------

static bool read_at(lvfontio_ondiskfont_t *self, uint32_t offset, void *buf, uint32_t len) {
    return self->ops->seek(self->file, offset) &&
           self->ops->read(self->file, buf, len) == int32_t(len);
}

static uint16_t u16(const uint8_t *p) {
    return uint16_t(p[0] | (p[1] << 8));
}

static uint32_t u32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Bits of the file, most significant first, refilled a buffer at a time from `pos`.
struct bit_reader_t {
    lvfontio_ondiskfont_t *font;
    uint32_t pos; // file offset of the next buffer
    uint8_t buf[32];
    uint8_t len;  // bytes in buf
    uint8_t next; // next byte of buf
    uint8_t byte;
    uint8_t bits_left; // of byte
    bool failed;
};

static void bits_start(bit_reader_t *r, lvfontio_ondiskfont_t *font, uint32_t pos) {
    r->font = font;
    r->pos = pos;
    r->len = r->next = r->bits_left = 0;
    r->failed = false;
}

static uint32_t bits_read(bit_reader_t *r, uint8_t n) {
    uint32_t v = 0;
    for (uint8_t i = 0; i < n; ++i) {
        if (r->bits_left == 0) {
            if (r->next == r->len) {
                lvfontio_ondiskfont_t *f = r->font;
                int32_t got = -1;
                if (f->ops->seek(f->file, r->pos)) {
                    got = f->ops->read(f->file, r->buf, sizeof r->buf);
                }
                if (got <= 0 || got > int32_t(sizeof r->buf)) {
                    r->failed = true;
                    return 0;
                }
                r->len = uint8_t(got);
                r->next = 0;
                r->pos += uint32_t(got);
            }
            r->byte = r->buf[r->next++];
            r->bits_left = 8;
        }
        --r->bits_left;
        v = (v << 1) | ((r->byte >> r->bits_left) & 1u);
    }
    return v;
}

// A two's-complement value of n bits (n <= 32).
static int32_t sign_extend(uint32_t v, uint8_t n) {
    if (n == 0 || n >= 32) {
        return int32_t(v);
    }
    uint32_t sign = uint32_t(1) << (n - 1);
    return int32_t((v ^ sign) - sign);
}

struct glyph_header_t {
    uint32_t advance;
    int32_t x;
    int32_t y;
    uint32_t w;
    uint32_t h;
};

static void read_glyph_header(bit_reader_t *r, const lvfontio_header_t *h, glyph_header_t *g) {
    g->advance = bits_read(r, h->glyph_advance_bits);
    g->x = sign_extend(bits_read(r, h->glyph_bbox_xy_bits), h->glyph_bbox_xy_bits);
    g->y = sign_extend(bits_read(r, h->glyph_bbox_xy_bits), h->glyph_bbox_xy_bits);
    g->w = bits_read(r, h->glyph_bbox_wh_bits);
    g->h = bits_read(r, h->glyph_bbox_wh_bits);
}

// The file offset of glyph id's record, or false.
static bool glyph_offset(lvfontio_ondiskfont_t *self, uint32_t id, uint32_t *offset) {
    uint8_t b[4];
    bool wide = self->header.index_to_loc_format == 1;
    uint32_t at = self->loca_table_offset + id * (wide ? 4u : 2u);
    if (!read_at(self, at, b, wide ? 4 : 2)) {
        return false;
    }
    uint32_t rel = wide ? u32(b) : u16(b);
    *offset = self->glyf_table_offset + rel;
    return *offset >= self->glyf_table_offset; // no wrap
}

// ---- Memory ------------------------------------------------------------------------------------

// Leaves the font owning no blocks (after they were freed, or before any were taken).
static void forget_memory(lvfontio_ondiskfont_t *self) {
    self->bitmap = nullptr;
    self->codepoints = nullptr;
    self->reference_counts = nullptr;
    self->cmap_ranges = nullptr;
    self->cmap_range_count = 0;
    self->max_glyphs = 0;
}

static void release_memory(lvfontio_ondiskfont_t *self) {
    // Blocks of the collected heap go with the font; the port heap's must be given back.
    if (!self->use_gc_allocator) {
        if (self->bitmap != nullptr) {
            self->ops->free(self->bitmap->data);
        }
        self->ops->free(self->bitmap);
        self->ops->free(self->codepoints);
        self->ops->free(self->reference_counts);
        self->ops->free(self->cmap_ranges);
    }
    forget_memory(self);
}

void lvfontio_ondiskfont_deinit(lvfontio_ondiskfont_t *self) {
    if (self->file_is_open) {
        self->ops->close(self->file);
        self->file_is_open = false;
    }
    if (self->ops != nullptr) {
        release_memory(self);
    }
}

bool common_hal_lvfontio_ondiskfont_deinited(const lvfontio_ondiskfont_t *self) {
    return !self->file_is_open;
}

// ---- Loading -----------------------------------------------------------------------------------

static bool tag_is(const uint8_t *hdr, const char *tag) {
    return memcmp(hdr + 4, tag, 4) == 0;
}

static bool read_head(lvfontio_ondiskfont_t *self, uint32_t body) {
    uint8_t b[35];
    if (!read_at(self, body, b, sizeof b)) {
        return false;
    }
    lvfontio_header_t *h = &self->header;
    h->font_size = u16(b + 6);
    h->ascent = u16(b + 8);
    h->default_advance_width = u16(b + 22);
    h->index_to_loc_format = b[26];
    h->bits_per_pixel = b[29];
    h->glyph_bbox_xy_bits = b[30];
    h->glyph_bbox_wh_bits = b[31];
    h->glyph_advance_bits = b[32];
    if (h->glyph_bbox_xy_bits > 32 || h->glyph_bbox_wh_bits > 32 || h->glyph_advance_bits > 32) {
        return false;
    }
    uint8_t bpp = h->bits_per_pixel;
    if (bpp != 1 && bpp != 2 && bpp != 3 && bpp != 4 && bpp != 8) {
        return false;
    }
    if (h->font_size == 0 || h->font_size > 255) {
        return false; // a cell is at most 255 pixels high
    }
    uint32_t bits = h->glyph_advance_bits + 2u * (h->glyph_bbox_xy_bits + h->glyph_bbox_wh_bits);
    h->glyph_header_bits = uint8_t(bits); // at most 160
    h->glyph_header_bytes = uint8_t((bits + 7) / 8);
    return true;
}

// One record per subtable, at most what the table holds; false when memory runs out.
static lvfontio_status_t read_cmap(lvfontio_ondiskfont_t *self, uint32_t start, uint32_t length) {
    uint8_t b[16];
    if (!read_at(self, start + 8, b, 4)) {
        return LVFONTIO_INVALID;
    }
    uint32_t count = u32(b);
    uint32_t room = length >= 12 ? (length - 12) / 16 : 0;
    if (count > room) {
        count = room;
    }
    if (count > UINT16_MAX) {
        count = UINT16_MAX;
    }
    if (self->cmap_ranges != nullptr && !self->use_gc_allocator) {
        self->ops->free(self->cmap_ranges); // a second cmap table replaces the first
    }
    self->cmap_ranges = nullptr;
    self->cmap_range_count = 0;
    if (count == 0) {
        return LVFONTIO_OK;
    }
    auto *ranges = static_cast<lvfontio_cmap_range_t *>(
        self->ops->alloc(size_t(count) * sizeof(lvfontio_cmap_range_t)));
    if (ranges == nullptr) {
        return LVFONTIO_NO_MEMORY;
    }
    self->cmap_ranges = ranges;
    for (uint32_t i = 0; i < count; ++i) {
        if (!read_at(self, start + 12 + i * 16, b, 16)) {
            return LVFONTIO_INVALID;
        }
        lvfontio_cmap_range_t *r = &ranges[i];
        uint32_t data = u32(b);
        r->range_start = u32(b + 4);
        uint32_t end = r->range_start + u16(b + 8);
        r->range_end = end < r->range_start ? UINT32_MAX : end;
        r->glyph_offset = u16(b + 10);
        r->entries_count = u16(b + 12);
        r->format_type = b[14];
        r->data_offset = start + data;
        if (r->data_offset < start) {
            r->format_type = 0xFF; // data beyond any file: never matched
        }
        self->cmap_range_count = uint16_t(i + 1);
    }
    return LVFONTIO_OK;
}

// Scans the glyphs' advances: the cell width and the number of slots the whole font needs.
static bool scan_glyphs(lvfontio_ondiskfont_t *self, uint8_t *cell_width, uint32_t *slots) {
    const lvfontio_header_t *h = &self->header;
    uint32_t width_a = h->default_advance_width, width_b = 0;
    uint32_t count_a = 0, count_b = 0;
    for (uint32_t id = 1; id < self->max_cid; ++id) {
        uint32_t offset;
        if (!glyph_offset(self, id, &offset)) {
            break;
        }
        bit_reader_t r;
        bits_start(&r, self, offset);
        glyph_header_t g;
        read_glyph_header(&r, h, &g);
        if (r.failed) {
            break;
        }
        if (g.advance == 0) {
            continue;
        }
        if (g.advance == width_a) {
            ++count_a;
        } else if (g.advance == width_b) {
            ++count_b;
        } else if (count_a == 0) {
            width_a = g.advance;
            count_a = 1;
        } else if (count_b == 0) {
            width_b = g.advance;
            count_b = 1;
        } else {
            break; // a third width: the rest is not sized
        }
    }
    uint32_t width;
    if (h->default_advance_width != 0) {
        width = h->default_advance_width;
        *slots = count_a + count_b;
    } else if (count_b == 0) {
        width = width_a;
        *slots = count_a;
    } else {
        bool a_full = width_a > width_b;
        width = (a_full ? width_a : width_b) / 2;
        *slots = a_full ? 2 * count_a + count_b : count_a + 2 * count_b;
    }
    if (width == 0) {
        width = 1;
    }
    if (width > 255) {
        return false; // a cell is at most 255 pixels wide
    }
    if (*slots == 0) {
        *slots = 1;
    }
    *cell_width = uint8_t(width);
    return true;
}

static lvfontio_status_t fail(lvfontio_ondiskfont_t *self, lvfontio_status_t status) {
    lvfontio_ondiskfont_deinit(self);
    return status;
}

lvfontio_status_t lvfontio_ondiskfont_load(lvfontio_ondiskfont_t *self, const lvfontio_ops_t *ops,
                                           uintptr_t file, uint16_t max_glyphs,
                                           bool use_gc_allocator) {
    self->ops = ops;
    self->file = file;
    self->file_is_open = true;
    self->use_gc_allocator = use_gc_allocator;
    forget_memory(self);
    memset(&self->header, 0, sizeof self->header);
    self->loca_table_offset = self->glyf_table_offset = self->max_cid = 0;

    bool head = false, cmap = false, loca = false, glyf = false;
    uint32_t loca_length = 0;
    uint32_t pos = 0;
    while (!(head && cmap && loca && glyf)) {
        uint8_t hdr[8];
        if (!read_at(self, pos, hdr, 8)) {
            break;
        }
        uint32_t length = u32(hdr);
        if (length < 8) {
            break; // 0, or shorter than its own header: the walk would not advance
        }
        if (tag_is(hdr, "head")) {
            if (!read_head(self, pos + 8)) {
                return fail(self, LVFONTIO_INVALID);
            }
            head = true;
        } else if (tag_is(hdr, "cmap")) {
            lvfontio_status_t s = read_cmap(self, pos, length);
            if (s != LVFONTIO_OK) {
                return fail(self, s);
            }
            cmap = true;
        } else if (tag_is(hdr, "loca")) {
            uint8_t b[4];
            if (!read_at(self, pos + 8, b, 4)) {
                break;
            }
            self->max_cid = u32(b);
            self->loca_table_offset = pos + 12;
            loca_length = length;
            loca = true;
        } else if (tag_is(hdr, "glyf")) {
            self->glyf_table_offset = pos;
            glyf = true;
        }
        if (pos + length < pos) {
            break; // a length that wraps the walk
        }
        pos += length;
    }
    if (!(head && cmap && loca && glyf)) {
        return fail(self, LVFONTIO_INVALID);
    }
    // Only the ids the loca table holds exist; glyph 0 is reserved, so at least one more.
    uint32_t entry = self->header.index_to_loc_format == 1 ? 4 : 2;
    uint32_t room = loca_length >= 12 ? (loca_length - 12) / entry : 0;
    if (self->max_cid > room) {
        self->max_cid = room;
    }
    if (self->max_cid < 2) {
        return fail(self, LVFONTIO_INVALID);
    }
    uint8_t cell_width;
    uint32_t slots;
    if (!scan_glyphs(self, &cell_width, &slots)) {
        return fail(self, LVFONTIO_INVALID);
    }
    uint32_t count = max_glyphs < slots ? max_glyphs : slots;
    if (count * cell_width > 32767) {
        count = 32767 / cell_width; // the cache's width is a coordinate
    }
    if (count == 0) {
        count = 1;
    }
    self->half_width_px = cell_width;

    uint32_t bits_per_value;
    if (ops->threshold) {
        bits_per_value = 1;
    } else {
        uint8_t bpp = self->header.bits_per_pixel;
        bits_per_value = bpp == 8 ? 16 : uint32_t(1) << bpp;
    }
    uint32_t width = count * cell_width;
    uint32_t height = self->header.font_size;
    size_t stride_bytes = size_t((width * bits_per_value + 31) / 32) * 4;
    self->codepoints = static_cast<uint32_t *>(ops->alloc(count * sizeof(uint32_t)));
    self->reference_counts = static_cast<uint16_t *>(ops->alloc(count * sizeof(uint16_t)));
    displayio_bitmap_t *bitmap =
        static_cast<displayio_bitmap_t *>(ops->alloc(sizeof(displayio_bitmap_t)));
    self->bitmap = bitmap;
    uint32_t *data = static_cast<uint32_t *>(ops->alloc(stride_bytes * height));
    if (self->codepoints == nullptr || self->reference_counts == nullptr || bitmap == nullptr ||
        data == nullptr) {
        if (!use_gc_allocator) {
            ops->free(data);
        }
        return fail(self, LVFONTIO_NO_MEMORY);
    }
    bitmap->base.type = &displayio_bitmap_type;
    common_hal_displayio_bitmap_construct_from_buffer(bitmap, width, height, bits_per_value, data,
                                                      false);
    for (uint32_t i = 0; i < count; ++i) {
        self->codepoints[i] = LVFONTIO_EMPTY;
    }
    self->max_glyphs = uint16_t(count);
    return LVFONTIO_OK;
}

// ---- The glyph cache ---------------------------------------------------------------------------

void common_hal_lvfontio_ondiskfont_get_dimensions(const lvfontio_ondiskfont_t *self,
                                                   uint16_t *width, uint16_t *height) {
    *width = self->half_width_px;
    *height = self->header.font_size;
}

void common_hal_lvfontio_ondiskfont_release_glyph(lvfontio_ondiskfont_t *self, uint32_t slot) {
    if (slot < self->max_glyphs && self->reference_counts[slot] > 0) {
        --self->reference_counts[slot];
    }
}

void lvfontio_ondiskfont_retain_glyph(lvfontio_ondiskfont_t *self, uint32_t slot) {
    if (slot < self->max_glyphs && self->reference_counts[slot] < UINT16_MAX) {
        ++self->reference_counts[slot];
    }
}

// The glyph id of codepoint through the first cmap range holding it, or -1.
static int32_t find_glyph_id(lvfontio_ondiskfont_t *self, uint32_t u) {
    for (uint16_t i = 0; i < self->cmap_range_count; ++i) {
        const lvfontio_cmap_range_t *r = &self->cmap_ranges[i];
        if (u < r->range_start || u >= r->range_end) {
            continue;
        }
        uint32_t delta = u - r->range_start;
        uint32_t id;
        if (r->format_type == 2) {
            id = r->glyph_offset + delta;
        } else if (r->format_type == 3) {
            // A sorted list of code-point deltas; scanned in blocks.
            uint8_t b[64];
            uint32_t found = UINT32_MAX;
            for (uint32_t k = 0; k < r->entries_count && found == UINT32_MAX;) {
                uint32_t n = r->entries_count - k < 32 ? r->entries_count - k : 32;
                if (!read_at(self, r->data_offset + k * 2, b, n * 2)) {
                    return -1;
                }
                for (uint32_t m = 0; m < n; ++m) {
                    if (u16(b + m * 2) == delta) {
                        found = k + m;
                        break;
                    }
                }
                k += n;
            }
            if (found == UINT32_MAX) {
                return -1;
            }
            id = r->glyph_offset + found;
        } else if (r->format_type == 0) {
            uint8_t b;
            if (delta >= r->entries_count || !read_at(self, r->data_offset + delta, &b, 1)) {
                return -1;
            }
            id = r->glyph_offset + b;
        } else {
            continue; // formats this loader does not read never match
        }
        return id < self->max_cid ? int32_t(id) : -1;
    }
    return -1;
}

static uint32_t next_slot(const lvfontio_ondiskfont_t *self, uint32_t s) {
    return s + 1 == self->max_glyphs ? 0 : s + 1;
}

// The other half of a full-width glyph in slot s, or s itself: pairs are adjacent slots that
// never wrap around the cache's end.
static uint32_t partner_slot(const lvfontio_ondiskfont_t *self, uint32_t s) {
    uint32_t c = self->codepoints[s];
    if (c == LVFONTIO_EMPTY) {
        return s;
    }
    if (s > 0 && self->codepoints[s - 1] == c) {
        return s - 1;
    }
    if (s + 1 < self->max_glyphs && self->codepoints[s + 1] == c) {
        return s + 1;
    }
    return s;
}

static bool free_slot(const lvfontio_ondiskfont_t *self, uint32_t s) {
    return self->codepoints[s] == LVFONTIO_EMPTY && self->reference_counts[s] == 0;
}

// Empties slot s for reuse, and the other half of a full-width glyph it holds half of, so that
// no half is ever found alone.
static void evict(lvfontio_ondiskfont_t *self, uint32_t s) {
    self->codepoints[partner_slot(self, s)] = LVFONTIO_EMPTY;
    self->codepoints[s] = LVFONTIO_EMPTY;
}

// Slots for a new glyph (two adjacent for full width), preferring empty ones; -1 when every
// candidate is referenced.
static int32_t choose_slot(lvfontio_ondiskfont_t *self, uint32_t u, bool full_width) {
    uint32_t n = self->max_glyphs;
    if (full_width) {
        for (uint32_t j = 0; j + 1 < n; ++j) {
            if (free_slot(self, j) && free_slot(self, j + 1)) {
                return int32_t(j);
            }
        }
        for (uint32_t j = 0; j + 1 < n; ++j) {
            if (self->reference_counts[j] == 0 && self->reference_counts[j + 1] == 0) {
                evict(self, j);
                evict(self, j + 1);
                return int32_t(j);
            }
        }
        return -1;
    }
    uint32_t start = u % n;
    uint32_t s = start;
    for (uint32_t k = 0; k < n; ++k, s = next_slot(self, s)) {
        if (free_slot(self, s)) {
            return int32_t(s);
        }
    }
    for (uint32_t k = 0; k < n; ++k, s = next_slot(self, s)) {
        if (self->reference_counts[s] == 0) {
            evict(self, s);
            return int32_t(s);
        }
    }
    return -1;
}

// Draws glyph g (its pixels follow at the reader) into the cells of slots [slot, slot + cells).
static void draw_glyph(lvfontio_ondiskfont_t *self, bit_reader_t *r, const glyph_header_t *g,
                       uint32_t slot, uint32_t cells) {
    displayio_bitmap_t *bitmap = self->bitmap;
    int32_t cw = self->half_width_px;
    int32_t left = int32_t(slot) * cw;
    int32_t right = left + int32_t(cells) * cw; // exclusive
    int32_t height = self->header.font_size;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = left; x < right; ++x) {
            displayio_bitmap_write_pixel(bitmap, int16_t(x), int16_t(y), 0);
        }
    }
    uint8_t bpp = self->header.bits_per_pixel;
    uint32_t max_value = (uint32_t(1) << bpp) - 1;
    // Rows and columns beyond the cells are read past, never drawn; a glyph can hold at most
    // what the file holds, and reading stops at its end.
    int64_t top = int64_t(self->header.ascent) - (int64_t(g->y) + int64_t(g->h));
    for (uint32_t j = 0; j < g->h && !r->failed; ++j) {
        int64_t y = top + j;
        for (uint32_t i = 0; i < g->w && !r->failed; ++i) {
            uint32_t v = bits_read(r, bpp);
            int64_t x = int64_t(left) + g->x + i;
            if (v == 0 || y < 0 || y >= height || x < left || x >= right) {
                continue;
            }
            if (self->ops->threshold) {
                v = 2 * v > max_value ? 1 : 0;
            }
            displayio_bitmap_write_pixel(bitmap, int16_t(x), int16_t(y), v);
        }
        if (y >= height) {
            break; // the rest lies below the cell
        }
    }
}

int16_t common_hal_lvfontio_ondiskfont_cache_glyph(lvfontio_ondiskfont_t *self, uint32_t u,
                                                   bool *full_width) {
    *full_width = false;
    uint32_t n = self->max_glyphs;
    if (n == 0 || u == LVFONTIO_EMPTY) {
        return -1;
    }
    uint32_t s = u % n;
    for (uint32_t k = 0; k < n; ++k, s = next_slot(self, s)) {
        if (self->codepoints[s] != u) {
            continue;
        }
        // A full-width glyph is found by either half; its left one is the glyph's slot.
        uint32_t other = partner_slot(self, s);
        uint32_t left = other < s ? other : s;
        uint32_t right = other < s ? s : other;
        lvfontio_ondiskfont_retain_glyph(self, left);
        if (right != left) {
            lvfontio_ondiskfont_retain_glyph(self, right);
            *full_width = true;
        }
        return int16_t(left);
    }
    if (!self->file_is_open) {
        return -1;
    }
    int32_t id = find_glyph_id(self, u);
    uint32_t offset;
    if (id < 0 || !glyph_offset(self, uint32_t(id), &offset)) {
        return -1;
    }
    bit_reader_t r;
    bits_start(&r, self, offset);
    glyph_header_t g;
    read_glyph_header(&r, &self->header, &g);
    if (r.failed) {
        return -1;
    }
    bool full = g.advance > self->half_width_px;
    int32_t slot = choose_slot(self, u, full);
    if (slot < 0) {
        return -1;
    }
    self->codepoints[slot] = u;
    self->reference_counts[slot] = 1;
    if (full) {
        self->codepoints[slot + 1] = u;
        self->reference_counts[slot + 1] = 1;
    }
    draw_glyph(self, &r, &g, uint32_t(slot), full ? 2 : 1);
    *full_width = full;
    return int16_t(slot);
}
