#pragma once
// gifio.OnDiskGif and the operations behind it.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/gifio/ondiskgif.h"

extern const nb_obj_type_def_t<2> gifio_ondiskgif_type;

// Opens the GIF in file (a binary stream with read and seek; own_file: closed by deinit), makes
// the bitmap (and with use_palette the palette) and reads the summary. Raises ValueError
// "%q must be <= %d" (width, 320) for a wider canvas, ValueError "Invalid %q" (file) for a file
// that is no GIF, OSError 5 when the file cannot be read, MemoryError (also when the canvas
// under the file's largest "restore to previous" frame cannot be kept; the file is closed then).
void common_hal_gifio_ondiskgif_construct(gifio_ondiskgif_t *self, nb_obj_t file, bool own_file,
                                          bool use_palette);
// Drops the file (closing it when owned) and frees the bitmap's storage. Repeatable.
void common_hal_gifio_ondiskgif_deinit(gifio_ondiskgif_t *self);
bool common_hal_gifio_ondiskgif_deinited(gifio_ondiskgif_t *self);
// Draws the next frame (the first again after the last), marks the bitmap dirty and returns the
// frame's delay in ms. Raises OSError 5 when the file cannot be read.
int32_t common_hal_gifio_ondiskgif_next_frame(gifio_ondiskgif_t *self);
