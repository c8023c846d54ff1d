// Fuzz target: arbitrary bytes as an LVGL binary font file. Loading must end in a font or a
// refusal, never a hang or a read outside the file; a loaded font's cache must hand out slots
// inside it, draw each glyph only into its own slot's cells, keep full-width pairs together and
// reuse slots once they are released. The first byte chooses the console's thresholded cache or
// raw values and the slot count.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shared-module/lvfontio/ondiskfont.h"
#include "tests/support/fuzz_harness.h"

struct memfile_t {
    const uint8_t *data;
    size_t size;
    size_t pos;
    bool closed;
};

static int32_t mem_read(uintptr_t file, void *buf, uint32_t len) {
    memfile_t *f = reinterpret_cast<memfile_t *>(file);
    if (f->closed) {
        fuzz_fail("read after close", NB_OBJ_NULL);
    }
    size_t n = f->pos < f->size ? f->size - f->pos : 0;
    if (n > len) {
        n = len;
    }
    if (n > 0) { // a position past the end makes no pointer
        memcpy(buf, f->data + f->pos, n);
        f->pos += n;
    }
    return int32_t(n);
}

static bool mem_seek(uintptr_t file, uint32_t offset) {
    memfile_t *f = reinterpret_cast<memfile_t *>(file);
    f->pos = offset; // past the end is allowed; reads there give nothing
    return true;
}

static void mem_close(uintptr_t file) {
    reinterpret_cast<memfile_t *>(file)->closed = true;
}

static void *mem_alloc(size_t size) {
    // Larger caches take the no-memory path: a fuzz run spends its time on the parsing.
    return size > (size_t(1) << 20) ? nullptr : calloc(1, size);
}

static const lvfontio_ops_t raw_ops = {mem_read, mem_seek, mem_close, mem_alloc, free, false};
static const lvfontio_ops_t console_ops = {mem_read, mem_seek, mem_close, mem_alloc, free, true};

// Bitmap words outside slot cells [first, first + cells) must not change.
static void check_only_slot_drawn(const lvfontio_ondiskfont_t *font,
                                  const std::vector<uint32_t> &before, int16_t slot, bool full) {
    const displayio_bitmap_t *b = font->bitmap;
    uint32_t cw = font->half_width_px;
    uint32_t left = uint32_t(slot) * cw, right = left + (full ? 2 : 1) * cw;
    for (uint32_t y = 0; y < b->height; ++y) {
        for (uint32_t x = 0; x < b->width; ++x) {
            if (x >= left && x < right) {
                continue;
            }
            displayio_bitmap_t old = *b;
            old.data = const_cast<uint32_t *>(before.data());
            if (displayio_bitmap_read(&old, x, y) != displayio_bitmap_read(b, x, y)) {
                fuzz_fail("a glyph was drawn outside its slot", NB_OBJ_NULL);
            }
        }
    }
}

static void exercise(lvfontio_ondiskfont_t *font, const uint8_t *data, size_t size) {
    uint32_t n = font->max_glyphs;
    const displayio_bitmap_t *b = font->bitmap;
    if (n == 0 || b == nullptr || b->width != n * font->half_width_px || b->width > 32767 ||
        b->height != font->header.font_size) {
        fuzz_fail("a cache of the wrong size", NB_OBJ_NULL);
    }
    // Code points: printable ASCII, then some from the input's end.
    std::vector<uint32_t> points;
    for (uint32_t c = 32; c < 127; ++c) {
        points.push_back(c);
    }
    for (size_t i = 0; i + 4 <= size && i < 64; i += 4) {
        uint32_t v;
        memcpy(&v, data + size - 4 - i, 4);
        points.push_back(v);
        points.push_back(v & 0xFFFF);
    }
    size_t words = size_t(b->stride) * b->height;
    // Comparing the whole cache after every glyph is for small caches only.
    bool compare = uint32_t(b->width) * b->height <= (1u << 13);
    for (int round = 0; round < 2; ++round) {
        std::vector<int16_t> held;
        for (uint32_t c : points) {
            std::vector<uint32_t> before;
            if (compare) {
                before.assign(b->data, b->data + words);
            }
            bool full = false;
            int16_t slot = common_hal_lvfontio_ondiskfont_cache_glyph(font, c, &full);
            if (slot < 0) {
                continue;
            }
            if (uint32_t(slot) + (full ? 1 : 0) >= n || font->codepoints[slot] != c ||
                (full && font->codepoints[slot + 1] != c)) {
                fuzz_fail("cache_glyph gave a slot that does not hold the glyph", NB_OBJ_NULL);
            }
            if (compare) {
                check_only_slot_drawn(font, before, slot, full);
            }
            held.push_back(slot);
            if (full) {
                held.push_back(int16_t(slot + 1));
            }
        }
        // Every full-width half has its partner.
        for (uint32_t s = 0; s < n; ++s) {
            uint32_t c = font->codepoints[s];
            if (c == LVFONTIO_EMPTY) {
                continue;
            }
            int same = (s > 0 && font->codepoints[s - 1] == c) +
                       (s + 1 < n && font->codepoints[s + 1] == c);
            if (same > 1) {
                fuzz_fail("a code point in three slots", NB_OBJ_NULL);
            }
        }
        for (int16_t s : held) {
            common_hal_lvfontio_ondiskfont_release_glyph(font, uint32_t(s));
        }
        for (uint32_t s = 0; s < n; ++s) {
            if (font->reference_counts[s] != 0) {
                fuzz_fail("references left after every one was released", NB_OBJ_NULL);
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    fuzz_vm_begin();
    uint8_t mode = data[0];
    memfile_t file = {data + 1, size - 1, 0, false};
    lvfontio_ondiskfont_t font = {};
    const lvfontio_ops_t *ops = (mode & 1) ? &console_ops : &raw_ops;
    uint16_t max_glyphs = uint16_t(1 + (mode >> 1) * 3);
    lvfontio_status_t s =
        lvfontio_ondiskfont_load(&font, ops, reinterpret_cast<uintptr_t>(&file), max_glyphs, false);
    if (s != LVFONTIO_OK) {
        if (!file.closed || font.file_is_open) {
            fuzz_fail("a refused font left its file open", NB_OBJ_NULL);
        }
    } else {
        exercise(&font, data + 1, size - 1);
        lvfontio_ondiskfont_deinit(&font);
        if (!file.closed) {
            fuzz_fail("deinit left the file open", NB_OBJ_NULL);
        }
    }
    fuzz_vm_end();
    return 0;
}
