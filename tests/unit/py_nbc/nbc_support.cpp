// Compiling, writing and loading .nbc files in host memory, for the .nbc tests. The port hooks,
// the host file source and the stand-ins for the parts above the core are nbc-cross's
// (tools/nbc-cross).

#include "nbc_support.h"

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/parse.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/showbc.h"

// ---- Compiling, writing, loading ----------------------------------------------------------------

nb_compiled_module_t compile_module(const std::string &src, const char *source_name) {
    qstr source = qstr_from_str(source_name);
    nb_lexer_t *lex = nb_lexer_new_from_str_len(source, src.data(), src.size(), 0);
    nb_parse_tree_t tree = nb_parse(lex, NB_PARSE_FILE_INPUT);
    nb_compiled_module_t cm;
    // The compiler gets this context along with the tree. disasm and run_module later use the same
    // pair, so rc must stay with the context it was compiled for.
    cm.context = m_new<nb_module_context_t>(1);
    cm.rc = nb_compile_to_raw_code(&tree, source, false, cm.context);
    return cm;
}

std::string save_module(const nb_compiled_module_t &cm) {
    std::string out;
    nb_print_t print = test_printer(&out);
    nb_raw_code_save(&cm, &print);
    return out;
}

// The cast to uint8_t keeps bytes from 0x80 up in the range 128 to 255 where char is signed. At
// the end pos stays put, so further reads return NB_READER_EOF again.
static nb_uint_t counting_readbyte(void *data) {
    counting_source_t *src = static_cast<counting_source_t *>(data);
    return src->pos < src->bytes.size() ? uint8_t(src->bytes[src->pos++]) : NB_READER_EOF;
}

static void counting_close(void *data) {
    static_cast<counting_source_t *>(data)->closes++;
}

// The reader only borrows src, which must outlive it; pos and closes can be read there afterwards.
nb_reader_t counting_reader(counting_source_t *src) {
    return {src, counting_readbyte, counting_close};
}

nb_compiled_module_t load_module(counting_source_t *src) {
    nb_compiled_module_t cm;
    cm.context = m_new<nb_module_context_t>(1);
    cm.rc = nullptr;
    nb_reader_t reader = counting_reader(src);
    nb_raw_code_load(&reader, &cm);
    return cm;
}

nb_compiled_module_t load_module(const std::string &bytes) {
    // Outside the frame, which a raise of the loader crosses.
    static counting_source_t src;
    // Assigning a whole new value also replaces the pos and closes left by an earlier call.
    src = counting_source_t{bytes};
    return load_module(&src);
}

std::string disasm(const nb_compiled_module_t &cm) {
    std::string out;
    nb_print_t print = test_printer(&out);
    nb_showbc_print_code(&print, cm.rc, &cm.context->constants, true);
    return out;
}

// Runs the module body with one new dict as both globals and locals, so its top-level names land
// where the final lookup searches. A name the body never bound gives NB_OBJ_NULL. The dict stays
// set as globals and locals after the return.
nb_obj_t run_module(const nb_compiled_module_t &cm, const char *name) {
    nb_obj_t globals = nb_obj_new_dict(0);
    nb_obj_dict_t *d = nb_obj_to_ptr<nb_obj_dict_t>(globals);
    cm.context->module.base.type = &nb_type_module;
    cm.context->module.globals = d;
    nb_globals_set(d);
    nb_locals_set(d);
    nb_obj_t fun = nb_make_function_from_proto_fun(cm.rc, cm.context, nullptr);
    nb_call_function_0(fun);
    nb_map_elem_t *e = nb_map_lookup(&d->map, nb_obj_new_qstr(qstr_from_str(name)), NB_MAP_LOOKUP);
    return e != nullptr ? e->value : NB_OBJ_NULL;
}

// ---- Files by hand ------------------------------------------------------------------------------

nbc_file_t &nbc_file_t::raw(std::initializer_list<int> bs) {
    for (int b : bs) {
        bytes.push_back(char(b));
    }
    return *this;
}

// Writes groups of 7 bits, highest first, with 0x80 set on each byte but the last: 300 is
// collected as 2c 02 and written as 82 2c. The do-while makes 0 one zero byte. The buffer holds 8
// groups, so v must be below 2^56.
nbc_file_t &nbc_file_t::uint(size_t v) {
    char buf[8];
    size_t n = 0;
    do {
        buf[n++] = char(v & 0x7f);
        v >>= 7;
    } while (v != 0);
    while (n > 0) {
        --n;
        bytes.push_back(char(buf[n] | (n > 0 ? 0x80 : 0)));
    }
    return *this;
}

// The length leaves out the closing zero byte: "ab" becomes 02 61 62 00.
nbc_file_t &nbc_file_t::text(const std::string &s) {
    uint(s.size());
    bytes += s;
    bytes.push_back('\0');
    return *this;
}

// The low bit of the length is 0 for a name spelled out, so "ab" starts with 04; static_name sets
// that bit and writes no text, so id 3 is just 07.
nbc_file_t &nbc_file_t::name(const std::string &s) {
    uint(s.size() << 1);
    bytes += s;
    bytes.push_back('\0');
    return *this;
}

nbc_file_t &nbc_file_t::static_name(size_t id) {
    return uint((id << 1) | 1);
}

// The size sits above three low bits left at zero: the 5 bytes of module_fun_data get the prefix
// 28 (40). No zero byte follows.
nbc_file_t &nbc_file_t::code(const std::string &fun_data) {
    uint(fun_data.size() << 3);
    bytes += fun_data;
    return *this;
}

nbc_file_t nbc_header(int features, int small_int_bits) {
    nbc_file_t f;
    f.raw({'K', 6, features, small_int_bits});
    return f;
}

// The explicit length 5 is needed because the literal starts with a zero byte, where a plain C
// string would end.
std::string module_fun_data() {
    // Signature (n_state 1), sizes (n_info 1, no cells), simple name 0, LOAD_CONST_NONE,
    // RETURN_VALUE.
    return std::string("\x00\x02\x00\x51\x63", 5);
}
