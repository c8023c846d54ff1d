// Per-cell colour tables of a tile grid.

#include "shared-module/tilepalettemapper/tilepalettemapper.h"

#include "py/misc.h"
#include "py/objexcept.h"
#include "shared-bindings/displayio/colorconverter.h"
#include "shared-bindings/displayio/palette.h"
#include "shared-bindings/tilepalettemapper/tilepalettemapper.h"
#include "shared-module/displayio/palette.h"
#include "shared-module/displayio/tilegrid.h"

// Gives each cell of a tile grid its own table, which replaces an input pixel value before the
// wrapped pixel shader turns it into a colour. Construction leaves the mapper unbound and without
// tables; binding it to a grid allocates one table per cell and fixes the dimensions. From then on
// a colour lookup goes from cell to table entry to the palette or colour converter. Refresh state
// is passed through to the palette.
static tilepalettemapper_tilepalettemapper_t *mapper(void *self) {
    return static_cast<tilepalettemapper_tilepalettemapper_t *>(self);
}

// Chooses between the two kinds of shader: whatever is not exactly a Palette is handled as a
// ColorConverter in the colour lookup.
static bool over_palette(const tilepalettemapper_tilepalettemapper_t *self) {
    return nb_obj_is_exact_type(self->pixel_shader, &displayio_palette_type);
}

void common_hal_tilepalettemapper_tilepalettemapper_construct(
    tilepalettemapper_tilepalettemapper_t *self, nb_obj_t pixel_shader,
    uint16_t input_color_count) {
    self->pixel_shader = pixel_shader;
    self->tilegrid = nb_const_none;
    // With zero dimensions no cell index is in range, so a lookup before binding skips the null
    // table array and passes pixels on unmapped.
    self->width_in_tiles = 0;
    self->height_in_tiles = 0;
    self->input_color_count = input_color_count;
    self->tile_mappings = nullptr;
}

void tilepalettemapper_tilepalettemapper_bind(nb_obj_t self_in, nb_obj_t grid) {
    tilepalettemapper_tilepalettemapper_t *self =
        nb_obj_to_ptr<tilepalettemapper_tilepalettemapper_t>(self_in);
    // Binding the same grid again returns early, which keeps tables already edited.
    if (self->tilegrid == grid) {
        return;
    }
    if (self->tilegrid != nb_const_none) {
        nb_raise_RuntimeError(
            NB_ERROR_TEXT("TilePaletteMapper may only be bound to a TileGrid once"));
    }
    const displayio_tilegrid_t *g = nb_obj_to_ptr<displayio_tilegrid_t>(grid);
    size_t cells = size_t(g->width_in_tiles) * g->height_in_tiles;
    // The pointer array is scanned (it holds the tables); the tables hold no object words.
    uint32_t **tables = m_new<uint32_t *>(cells);
    // Over a palette, entry v starts as index v, so the mapping changes nothing at first; over a
    // converter every entry starts as 0.
    bool identity = over_palette(self);
    for (size_t c = 0; c < cells; ++c) {
        uint32_t *t = static_cast<uint32_t *>(
            m_malloc_without_collect(m_size_mul(self->input_color_count, sizeof(uint32_t))));
        for (uint32_t v = 0; v < self->input_color_count; ++v) {
            t[v] = identity ? v : 0;
        }
        tables[c] = t;
    }
    // Set only once every table exists: an allocation that raises midway leaves the mapper
    // unbound.
    self->tile_mappings = tables;
    self->width_in_tiles = g->width_in_tiles;
    self->height_in_tiles = g->height_in_tiles;
    self->tilegrid = grid;
}

uint32_t *
common_hal_tilepalettemapper_tilepalettemapper_cell(tilepalettemapper_tilepalettemapper_t *self,
                                                    uint16_t x, uint16_t y) {
    // Row by row: in a grid 4 tiles wide, cell (1, 2) is table 2 * 4 + 1 = 9. The mapper must be
    // bound and x and y inside the grid, as nothing is checked here.
    return self->tile_mappings[size_t(y) * self->width_in_tiles + x];
}

uint32_t common_hal_tilepalettemapper_tilepalettemapper_max_value(
    tilepalettemapper_tilepalettemapper_t *self) {
    if (over_palette(self)) {
        // The last palette index: 15 for 16 colours.
        return nb_obj_to_ptr<displayio_palette_t>(self->pixel_shader)->color_count - 1;
    }
    return 0xFFFFFF;
}

void common_hal_tilepalettemapper_tilepalettemapper_mark_dirty(
    tilepalettemapper_tilepalettemapper_t *self, uint16_t x, uint16_t y) {
    displayio_tilegrid_mark_tile_dirty(nb_obj_to_ptr<displayio_tilegrid_t>(self->tilegrid), x, y);
}

void tilepalettemapper_tilepalettemapper_get_color(void *self_in,
                                                   const _displayio_colorspace_t *colorspace,
                                                   const displayio_input_pixel_t *input,
                                                   displayio_output_pixel_t *output,
                                                   uint16_t x_tile_index, uint16_t y_tile_index) {
    tilepalettemapper_tilepalettemapper_t *self = mapper(self_in);
    // Mapping works on a copy, so the caller's pixel keeps its value.
    displayio_input_pixel_t mapped = *input;
    // A cell or pixel value outside the tables keeps its original value and still goes through the
    // shader.
    if (x_tile_index < self->width_in_tiles && y_tile_index < self->height_in_tiles &&
        input->pixel < self->input_color_count) {
        mapped.pixel = common_hal_tilepalettemapper_tilepalettemapper_cell(
            self, x_tile_index, y_tile_index)[input->pixel];
    }
    if (over_palette(self)) {
        displayio_palette_get_color(nb_obj_to_ptr<displayio_palette_t>(self->pixel_shader),
                                    colorspace, &mapped, output);
    } else {
        displayio_colorconverter_convert(
            nb_obj_to_ptr<displayio_colorconverter_t>(self->pixel_shader), colorspace, &mapped,
            output);
    }
}

bool tilepalettemapper_tilepalettemapper_needs_refresh(void *self_in) {
    tilepalettemapper_tilepalettemapper_t *self = mapper(self_in);
    // Over a converter this is always false.
    return over_palette(self) &&
           displayio_palette_needs_refresh(nb_obj_to_ptr<displayio_palette_t>(self->pixel_shader));
}

void tilepalettemapper_tilepalettemapper_finish_refresh(void *self_in) {
    tilepalettemapper_tilepalettemapper_t *self = mapper(self_in);
    if (over_palette(self)) {
        displayio_palette_finish_refresh(nb_obj_to_ptr<displayio_palette_t>(self->pixel_shader));
    }
}
