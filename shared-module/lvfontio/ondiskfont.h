#pragma once
// OnDiskFont: a font in an LVGL binary font file whose glyphs are rendered on demand into a fixed
// cache of cells, one bitmap holding every slot side by side. Cells showing a glyph hold a
// reference to its slot; unreferenced slots are reused for new glyphs.
//
// The file is read through a small table of operations, so the same code serves fonts a program
// opens (a file object, memory from the collected heap) and the console's font, which lives
// outside the heap across program runs. Nothing here raises: failures are status codes.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/bitmap.h"

struct lvfontio_header_t {
    uint16_t font_size; // cell height
    uint16_t ascent;
    uint16_t default_advance_width; // cell width when not 0
    uint8_t index_to_loc_format;    // 1: 32-bit glyph offsets, else 16-bit
    uint8_t bits_per_pixel;         // 1, 2, 3, 4 or 8
    uint8_t glyph_bbox_xy_bits;     // each at most 32
    uint8_t glyph_bbox_wh_bits;
    uint8_t glyph_advance_bits;
    uint8_t glyph_header_bits; // advance + 2 * (xy + wh)
    uint8_t glyph_header_bytes;
};

struct lvfontio_cmap_range_t {
    uint32_t range_start; // code points, end exclusive
    uint32_t range_end;
    uint16_t glyph_offset; // first glyph id
    uint8_t format_type;   // 0, 2 or 3; anything else never matches
    uint16_t entries_count;
    uint32_t data_offset; // absolute file offset of the range's data
};

// How a font reaches its file and its memory. read gives a byte count (short at the end) or a
// negative number on failure; seek goes to an absolute offset.
struct lvfontio_ops_t {
    int32_t (*read)(uintptr_t file, void *buf, uint32_t len);
    bool (*seek)(uintptr_t file, uint32_t offset);
    void (*close)(uintptr_t file);
    // Zeroed memory or null. The collected heap's blocks are found through the font (scanned).
    void *(*alloc)(size_t size);
    void (*free)(void *p);
    // The bitmap's values: the raw pixel values, or 0/1 by a threshold (the console's font,
    // shown through a two-colour palette), in one bit per value.
    bool threshold;
};

struct lvfontio_ondiskfont_t {
    nb_obj_base_t base;
    displayio_bitmap_t *bitmap; // the glyph cache: max_glyphs slots of half_width_px x font_size
    nb_obj_t file_path;
    uint32_t *codepoints;       // per slot; LVFONTIO_EMPTY when free
    uint16_t *reference_counts; // per slot
    uint16_t max_glyphs;        // number of slots
    bool use_gc_allocator;      // memory of the collected heap (else the port's, across runs)
    uint8_t half_width_px;      // slot width
    const lvfontio_ops_t *ops;
    uintptr_t file;
    bool file_is_open; // false: deinitialised
    lvfontio_header_t header;
    lvfontio_cmap_range_t *cmap_ranges;
    uint16_t cmap_range_count;
    uint32_t loca_table_offset;
    uint32_t glyf_table_offset;
    uint32_t max_cid;
};

constexpr uint32_t LVFONTIO_EMPTY = 0xFFFFFFFFu;

enum lvfontio_status_t : uint8_t {
    LVFONTIO_OK,
    LVFONTIO_INVALID,   // not a font this loader can use (the file is closed)
    LVFONTIO_NO_MEMORY, // the cache did not fit (the file is closed)
};

// Reads the font's tables from file (already open; the font owns it from here) and sets up a
// cache of min(max_glyphs, what the font needs) slots, at most 32767 pixels wide. max_glyphs must
// be at least 1. On failure the file is closed and the font is left deinitialised.
lvfontio_status_t lvfontio_ondiskfont_load(lvfontio_ondiskfont_t *self, const lvfontio_ops_t *ops,
                                           uintptr_t file, uint16_t max_glyphs,
                                           bool use_gc_allocator);
// Closes the file and, for port-heap fonts, frees the cache. Safe to call twice.
void lvfontio_ondiskfont_deinit(lvfontio_ondiskfont_t *self);

// The slot showing codepoint, rendering it first when it is not cached, with one reference taken
// (on both slots of a full-width glyph, reported through *full_width); -1 when the font has no
// such glyph or no slot is free.
int16_t common_hal_lvfontio_ondiskfont_cache_glyph(lvfontio_ondiskfont_t *self, uint32_t codepoint,
                                                   bool *full_width);
// Drops one reference of slot (ignored beyond the slots or at 0).
void common_hal_lvfontio_ondiskfont_release_glyph(lvfontio_ondiskfont_t *self, uint32_t slot);
// Takes one more reference of slot (ignored beyond the slots).
void lvfontio_ondiskfont_retain_glyph(lvfontio_ondiskfont_t *self, uint32_t slot);
// Cell width and height.
void common_hal_lvfontio_ondiskfont_get_dimensions(const lvfontio_ondiskfont_t *self,
                                                   uint16_t *width, uint16_t *height);
bool common_hal_lvfontio_ondiskfont_deinited(const lvfontio_ondiskfont_t *self);
