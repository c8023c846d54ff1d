#pragma once
// The file byte source of the lexer and the compiled-module loader (nb_reader_new_file of
// py/reader.h): a file opened through the virtual file system, read a buffer at a time.

#include <cstdint>

#include "py/obj.h"

// Reader state: the open stream and its buffer of bufsize bytes (9 .. 255) that follows.
struct nb_reader_vfs_t {
    nb_obj_t file;
    uint8_t bufpos;
    uint8_t buflen;
    uint8_t bufsize;
    uint8_t buf[];
};

// Buffer size when the stream names none: 0 or an error from its buffer-size request.
constexpr uint8_t NB_READER_VFS_DEFAULT_BUFFER_SIZE = 25;
