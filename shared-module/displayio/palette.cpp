// Palette entries, transparency and the cached native colours.

#include "shared-module/displayio/palette.h"

#include "py/misc.h"
#include "shared-bindings/displayio/palette.h"

// Keeps a table of colours and turns bitmap values into a display's native pixels, reusing an
// entry's last conversion where it still applies. The setters raise needs_refresh only on a real
// change; displayio_palette_get_color looks up the index, tries the entry's cache and falls back
// to displayio_convert_color. Construction comes first, since it allocates the entries. The
// setters and getters use the index unchecked, so their callers must keep it below color_count;
// only the shader tests it.
void common_hal_displayio_palette_construct(displayio_palette_t *self, uint32_t color_count,
                                            bool dither) {
    // Entries hold no object words; a colour space is owned by its display, outside the heap.
    self->colors = static_cast<_displayio_color_t *>(
        m_malloc_without_collect(m_size_mul(color_count, sizeof(_displayio_color_t))));
    self->color_count = color_count;
    self->dither = dither;
    self->needs_refresh = true;
}

void common_hal_displayio_palette_set_color(displayio_palette_t *self, uint32_t index,
                                            uint32_t color) {
    _displayio_color_t *entry = &self->colors[index];
    if (entry->rgb888 == color) {
        return;
    }
    entry->rgb888 = color;
    entry->cached_colorspace = nullptr; // the cached native colour was made from the old one
    self->needs_refresh = true;
}

uint32_t common_hal_displayio_palette_get_color(displayio_palette_t *self, uint32_t index) {
    return self->colors[index].rgb888;
}

uint32_t common_hal_displayio_palette_get_len(displayio_palette_t *self) {
    return self->color_count;
}

void common_hal_displayio_palette_set_transparent(displayio_palette_t *self, uint32_t index,
                                                  bool transparent) {
    if (self->colors[index].transparent != transparent) {
        // The cached native colour can stay: the shader tests transparency before it looks at the
        // cache.
        self->colors[index].transparent = transparent;
        self->needs_refresh = true;
    }
}

bool common_hal_displayio_palette_is_transparent(displayio_palette_t *self, uint32_t index) {
    return self->colors[index].transparent;
}

void common_hal_displayio_palette_set_dither(displayio_palette_t *self, bool dither) {
    if (self->dither != dither) {
        self->dither = dither;
        self->needs_refresh = true;
    }
}

bool common_hal_displayio_palette_get_dither(displayio_palette_t *self) {
    return self->dither;
}

void displayio_palette_get_color(displayio_palette_t *self,
                                 const _displayio_colorspace_t *colorspace,
                                 const displayio_input_pixel_t *input,
                                 displayio_output_pixel_t *output) {
    uint32_t index = input->pixel;
    if (index >= self->color_count || self->colors[index].transparent) {
        output->opaque = false;
        return;
    }
    _displayio_color_t *entry = &self->colors[index];
    // A matching pointer alone does not show that the colour space still has the settings the
    // entry was made with, so the grayscale fields are compared too. A hit leaves output->opaque
    // untouched: the caller must have set it to true.
    if (!self->dither && entry->cached_colorspace == colorspace &&
        entry->cached_colorspace_grayscale == colorspace->grayscale &&
        entry->cached_colorspace_grayscale_bit == colorspace->grayscale_bit) {
        output->pixel = entry->cached_color;
        return;
    }
    // The copy keeps the pixel's position for the conversion and replaces the index by the entry's
    // colour.
    displayio_input_pixel_t rgb = *input;
    rgb.pixel = entry->rgb888;
    displayio_convert_color(colorspace, self->dither, &rgb, output);
    // A dithered result depends on the pixel's position and cannot serve the next one.
    if (!self->dither && output->opaque) {
        entry->cached_colorspace = colorspace;
        entry->cached_color = output->pixel;
        entry->cached_colorspace_grayscale = colorspace->grayscale;
        entry->cached_colorspace_grayscale_bit = colorspace->grayscale_bit;
    }
}
