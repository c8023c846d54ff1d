#pragma once
// GifWriter: an animated GIF file from 16-bit colour or 8-bit grey frames. Every frame is stored
// as literal 7-bit codes, a clear code before each run of 126, so no dictionary is needed.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/stream.h"

struct gifio_gifwriter_t {
    nb_obj_base_t base;
    nb_obj_t file; // the stream; null once closed
    const nb_stream_p_t *file_proto;
    uint8_t colorspace; // a displayio_colorspace_t
    uint16_t width, height;
    int error;     // first stream error seen (kept), 0 for none
    uint8_t *data; // output buffer, flushed at the end of every operation
    size_t cur, size;
    bool own_file; // opened from a path: closed by the writer
    bool byteswap; // input pixels have their two bytes exchanged
    bool dither;
};
