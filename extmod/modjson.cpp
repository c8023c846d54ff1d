// The json module: dumps/dump through the objects' own JSON printers, loads/load through a
// parser that reads one byte at a time and keeps its open containers in a list, so nesting
// depth costs heap, never machine stack.

#include <cstring>

#include "py/errno_values.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"

// ---- Writing ----------------------------------------------------------------------------------

// Prints obj as JSON to the sink (data, fun) with the separators argument (None or two str).
static void json_print(void *data, nb_print_strn_t fun, nb_obj_t obj, nb_obj_t separators) {
    nb_print_ext_t ext = {{data, fun}, ", ", ": "};
    if (separators != nb_const_none) {
        nb_obj_t *items;
        nb_obj_get_array_fixed_n(separators, 2, &items);
        ext.item_separator = nb_obj_str_get_str(items[0]);
        ext.key_separator = nb_obj_str_get_str(items[1]);
    }
    nb_obj_print_helper(&ext.base, obj, PRINT_JSON);
}

static const nb_arg_t json_dump_args[] = {
    {NB_QSTR_separators, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
};

static nb_obj_t json_dumps(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    nb_arg_val_t sep;
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 1, json_dump_args, &sep);
    vstr_t vstr;
    nb_print_t print;
    vstr_init_print(&vstr, 8, &print);
    json_print(print.data, print.print_strn, args[0], sep.u_obj);
    // Every JSON printer writes valid UTF-8.
    return nb_obj_new_str_from_utf8_vstr(&vstr);
}
static NB_DEFINE_CONST_FUN_OBJ_KW(json_dumps_obj, 1, json_dumps);

static nb_obj_t json_dump(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    nb_arg_val_t sep;
    nb_arg_parse_all(n_args - 2, args + 2, kw_args, 1, json_dump_args, &sep);
    nb_obj_t stream = args[1];
    nb_get_stream_raise(stream, NB_STREAM_OP_WRITE);
    json_print(reinterpret_cast<void *>(stream), nb_stream_write_adaptor, args[0], sep.u_obj);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(json_dump_obj, 2, json_dump);

// ---- Reading: the byte source ---------------------------------------------------------------

// Size of the buffer handed to a Python readinto method.
constexpr size_t JSON_READINTO_SIZE = 64;

// The reader's input: text in memory (loads), a stream's read function, or a Python readinto
// method (load of an object that is no stream). cur is the look-ahead byte, 0 at the end.
struct json_stream_t {
    bool in_memory;     // loads: the text is [mem, mem_end)
    const uint8_t *mem; // the unread text
    const uint8_t *mem_end;
    nb_obj_t stream_obj;
    nb_uint_t (*read)(nb_obj_t obj, void *buf, nb_uint_t size, int *errcode);
    nb_obj_t python_readinto[3]; // bound readinto (method, self) and its bytearray argument
    size_t start;                // unread bytes of the bytearray: [start, end)
    size_t end;
    uint8_t cur;
};

// Refills the readinto buffer: false at the end of input. Each call gets a fresh bytearray, so
// one the method keeps never changes under the reader, and the count it returns is checked
// against that bytearray's length as it is now (the method may have resized it).
static bool json_readinto_fill(json_stream_t *s) {
    s->python_readinto[2] = nb_obj_new_bytearray_of_zeros(JSON_READINTO_SIZE);
    nb_obj_t ret = nb_call_method_n_kw(1, 0, s->python_readinto);
    if (ret == nb_const_none) {
        nb_raise_OSError(NB_EAGAIN);
    }
    nb_int_t n = nb_obj_get_int(ret);
    size_t len = nb_obj_to_ptr<nb_obj_array_t>(s->python_readinto[2])->len;
    if (n < 0 || size_t(n) > len) {
        nb_raise_ValueError(NB_ERROR_TEXT("readinto returned a count outside the buffer"));
    }
    s->start = 0;
    s->end = size_t(n);
    return n != 0;
}

// Moves the look-ahead on by one byte.
static void json_advance(json_stream_t *s) {
    if (s->in_memory) {
        s->cur = s->mem < s->mem_end ? *s->mem++ : 0;
        return;
    }
    if (s->read == nullptr) {
        if (s->start >= s->end && !json_readinto_fill(s)) {
            s->cur = 0;
            return;
        }
        const nb_obj_array_t *ba = nb_obj_to_ptr<nb_obj_array_t>(s->python_readinto[2]);
        s->cur = static_cast<const uint8_t *>(ba->items)[s->start++];
        return;
    }
    uint8_t c;
    int errcode = 0;
    nb_uint_t n = s->read(s->stream_obj, &c, 1, &errcode);
    if (n == NB_STREAM_ERROR) {
        nb_raise_OSError(errcode);
    }
    s->cur = n == 0 ? 0 : c;
}

// ---- Reading: the parser --------------------------------------------------------------------

[[noreturn]] static void json_syntax_error(void) {
    nb_raise_ValueError(NB_ERROR_TEXT("syntax error in JSON"));
}

// Takes the look-ahead byte, which must be present (not the end of input).
static uint8_t json_take(json_stream_t *s) {
    uint8_t c = s->cur;
    if (c == 0) {
        json_syntax_error();
    }
    json_advance(s);
    return c;
}

// The rest of a keyword after its first byte.
static void json_expect(json_stream_t *s, const char *rest) {
    for (; *rest != 0; ++rest) {
        if (json_take(s) != uint8_t(*rest)) {
            json_syntax_error();
        }
    }
}

// Four hexadecimal digits of a \u escape.
static unichar json_hex4(json_stream_t *s) {
    unichar v = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t c = json_take(s);
        unsigned d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
            d = (c | 0x20) - 'a' + 10;
        } else {
            json_syntax_error();
        }
        v = (v << 4) | d;
    }
    return v;
}

// A string after its opening quote, collected in vstr.
static nb_obj_t json_string(json_stream_t *s, vstr_t *vstr) {
    vstr_reset(vstr);
    for (;;) {
        uint8_t c = json_take(s);
        if (c == '"') {
            break;
        }
        if (c != '\\') {
            vstr_add_byte(vstr, c);
            continue;
        }
        c = json_take(s);
        switch (c) {
        case 'b':
            c = 8;
            break;
        case 'f':
            c = 12;
            break;
        case 'n':
            c = 10;
            break;
        case 'r':
            c = 13;
            break;
        case 't':
            c = 9;
            break;
        case 'u': {
            unichar cp = json_hex4(s);
            if (cp >= 0xDC00 && cp <= 0xDFFF) {
                json_syntax_error(); // a low surrogate without its high half
            }
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                // A high surrogate must be followed by the escape of a low one.
                if (json_take(s) != '\\' || json_take(s) != 'u') {
                    json_syntax_error();
                }
                unichar low = json_hex4(s);
                if (low < 0xDC00 || low > 0xDFFF) {
                    json_syntax_error();
                }
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            vstr_add_char(vstr, cp);
            continue;
        }
        default:
            break; // any other byte stands for itself
        }
        vstr_add_byte(vstr, c);
    }
    return nb_obj_new_str(vstr->buf, vstr->len);
}

// A number whose first byte c has been taken.
static nb_obj_t json_number(json_stream_t *s, vstr_t *vstr, uint8_t c) {
    vstr_reset(vstr);
    vstr_add_byte(vstr, c);
    bool is_float = false;
    for (;;) {
        c = s->cur;
        if (c == '.' || c == 'e' || c == 'E') {
            is_float = true;
        } else if (!((c >= '0' && c <= '9') || c == '+' || c == '-')) {
            break;
        }
        vstr_add_byte(vstr, c);
        json_advance(s);
    }
    if (is_float) {
        return nb_parse_num_decimal(vstr->buf, vstr->len, false, false, nullptr);
    }
    return nb_parse_num_integer(vstr->buf, vstr->len, 10, nullptr);
}

// Skips trailing white space; the input must then end.
static void json_expect_end(json_stream_t *s) {
    while (s->cur == ' ' || (s->cur >= '\t' && s->cur <= '\r')) {
        json_advance(s);
    }
    if (s->cur != 0) {
        json_syntax_error();
    }
}

// One JSON value from s (its look-ahead not yet primed). With whole_input the document must
// be all of the input.
static nb_obj_t json_parse(json_stream_t *s, bool whole_input) {
    vstr_t vstr;
    vstr_init(&vstr, 8);
    nb_obj_t stack = NB_OBJ_NULL;     // list of the containers enclosing stack_top
    nb_obj_t stack_top = NB_OBJ_NULL; // the open container values go into
    bool top_is_dict = false;
    nb_obj_t stack_key = NB_OBJ_NULL; // a dictionary key waiting for its value
    nb_obj_t result;
    json_advance(s);
    for (;;) {
        uint8_t c = json_take(s);
        nb_obj_t value;
        bool enter = false;
        switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case ',':
        case ':':
            continue;
        case 't':
            json_expect(s, "rue");
            value = nb_const_true;
            break;
        case 'f':
            json_expect(s, "alse");
            value = nb_const_false;
            break;
        case 'n':
            json_expect(s, "ull");
            value = nb_const_none;
            break;
        case '"':
            value = json_string(s, &vstr);
            break;
        case '[':
            value = nb_obj_new_list(0, nullptr);
            enter = true;
            break;
        case '{':
            value = nb_obj_new_dict(0);
            enter = true;
            break;
        case ']':
        case '}': {
            if (stack_top == NB_OBJ_NULL || stack_key != NB_OBJ_NULL) {
                json_syntax_error();
            }
            size_t depth = 0;
            nb_obj_t *items = nullptr;
            if (stack != NB_OBJ_NULL) {
                nb_obj_list_get(stack, &depth, &items);
            }
            if (depth == 0) {
                result = stack_top;
                goto done;
            }
            stack_top = nb_obj_list_pop(stack, depth - 1);
            top_is_dict = nb_obj_is_exact_type(stack_top, &nb_type_dict);
            continue;
        }
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                value = json_number(s, &vstr, c);
                break;
            }
            json_syntax_error();
        }
        if (stack_top == NB_OBJ_NULL) {
            if (!enter) {
                result = value;
                goto done;
            }
        } else if (!top_is_dict) {
            nb_obj_list_append(stack_top, value);
        } else if (stack_key == NB_OBJ_NULL) {
            if (enter) {
                json_syntax_error(); // containers are not keys
            }
            stack_key = value;
            continue;
        } else {
            nb_obj_dict_store(stack_top, stack_key, value);
            stack_key = NB_OBJ_NULL;
        }
        if (enter) {
            if (stack_top != NB_OBJ_NULL) {
                if (stack == NB_OBJ_NULL) {
                    stack = nb_obj_new_list(0, nullptr);
                }
                nb_obj_list_append(stack, stack_top);
            }
            stack_top = value;
            top_is_dict = c == '{';
        }
    }
done:
    if (whole_input) {
        json_expect_end(s);
    }
    vstr_clear(&vstr);
    return result;
}

static nb_obj_t json_loads(nb_obj_t text) {
    nb_buffer_info_t info;
    nb_get_buffer_raise(text, &info, NB_BUFFER_READ);
    json_stream_t s = {};
    s.in_memory = true;
    s.mem = static_cast<const uint8_t *>(info.buf);
    s.mem_end = s.mem + info.len;
    return json_parse(&s, true);
}
static NB_DEFINE_CONST_FUN_OBJ_1(json_loads_obj, json_loads);

static nb_obj_t json_load(nb_obj_t stream) {
    json_stream_t s = {};
    s.stream_obj = stream;
    const nb_stream_p_t *proto = nb_get_stream(stream);
    if (proto != nullptr && proto->read != nullptr) {
        s.read = proto->read;
    } else {
        nb_load_method(stream, NB_QSTR_readinto, s.python_readinto);
    }
    return json_parse(&s, false);
}
static NB_DEFINE_CONST_FUN_OBJ_1(json_load_obj, json_load);

static const nb_rom_map_elem_t json_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_json)},
    {NB_ROM_QSTR(NB_QSTR_dump), NB_ROM_PTR(&json_dump_obj)},
    {NB_ROM_QSTR(NB_QSTR_dumps), NB_ROM_PTR(&json_dumps_obj)},
    {NB_ROM_QSTR(NB_QSTR_load), NB_ROM_PTR(&json_load_obj)},
    {NB_ROM_QSTR(NB_QSTR_loads), NB_ROM_PTR(&json_loads_obj)},
};
static NB_DEFINE_CONST_DICT(json_globals, json_globals_table);

extern const nb_obj_module_t nb_module_json; // for the table of built-in modules
const nb_obj_module_t nb_module_json = {{&nb_type_module},
                                        const_cast<nb_obj_dict_t *>(&json_globals)};
NB_REGISTER_EXTENSIBLE_MODULE(NB_QSTR_json, nb_module_json);
