// The file byte source: nb_reader_new_file over a file opened through the mount table.

#include "extmod/vfs_reader.h"

#include "extmod/vfs.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/reader.h"
#include "py/stream.h"

static constexpr nb_uint_t MIN_BUFFER = 9;
static constexpr nb_uint_t MAX_BUFFER = 255;

// Fills the buffer from the start; the count, or NB_STREAM_ERROR with *err.
static nb_uint_t reader_fill(nb_reader_vfs_t *r, int *err) {
    nb_uint_t n = nb_stream_rw(r->file, r->buf, r->bufsize, err, NB_STREAM_RW_READ);
    r->bufpos = 0;
    r->buflen = uint8_t(*err != 0 ? 0 : n);
    return *err != 0 ? NB_STREAM_ERROR : n;
}

static nb_uint_t reader_readbyte(void *data) {
    nb_reader_vfs_t *r = static_cast<nb_reader_vfs_t *>(data);
    if (r->bufpos >= r->buflen) {
        // A short fill was the end of the file; so are an error and an empty refill.
        if (r->buflen < r->bufsize) {
            return NB_READER_EOF;
        }
        int err;
        nb_uint_t n = reader_fill(r, &err);
        if (n == NB_STREAM_ERROR || n == 0) {
            r->buflen = 0;
            return NB_READER_EOF;
        }
    }
    return r->buf[r->bufpos++];
}

static void reader_close(void *data) {
    nb_reader_vfs_t *r = static_cast<nb_reader_vfs_t *>(data);
    const nb_stream_p_t *s = nb_get_stream(r->file);
    if (s != nullptr && s->ioctl != nullptr) {
        int err;
        (void)s->ioctl(r->file, NB_STREAM_CLOSE, 0, &err); // nothing to report a failure to
    }
    m_free(r);
}

void nb_reader_new_file(nb_reader_t *reader, qstr filename) {
    nb_obj_t args[2] = {nb_obj_new_qstr(filename), nb_obj_new_qstr(NB_QSTR_rb)};
    nb_obj_t file = nb_vfs_open(2, args, nullptr);
    const nb_stream_p_t *s = nb_get_stream_raise(file, NB_STREAM_OP_READ);
    nb_uint_t size = NB_STREAM_ERROR;
    int err = 0;
    if (s->ioctl != nullptr) {
        size = s->ioctl(file, NB_STREAM_GET_BUFFER_SIZE, 0, &err);
    }
    if (size == NB_STREAM_ERROR || size == 0) {
        size = NB_READER_VFS_DEFAULT_BUFFER_SIZE;
    } else if (size < MIN_BUFFER) {
        size = MIN_BUFFER;
    } else if (size > MAX_BUFFER) {
        size = MAX_BUFFER;
    }
    nb_reader_vfs_t *r = static_cast<nb_reader_vfs_t *>(m_malloc(sizeof(nb_reader_vfs_t) + size));
    r->file = file;
    r->bufsize = uint8_t(size);
    if (reader_fill(r, &err) == NB_STREAM_ERROR) {
        if (s->ioctl != nullptr) {
            int ignored;
            (void)s->ioctl(file, NB_STREAM_CLOSE, 0, &ignored);
        }
        nb_raise_OSError(err);
    }
    reader->data = r;
    reader->readbyte = reader_readbyte;
    reader->close = reader_close;
}
