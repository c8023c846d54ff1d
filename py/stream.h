#pragma once
// The stream protocol: every byte stream (files, consoles, serial ports, the display terminal,
// in-memory files) gives its type a protocol record with read, write and control functions, and
// the generic Python methods below work on all of them.
//
// The protocol functions report failure as NB_STREAM_ERROR with an error number (py/errno_values.h)
// stored through errcode; they may also raise (a closed in-memory file raises ValueError). EAGAIN
// means "nothing now": the generic methods turn it into None, never into an exception.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct nb_obj_fun_builtin_fixed_t;
struct nb_obj_fun_builtin_var_t;

// What a protocol function returns on failure (its error number in *errcode).
constexpr nb_uint_t NB_STREAM_ERROR = nb_uint_t(-1);

// The protocol name of streams: the record's first field is 0.
constexpr uint16_t NB_STREAM_PROTOCOL = 0;

// The protocol record a stream type's protocol slot points to. Any function may be null.
struct nb_stream_p_t {
    uint16_t name; // NB_STREAM_PROTOCOL
    // Reads up to size bytes into buf: the count (0 = end of stream) or NB_STREAM_ERROR.
    nb_uint_t (*read)(nb_obj_t obj, void *buf, nb_uint_t size, int *errcode);
    // Writes up to size bytes from buf: the count or NB_STREAM_ERROR.
    nb_uint_t (*write)(nb_obj_t obj, const void *buf, nb_uint_t size, int *errcode);
    // Control request (NB_STREAM_FLUSH ...): its result or NB_STREAM_ERROR; unknown requests
    // fail with EINVAL.
    nb_uint_t (*ioctl)(nb_obj_t obj, nb_uint_t request, uintptr_t arg, int *errcode);
    uint8_t is_text : 1; // yields str and counts characters in read(n)
    uint8_t pyserial_readinto_compatibility : 1;
    uint8_t pyserial_read_compatibility : 1;
    uint8_t pyserial_dont_return_none_compatibility : 1;
};

// Control requests.
enum : nb_uint_t {
    NB_STREAM_FLUSH = 1,
    NB_STREAM_SEEK = 2, // arg: nb_stream_seek_t *, which receives the new absolute position
    NB_STREAM_POLL = 3, // arg: flags asked; result: the subset that holds now
    NB_STREAM_CLOSE = 4,
    NB_STREAM_GET_BUFFER_SIZE = 11, // result: the preferred buffer size in bytes
};
// Poll flags.
enum : nb_uint_t {
    NB_STREAM_POLL_RD = 1,
    NB_STREAM_POLL_WR = 4,
};
// The seek request's record: offset from whence (0 start, 1 current, 2 end) in, position out.
struct nb_stream_seek_t {
    int32_t offset;
    int whence;
};
enum : int {
    NB_SEEK_SET = 0,
    NB_SEEK_CUR = 1,
    NB_SEEK_END = 2,
};

// Which functions nb_get_stream_raise requires.
enum : unsigned {
    NB_STREAM_OP_READ = 1,
    NB_STREAM_OP_WRITE = 2,
    NB_STREAM_OP_IOCTL = 4,
};
// Flags of nb_stream_rw: direction, and "once" (return after the first non-empty transfer).
enum : unsigned {
    NB_STREAM_RW_READ = 0,
    NB_STREAM_RW_ONCE = 1,
    NB_STREAM_RW_WRITE = 2,
};

// The iter slot of a stream type (with NB_TYPE_FLAG_ITER_IS_STREAM): iteration yields lines.
constexpr nb_type_slot_arg_t nb_stream_slot_iter() {
    return {NB_SLOT_iter, {.iter_stream = nullptr}};
}

// ---- Native helpers ---------------------------------------------------------------------------

// The stream record of o's type, or null when o is no stream.
const nb_stream_p_t *nb_get_stream(nb_obj_t o);
// As nb_get_stream, requiring the functions in flags (NB_STREAM_OP_*); raises OSError "stream
// operation not supported" when o is no stream or lacks one of them.
const nb_stream_p_t *nb_get_stream_raise(nb_obj_t o, unsigned flags);

// Moves up to size bytes between buf and the stream (flags NB_STREAM_RW_*), calling its function
// until size bytes are done, it reports the end (0) or it fails. Returns the bytes moved; *errcode
// is 0, or the error (EAGAIN only when nothing was moved). Raises only what the stream raises.
nb_uint_t nb_stream_rw(nb_obj_t stream, void *buf, nb_uint_t size, int *errcode, unsigned flags);

// nb_stream_rw as a Python result: the count as an int, None for EAGAIN; raises OSError for any
// other error. Serves write and readinto (the direction comes from flags).
nb_obj_t nb_stream_write(nb_obj_t stream, const void *buf, size_t len, unsigned flags);

// Print-sink function writing to the stream whose object word is `self` (print(..., file=f)).
// Raises as nb_stream_write.
void nb_stream_write_adaptor(void *self, const char *buf, size_t len);

// Seek request: the new position, or NB_STREAM_ERROR with *errcode set.
nb_uint_t nb_stream_seek(nb_obj_t stream, int32_t offset, int whence, int *errcode);
// Close and flush requests; raise OSError with the stream's error number. Return None.
nb_obj_t nb_stream_close(nb_obj_t stream);
nb_obj_t nb_stream_flush(nb_obj_t stream);

// The next line of a stream (readline without limit), or null at the end of the stream.
nb_obj_t nb_stream_unbuffered_iter(nb_obj_t self);

// ---- Generic Python methods (entries for the method tables of stream types) -------------------

// read([size]), readinto(buf[, nbytes]), readline([limit]), readlines(), write(buf[, off[,
// max_len]]), seek(offset[, whence]), tell(), flush(), close(), __enter__() (returns self),
// __exit__(...) (closes).
extern const nb_obj_fun_builtin_var_t nb_stream_read_obj;
extern const nb_obj_fun_builtin_var_t nb_stream_readinto_obj;
extern const nb_obj_fun_builtin_var_t nb_stream_unbuffered_readline_obj;
extern const nb_obj_fun_builtin_fixed_t nb_stream_unbuffered_readlines_obj;
extern const nb_obj_fun_builtin_var_t nb_stream_write_obj;
extern const nb_obj_fun_builtin_var_t nb_stream_seek_obj;
extern const nb_obj_fun_builtin_fixed_t nb_stream_tell_obj;
extern const nb_obj_fun_builtin_fixed_t nb_stream_flush_obj;
extern const nb_obj_fun_builtin_fixed_t nb_stream_close_obj;
extern const nb_obj_fun_builtin_fixed_t nb_stream___enter___obj;
extern const nb_obj_fun_builtin_var_t nb_stream___exit___obj;
