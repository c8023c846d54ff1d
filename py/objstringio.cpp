// io.StringIO and io.BytesIO.

#include "py/objstringio.h"

#include <climits>
#include <cstring>

#include "py/errno_values.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/stream_deps.h"

// Capacity of a stream made without an initial value.
static constexpr size_t DEFAULT_CAPACITY = 16;

// The native record of a stream object (or of an instance of a subclass).
static nb_obj_stringio_t *stringio_native(nb_obj_t o) {
    // The two exact types are tested first, so ordinary streams skip the base lookup; only
    // instances of subclasses need it.
    if (!nb_obj_is_exact_type(o, &nb_type_stringio) && !nb_obj_is_exact_type(o, &nb_type_bytesio)) {
        nb_obj_t native = NB_OBJ_NULL;
        // The address is compared with null because this function can be absent from a build. Then
        // only the two exact types are accepted.
        if (&nb_obj_cast_to_native_base != nullptr) {
            native = nb_obj_cast_to_native_base(o, &nb_type_stringio);
            if (native == NB_OBJ_NULL) {
                native = nb_obj_cast_to_native_base(o, &nb_type_bytesio);
            }
        }
        if (native == NB_OBJ_NULL) {
            nb_raise_TypeError(NB_ERROR_TEXT("stream operation not supported"));
        }
        o = native;
    }
    return nb_obj_to_ptr<nb_obj_stringio_t>(o);
}

[[noreturn]] static void raise_closed(void) {
    nb_raise_ValueError(NB_ERROR_TEXT("I/O operation on closed file"));
}

// Read, write and getvalue enter through here. stringio_ioctl uses stringio_native instead,
// because some of its requests must work on a closed stream.
static nb_obj_stringio_t *stringio_open(nb_obj_t o) {
    nb_obj_stringio_t *self = stringio_native(o);
    if (self->vstr == nullptr) {
        raise_closed();
    }
    return self;
}

static nb_uint_t stringio_read(nb_obj_t o, void *buf, nb_uint_t size, int *errcode) {
    (void)errcode;
    nb_obj_stringio_t *self = stringio_open(o);
    size_t len = self->vstr->len;
    // A seek can leave the position past the end, where the subtraction below would wrap.
    // Returning 0 signals end of file, without an error code.
    if (self->pos >= len) {
        return 0;
    }
    size_t n = len - self->pos;
    if (n > size) {
        n = size;
    }
    memcpy(buf, self->vstr->buf + self->pos, n);
    self->pos += n;
    return n;
}

// Turns a borrowed buffer into an owned copy of the same length.
static void stringio_own(nb_obj_stringio_t *self) {
    vstr_t *v = self->vstr;
    size_t len = v->len;
    const char *borrowed = v->buf;
    vstr_t owned;
    // The allocation can raise, so it goes into a local record first. The stream is changed only
    // after the copy has succeeded.
    vstr_init(&owned, len);
    memcpy(owned.buf, borrowed, len);
    owned.len = len;
    *v = owned;
    // The stream no longer points into the object, so it need not keep it alive.
    self->ref_obj = NB_OBJ_NULL;
}

static nb_uint_t stringio_write(nb_obj_t o, const void *buf, nb_uint_t size, int *errcode) {
    nb_obj_stringio_t *self = stringio_open(o);
    if (self->ref_obj != NB_OBJ_NULL) {
        stringio_own(self);
    }
    // Written as a subtraction so that the test itself cannot wrap. It guarantees that pos + size
    // fits in size_t.
    if (size > SIZE_MAX - self->pos) {
        *errcode = NB_EFBIG;
        return NB_STREAM_ERROR;
    }
    vstr_t *v = self->vstr;
    size_t end = self->pos + size;
    // Growth is asked for relative to the length, not to the capacity or position. Since end is
    // beyond alloc, it is also beyond len and the difference is positive.
    if (end > v->alloc) {
        // Raises MemoryError (leaving the stream as it was) when the heap cannot hold it.
        vstr_ensure_extra(v, end - v->len);
    }
    // Bytes between the length and the capacity are not cleared in advance. With length 3 and
    // position 5, writing two bytes zeroes bytes 3 and 4 first and ends at length 7.
    if (self->pos > v->len) {
        memset(v->buf + v->len, 0, self->pos - v->len);
    }
    memcpy(v->buf + self->pos, buf, size);
    self->pos = end;
    // Overwriting in the middle keeps the tail: three bytes written at position 2 of a 10-byte
    // stream move the position to 5 and leave the length at 10.
    if (end > v->len) {
        v->len = end;
    }
    return size;
}

static nb_uint_t stringio_ioctl(nb_obj_t o, nb_uint_t request, uintptr_t arg, int *errcode) {
    nb_obj_stringio_t *self = stringio_native(o);
    switch (request) {
    case NB_STREAM_SEEK: {
        nb_stream_seek_t *s = reinterpret_cast<nb_stream_seek_t *>(arg);
        int64_t ref;
        if (s->whence == NB_SEEK_SET) {
            ref = 0;
        } else if (s->whence == NB_SEEK_CUR) {
            ref = int64_t(self->pos);
        } else if (s->whence == NB_SEEK_END) {
            // Only a seek from the end needs the buffer, so it alone raises here once the stream
            // is closed.
            if (self->vstr == nullptr) {
                raise_closed();
            }
            ref = int64_t(self->vstr->len);
        } else {
            *errcode = NB_EINVAL;
            return NB_STREAM_ERROR;
        }
        // Computed in 64 bits so that a negative result stays visible instead of wrapping to a
        // huge position.
        int64_t pos = ref + s->offset;
        // From position 2, a relative seek of -5 lands on 0, but an absolute seek to -5 stays
        // negative and fails with EINVAL below.
        if (pos < 0 && s->whence != NB_SEEK_SET) {
            pos = 0; // relative seeks stop at the start
        }
        // The position must be reportable through the record's signed offset; this also keeps
        // position + write size inside the address width.
        if (pos < 0 || pos > INT32_MAX) {
            *errcode = NB_EINVAL;
            return NB_STREAM_ERROR;
        }
        self->pos = size_t(pos);
        // The record also carries the result back, so a seek by 0 from the current position
        // reports where the stream is.
        s->offset = int32_t(pos);
        return 0;
    }
    // Writes go straight into the buffer, so nothing is pending.
    case NB_STREAM_FLUSH:
        return 0;
    case NB_STREAM_CLOSE:
        // A second close finds the null pointer and does nothing. The null is also what
        // stringio_open tests to detect a closed stream.
        if (self->vstr != nullptr) {
            vstr_free(self->vstr);
            self->vstr = nullptr;
            self->ref_obj = NB_OBJ_NULL;
        }
        return 0;
    default:
        *errcode = NB_EINVAL;
        return NB_STREAM_ERROR;
    }
}

// Compares the exact type, so a caller must pass the type of the native record, not that of a
// subclass instance.
static bool stringio_is_text(const nb_obj_type_t *type) {
    return type == &nb_type_stringio;
}

// The initial value decides how the buffer is made: none or an integer gives an empty stream, str
// or bytes are borrowed, and other buffer objects are copied. The position starts at 0 in each
// case.
nb_obj_t nb_obj_stringio_new(const nb_obj_type_t *type, nb_obj_t initial) {
    nb_obj_stringio_t *self = nb_obj_malloc<nb_obj_stringio_t>(type);
    nb_obj_t result = NB_OBJ_FROM_PTR(self);
    self->pos = 0;
    self->ref_obj = NB_OBJ_NULL;
    if (initial == NB_OBJ_NULL) {
        self->vstr = vstr_new(DEFAULT_CAPACITY);
    } else if (nb_obj_is_small_int(initial) || nb_obj_is_big_int(initial)) {
        nb_int_t capacity = nb_obj_get_int(initial);
        self->vstr = vstr_new(capacity < 0 ? DEFAULT_CAPACITY : size_t(capacity));
    } else if (nb_obj_is_str_like(initial)) {
        // Borrow the immutable bytes until the first write.
        size_t len;
        const char *data = nb_obj_str_get_data(initial, &len);
        vstr_t *v = m_new<vstr_t>(1);
        // The cast drops const only to fit the buffer type; stringio_write replaces the buffer
        // before it stores anything.
        vstr_init_fixed_buf(v, len, const_cast<char *>(data));
        v->len = len;
        self->vstr = v;
        self->ref_obj = initial;
    } else {
        // Such an object may be mutable, like a bytearray, so its bytes are copied at once and
        // later changes to it do not show in the stream.
        nb_buffer_info_t info;
        nb_get_buffer_raise(initial, &info, NB_BUFFER_READ);
        self->vstr = vstr_new(info.len);
        int err = 0;
        // The error code can be ignored: the position is 0, so the size check cannot fail, and the
        // buffer was made large enough. The position is then reset so that reading starts at the
        // beginning.
        stringio_write(result, info.buf, info.len, &err);
        self->pos = 0;
    }
    return result;
}

static nb_obj_t stringio_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                  const nb_obj_t *args) {
    (void)n_kw; // further arguments and keywords are accepted and ignored
    return nb_obj_stringio_new(type, n_args > 0 ? args[0] : NB_OBJ_NULL);
}

static void stringio_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    const nb_obj_type_t *type = nb_obj_get_type(o);
    nb_printf(print, "<io.%q 0x%x>", unsigned(type->name), unsigned(o));
}

// Returns the whole contents whatever the position, and does not move it.
static nb_obj_t stringio_getvalue(nb_obj_t o) {
    nb_obj_stringio_t *self = stringio_open(o);
    // The type is read from the native record because o may be an instance of a subclass, whose
    // own type would never compare equal to StringIO.
    const nb_obj_type_t *type = nb_obj_get_type(NB_OBJ_FROM_PTR(self));
    if (stringio_is_text(type)) {
        return nb_obj_new_str(self->vstr->buf, self->vstr->len);
    }
    return nb_obj_new_bytes(reinterpret_cast<const uint8_t *>(self->vstr->buf), self->vstr->len);
}
static NB_DEFINE_CONST_FUN_OBJ_1(stringio_getvalue_obj, stringio_getvalue);

// Everything but getvalue is a shared stream method that reaches the buffer through the read,
// write and ioctl functions of the protocol tables below.
static const nb_rom_map_elem_t stringio_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_read), NB_ROM_PTR(&nb_stream_read_obj)},
    {NB_ROM_QSTR(NB_QSTR_readinto), NB_ROM_PTR(&nb_stream_readinto_obj)},
    {NB_ROM_QSTR(NB_QSTR_readline), NB_ROM_PTR(&nb_stream_unbuffered_readline_obj)},
    {NB_ROM_QSTR(NB_QSTR_readlines), NB_ROM_PTR(&nb_stream_unbuffered_readlines_obj)},
    {NB_ROM_QSTR(NB_QSTR_write), NB_ROM_PTR(&nb_stream_write_obj)},
    {NB_ROM_QSTR(NB_QSTR_seek), NB_ROM_PTR(&nb_stream_seek_obj)},
    {NB_ROM_QSTR(NB_QSTR_tell), NB_ROM_PTR(&nb_stream_tell_obj)},
    {NB_ROM_QSTR(NB_QSTR_flush), NB_ROM_PTR(&nb_stream_flush_obj)},
    {NB_ROM_QSTR(NB_QSTR_close), NB_ROM_PTR(&nb_stream_close_obj)},
    {NB_ROM_QSTR(NB_QSTR_getvalue), NB_ROM_PTR(&stringio_getvalue_obj)},
    {NB_ROM_QSTR(NB_QSTR___enter__), NB_ROM_PTR(&nb_stream___enter___obj)},
    {NB_ROM_QSTR(NB_QSTR___exit__), NB_ROM_PTR(&nb_stream___exit___obj)},
};
static NB_DEFINE_CONST_DICT(stringio_locals_dict, stringio_locals_table);

// The two tables share all their functions and differ only in the fifth member, 1 for the text
// stream and 0 for the binary one.
static const nb_stream_p_t stringio_stream_p = {
    NB_STREAM_PROTOCOL, stringio_read, stringio_write, stringio_ioctl, 1, 0, 0, 0,
};
static const nb_stream_p_t bytesio_stream_p = {
    NB_STREAM_PROTOCOL, stringio_read, stringio_write, stringio_ioctl, 0, 0, 0, 0,
};

// The number 5 is the count of slots listed and must agree with the extern declaration in the
// header.
NB_DEFINE_TYPE(nb_type_stringio, 5, NB_QSTR_StringIO, NB_TYPE_FLAG_ITER_IS_STREAM,
               nb_slot_make_new(stringio_make_new), nb_slot_print(stringio_print),
               nb_stream_slot_iter(), nb_slot_protocol(&stringio_stream_p),
               nb_slot_locals_dict(&stringio_locals_dict));
NB_DEFINE_TYPE(nb_type_bytesio, 5, NB_QSTR_BytesIO, NB_TYPE_FLAG_ITER_IS_STREAM,
               nb_slot_make_new(stringio_make_new), nb_slot_print(stringio_print),
               nb_stream_slot_iter(), nb_slot_protocol(&bytesio_stream_p),
               nb_slot_locals_dict(&stringio_locals_dict));
