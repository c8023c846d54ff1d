// Compiled source as text and the emitter driven by hand, for the emitter and compiler tests.

#include "compile_support.h"

#include <cstring>

#include "py/bc.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/qstr.h"
#include "py/scope.h"
#include "py/showbc.h"

// Turns Python source, or calls made straight on the emitter, into raw code and listings that
// tests compare as text or bytes. compile_source lexes, parses and compiles into a new module
// context, and disasm runs it under catch_raise so that an error comes back as a string.
// disasm_code and disasm_header split that listing into units and pick one by the name its first
// line begins with. emit_scope does without lexer and parser and runs the emitter's passes over
// one lambda scope.
compiled_t compile_source(const std::string &src, nb_parse_input_kind_t kind, bool is_repl) {
    nb_lexer_t *lex = nb_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
    nb_parse_tree_t tree = nb_parse(lex, kind);
    compiled_t c;
    c.context = m_new<nb_module_context_t>(1);
    c.rc = nb_compile_to_raw_code(&tree, qstr_from_str("<test>"), is_repl, c.context);
    return c;
}

std::string disasm(const std::string &src, nb_parse_input_kind_t kind, bool is_repl) {
    std::string out;
    raised_t r = catch_raise([&] {
        compiled_t c = compile_source(src, kind, is_repl);
        nb_print_t print = test_printer(&out);
        nb_showbc_print_code(&print, c.rc, &c.context->constants, true);
    });
    // An error can come after part of the listing was printed; that part is dropped and the error
    // text alone returned.
    if (!r.type.empty()) {
        return "raised " + r.type + ": " + r.message;
    }
    return out;
}

// Splits a disassembly into its code units: header line, then the unit's other lines.
static std::vector<std::vector<std::string>> split_units(const std::string &text) {
    std::vector<std::vector<std::string>> units;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        // Without a closing newline find gives npos: substr has then taken the rest, and moving
        // pos to the size ends the loop.
        pos = end == std::string::npos ? text.size() : end + 1;
        bool header = !line.empty() && line[0] != ' ' && !isdigit(uint8_t(line[0])) &&
                      line.compare(0, 5, "lines") != 0;
        // The first line opens a unit whatever it looks like, so no unit is empty and find_unit
        // can read u[0].
        if (header || units.empty()) {
            units.emplace_back();
        }
        units.back().push_back(line);
    }
    return units;
}

static const std::vector<std::string> *find_unit(const std::vector<std::vector<std::string>> &units,
                                                 const std::string &name) {
    for (const auto &u : units) {
        // The space after the name keeps f from matching foo; among units of the same name the
        // first wins.
        if (u[0].compare(0, name.size() + 1, name + " ") == 0) {
            return &u;
        }
    }
    return nullptr;
}

std::string disasm_code(const std::string &src, const std::string &name, nb_parse_input_kind_t kind,
                        bool is_repl) {
    std::string text = disasm(src, kind, is_repl);
    if (text.compare(0, 7, "raised ") == 0) {
        return text;
    }
    auto units = split_units(text);
    const std::vector<std::string> *u = find_unit(units, name);
    if (u == nullptr) {
        return "no code unit " + name + " in:\n" + text;
    }
    std::string out;
    // Entries 0 and 1 are the unit's two leading lines, not instructions; a unit with nothing more
    // gives an empty string.
    for (size_t i = 2; i < u->size(); ++i) {
        size_t start = (*u)[i].find_first_not_of(' ');
        // substr would throw on npos, so a line of spaces alone is kept whole.
        out += (*u)[i].substr(start == std::string::npos ? 0 : start) + "\n";
    }
    return out;
}

std::string disasm_header(const std::string &src, const std::string &name) {
    std::string text = disasm(src);
    auto units = split_units(text);
    const std::vector<std::string> *u = find_unit(units, name);
    return u == nullptr ? "no code unit " + name + " in:\n" + text : (*u)[0];
}

raised_t compile_error(const std::string &src, nb_parse_input_kind_t kind) {
    return catch_raise([&] { compile_source(src, kind); });
}

// ---- The emitter by hand -----------------------------------------------------------------------

emitted_t emit_scope(const std::function<void(emit_t *)> &body, size_t num_labels,
                     const std::function<void(scope_t *)> &setup) {
    emitted_t result;
    nb_emit_common_t ec;
    memset(&ec, 0, sizeof(ec));
    nb_map_init(&ec.qstr_map, 0);
    nb_emit_bc_use_qstr(&ec, qstr_from_str("<test>"));
    scope_t *scope = scope_new(SCOPE_LAMBDA, NB_PARSE_NODE_NULL, NB_EMIT_OPT_NONE);
    // An empty function tests false; a given one changes the scope before the emitter first sees
    // it.
    if (setup) {
        setup(scope);
    }
    emit_t *emit = nb_emit_bc_new(&ec);
    nb_emit_bc_set_max_num_labels(emit, num_labels);
    auto pass = [&](nb_pass_kind_t p) {
        ec.pass = p;
        if (p == NB_PASS_CODE_SIZE) {
            // ct_cur_child still holds the count from the stack-size pass, which sizes the array.
            // It must be read before the reset below, and body must make the same children in each
            // pass.
            ec.children = ec.ct_cur_child > 0 ? m_new<nb_raw_code_t *>(ec.ct_cur_child) : nullptr;
        }
        ec.ct_cur_child = 0;
        nb_emit_bc_start_pass(emit, p, scope);
        body(emit);
        return nb_emit_bc_end_pass(emit);
    };
    pass(NB_PASS_STACK_SIZE);
    pass(NB_PASS_CODE_SIZE);
    do {
        // Counted before the pass runs, so the last, successful pass is included and the least
        // value is 1.
        ++result.emit_passes;
    } while (!pass(NB_PASS_EMIT));
    nb_emit_bc_free(emit);

    result.rc = scope->raw_code;
    const uint8_t *code = result.rc->fun_data;
    result.code.assign(code, code + result.rc->fun_data_len);
    nb_bc_prelude_t pre;
    nb_bc_prelude_decode(code, &pre);
    // pre.opcodes points into the code unit itself, so the instructions are its tail after the
    // prelude.
    result.bytecode.assign(pre.opcodes, code + result.rc->fun_data_len);

    // The module tables the disassembler reads.
    nb_module_constants_t cm;
    cm.qstr_table = m_new<qstr_short_t>(ec.qstr_map.used);
    for (size_t i = 0; i < ec.qstr_map.alloc; ++i) {
        if (nb_map_slot_is_filled(ec.qstr_map.table[i].key)) {
            // The map goes from name to index and the table from index to name: an entry with
            // value 2 fills slot 2. The loop covers alloc, not used, because filled slots can lie
            // anywhere in the map.
            cm.qstr_table[nb_obj_small_int_value(ec.qstr_map.table[i].value)] =
                qstr_short_t(nb_obj_qstr_value(ec.qstr_map.table[i].key));
        }
    }
    cm.obj_table = ec.const_obj_list;
    nb_print_t print = test_printer(&result.listing);
    nb_showbc_print_code(&print, result.rc, &cm, false);
    return result;
}
