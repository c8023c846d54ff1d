// Fuzz target: arbitrary bytes as source for the lexer and the parser, and as text for the
// number parsers. Every input must end in a tree or in the errors bad source may raise; the
// lexer's byte source must be closed exactly once either way.
//
// Input: byte 0 picks the parse kind (low 2 bits) and the number parser's base and flags; the
// rest is the text.

#include <cstdint>
#include <vector>

#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/parsenum.h"
#include "tests/support/fuzz_harness.h"

// Walks the tree without recursion and checks every interior node.
static void check_tree(nb_parse_node_t root) {
    std::vector<nb_parse_node_t> stack = {root};
    while (!stack.empty()) {
        nb_parse_node_t pn = stack.back();
        stack.pop_back();
        if (!nb_parse_node_is_struct(pn)) {
            continue;
        }
        nb_parse_node_struct_t *pns = nb_parse_node_struct(pn);
        unsigned kind = nb_parse_node_struct_kind(pns);
        if (kind >= RULE_NUMBER_OF) {
            fuzz_fail("bad rule id in tree", NB_OBJ_NULL);
        }
        if (kind == RULE_const_object) {
            continue; // its child is an object
        }
        for (size_t i = 0; i < nb_parse_node_struct_num_nodes(pns); ++i) {
            stack.push_back(pns->nodes[i]);
        }
    }
}

struct parse_job_t {
    fuzz_source_t *src;
    nb_parse_input_kind_t kind;
};

static void parse_job(void *arg) {
    parse_job_t *job = static_cast<parse_job_t *>(arg);
    nb_lexer_t *lex = nb_lexer_new(qstr_from_str("<fuzz>"), fuzz_reader(job->src));
    nb_parse_tree_t tree = nb_parse(lex, job->kind);
    check_tree(tree.root);
    nb_parse_tree_clear(&tree);
}

static void fuzz_parse(const uint8_t *data, size_t len, nb_parse_input_kind_t kind) {
    fuzz_source_t src = fuzz_source(data, len);
    parse_job_t job = {&src, kind};
    nb_obj_t exc = fuzz_run_caught(parse_job, &job);
    // \N escapes are refused with NotImplementedError by definition; OverflowError is allowed
    // for literals beyond what the number types take, RuntimeError "name too long" for a name
    // of more than 255 bytes.
    fuzz_expect_raised(exc,
                       {&nb_type_SyntaxError, &nb_type_IndentationError, &nb_type_MemoryError,
                        &nb_type_NotImplementedError, &nb_type_OverflowError,
                        &nb_type_RuntimeError},
                       "parse raised an unexpected exception");
    if (src.closes != 1) {
        fuzz_fail("byte source not closed exactly once", NB_OBJ_NULL);
    }
}

struct number_job_t {
    const char *text;
    size_t len;
    uint8_t mode;
    bool decimal;
};

static void number_job(void *arg) {
    number_job_t *job = static_cast<number_job_t *>(arg);
    if (!job->decimal) {
        nb_int_t base = (job->mode >> 2) & 1 ? 0 : 2 + (job->mode >> 3) % 35;
        nb_parse_num_integer(job->text, job->len, base, nullptr);
    } else {
        nb_parse_num_decimal(job->text, job->len, (job->mode >> 2) & 1, (job->mode >> 3) & 1,
                             nullptr);
    }
}

static void fuzz_numbers(const uint8_t *data, size_t len, uint8_t mode) {
    for (bool decimal : {false, true}) {
        number_job_t job = {reinterpret_cast<const char *>(data), len, mode, decimal};
        nb_obj_t exc = fuzz_run_caught(number_job, &job);
        // OverflowError is allowed for numbers beyond what the number types take.
        fuzz_expect_raised(exc, {&nb_type_ValueError, &nb_type_MemoryError, &nb_type_OverflowError},
                           "number parser raised an unexpected exception");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    fuzz_vm_begin();

    uint8_t mode = data[0];
    nb_parse_input_kind_t kind = nb_parse_input_kind_t((mode & 3) == 3 ? 1 : mode & 3);
    fuzz_parse(data + 1, size - 1, kind);
    fuzz_numbers(data + 1, size - 1, mode);

    fuzz_vm_end();
    return 0;
}
