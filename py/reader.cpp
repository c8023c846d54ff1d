// Byte sources over memory. The file source is the virtual file system's (nb_reader_new_file).

#include "py/reader.h"

#include "py/misc.h"

// Returns the byte as an unsigned value, so 0xFF comes back as 255 and stays distinct from the end
// marker.
static nb_uint_t reader_mem_readbyte(void *data) {
    nb_reader_mem_t *mem = static_cast<nb_reader_mem_t *>(data);
    if (mem->cur < mem->end) {
        return *mem->cur++;
    }
    return NB_READER_EOF;
}

static void reader_mem_close(void *data) {
    nb_reader_mem_t *mem = static_cast<nb_reader_mem_t *>(data);
    // The buffer is freed through beg because cur has moved on by now, and before the state record
    // because beg is read from that record.
    if (mem->free_len != 0 && mem->free_len != NB_READER_MEM_ROM) {
        m_free(const_cast<uint8_t *>(mem->beg));
    }
    m_free(mem);
}

void nb_reader_new_mem(nb_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len) {
    // Allocated before reader is written: if this raises, reader is unchanged.
    nb_reader_mem_t *mem = m_new<nb_reader_mem_t>(1);
    mem->free_len = free_len;
    mem->beg = buf;
    mem->cur = buf;
    mem->end = buf + len;
    reader->data = mem;
    reader->readbyte = reader_mem_readbyte;
    reader->close = reader_mem_close;
}
