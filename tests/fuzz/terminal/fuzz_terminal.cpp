// Fuzz target: arbitrary bytes written to a terminal over a small grid of the built-in font, with
// or without a status bar, whole and in pieces. Nothing may raise or read beyond the data; the
// cursors stay inside their grids, the scroll position inside the scroll area, and every cell
// shows a glyph of the font.

#include <cstdint>
#include <cstring>

#include "py/obj.h"
#include "shared-bindings/displayio/palette.h"
#include "shared-bindings/displayio/tilegrid.h"
#include "shared-module/terminalio/builtin_font.h"
#include "shared-module/terminalio/terminal.h"
#include "tests/support/fuzz_harness.h"

struct job_t {
    const uint8_t *data;
    size_t size;
};

static displayio_tilegrid_t *make_grid(uint16_t width, uint16_t height) {
    displayio_palette_t *palette = nb_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    common_hal_displayio_palette_construct(palette, 2, false);
    displayio_tilegrid_t *grid = nb_obj_malloc<displayio_tilegrid_t>(&displayio_tilegrid_type);
    common_hal_displayio_tilegrid_construct(grid, NB_OBJ_FROM_PTR(&supervisor_terminal_font_bitmap),
                                            95, 1, NB_OBJ_FROM_PTR(palette), width, height, 6, 12,
                                            0, 0, 0);
    return grid;
}

static void check(const terminalio_terminal_obj_t *t) {
    const displayio_tilegrid_t *s = t->scroll_area;
    if (t->cursor_x >= s->width_in_tiles || t->cursor_y >= s->height_in_tiles ||
        s->top_left_y >= s->height_in_tiles || s->top_left_x != 0) {
        fuzz_fail("the cursor or the scroll position left the scroll area", NB_OBJ_NULL);
    }
    if (t->status_bar != nullptr && (t->status_x >= t->status_bar->width_in_tiles ||
                                     t->status_y >= t->status_bar->height_in_tiles)) {
        fuzz_fail("the status position left the status bar", NB_OBJ_NULL);
    }
    const displayio_tilegrid_t *grids[2] = {s, t->status_bar};
    for (const displayio_tilegrid_t *g : grids) {
        if (g == nullptr) {
            continue;
        }
        for (uint16_t y = 0; y < g->height_in_tiles; ++y) {
            for (uint16_t x = 0; x < g->width_in_tiles; ++x) {
                if (common_hal_displayio_tilegrid_get_tile(const_cast<displayio_tilegrid_t *>(g), x,
                                                           y) >= 95) {
                    fuzz_fail("a cell shows no glyph of the font", NB_OBJ_NULL);
                }
            }
        }
    }
}

static void run_job(void *arg) {
    job_t *job = static_cast<job_t *>(arg);
    const uint8_t *data = job->data;
    uint16_t width = uint16_t(1 + data[0] % 9), height = uint16_t(1 + data[1] % 5);
    if (width * height < 2) {
        height = 2;
    }
    bool with_bar = data[2] & 1;
    size_t cut = job->size > 3 ? 3 + data[2] % (job->size - 3) : 3;
    displayio_tilegrid_t *scroll = make_grid(width, height);
    displayio_tilegrid_t *bar = with_bar ? make_grid(uint16_t(1 + data[2] % 7), 1) : nullptr;
    terminalio_terminal_obj_t t;
    memset(&t, 0, sizeof t);
    common_hal_terminalio_terminal_construct(&t, scroll, NB_OBJ_FROM_PTR(&supervisor_terminal_font),
                                             bar);
    check(&t);
    // The text whole, then in two pieces cut at a byte the input chooses (sequences and
    // characters cut there must be dropped without reading on).
    const uint8_t *text = data + 3;
    size_t len = job->size - 3;
    if (common_hal_terminalio_terminal_write(&t, text, len) != len) {
        fuzz_fail("write did not consume everything", NB_OBJ_NULL);
    }
    check(&t);
    size_t first = cut - 3;
    common_hal_terminalio_terminal_write(&t, text, first);
    check(&t);
    common_hal_terminalio_terminal_write(&t, text + first, len - first);
    check(&t);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) {
        return 0;
    }
    fuzz_vm_begin();
    job_t job = {data, size};
    nb_obj_t exc = fuzz_run_caught(run_job, &job);
    if (exc != NB_OBJ_NULL) {
        fuzz_fail("writing to the terminal raised", exc);
    }
    fuzz_vm_end();
    return 0;
}
