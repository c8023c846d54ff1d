#pragma once
// Byte sources: what the lexer and the compiled-module loader read their input from.
//
// A reader hands out one byte at a time and then the end marker, forever. Its state lives on
// the collected heap; `close` releases it (and, for a memory source, the buffer it owns).

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// What readbyte returns once the input is exhausted (and on every later call).
constexpr nb_uint_t NB_READER_EOF = nb_uint_t(-1);

// A byte source: readbyte(data) gives 0..255 or NB_READER_EOF; close(data) frees the state.
struct nb_reader_t {
    void *data;
    nb_uint_t (*readbyte)(void *data);
    void (*close)(void *data);
};

// free_len of a memory source whose buffer lies in read-only memory (never freed).
constexpr size_t NB_READER_MEM_ROM = size_t(-1);

// State of a memory source: free_len is the size of the buffer to free on close (0: not owned,
// NB_READER_MEM_ROM: read-only memory); bytes are read from cur up to end.
struct nb_reader_mem_t {
    size_t free_len;
    const uint8_t *beg;
    const uint8_t *cur;
    const uint8_t *end;
};

// Fills reader with a source over buf[0 .. len). The state comes from the collected heap
// (raises MemoryError); close frees buf when free_len is neither 0 nor NB_READER_MEM_ROM.
void nb_reader_new_mem(nb_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len);

// Fills reader with a source over the file `filename` (opened for binary reading). Implemented
// by the virtual file system; raises its OSError when the file cannot be opened or read.
void nb_reader_new_file(nb_reader_t *reader, qstr filename);
