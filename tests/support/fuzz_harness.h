#pragma once
// What the fuzz targets over the interpreter share (fuzz_harness.cpp): a fresh session per
// input, a byte source over the input that counts how it is used, running a job under a catch
// frame, and failing loudly.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "py/obj.h"
#include "py/reader.h"

// A session for one input: a 64 KiB heap, no value stack, the core's state.
void fuzz_vm_begin();
void fuzz_vm_end();

// The input as a byte source: how often it was read after its end and closed.
struct fuzz_source_t {
    const uint8_t *data;
    size_t len;
    size_t pos;
    int reads_past_end;
    int closes;
};
// A source over data[0 .. len) and a reader over it (the source must outlive the reader).
fuzz_source_t fuzz_source(const uint8_t *data, size_t len);
nb_reader_t fuzz_reader(fuzz_source_t *src);

// Runs fn(arg) under a catch frame: the raised object, or NB_OBJ_NULL when fn returned.
nb_obj_t fuzz_run_caught(void (*fn)(void *), void *arg);

// Reports what went wrong (and the type of exc, when there is one) and aborts: a finding.
[[noreturn]] void fuzz_fail(const char *what, nb_obj_t exc);
// Fails with what unless exc is null or exactly of one of the allowed types.
void fuzz_expect_raised(nb_obj_t exc, std::initializer_list<const nb_obj_type_t *> allowed,
                        const char *what);
