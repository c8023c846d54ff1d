#pragma once
// io.StringIO and io.BytesIO: streams over a growable buffer in the heap.
//
// A stream built from a str or bytes borrows that object's bytes (ref_obj keeps it alive) until
// the first write copies them into an owned buffer. Closing frees the buffer (vstr becomes null);
// after that only seek (start or current), tell, flush and close succeed, everything else raises
// ValueError "I/O operation on closed file". Positions may lie beyond the end; a write there fills
// the gap with zero bytes. Both types may be subclassed.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/vstr.h"

struct nb_obj_stringio_t {
    nb_obj_base_t base;
    vstr_t *vstr;     // null once closed
    size_t pos;       // byte position
    nb_obj_t ref_obj; // the str/bytes whose bytes vstr borrows, else null
};

// StringIO (text) and BytesIO (binary): make_new, print, iter (stream), protocol, locals_dict.
extern const nb_obj_type_def_t<5> nb_type_stringio;
extern const nb_obj_type_def_t<5> nb_type_bytesio;

// A new in-memory stream of type (one of the two) with the contents given as for the Python
// constructor (null: empty). Raises TypeError for an initial value without a buffer, MemoryError.
nb_obj_t nb_obj_stringio_new(const nb_obj_type_t *type, nb_obj_t initial);
