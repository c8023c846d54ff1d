// The stream protocol's native helpers and the generic Python methods built on it once for every
// stream type.

#include "py/stream.h"

#include <cstring>

#include "py/errno_values.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"

// Blocks that read() without a size grows its buffer by.
static constexpr size_t READ_ALL_CHUNK = 256;

// The result is null for an object without the protocol; nb_get_stream_raise turns that into an
// exception.
const nb_stream_p_t *nb_get_stream(nb_obj_t o) {
    return static_cast<const nb_stream_p_t *>(nb_proto_get(NB_STREAM_PROTOCOL, o));
}

// Only the operations named in flags need a function; the others may be null. The returned pointer
// can then be used for those operations without further tests.
const nb_stream_p_t *nb_get_stream_raise(nb_obj_t o, unsigned flags) {
    const nb_stream_p_t *s = nb_get_stream(o);
    if (s == nullptr || ((flags & NB_STREAM_OP_READ) && s->read == nullptr) ||
        ((flags & NB_STREAM_OP_WRITE) && s->write == nullptr) ||
        ((flags & NB_STREAM_OP_IOCTL) && s->ioctl == nullptr)) {
        nb_raise_msg(&nb_type_OSError, NB_ERROR_TEXT("stream operation not supported"));
    }
    return s;
}

// Repeats transfers until size bytes have moved, the stream returns 0 or fails, or one transfer is
// done with NB_STREAM_RW_ONCE. The caller must already have checked the stream for the direction
// in flags. Test *errcode rather than the count: 4 bytes followed by NB_EAGAIN return 4 with no
// error, while 4 bytes followed by another error return 4 with that error set.
nb_uint_t nb_stream_rw(nb_obj_t stream, void *buf, nb_uint_t size, int *errcode, unsigned flags) {
    const nb_stream_p_t *s = nb_get_stream(stream);
    uint8_t *p = static_cast<uint8_t *>(buf);
    nb_uint_t done = 0;
    *errcode = 0;
    while (size > 0) {
        nb_uint_t n = (flags & NB_STREAM_RW_WRITE) ? s->write(stream, p, size, errcode)
                                                   : s->read(stream, p, size, errcode);
        if (n == NB_STREAM_ERROR) {
            // Data already moved counts: "try again" only matters when nothing came.
            if (*errcode == NB_EAGAIN && done != 0) {
                *errcode = 0;
            }
            return done;
        }
        if (n == 0) {
            return done;
        }
        if (n > size) {
            n = size; // a function that over-reports must not move the cursor past buf
        }
        done += n;
        p += n;
        size -= n;
        if (flags & NB_STREAM_RW_ONCE) {
            return done;
        }
    }
    return done;
}

// Also does the transfer for readinto, with read flags, which is why buf loses its const. None
// means that the stream was not ready and nothing moved; any other error raises even after a
// partial transfer.
nb_obj_t nb_stream_write(nb_obj_t stream, const void *buf, size_t len, unsigned flags) {
    int err;
    nb_uint_t n = nb_stream_rw(stream, const_cast<void *>(buf), len, &err, flags);
    if (err != 0) {
        if (err == NB_EAGAIN) {
            return nb_const_none;
        }
        nb_raise_OSError(err);
    }
    return nb_obj_new_int_from_uint(n);
}

// Here self is the stream object itself, carried as an opaque pointer. It is checked on each call
// because nb_stream_rw does not do so.
void nb_stream_write_adaptor(void *self, const char *buf, size_t len) {
    nb_obj_t stream = NB_OBJ_FROM_PTR(self);
    nb_get_stream_raise(stream, NB_STREAM_OP_WRITE);
    nb_stream_write(stream, buf, len, NB_STREAM_RW_WRITE);
}

// A failing seek is reported through errcode, but a stream with no ioctl raises.
nb_uint_t nb_stream_seek(nb_obj_t stream, int32_t offset, int whence, int *errcode) {
    const nb_stream_p_t *s = nb_get_stream_raise(stream, NB_STREAM_OP_IOCTL);
    nb_stream_seek_t seek = {offset, whence};
    nb_uint_t r = s->ioctl(stream, NB_STREAM_SEEK, reinterpret_cast<uintptr_t>(&seek), errcode);
    if (r == NB_STREAM_ERROR) {
        return NB_STREAM_ERROR;
    }
    // The ioctl result only tells failure; the position is read back from the request record.
    // Going through uint32_t keeps a position above 2^31 - 1 from being sign-extended where
    // nb_uint_t is wider.
    return nb_uint_t(uint32_t(seek.offset));
}

static nb_obj_t stream_ioctl_none(nb_obj_t stream, nb_uint_t request) {
    const nb_stream_p_t *s = nb_get_stream_raise(stream, NB_STREAM_OP_IOCTL);
    int err;
    if (s->ioctl(stream, request, 0, &err) == NB_STREAM_ERROR) {
        nb_raise_OSError(err);
    }
    return nb_const_none;
}

nb_obj_t nb_stream_close(nb_obj_t stream) {
    return stream_ioctl_none(stream, NB_STREAM_CLOSE);
}

nb_obj_t nb_stream_flush(nb_obj_t stream) {
    return stream_ioctl_none(stream, NB_STREAM_FLUSH);
}

// The finished buffer as the stream's kind of string.
static nb_obj_t stream_result(const nb_stream_p_t *s, vstr_t *vstr) {
    return s->is_text ? nb_obj_new_str_from_vstr(vstr) : nb_obj_new_bytes_from_vstr(vstr);
}

// ---- read ---------------------------------------------------------------------------------------

// read() / read(-1): everything up to the end of the stream.
static nb_obj_t stream_readall(nb_obj_t self, const nb_stream_p_t *s) {
    vstr_t vstr;
    vstr_init(&vstr, READ_ALL_CHUNK);
    size_t total = 0;
    size_t want = READ_ALL_CHUNK;
    char *p = vstr.buf;
    for (;;) {
        int err;
        nb_uint_t n = s->read(self, p, want, &err);
        if (n == NB_STREAM_ERROR) {
            if (err != NB_EAGAIN) {
                nb_raise_OSError(err);
            }
            // Not ready with nothing read gives None; with data in hand, that data is returned as
            // if the stream had ended.
            if (total == 0) {
                vstr_clear(&vstr);
                return nb_const_none;
            }
            break;
        }
        if (n == 0) {
            break;
        }
        if (n > want) {
            n = want;
        }
        total += n;
        // A short read is not the end, only 0 is. Reads of 100 and 156 bytes fill the first chunk:
        // after the first, want is 156; after the second, the buffer grows.
        if (n < want) {
            p += n;
            want -= n;
        } else {
            // The length has to be current before extending, since reading goes on at the address
            // vstr_extend returns. The old p is not used again.
            vstr.len = total;
            p = vstr_extend(&vstr, READ_ALL_CHUNK);
            want = READ_ALL_CHUNK;
        }
    }
    vstr.len = total;
    return stream_result(s, &vstr);
}

// Bytes of the UTF-8 sequence a lead byte starts (5 for bytes that start none).
static size_t utf8_sequence_len(uint8_t b) {
    if (b < 0x80) {
        return 1;
    }
    if ((b & 0xE0) == 0xC0) {
        return 2;
    }
    if ((b & 0xF0) == 0xE0) {
        return 3;
    }
    if ((b & 0xF8) == 0xF0) {
        return 4;
    }
    // Reached by continuation bytes such as 0x80 and by bytes from 0xF8 up.
    return 5;
}

// read(n) on a text stream: n characters, asking for as many bytes as characters still missing
// and for the rest of a character cut at the end of a transfer.
static nb_obj_t stream_read_text(nb_obj_t self, size_t chars) {
    vstr_t vstr;
    vstr_init(&vstr, chars);
    size_t want = chars;
    size_t walked = 0; // bytes already counted as whole characters
    // Each character takes at least one byte, so asking for one byte per missing character never
    // reads past the last one wanted. For read(3) on characters of 1, 2 and 3 bytes the requests
    // are 3, 1 and 2 bytes.
    while (want > 0) {
        char *p = vstr_add_len(&vstr, want);
        int err;
        nb_uint_t n = nb_stream_rw(self, p, want, &err, NB_STREAM_RW_READ);
        if (err != 0) {
            // vstr_add_len has already counted the requested bytes. With NB_EAGAIN nothing came in
            // this round, so all of them are taken off again and earlier rounds stay.
            vstr_cut_tail_bytes(&vstr, want);
            if (err != NB_EAGAIN) {
                nb_raise_OSError(err);
            }
            if (vstr.len == 0) {
                vstr_clear(&vstr);
                return nb_const_none;
            }
            break;
        }
        if (n < want) {
            // Keeps only the n bytes that came. A short but non-empty transfer is still counted
            // below, and the next round asks for what is missing.
            vstr_cut_tail_bytes(&vstr, want - n);
            if (n == 0) {
                break;
            }
        }
        // Count the whole characters among the bytes that came.
        want = 0;
        while (walked < vstr.len && chars > 0) {
            size_t len = utf8_sequence_len(uint8_t(vstr.buf[walked]));
            if (walked + len > vstr.len) {
                // The missing bytes of the cut character plus one for each character after it;
                // chars still includes the cut one. With 3 characters to go and only the lead byte
                // of a 3-byte one present, that is 2 + 2 = 4.
                want = (walked + len - vstr.len) + (chars - 1);
                break;
            }
            walked += len;
            chars--;
            want = chars;
        }
    }
    return nb_obj_new_str_from_vstr(&vstr);
}

static nb_obj_t stream_read(size_t n_args, const nb_obj_t *args) {
    nb_obj_t self = args[0];
    const nb_stream_p_t *s = nb_get_stream_raise(self, NB_STREAM_OP_READ);
    nb_int_t size = -1;
    if (n_args > 1 && args[1] != nb_const_none) {
        size = nb_obj_get_int(args[1]);
    }
    // Any negative size reads to the end, as do None and a missing argument.
    if (size < 0) {
        return stream_readall(self, s);
    }
    if (s->is_text) {
        return stream_read_text(self, size_t(size));
    }
    vstr_t vstr;
    vstr_init_len(&vstr, size_t(size));
    int err;
    nb_uint_t n = nb_stream_rw(self, vstr.buf, size_t(size), &err, NB_STREAM_RW_READ);
    // nb_stream_rw leaves NB_EAGAIN set only when nothing moved, so returning None here drops no
    // data.
    if (err != 0) {
        vstr_clear(&vstr);
        if (err == NB_EAGAIN) {
            return nb_const_none;
        }
        nb_raise_OSError(err);
    }
    // The buffer was made at full size; a stream that ended early leaves a shorter result.
    vstr.len = n;
    return nb_obj_new_bytes_from_vstr(&vstr);
}
NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nb_stream_read_obj, 1, 2, stream_read);

// ---- readline, readlines, iteration ---------------------------------------------------------

static nb_obj_t stream_readline(size_t n_args, const nb_obj_t *args) {
    // Reads one byte at a time, so nothing after the newline is taken from the stream and a later
    // read continues exactly there.
    nb_obj_t self = args[0];
    const nb_stream_p_t *s = nb_get_stream_raise(self, NB_STREAM_OP_READ);
    nb_int_t limit = -1;
    if (n_args > 1 && args[1] != nb_const_none) {
        limit = nb_obj_get_int(args[1]);
    }
    vstr_t vstr;
    vstr_init(&vstr, limit < 0 ? 16 : size_t(limit));
    for (;;) {
        // The limit counts bytes, on text streams too. A limit of 0 returns an empty result
        // without reading.
        if (limit >= 0 && vstr.len >= size_t(limit)) {
            break;
        }
        char *p = vstr_add_len(&vstr, 1);
        int err;
        nb_uint_t n = s->read(self, p, 1, &err);
        if (n == NB_STREAM_ERROR) {
            // The byte was counted before the read, so it is taken back when none came; the end of
            // the stream below does the same.
            vstr.len--;
            if (err != NB_EAGAIN) {
                nb_raise_OSError(err);
            }
            if (vstr.len == 0) {
                vstr_clear(&vstr);
                return nb_const_none;
            }
            break;
        }
        if (n == 0) {
            vstr.len--;
            break;
        }
        // The newline stays in the result, so a blank line differs from the empty result at the
        // end of the stream.
        if (*p == '\n') {
            break;
        }
    }
    return stream_result(s, &vstr);
}
NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nb_stream_unbuffered_readline_obj, 1, 2, stream_readline);

static nb_obj_t stream_readlines(nb_obj_t self) {
    nb_obj_t lines = nb_obj_new_list(0, nullptr);
    for (;;) {
        nb_obj_t line = stream_readline(1, &self);
        // Stops at an empty line, which marks the end of the stream, and also at None from a
        // stream that is not ready.
        if (!nb_obj_is_true(line)) {
            break;
        }
        nb_obj_list_append(lines, line);
    }
    return lines;
}
NB_DEFINE_CONST_FUN_OBJ_1(nb_stream_unbuffered_readlines_obj, stream_readlines);

// NB_OBJ_NULL ends the iteration. A blank line is "\n", which is true, so it does not stop the
// loop.
nb_obj_t nb_stream_unbuffered_iter(nb_obj_t self) {
    nb_obj_t line = stream_readline(1, &self);
    return nb_obj_is_true(line) ? line : NB_OBJ_NULL;
}

// ---- readinto, write ----------------------------------------------------------------------------

// readinto(buf[, nbytes]) and write(buf[, off[, max_len]]): offset and length are truncated to
// machine words and compared unsigned, so negative values mean "no limit" / "the end".
static nb_obj_t stream_readinto_write(size_t n_args, const nb_obj_t *args, unsigned flags) {
    bool write = (flags & NB_STREAM_RW_WRITE) != 0;
    nb_get_stream_raise(args[0], write ? NB_STREAM_OP_WRITE : NB_STREAM_OP_READ);
    nb_buffer_info_t info;
    // The buffer's direction is the reverse of the stream's: writing to the stream reads the
    // buffer, and readinto needs a writable one.
    nb_get_buffer_raise(args[1], &info, write ? NB_BUFFER_READ : NB_BUFFER_WRITE);
    size_t off = 0;
    size_t max_len = SIZE_MAX;
    // With three arguments the third is the length, for write as well; an offset is taken only
    // from a call with four.
    if (n_args == 3) {
        max_len = size_t(nb_obj_get_int_truncated(args[2]));
    } else if (n_args == 4) {
        off = size_t(nb_obj_get_int_truncated(args[2]));
        max_len = size_t(nb_obj_get_int_truncated(args[3]));
        // Clamped so that the subtraction below cannot wrap. For a 10-byte buffer, offset 4 and
        // length 3 move bytes 4 to 6; offset -1 becomes a huge unsigned value, is cut to 10 and
        // moves nothing.
        if (off > info.len) {
            off = info.len;
        }
    }
    size_t len = info.len - off;
    if (len > max_len) {
        len = max_len;
    }
    return nb_stream_write(args[0], static_cast<uint8_t *>(info.buf) + off, len, flags);
}

static nb_obj_t stream_write_method(size_t n_args, const nb_obj_t *args) {
    return stream_readinto_write(n_args, args, NB_STREAM_RW_WRITE);
}
NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nb_stream_write_obj, 2, 4, stream_write_method);

static nb_obj_t stream_readinto(size_t n_args, const nb_obj_t *args) {
    return stream_readinto_write(n_args, args, NB_STREAM_RW_READ);
}
// At most three arguments, so readinto never takes an offset.
NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nb_stream_readinto_obj, 2, 3, stream_readinto);

// ---- seek, tell, flush, close ---------------------------------------------------------------

static nb_obj_t stream_seek_method(size_t n_args, const nb_obj_t *args) {
    nb_int_t offset = nb_obj_get_int(args[1]);
    nb_int_t whence = n_args > 2 ? nb_obj_get_int(args[2]) : NB_SEEK_SET;
    // Only an absolute position must not be negative; the other whence values may go backwards.
    if (whence == NB_SEEK_SET && offset < 0) {
        nb_raise_OSError(NB_EINVAL);
    }
    int err;
    nb_uint_t pos = nb_stream_seek(args[0], int32_t(offset), int(whence), &err);
    if (pos == NB_STREAM_ERROR) {
        nb_raise_OSError(err);
    }
    return nb_obj_new_int_from_uint(pos);
}
NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nb_stream_seek_obj, 2, 3, stream_seek_method);

// A seek by 0 from the current position leaves it in place and returns it.
static nb_obj_t stream_tell(nb_obj_t self) {
    nb_obj_t args[3] = {self, nb_obj_new_small_int(0), nb_obj_new_small_int(NB_SEEK_CUR)};
    return stream_seek_method(3, args);
}
NB_DEFINE_CONST_FUN_OBJ_1(nb_stream_tell_obj, stream_tell);

NB_DEFINE_CONST_FUN_OBJ_1(nb_stream_flush_obj, nb_stream_flush);
NB_DEFINE_CONST_FUN_OBJ_1(nb_stream_close_obj, nb_stream_close);

// Returning the stream lets a with statement bind it to its target.
static nb_obj_t stream_enter(nb_obj_t self) {
    return self;
}
NB_DEFINE_CONST_FUN_OBJ_1(nb_stream___enter___obj, stream_enter);

// The exception details that a with statement passes are ignored. Closing returns None, which is
// false, so an exception from the block carries on.
static nb_obj_t stream_exit(size_t n_args, const nb_obj_t *args) {
    (void)n_args;
    return nb_stream_close(args[0]);
}
NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nb_stream___exit___obj, 1, 4, stream_exit);
