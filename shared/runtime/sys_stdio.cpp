// sys.stdin, sys.stdout and sys.stderr: the console as three streams of one type, told apart by
// their file-descriptor number. Reads come from the console (CR becomes LF); writes go through
// the cooked output path and always report their full size.

#include "py/builtin.h"
#include "py/errno_values.h"
#include "py/obj.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/stream.h"
#include "supervisor/serial.h"

// Three constant objects share one type, whose stream protocol table routes the generic read,
// readline and write methods to the functions here. The descriptor number held in each object
// decides its direction: 0 reads, 1 and 2 write, and a call in the wrong direction fails with
// NB_EPERM. The objects hold no other state, so they can be const and closing one changes nothing.
struct nb_sys_stdio_obj_t {
    nb_obj_base_t base;
    int fd;
};

static void stdio_print(const nb_print_t *print, nb_obj_t self_in, nb_print_kind_t kind) {
    (void)kind;
    const nb_sys_stdio_obj_t *self = nb_obj_to_ptr<nb_sys_stdio_obj_t>(self_in);
    nb_printf(print, "<io.%s %d>", nb_obj_get_type_str(self_in), self->fd);
}

// Fetches one character at a time until size is filled. A line end does not stop it: a read of 10
// that has received "ab" and CR still asks for seven more.
static nb_uint_t stdio_read(nb_obj_t self_in, void *buf, nb_uint_t size, int *errcode) {
    const nb_sys_stdio_obj_t *self = nb_obj_to_ptr<nb_sys_stdio_obj_t>(self_in);
    if (self->fd != 0) {
        *errcode = NB_EPERM;
        return NB_STREAM_ERROR;
    }
    uint8_t *out = static_cast<uint8_t *>(buf);
    for (nb_uint_t i = 0; i < size; i++) {
        int c = nb_hal_stdin_rx_chr();
        // Character 0x04 is the end of input only when serial_input_ended() confirms it; otherwise
        // it is stored as data. The count leaves it out, so an end after three characters returns
        // 3 and an immediate one returns 0.
        if (c == 0x04 && serial_input_ended()) {
            return i; // end of file
        }
        out[i] = c == '\r' ? '\n' : uint8_t(c);
    }
    return size;
}

static nb_uint_t stdio_write(nb_obj_t self_in, const void *buf, nb_uint_t size, int *errcode) {
    const nb_sys_stdio_obj_t *self = nb_obj_to_ptr<nb_sys_stdio_obj_t>(self_in);
    if (self->fd != 1 && self->fd != 2) {
        *errcode = NB_EPERM;
        return NB_STREAM_ERROR;
    }
    nb_hal_stdout_tx_strn_cooked(static_cast<const char *>(buf), size);
    return size;
}

static nb_uint_t stdio_ioctl(nb_obj_t self_in, nb_uint_t request, uintptr_t arg, int *errcode) {
    (void)self_in;
    // The descriptor is not consulted, so all three streams give the same poll answer.
    if (request == NB_STREAM_POLL) {
        return nb_hal_stdio_poll(arg);
    }
    // Reports success although nothing is released, so the console stays usable after a close
    // request.
    if (request == NB_STREAM_CLOSE) {
        return 0;
    }
    *errcode = NB_EINVAL;
    return NB_STREAM_ERROR;
}

// close() does nothing and returns the stream itself.
static nb_obj_t stdio_close(nb_obj_t self) {
    return self;
}
static NB_DEFINE_CONST_FUN_OBJ_1(stdio_close_obj, stdio_close);

static const nb_rom_map_elem_t stdio_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_read), NB_ROM_PTR(&nb_stream_read_obj)},
    {NB_ROM_QSTR(NB_QSTR_readinto), NB_ROM_PTR(&nb_stream_readinto_obj)},
    {NB_ROM_QSTR(NB_QSTR_readline), NB_ROM_PTR(&nb_stream_unbuffered_readline_obj)},
    {NB_ROM_QSTR(NB_QSTR_readlines), NB_ROM_PTR(&nb_stream_unbuffered_readlines_obj)},
    {NB_ROM_QSTR(NB_QSTR_write), NB_ROM_PTR(&nb_stream_write_obj)},
    {NB_ROM_QSTR(NB_QSTR_close), NB_ROM_PTR(&stdio_close_obj)},
    {NB_ROM_QSTR(NB_QSTR___enter__), NB_ROM_PTR(&nb_stream___enter___obj)},
    {NB_ROM_QSTR(NB_QSTR___exit__), NB_ROM_PTR(&nb_stream___exit___obj)},
};
static NB_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_table);

static const nb_stream_p_t stdio_stream_p = {
    NB_STREAM_PROTOCOL, stdio_read, stdio_write, stdio_ioctl, 1, 0, 0, 0,
};

static NB_DEFINE_TYPE(nb_type_textio, 4, NB_QSTR_TextIOWrapper, NB_TYPE_FLAG_ITER_IS_STREAM,
                      nb_slot_print(stdio_print), nb_stream_slot_iter(),
                      nb_slot_protocol(&stdio_stream_p), nb_slot_locals_dict(&stdio_locals_dict));

const nb_sys_stdio_obj_t nb_sys_stdin_obj = {{&nb_type_textio}, 0};
const nb_sys_stdio_obj_t nb_sys_stdout_obj = {{&nb_type_textio}, 1};
const nb_sys_stdio_obj_t nb_sys_stderr_obj = {{&nb_type_textio}, 2};
