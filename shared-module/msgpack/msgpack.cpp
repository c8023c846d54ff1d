// MessagePack over the stream protocol: the packer and the unpacker.
//
// Both recurse over nested values with the machine-stack check at every level. The unpacker
// sizes nothing from a count or length in the stream: lists and dictionaries grow item by item,
// byte strings grow as their bytes are read, so a header that claims gigabytes costs only what
// the stream really delivers before it ends.

#include "shared-bindings/msgpack/msgpack.h"

#include <bit>
#include <cstring>

#include "py/misc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vstr.h"

nb_obj_t mod_msgpack_exttype_new(int32_t code, nb_obj_t data) {
    mod_msgpack_extype_obj_t *o =
        nb_obj_malloc<mod_msgpack_extype_obj_t>(&mod_msgpack_exttype_type);
    o->code = code;
    o->data = data;
    return NB_OBJ_FROM_PTR(o);
}

// ---- Low-level I/O ---------------------------------------------------------------------------

[[noreturn]] static void raise_eof(void) {
    nlr_raise(nb_obj_new_exception(&nb_type_EOFError));
}

// Writes all len bytes: a stream that takes only part of a piece is given the rest.
static void write_bytes(msgpack_stream_t *s, const void *buf, size_t len) {
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    while (len > 0) {
        nb_uint_t n = s->write(s->stream_obj, p, len, &s->errcode);
        if (n == NB_STREAM_ERROR) {
            nb_raise_OSError(s->errcode);
        }
        if (n == 0) {
            raise_eof();
        }
        if (n > len) {
            n = len;
        }
        p += n;
        len -= n;
    }
}

static void read_bytes(msgpack_stream_t *s, void *buf, size_t len) {
    if (len == 0) {
        return;
    }
    nb_uint_t n = s->read(s->stream_obj, buf, len, &s->errcode);
    if (n == NB_STREAM_ERROR) {
        nb_raise_OSError(s->errcode);
    }
    if (n == 0) {
        raise_eof();
    }
    if (n < len) {
        nb_raise_ValueError(NB_ERROR_TEXT("short read"));
    }
}

// A big-endian unsigned integer of size bytes (1, 2, 4 or 8). Out of line, like the other
// helpers with buffers, so that the frames of the recursion over nested values stay small.
[[gnu::noinline]] static uint64_t read_uint(msgpack_stream_t *s, size_t size) {
    uint8_t buf[8];
    read_bytes(s, buf, size);
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) {
        v = (v << 8) | buf[i];
    }
    return v;
}

static void write_byte(msgpack_stream_t *s, uint8_t b) {
    write_bytes(s, &b, 1);
}

// code followed by the low size bytes of v, big-endian.
[[gnu::noinline]] static void write_code_uint(msgpack_stream_t *s, uint8_t code, uint32_t v,
                                              size_t size) {
    uint8_t buf[5] = {code};
    for (size_t i = 0; i < size; ++i) {
        buf[1 + i] = uint8_t(v >> (8 * (size - 1 - i)));
    }
    write_bytes(s, buf, 1 + size);
}

// A size with a choice of width: code (1 byte), code + 1 (2 bytes) or code + 2 (4 bytes).
static void write_size(msgpack_stream_t *s, uint8_t code, size_t size) {
    if (size < 256) {
        write_code_uint(s, code, uint32_t(size), 1);
    } else if (size <= 0xFFFF) {
        write_code_uint(s, uint8_t(code + 1), uint32_t(size), 2);
    } else {
        write_code_uint(s, uint8_t(code + 2), uint32_t(size), 4);
    }
}

// ---- Packing --------------------------------------------------------------------------------

static void pack_obj(msgpack_stream_t *s, nb_obj_t obj, nb_obj_t default_handler);

static void pack_int(msgpack_stream_t *s, nb_int_t x) {
    if (x >= -31 && x <= 127) {
        write_byte(s, uint8_t(x));
    } else if (x >= -128 && x <= 127) {
        write_code_uint(s, 0xD0, uint32_t(x), 1);
    } else if (x >= -32768 && x <= 32767) {
        write_code_uint(s, 0xD1, uint32_t(x), 2);
    } else {
        write_code_uint(s, 0xD2, uint32_t(x), 4);
    }
}

static void pack_bin(msgpack_stream_t *s, uint8_t code, const void *data, size_t len) {
    write_size(s, code, len);
    write_bytes(s, data, len);
}

static void pack_ext(msgpack_stream_t *s, const mod_msgpack_extype_obj_t *ext) {
    nb_buffer_info_t info;
    nb_get_buffer_raise(ext->data, &info, NB_BUFFER_READ);
    switch (info.len) {
    case 1:
        write_byte(s, 0xD4);
        break;
    case 2:
        write_byte(s, 0xD5);
        break;
    case 4:
        write_byte(s, 0xD6);
        break;
    case 8:
        write_byte(s, 0xD7);
        break;
    case 16:
        write_byte(s, 0xD8);
        break;
    default:
        write_size(s, 0xC7, info.len);
        break;
    }
    write_byte(s, uint8_t(ext->code));
    write_bytes(s, info.buf, info.len);
}

[[noreturn]] static void raise_changed_size(void) {
    nb_raise_RuntimeError(NB_ERROR_TEXT("container changed size while packing"));
}

// A list or tuple. A default handler may change a list while its items are packed: the items
// are re-read at every step, and a list that no longer has the count written fails.
static void pack_array(msgpack_stream_t *s, nb_obj_t seq, nb_obj_t default_handler) {
    size_t len;
    nb_obj_t *items;
    nb_obj_get_array(seq, &len, &items);
    size_t count = len;
    if (count <= 15) {
        write_byte(s, uint8_t(0x90 | count));
    } else if (count <= 0xFFFF) {
        write_code_uint(s, 0xDC, uint32_t(count), 2);
    } else {
        write_code_uint(s, 0xDD, uint32_t(count), 4);
    }
    for (size_t i = 0; i < count; ++i) {
        nb_obj_get_array(seq, &len, &items);
        if (i >= len) {
            raise_changed_size();
        }
        pack_obj(s, items[i], default_handler);
    }
}

// A dictionary's entries in table order; the table is re-read at every step, as for lists.
static void pack_dict(msgpack_stream_t *s, nb_obj_t dict, nb_obj_t default_handler) {
    const nb_map_t *map = nb_obj_dict_get_map(dict);
    size_t count = map->used;
    if (count < 16) {
        write_byte(s, uint8_t(0x80 | count));
    } else if (count <= 0xFFFF) {
        write_code_uint(s, 0xDE, uint32_t(count), 2);
    } else {
        write_code_uint(s, 0xDF, uint32_t(count), 4);
    }
    size_t done = 0;
    for (size_t i = 0; done < count; ++i) {
        map = nb_obj_dict_get_map(dict);
        if (i >= map->alloc) {
            raise_changed_size();
        }
        nb_obj_t key = map->table[i].key;
        if (!nb_map_slot_is_filled(key)) {
            continue;
        }
        nb_obj_t value = map->table[i].value;
        pack_obj(s, key, default_handler);
        pack_obj(s, value, default_handler);
        done++;
    }
}

// A value that is no list, tuple or dictionary; false when obj has no form of its own.
[[gnu::noinline]] static bool pack_scalar(msgpack_stream_t *s, nb_obj_t obj) {
    if (nb_obj_is_small_int(obj)) {
        pack_int(s, nb_obj_small_int_value(obj));
    } else if (nb_obj_is_str(obj)) {
        size_t len;
        const char *data = nb_obj_str_get_data(obj, &len);
        if (len <= 31) {
            write_byte(s, uint8_t(0xA0 | len));
            write_bytes(s, data, len);
        } else {
            pack_bin(s, 0xD9, data, len);
        }
    } else if (nb_obj_is_exact_type(obj, &mod_msgpack_exttype_type)) {
        pack_ext(s, nb_obj_to_ptr<mod_msgpack_extype_obj_t>(obj));
    } else if (nb_obj_is_float(obj)) {
        uint32_t bits = std::bit_cast<uint32_t>(nb_obj_float_value(obj));
        write_code_uint(s, 0xCA, bits, 4);
    } else if (obj == nb_const_none) {
        write_byte(s, 0xC0);
    } else if (obj == nb_const_false) {
        write_byte(s, 0xC2);
    } else if (obj == nb_const_true) {
        write_byte(s, 0xC3);
    } else {
        nb_buffer_info_t info;
        if (!nb_get_buffer(obj, &info, NB_BUFFER_READ)) {
            return false;
        }
        pack_bin(s, 0xC4, info.buf, info.len);
    }
    return true;
}

// Lists, tuples and dictionaries recurse; every other kind has one form or goes through the
// default handler. The kinds are told apart by disjoint tests, so their order does not matter.
static void pack_obj(msgpack_stream_t *s, nb_obj_t obj, nb_obj_t default_handler) {
    nb_cstack_check();
    if (nb_obj_is_exact_type(obj, &nb_type_tuple) || nb_obj_is_exact_type(obj, &nb_type_list)) {
        pack_array(s, obj, default_handler);
    } else if (nb_obj_is_exact_type(obj, &nb_type_dict)) {
        pack_dict(s, obj, default_handler);
    } else if (pack_scalar(s, obj)) {
        return;
    } else if (default_handler != NB_OBJ_NULL) {
        pack_obj(s, nb_call_function_1(default_handler, obj), NB_OBJ_NULL);
    } else {
        nb_raise_ValueError(NB_ERROR_TEXT("no default packer"));
    }
}

void common_hal_msgpack_pack(nb_obj_t obj, msgpack_stream_t *s, nb_obj_t default_handler) {
    pack_obj(s, obj, default_handler);
}

// ---- Unpacking ------------------------------------------------------------------------------

// Bytes read per stream call for byte strings and text.
constexpr size_t READ_PIECE = 256;

// len bytes from the stream into a new vstr, grown as the bytes arrive.
static void read_into_vstr(msgpack_stream_t *s, vstr_t *vstr, size_t len) {
    vstr_init(vstr, len < READ_PIECE ? len + 1 : READ_PIECE);
    size_t left = len;
    while (left > 0) {
        size_t piece = left < READ_PIECE ? left : READ_PIECE;
        if (vstr->alloc - vstr->len < piece) {
            // Double the capacity, but never beyond what the header says is still to come.
            size_t grow = vstr->alloc;
            if (grow > left) {
                grow = left;
            }
            if (grow < piece) {
                grow = piece;
            }
            vstr_extend(vstr, grow);
        }
        read_bytes(s, vstr->buf + vstr->len, piece);
        vstr->len += piece;
        left -= piece;
    }
}

static nb_obj_t unpack_obj(msgpack_stream_t *s, nb_obj_t ext_hook, bool use_list);

static nb_obj_t unpack_bytes(msgpack_stream_t *s, size_t len) {
    vstr_t vstr;
    read_into_vstr(s, &vstr, len);
    return nb_obj_new_bytes_from_vstr(&vstr);
}

static nb_obj_t unpack_str(msgpack_stream_t *s, size_t len) {
    vstr_t vstr;
    read_into_vstr(s, &vstr, len);
    return nb_obj_new_str_from_vstr(&vstr);
}

static nb_obj_t unpack_ext(msgpack_stream_t *s, size_t len, nb_obj_t ext_hook) {
    int8_t code = int8_t(read_uint(s, 1));
    nb_obj_t data = unpack_bytes(s, len);
    if (ext_hook != NB_OBJ_NULL) {
        return nb_call_function_2(ext_hook, nb_obj_new_small_int(code), data);
    }
    return mod_msgpack_exttype_new(code, data);
}

// A tuple of the items of a finished list.
[[gnu::noinline]] static nb_obj_t tuple_of_list(nb_obj_t list) {
    size_t len;
    nb_obj_t *items;
    nb_obj_list_get(list, &len, &items);
    return nb_obj_new_tuple(len, items);
}

// count elements, appended one by one; a tuple is made from the finished list.
static nb_obj_t unpack_array(msgpack_stream_t *s, size_t count, nb_obj_t ext_hook, bool use_list) {
    nb_obj_t list = nb_obj_new_list(0, nullptr);
    for (size_t i = 0; i < count; ++i) {
        nb_obj_list_append(list, unpack_obj(s, ext_hook, use_list));
    }
    return use_list ? list : tuple_of_list(list);
}

static nb_obj_t unpack_dict(msgpack_stream_t *s, size_t count, nb_obj_t ext_hook, bool use_list) {
    nb_obj_t dict = nb_obj_new_dict(0);
    for (size_t i = 0; i < count; ++i) {
        nb_obj_t key = unpack_obj(s, ext_hook, use_list);
        nb_obj_t value = unpack_obj(s, ext_hook, use_list);
        nb_obj_dict_store(dict, key, value);
    }
    return dict;
}

// A value that is no array or dictionary, from its first byte n.
[[gnu::noinline]] static nb_obj_t unpack_scalar(msgpack_stream_t *s, uint8_t n, nb_obj_t ext_hook) {
    if (n <= 0x7F || n >= 0xE0) {
        return nb_obj_new_small_int(int8_t(n));
    }
    if (n >= 0xA0 && n <= 0xBF) {
        char buf[31];
        size_t len = n & 0x1F;
        read_bytes(s, buf, len);
        return nb_obj_new_str(buf, len);
    }
    switch (n) {
    case 0xC0:
        return nb_const_none;
    case 0xC2:
        return nb_const_false;
    case 0xC3:
        return nb_const_true;
    case 0xC4:
    case 0xC5:
    case 0xC6:
        return unpack_bytes(s, size_t(read_uint(s, size_t(1) << (n - 0xC4))));
    case 0xC7:
    case 0xC8:
    case 0xC9:
        return unpack_ext(s, size_t(read_uint(s, size_t(1) << (n - 0xC7))), ext_hook);
    case 0xCA:
        return nb_obj_new_float(std::bit_cast<nb_float_t>(uint32_t(read_uint(s, 4))));
    case 0xCB:
        return nb_obj_new_float(nb_float_t(std::bit_cast<double>(read_uint(s, 8))));
    case 0xCC:
    case 0xCD:
    case 0xCE:
    case 0xCF:
        return nb_obj_new_int_from_ull(read_uint(s, size_t(1) << (n - 0xCC)));
    case 0xD0:
        return nb_obj_new_small_int(int8_t(read_uint(s, 1)));
    case 0xD1:
        return nb_obj_new_small_int(int16_t(read_uint(s, 2)));
    case 0xD2:
        return nb_obj_new_int(int32_t(read_uint(s, 4)));
    case 0xD3:
        return nb_obj_new_int_from_ll(static_cast<long long>(read_uint(s, 8)));
    case 0xD4:
    case 0xD5:
    case 0xD6:
    case 0xD7:
    case 0xD8:
        return unpack_ext(s, size_t(1) << (n - 0xD4), ext_hook);
    case 0xD9:
    case 0xDA:
    case 0xDB:
        return unpack_str(s, size_t(read_uint(s, size_t(1) << (n - 0xD9))));
    default: // 0xC1, never assigned
        nb_raise_ValueError(NB_ERROR_TEXT("Invalid format"));
    }
}

static nb_obj_t unpack_obj(msgpack_stream_t *s, nb_obj_t ext_hook, bool use_list) {
    nb_cstack_check();
    uint8_t n = uint8_t(read_uint(s, 1));
    if (n >= 0x80 && n <= 0x8F) {
        return unpack_dict(s, n & 0x0F, ext_hook, use_list);
    }
    if (n >= 0x90 && n <= 0x9F) {
        return unpack_array(s, n & 0x0F, ext_hook, use_list);
    }
    switch (n) {
    case 0xDC:
    case 0xDD:
        return unpack_array(s, size_t(read_uint(s, size_t(2) << (n - 0xDC))), ext_hook, use_list);
    case 0xDE:
    case 0xDF:
        return unpack_dict(s, size_t(read_uint(s, size_t(2) << (n - 0xDE))), ext_hook, use_list);
    default:
        return unpack_scalar(s, n, ext_hook);
    }
}

nb_obj_t common_hal_msgpack_unpack(msgpack_stream_t *s, nb_obj_t ext_hook, bool use_list) {
    return unpack_obj(s, ext_hook, use_list);
}
