// Tile grids: construction, tiles, placement, change tracking and the buffer fill.

#include "shared-module/displayio/tilegrid.h"

#include "py/misc.h"
#include "shared-bindings/displayio/bitmap.h"
#include "shared-bindings/displayio/colorconverter.h"
#include "shared-bindings/displayio/ondiskbitmap.h"
#include "shared-bindings/displayio/palette.h"
#include "shared-bindings/displayio/tilegrid.h"
#include "shared-module/displayio/bitmap.h"
#include "shared-module/displayio/buffer.h"
#include "shared-module/displayio/ondiskbitmap.h"
#include "shared-module/displayio/palette.h"
#include "shared-module/displayio/shader_protocol.h"

// Draws a grid of equally sized tiles cut from a bitmap and works out which display pixels need
// redrawing. Changes to tiles, placement and appearance are recorded in moved, full_change, or
// partial_change with dirty_area. A refresh then takes three steps in order:
// displayio_tilegrid_get_refresh_areas turns these marks into display areas,
// displayio_tilegrid_fill_area renders them, and displayio_tilegrid_finish_refresh clears the
// marks and remembers where the grid was drawn. All three rely on current_area, the grid's
// rectangle in display coordinates, which is recomputed when the position or the transform
// changes.
static bool two_byte_tiles(const displayio_tilegrid_t *self) {
    return self->tiles_in_bitmap > 255;
}

// A small grid keeps its indices inside the object and allocates no block, so code that touches
// tiles must come through here instead of using the pointer directly.
static uint8_t *tile_storage(displayio_tilegrid_t *self) {
    return self->inline_tiles ? self->tiles_inline : self->tiles;
}

void common_hal_displayio_tilegrid_construct(displayio_tilegrid_t *self, nb_obj_t bitmap,
                                             uint16_t bitmap_width_in_tiles,
                                             uint16_t bitmap_height_in_tiles, nb_obj_t pixel_shader,
                                             uint16_t width, uint16_t height, uint16_t tile_width,
                                             uint16_t tile_height, int16_t x, int16_t y,
                                             uint16_t default_tile) {
    uint32_t tiles_in_bitmap = uint32_t(bitmap_width_in_tiles) * bitmap_height_in_tiles;
    // Clamped to fit the 16-bit field: 300 by 300 tiles give 90000, stored as 65535. The count
    // also decides how wide a stored index is, so it must be set before two_byte_tiles is called
    // below.
    self->tiles_in_bitmap = uint16_t(tiles_in_bitmap > UINT16_MAX ? UINT16_MAX : tiles_in_bitmap);
    self->bitmap_width_in_tiles = bitmap_width_in_tiles;
    self->width_in_tiles = width;
    self->height_in_tiles = height;
    self->tile_width = tile_width;
    self->tile_height = tile_height;
    self->pixel_width = uint16_t(width * tile_width);
    self->pixel_height = uint16_t(height * tile_height);
    self->bitmap = bitmap;
    self->pixel_shader = pixel_shader;
    self->x = x;
    self->y = y;
    self->top_left_x = 0;
    self->top_left_y = 0;
    uint32_t count = uint32_t(width) * height;
    bool wide = two_byte_tiles(self);
    // Four bytes are used in place either way: four one-byte indices or two two-byte ones. A 2 by
    // 2 grid over a bitmap of 300 tiles therefore already needs a block.
    self->inline_tiles = count <= (wide ? 2u : 4u);
    if (!self->inline_tiles) {
        // Indices are no object words: the block is never scanned.
        self->tiles = static_cast<uint8_t *>(m_malloc_without_collect(count * (wide ? 2 : 1)));
    }
    uint8_t *tiles = tile_storage(self);
    for (uint32_t i = 0; i < count; ++i) {
        if (wide) {
            reinterpret_cast<uint16_t *>(tiles)[i] = default_tile;
        } else {
            tiles[i] = uint8_t(default_tile);
        }
    }
    self->absolute_transform = nullptr;
    self->parent = NB_OBJ_NULL;
    // An empty previous_area means that nothing of the grid is on the display, which makes the
    // first refresh return the whole current_area. That one stays empty until a transform or a new
    // position is set.
    displayio_area_set_empty(&self->dirty_area);
    displayio_area_set_empty(&self->previous_area);
    displayio_area_set_empty(&self->current_area);
    self->dirty_area.next = self->previous_area.next = self->current_area.next = nullptr;
    self->partial_change = self->full_change = self->moved = false;
    self->in_group = self->flip_x = self->flip_y = self->transpose_xy = false;
    self->hidden = self->hidden_by_parent = self->rendered_hidden = false;
}

// ---- Placement -------------------------------------------------------------------------------

static const displayio_buffer_transform_t *transform_of(const displayio_tilegrid_t *self) {
    // Outside a group there is no transform, yet x and y can still be set; the fallback lets the
    // placement code run without a null test of its own.
    return self->absolute_transform != nullptr ? self->absolute_transform : &null_transform;
}

// Stores the sorted pair (a, b) of display coordinates, clamped.
static void set_pair(int16_t *lo, int16_t *hi, int64_t a, int64_t b) {
    // A mirrored axis has a negative step, so the edge computed first can be the larger one; areas
    // need their lower edge first.
    if (a > b) {
        int64_t t = a;
        a = b;
        b = t;
    }
    *lo = displayio_clamp16(a);
    *hi = displayio_clamp16(b);
}

// Recomputes the display edges that depend on the grid's x. With t->x 10, t->dx 2, x 3 and a width
// of 8 they are 10 + 3 * 2 = 16 and 10 + 11 * 2 = 32. A transposing parent maps the grid's x onto
// the display's y, so the y edges are written then. The grid's own transposition only swaps which
// pixel size counts as the width.
static void update_current_x(displayio_tilegrid_t *self) {
    const displayio_buffer_transform_t *t = transform_of(self);
    int64_t w = self->transpose_xy ? self->pixel_height : self->pixel_width;
    displayio_area_t *a = &self->current_area;
    if (t->transpose_xy) {
        set_pair(&a->y1, &a->y2, t->y + int64_t(self->x) * t->dy, t->y + (self->x + w) * t->dy);
    } else {
        set_pair(&a->x1, &a->x2, t->x + int64_t(self->x) * t->dx, t->x + (self->x + w) * t->dx);
    }
}

// The counterpart of update_current_x for the other two edges. Whatever the transposition, the two
// functions write different edges, so a change of x or y alone needs just one of them, while a
// change of transform or of the grid's own transposition needs both.
static void update_current_y(displayio_tilegrid_t *self) {
    const displayio_buffer_transform_t *t = transform_of(self);
    int64_t h = self->transpose_xy ? self->pixel_width : self->pixel_height;
    displayio_area_t *a = &self->current_area;
    if (t->transpose_xy) {
        set_pair(&a->x1, &a->x2, t->x + int64_t(self->y) * t->dx, t->x + (self->y + h) * t->dx);
    } else {
        set_pair(&a->y1, &a->y2, t->y + int64_t(self->y) * t->dy, t->y + (self->y + h) * t->dy);
    }
}

void displayio_tilegrid_update_transform(displayio_tilegrid_t *self,
                                         const displayio_buffer_transform_t *t) {
    // The pointer is kept, not a copy, so the transform must outlive its use here. Null detaches
    // the grid: current_area then keeps its last value and no move is recorded.
    self->absolute_transform = t;
    if (t != nullptr) {
        self->moved = true;
        update_current_x(self);
        update_current_y(self);
    }
}

void common_hal_displayio_tilegrid_set_x(displayio_tilegrid_t *self, int16_t x) {
    if (self->x == x) {
        return;
    }
    // previous_area is left alone: it still says where the grid was last drawn, and the refresh
    // needs it to redraw the vacated pixels.
    self->moved = true;
    self->x = x;
    update_current_x(self);
}

void common_hal_displayio_tilegrid_set_y(displayio_tilegrid_t *self, int16_t y) {
    if (self->y == y) {
        return;
    }
    self->moved = true;
    self->y = y;
    update_current_y(self);
}

int16_t common_hal_displayio_tilegrid_get_x(displayio_tilegrid_t *self) {
    return self->x;
}

int16_t common_hal_displayio_tilegrid_get_y(displayio_tilegrid_t *self) {
    return self->y;
}

bool common_hal_displayio_tilegrid_contains(displayio_tilegrid_t *self, int32_t x, int32_t y) {
    // Compares in the coordinates x and y are given in, before the parent's transform. The right
    // and bottom edges are excluded: x 5 with a width of 8 contains 5 to 12.
    return self->x <= x && x < int32_t(self->x) + self->pixel_width && self->y <= y &&
           y < int32_t(self->y) + self->pixel_height;
}

// ---- Flags and members -----------------------------------------------------------------------

void common_hal_displayio_tilegrid_set_hidden(displayio_tilegrid_t *self, bool hidden) {
    self->hidden = hidden;
    // Cleared on each call; displayio_tilegrid_get_refresh_areas sets it again once it has handled
    // the grid as hidden. Hiding needs no change mark, because that function tests the hidden
    // flags first.
    self->rendered_hidden = false;
    if (!hidden) {
        self->full_change = true;
    }
}

bool common_hal_displayio_tilegrid_get_hidden(displayio_tilegrid_t *self) {
    return self->hidden;
}

void displayio_tilegrid_set_hidden_by_parent(displayio_tilegrid_t *self, bool hidden) {
    // Kept apart from the grid's own hidden flag, so that showing the parent again does not reveal
    // a grid that was hidden by itself. Either flag is enough to hide it.
    self->hidden_by_parent = hidden;
    self->rendered_hidden = false;
    if (!hidden) {
        self->full_change = true;
    }
}

bool displayio_tilegrid_get_rendered_hidden(displayio_tilegrid_t *self) {
    return self->rendered_hidden;
}

void common_hal_displayio_tilegrid_set_flip_x(displayio_tilegrid_t *self, bool flip_x) {
    if (self->flip_x != flip_x) {
        self->flip_x = flip_x;
        self->full_change = true;
    }
}

bool common_hal_displayio_tilegrid_get_flip_x(displayio_tilegrid_t *self) {
    return self->flip_x;
}

void common_hal_displayio_tilegrid_set_flip_y(displayio_tilegrid_t *self, bool flip_y) {
    if (self->flip_y != flip_y) {
        self->flip_y = flip_y;
        self->full_change = true;
    }
}

bool common_hal_displayio_tilegrid_get_flip_y(displayio_tilegrid_t *self) {
    return self->flip_y;
}

void common_hal_displayio_tilegrid_set_transpose_xy(displayio_tilegrid_t *self, bool transpose) {
    if (self->transpose_xy == transpose) {
        return;
    }
    self->transpose_xy = transpose;
    if (self->pixel_width == self->pixel_height) {
        self->full_change = true; // same rectangle, new contents
        return;
    }
    // Width and height trade places on the display, so the old rectangle has to be redrawn as well
    // as the new one; full_change would cover the new one only.
    self->moved = true;
    update_current_x(self);
    update_current_y(self);
}

bool common_hal_displayio_tilegrid_get_transpose_xy(displayio_tilegrid_t *self) {
    return self->transpose_xy;
}

void common_hal_displayio_tilegrid_set_pixel_shader(displayio_tilegrid_t *self,
                                                    nb_obj_t pixel_shader) {
    self->pixel_shader = pixel_shader;
    self->full_change = true;
}

nb_obj_t common_hal_displayio_tilegrid_get_pixel_shader(displayio_tilegrid_t *self) {
    return self->pixel_shader;
}

void common_hal_displayio_tilegrid_set_bitmap(displayio_tilegrid_t *self, nb_obj_t bitmap) {
    self->bitmap = bitmap;
    self->full_change = true;
}

nb_obj_t common_hal_displayio_tilegrid_get_bitmap(displayio_tilegrid_t *self) {
    return self->bitmap;
}

void common_hal_displayio_tilegrid_set_top_left(displayio_tilegrid_t *self, uint16_t x,
                                                uint16_t y) {
    // The offsets are stored as given; the fill and displayio_tilegrid_mark_tile_dirty reduce them
    // by the grid's size. All cells shift on the display, hence the full change.
    self->top_left_x = x;
    self->top_left_y = y;
    self->full_change = true;
}

// ---- Tiles -----------------------------------------------------------------------------------

uint16_t common_hal_displayio_tilegrid_get_tile(displayio_tilegrid_t *self, uint16_t x,
                                                uint16_t y) {
    // Cells are stored row by row. x and y must lie inside the grid, as nothing is checked here;
    // they name the stored cell, not the place where top_left currently shows it.
    uint32_t i = uint32_t(y) * self->width_in_tiles + x;
    const uint8_t *tiles = tile_storage(self);
    return two_byte_tiles(self) ? reinterpret_cast<const uint16_t *>(tiles)[i] : tiles[i];
}

void common_hal_displayio_tilegrid_set_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y,
                                            uint16_t tile_index) {
    uint32_t i = uint32_t(y) * self->width_in_tiles + x;
    uint8_t *tiles = tile_storage(self);
    if (two_byte_tiles(self)) {
        reinterpret_cast<uint16_t *>(tiles)[i] = tile_index;
    } else {
        tiles[i] = uint8_t(tile_index);
    }
    // The mark is made even when the index is the same as before.
    displayio_tilegrid_mark_tile_dirty(self, x, y);
}

// The remainder of v by n in the range 0 to n - 1. The % operator alone keeps the sign of v: -2 %
// 4 is -2, where 2 is wanted. n must be above zero.
static int32_t wrap(int32_t v, int32_t n) {
    int32_t r = v % n;
    return r < 0 ? r + n : r;
}

void displayio_tilegrid_mark_tile_dirty(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    // Undoes the scrolling the fill applies. In a grid 4 cells wide with top_left_x 3, stored
    // column 1 is shown at wrap(1 - 3, 4) = 2, and the fill gets back to it with (2 + 3) % 4 = 1.
    int32_t column = wrap(int32_t(x) - self->top_left_x, self->width_in_tiles);
    int32_t row = wrap(int32_t(y) - self->top_left_y, self->height_in_tiles);
    displayio_area_t tile;
    displayio_area_set(&tile, column * self->tile_width, row * self->tile_height,
                       (column + 1) * self->tile_width, (row + 1) * self->tile_height);
    // dirty_area counts only while partial_change is set. Otherwise it may hold leftovers of an
    // earlier refresh, in display coordinates, and must be replaced rather than extended.
    if (self->partial_change) {
        displayio_area_union(&self->dirty_area, &tile, &self->dirty_area);
    } else {
        displayio_area_copy(&tile, &self->dirty_area);
    }
    self->partial_change = true;
}

// ---- Refresh bookkeeping ---------------------------------------------------------------------

// The protocol of shaders other than Palette and ColorConverter, or null.
static const displayio_pixel_shader_protocol_t *shader_protocol(nb_obj_t shader) {
    return static_cast<const displayio_pixel_shader_protocol_t *>(
        nb_proto_get(NB_QSTR_protocol_pixel_shader, shader));
}

static bool shader_needs_refresh(nb_obj_t shader) {
    if (nb_obj_is_exact_type(shader, &displayio_palette_type)) {
        return displayio_palette_needs_refresh(nb_obj_to_ptr<displayio_palette_t>(shader));
    }
    const displayio_pixel_shader_protocol_t *proto = shader_protocol(shader);
    return proto != nullptr && proto->needs_refresh(nb_obj_to_ptr<void>(shader));
}

// Puts the areas this grid needs redrawn in front of tail and returns the new head, or tail itself
// when nothing changed. The cases go from strongest to weakest: hidden, moved, fully changed,
// partly changed. The links run through the grid's own area fields, so the list is good only while
// these stay untouched.
displayio_area_t *displayio_tilegrid_get_refresh_areas(displayio_tilegrid_t *self,
                                                       displayio_area_t *tail) {
    if (self->hidden || self->hidden_by_parent) {
        self->rendered_hidden = true;
        if (displayio_area_empty(&self->previous_area)) {
            return tail;
        }
        self->previous_area.next = tail; // the vacated pixels get redrawn
        return &self->previous_area;
    }
    if (self->moved && !displayio_area_empty(&self->previous_area)) {
        displayio_area_union(&self->previous_area, &self->current_area, &self->dirty_area);
        // One rectangle is cheaper unless it covers much that did not change. A 10 by 10 grid
        // moved by 5 gives a union of 15 by 10, 150 against a limit of 200, and is sent as one.
        // Moved by 30 the union is 400, so the new and the old place are listed separately.
        if (displayio_area_size(&self->dirty_area) > 2 * displayio_area_size(&self->current_area)) {
            self->previous_area.next = tail;
            self->current_area.next = &self->previous_area;
            return &self->current_area;
        }
        self->dirty_area.next = tail;
        return &self->dirty_area;
    }
    if (nb_obj_is_exact_type(self->bitmap, &displayio_bitmap_type)) {
        displayio_bitmap_t *bitmap = nb_obj_to_ptr<displayio_bitmap_t>(self->bitmap);
        if (!bitmap->read_only && !displayio_area_empty(&bitmap->dirty_area)) {
            // Bitmap coordinates are the grid's own only when one cell shows the whole bitmap.
            if (self->tiles_in_bitmap == 1 && self->width_in_tiles == 1 &&
                self->height_in_tiles == 1) {
                if (self->partial_change) {
                    displayio_area_union(&self->dirty_area, &bitmap->dirty_area, &self->dirty_area);
                } else {
                    displayio_area_copy(&bitmap->dirty_area, &self->dirty_area);
                }
                self->partial_change = true;
            } else {
                self->full_change = true;
            }
        }
    }
    // Kept in the flag, so the answer lasts until displayio_tilegrid_finish_refresh even if the
    // shader is asked again. A grid not yet on the display also takes the next branch, whether or
    // not it moved.
    self->full_change = self->full_change || shader_needs_refresh(self->pixel_shader);
    if (self->full_change || displayio_area_empty(&self->previous_area)) {
        self->current_area.next = tail;
        return &self->current_area;
    }
    if (!self->partial_change) {
        return tail;
    }
    // The changed part, from the grid's own pixels to the display's.
    const displayio_buffer_transform_t *t = transform_of(self);
    int32_t x1 = self->dirty_area.x1, x2 = self->dirty_area.x2;
    int32_t y1 = self->dirty_area.y1, y2 = self->dirty_area.y2;
    // Flipping leaves the edges in reverse order: in a grid 16 wide, 0 and 8 become 16 and 8.
    // set_pair sorts them below.
    if (self->flip_x) {
        x1 = self->pixel_width - x1;
        x2 = self->pixel_width - x2;
    }
    if (self->flip_y) {
        y1 = self->pixel_height - y1;
        y2 = self->pixel_height - y2;
    }
    int32_t xa = x1, xb = x2, ya = y1, yb = y2;
    // Two transpositions cancel out, so the axes are swapped only when exactly one of the grid and
    // its parent is transposed. The position below follows the parent's transposition alone, as in
    // update_current_x.
    if (self->transpose_xy != t->transpose_xy) {
        xa = y1;
        xb = y2;
        ya = x1;
        yb = x2;
    }
    int32_t px = t->transpose_xy ? self->y : self->x;
    int32_t py = t->transpose_xy ? self->x : self->y;
    displayio_area_t *d = &self->dirty_area;
    // The result overwrites dirty_area, which is in display coordinates from here until
    // displayio_tilegrid_finish_refresh clears partial_change. The edges were copied out above, so
    // writing the x pair does not disturb the y pair.
    set_pair(&d->x1, &d->x2, t->x + int64_t(t->dx) * (px + xa), t->x + int64_t(t->dx) * (px + xb));
    set_pair(&d->y1, &d->y2, t->y + int64_t(t->dy) * (py + ya), t->y + int64_t(t->dy) * (py + yb));
    d->next = tail;
    return d;
}

// Records what is now on the display and clears the change marks. It also clears those of the
// shader and the bitmap, which other grids may share, so it must wait until the displays have been
// refreshed; earlier, another grid would miss the change.
void displayio_tilegrid_finish_refresh(displayio_tilegrid_t *self) {
    if (self->hidden || self->hidden_by_parent) {
        // With it empty, a grid shown again is drawn like a new one.
        displayio_area_set_empty(&self->previous_area); // nothing of it is on the display
    } else if (self->moved || displayio_area_empty(&self->previous_area)) {
        displayio_area_copy(&self->current_area, &self->previous_area);
    }
    // Only after moved was tested above, since it decides whether previous_area is updated.
    self->partial_change = self->full_change = self->moved = false;
    if (nb_obj_is_exact_type(self->pixel_shader, &displayio_palette_type)) {
        displayio_palette_finish_refresh(nb_obj_to_ptr<displayio_palette_t>(self->pixel_shader));
    } else if (const displayio_pixel_shader_protocol_t *proto =
                   shader_protocol(self->pixel_shader)) {
        proto->finish_refresh(nb_obj_to_ptr<void>(self->pixel_shader));
    }
    if (nb_obj_is_exact_type(self->bitmap, &displayio_bitmap_type)) {
        displayio_bitmap_finish_refresh(nb_obj_to_ptr<displayio_bitmap_t>(self->bitmap));
    }
}

bool displayio_tilegrid_get_previous_area(displayio_tilegrid_t *self, displayio_area_t *out) {
    displayio_area_copy(&self->previous_area, out);
    return !displayio_area_empty(out);
}

// ---- Filling ---------------------------------------------------------------------------------

enum source_kind_t : uint8_t { SOURCE_NONE, SOURCE_BITMAP, SOURCE_ONDISK };
// The kinds are worked out once per fill, so the pixel loop compares small values instead of
// looking up object types for each pixel.
enum shader_kind_t : uint8_t { SHADER_NONE, SHADER_PALETTE, SHADER_CONVERTER, SHADER_OTHER };

bool displayio_tilegrid_fill_area(displayio_tilegrid_t *self,
                                  const _displayio_colorspace_t *colorspace,
                                  const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    if (self->hidden || self->hidden_by_parent || self->width_in_tiles == 0 ||
        self->height_in_tiles == 0) {
        return false;
    }
    displayio_area_t overlap;
    if (!displayio_area_compute_overlap(area, &self->current_area, &overlap)) {
        return false;
    }
    // Starts out true when the grid reaches over the whole area, and is cleared by the first pixel
    // that stays transparent. Pixels already taken in the mask do not clear it: something above
    // has covered them.
    bool full = displayio_area_equal(&overlap, area);
    const displayio_buffer_transform_t *t = transform_of(self);
    bool transposed = self->transpose_xy != t->transpose_xy;
    // From here on fx and fy are flips along the display's axes, so a transposed grid swaps its
    // own two.
    bool fx = transposed ? self->flip_y : self->flip_x;
    bool fy = transposed ? self->flip_x : self->flip_y;
    // A flip on an axis the transform already mirrors cancels out, leaving the buffer to be walked
    // forwards.
    bool rx = (t->dx < 0) != fx;
    bool ry = (t->dy < 0) != fy;
    int32_t w = displayio_area_width(area);
    int32_t h = displayio_area_height(area);
    // The buffer position of the overlap's first pixel and the steps along each buffer axis.
    int32_t col_step = rx ? -1 : 1;
    int32_t row_step = ry ? -1 : 1;
    int32_t col0 = rx ? area->x2 - overlap.x2 : overlap.x1 - area->x1;
    int32_t row0 = ry ? area->y2 - overlap.y2 : overlap.y1 - area->y1;
    // A backward walk starts at the overlap's last column. For an area from 0 to 16 and an overlap
    // from 4 to 12, col0 is 16 - 12 = 4 above and 16 - 1 - 4 = 11 here; a forward walk starts at
    // 4.
    if (rx) {
        col0 = w - 1 - col0;
    }
    if (ry) {
        row0 = h - 1 - row0;
    }
    displayio_area_t local;
    // Turns the overlap back into the grid's own orientation. After the subtraction below, the
    // ranges are offsets from the grid's corner, still in display pixels, which is why the loops
    // divide by scale.
    displayio_area_transform_within(fx != (t->dx < 0), fy != (t->dy < 0), transposed, &overlap,
                                    &self->current_area, &local);
    int32_t lx1 = local.x1 - self->current_area.x1, lx2 = local.x2 - self->current_area.x1;
    int32_t ly1 = local.y1 - self->current_area.y1, ly2 = local.y2 - self->current_area.y1;
    // Along the grid's own x the buffer moves by columns, unless the grid is transposed.
    int32_t inner_dcol = transposed ? 0 : col_step, inner_drow = transposed ? row_step : 0;
    int32_t outer_dcol = transposed ? col_step : 0, outer_drow = transposed ? 0 : row_step;

    source_kind_t source = SOURCE_NONE;
    const displayio_bitmap_t *bitmap = nullptr;
    displayio_ondiskbitmap_t *ondisk = nullptr;
    uint32_t source_height = 0;
    if (nb_obj_is_exact_type(self->bitmap, &displayio_bitmap_type)) {
        bitmap = nb_obj_to_ptr<displayio_bitmap_t>(self->bitmap);
        source = bitmap->data != nullptr ? SOURCE_BITMAP : SOURCE_NONE; // freed: reads 0
        source_height = bitmap->height;
    } else if (nb_obj_is_exact_type(self->bitmap, &displayio_ondiskbitmap_type)) {
        ondisk = nb_obj_to_ptr<displayio_ondiskbitmap_t>(self->bitmap);
        source = SOURCE_ONDISK;
        source_height = ondisk->height;
    }
    shader_kind_t shader_kind = SHADER_OTHER;
    if (self->pixel_shader == nb_const_none) {
        shader_kind = SHADER_NONE;
    } else if (nb_obj_is_exact_type(self->pixel_shader, &displayio_palette_type)) {
        shader_kind = SHADER_PALETTE;
    } else if (nb_obj_is_exact_type(self->pixel_shader, &displayio_colorconverter_type)) {
        shader_kind = SHADER_CONVERTER;
    }
    void *shader = nb_obj_to_ptr<void>(self->pixel_shader);
    const displayio_pixel_shader_protocol_t *proto =
        shader_kind == SHADER_OTHER ? shader_protocol(self->pixel_shader) : nullptr;
    displayio_palette_t *palette =
        shader_kind == SHADER_PALETTE ? static_cast<displayio_palette_t *>(shader) : nullptr;
    const _displayio_colorspace_t *cs = colorspace;

    // The divisions below need a scale of at least 1.
    uint32_t scale = t->scale != 0 ? t->scale : 1;
    const uint8_t *tiles = tile_storage(self);
    bool wide = two_byte_tiles(self);
    uint32_t tw = self->tile_width, th = self->tile_height;

    displayio_input_pixel_t input = {0, 0, 0, 0, 0, 0};
    int32_t orow = row0, ocol = col0;
    for (int32_t ly = ly1; ly < ly2; ++ly, orow += outer_drow, ocol += outer_dcol) {
        uint32_t sy = uint32_t(ly) / scale;
        // Tile rows are counted from the top, shifted by the scroll offset and wrapped. With tiles
        // 8 high, sy 20, top_left_y 3 and 4 rows, the cell row is (2 + 3) % 4 = 1, and y_in_tile
        // is 4.
        uint32_t cell_row = (sy / th + self->top_left_y) % self->height_in_tiles;
        uint32_t y_in_tile = sy % th;
        uint32_t sx = uint32_t(lx1) / scale;
        // The area may begin in the middle of a scaled pixel. At scale 3, lx1 7 is source pixel 2
        // with sub 1, so display pixels 7 and 8 still show it and 9 moves on to the next.
        uint32_t sub = uint32_t(lx1) % scale;
        uint32_t cell_col = (sx / tw + self->top_left_x) % self->width_in_tiles;
        uint32_t x_in_tile = sx % tw;
        int32_t brow = orow, bcol = ocol;
        // The source position of the current cell's tile; tile_ok is false for an index that
        // lies outside the bitmap (then the cell reads 0).
        uint32_t tile = 0, tile_bx = 0, tile_by = 0;
        bool tile_ok = false;
        bool new_cell = true;
        for (int32_t lx = lx1; lx < lx2; ++lx, brow += inner_drow, bcol += inner_dcol) {
            if (new_cell) {
                uint32_t cell = cell_col + cell_row * self->width_in_tiles;
                tile = wide ? reinterpret_cast<const uint16_t *>(tiles)[cell] : tiles[cell];
                // Tiles are numbered row by row through the bitmap. With 4 tiles of 8 by 8 in a
                // row, tile 5 starts at column 8 and row 8. This is done once per cell and reused
                // until new_cell is set again.
                tile_bx = (tile % self->bitmap_width_in_tiles) * tw;
                tile_by = (tile / self->bitmap_width_in_tiles) * th + y_in_tile;
                tile_ok = tile < self->tiles_in_bitmap && tile_by < source_height;
                new_cell = false;
            }
            // The mask has one bit per buffer pixel, in 32-bit words: index 70 is bit 6 of word 2.
            // A set bit means that something further up has drawn the pixel, so neither the bitmap
            // nor the shader is asked for it.
            uint32_t index = uint32_t(brow * w + bcol);
            uint32_t bit = 1u << (index & 31);
            if ((mask[index >> 5] & bit) == 0) {
                uint32_t bx = tile_bx + x_in_tile;
                uint32_t value = 0;
                if (tile_ok) {
                    if (source == SOURCE_BITMAP) {
                        value = displayio_bitmap_read(bitmap, bx, tile_by);
                    } else if (source == SOURCE_ONDISK) {
                        value = common_hal_displayio_ondiskbitmap_get_pixel(ondisk, int16_t(bx),
                                                                            int16_t(tile_by));
                    }
                }
                // Opaque has to be true beforehand: a cache hit in displayio_palette_get_color
                // fills in the pixel and leaves the flag alone.
                displayio_output_pixel_t out = {0, true};
                const _displayio_color_t *entry = palette != nullptr && value < palette->color_count
                                                      ? &palette->colors[value]
                                                      : nullptr;
                // A value beyond the palette's end has no entry and counts as transparent. These
                // tests and the cache comparison below repeat those of
                // displayio_palette_get_color, so the two must change together.
                if (palette != nullptr && (entry == nullptr || entry->transparent)) {
                    out.opaque = false;
                } else if (entry != nullptr && entry->cached_colorspace == cs &&
                           entry->cached_colorspace_grayscale == cs->grayscale &&
                           entry->cached_colorspace_grayscale_bit == cs->grayscale_bit &&
                           !palette->dither) {
                    out.pixel = entry->cached_color; // the common case, without a call
                } else {
                    input.pixel = value;
                    // x and y are the position within the grid in display pixels, before division
                    // by scale, while tile_x and tile_y are the position in the bitmap.
                    input.x = uint16_t(lx);
                    input.y = uint16_t(ly);
                    input.tile = uint16_t(tile);
                    input.tile_x = uint16_t(bx);
                    input.tile_y = uint16_t(tile_by);
                    switch (shader_kind) {
                    case SHADER_NONE:
                        // Without a shader the bitmap's value is used as the native pixel.
                        out.pixel = value;
                        break;
                    case SHADER_PALETTE:
                        displayio_palette_get_color(palette, cs, &input, &out);
                        break;
                    case SHADER_CONVERTER:
                        displayio_colorconverter_convert(
                            static_cast<displayio_colorconverter_t *>(shader), cs, &input, &out);
                        break;
                    default:
                        if (proto != nullptr) {
                            // The cell is passed with scrolling already applied, so it has the
                            // same coordinates as in common_hal_displayio_tilegrid_set_tile.
                            proto->get_color(shader, cs, &input, &out, uint16_t(cell_col),
                                             uint16_t(cell_row));
                        } else {
                            out.opaque = false;
                        }
                        break;
                    }
                }
                if (out.opaque) {
                    // Only opaque pixels claim their bit; a transparent one stays open for
                    // whatever lies below.
                    mask[index >> 5] |= bit;
                    // Sixteen-bit pixels are stored directly by index; other depths also need the
                    // row and column to find their place in the buffer.
                    if (cs->depth == 16) {
                        reinterpret_cast<uint16_t *>(buffer)[index] = uint16_t(out.pixel);
                    } else {
                        displayio_store_pixel(cs, buffer, index, uint32_t(brow), uint32_t(bcol),
                                              uint32_t(w), out.pixel);
                    }
                } else {
                    full = false;
                }
            }
            // Counters replace the divisions from the start of the row. They advance for masked
            // pixels too, outside the mask test, or the source position would fall behind the
            // buffer position.
            if (++sub == scale) {
                sub = 0;
                if (++x_in_tile == tw) {
                    x_in_tile = 0;
                    if (++cell_col == self->width_in_tiles) {
                        cell_col = 0;
                    }
                    new_cell = true;
                }
            }
        }
    }
    return full;
}
