// The file layout byte for byte, what the loader makes of each kind of entry, and every kind of
// bad file: each is refused with its error, the byte source is closed exactly once either way,
// and a truncated file never reads past its end.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "nbc_support.h"

#include "py/bc.h"
#include "py/misc.h"
#include "py/obj.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/stackctrl.h"

// Takes ints so that character literals and values above 127 can share one list without a
// narrowing error; the cast keeps the low byte of each. Zero bytes survive because the string
// grows by push_back and not from a C string.
static std::string bytes_of(std::initializer_list<int> bs) {
    std::string s;
    for (int b : bs) {
        s.push_back(char(b));
    }
    return s;
}

// ---- Layout -------------------------------------------------------------------------------------

TEST_F(NbcTest, WritesTheDocumentedLayout) {
    // Declared outside the lambda because the comparison below needs it after catch_raise has
    // returned.
    std::string file;
    // The default source name "m.py" is the first name written: its length 4 is doubled to 8,
    // leaving the low bit clear for text. A static name sets that bit, so id 7 becomes (7 << 1) |
    // 1 = 15. Code headers shift the size by three and use bit 2 for children, so the 9-byte
    // module gives 76 and the 6-byte function gives 48.
    raised_t r = catch_raise([&] { file = save_module(compile_module("def f():\n    pass\n")); });
    // ASSERT rather than EXPECT: after a raise the file is still empty, and comparing it with the
    // expected bytes would only bury the real error.
    ASSERT_EQ(r.type, "") << r.message;
    // clang-format off
    std::string expected = bytes_of({
        'K', 6, 0x03, 31, // magic, version, sub-version 3 without native code, small-int bits
        3, 0,             // three names, no constants
        8, 'm', '.', 'p', 'y', 0, // the source file, as text
        15,                       // static name 7, "<module>"
        2, 'f', 0,                // "f"
        (9 << 3) | 4,             // the module: 9 bytes of code, with children
        0x00, 0x02, 1,            // signature, sizes (n_info 1), simple name <module>
        0x32, 0, 0x16, 2,         // MAKE_FUNCTION #0, STORE_NAME f
        0x51, 0x63,               // LOAD_CONST_NONE, RETURN_VALUE
        1,                        // one child
        6 << 3,                   // f: 6 bytes, no children
        0x00, 0x04, 2, 0x20,      // signature, sizes (n_info 2), simple name f, line 2
        0x51, 0x63,
    });
    // clang-format on
    EXPECT_EQ(file, expected);
}

// ---- What entries load as -----------------------------------------------------------------------

TEST_F(NbcTest, LoadsNameEntries) {
    // The table checks run inside the lambda because the loaded module, and the context its name
    // table hangs from, is local to it.
    raised_t r = catch_raise([&] {
        nbc_file_t f = nbc_header();
        // Both counts come first, four names and no constants, then the entries in table order.
        // Static ids and text are mixed so that each form is read directly after the other, and
        // the empty string is written once in each form.
        f.uint(4).uint(0).static_name(1).name("abc").static_name(7).name("");
        f.code(module_fun_data());
        nb_compiled_module_t cm = load_module(f.bytes);
        const qstr_short_t *names = cm.context->constants.qstr_table;
        EXPECT_EQ(names[0], 1u); // entry 3: static string 1, the empty string
        // This comparison alone would also pass if the lookup failed and the table held 0 as well;
        // the check for non-zero that follows rules that out.
        EXPECT_EQ(names[1], qstr_find_strn("abc", 3));
        EXPECT_NE(names[1], 0u);
        EXPECT_STREQ(qstr_str(names[2]), "<module>");
        // An empty name written as text must end up as the same interned string as static id 1 in
        // entry 0, not as a second empty string.
        EXPECT_EQ(names[3], 1u);
    });
    EXPECT_EQ(r.type, "") << r.message;
}

// One constant written by hand: a kind byte and its data.
struct const_case_t {
    const char *name;
    // The kind byte comes first. Text and number kinds follow it with a length and the characters,
    // tuples with an item count and the items, each a full constant of its own.
    std::string data;
    // Values are compared by repr because NaN is not equal to itself and -0.0 equals 0.0, so
    // comparing the numbers would fail the first and miss a lost sign in the second.
    std::string expected_repr;
    const char *expected_type; // null: the Ellipsis object
    bool interned;             // an interned-string word rather than a heap str
};

// Deriving from NbcTest gives each case its own heap and interpreter state, so text interned while
// one case runs cannot change whether the next case expects an interned word.
class Constants : public NbcTest, public ::testing::WithParamInterface<const_case_t> {};

// Loads one handwritten constant, checks its value, type and representation, then saves the module
// and loads it again to show that the writer and the loader agree.
TEST_P(Constants, LoadAndSaveAs) {
    const const_case_t &c = GetParam();
    raised_t r = catch_raise([&] {
        nbc_file_t f = nbc_header();
        // One name and one constant: the name has to come before the constant's bytes, which are
        // appended unchanged after it.
        f.uint(1).uint(1).name("m.py");
        f.bytes += c.data;
        // The length 8 is explicit because the literal contains zero bytes. Signature 0 declares a
        // single state word, so the loaded constant must be popped (59) before None is pushed for
        // the return; without the pop the verifier would see a stack deeper than declared. The
        // code is loaded but not run.
        f.code(std::string("\x00\x02\x00\x23\x00\x59\x51\x63", 8)); // LOAD_CONST_OBJ 0
        nb_compiled_module_t cm = load_module(f.bytes);
        nb_obj_t o = cm.context->constants.obj_table[0];
        EXPECT_EQ(repr(o), c.expected_repr);
        if (c.expected_type != nullptr) {
            EXPECT_STREQ(qstr_str(nb_obj_get_type_qstr(o)), c.expected_type);
        } else {
            // Compared as a word with the singleton, so an equal-looking copy would not pass.
            EXPECT_EQ(o, nb_const_ellipsis);
        }
        // Short text and text that is already interned must come back as an interned word, other
        // text as a heap object; repr and type name are the same for both, so only this check
        // tells them apart.
        EXPECT_EQ(nb_obj_is_qstr(o), c.interned);
        // Written again, it loads as the same value.
        nb_obj_t again = load_module(save_module(cm)).context->constants.obj_table[0];
        EXPECT_EQ(repr(again), c.expected_repr);
        // The type is compared as well because repr is only text and would not prove that the
        // reloaded object is of the same type.
        EXPECT_EQ(nb_obj_get_type(again), nb_obj_get_type(o));
    });
    EXPECT_EQ(r.type, "") << r.message;
}

// Builds a constant that carries text. The length is written as it is, not doubled as for names:
// const_text(5, "hi", true) gives 5, 2, 'h', 'i', 0. Kinds 5 and 6 (str and bytes) are built with
// the terminator, the number kinds 7, 8 and 9 without it.
static std::string const_text(int kind, const std::string &text, bool terminator) {
    nbc_file_t f;
    f.raw({kind}).uint(text.size());
    f.bytes += text;
    // The terminator is not counted in the length, so a caller that passes the wrong flag shifts
    // everything that follows by one byte.
    if (terminator) {
        f.bytes.push_back('\0');
    }
    return f.bytes;
}

// At 28 bytes this is too long to be interned merely for being short, and no static name matches
// it, so its case expects a heap str.
static const std::string long_text = "a str of more than ten bytes";

// The tuple case nests: 10, 5 opens five items; 1 is None, 4 is Ellipsis, 10, 0 is the empty
// tuple, and 10, 1, 7, 1, '7' is a one-item tuple whose int has one digit of text. The appended
// str is the fifth item. The two int cases lie on either side of the small-int range but share the
// type name.
INSTANTIATE_TEST_SUITE_P(
    Nbc, Constants,
    ::testing::Values(
        const_case_t{"none", bytes_of({1}), "None", "NoneType", false},
        const_case_t{"false", bytes_of({2}), "False", "bool", false},
        const_case_t{"true", bytes_of({3}), "True", "bool", false},
        const_case_t{"ellipsis", bytes_of({4}), "Ellipsis", nullptr, false},
        const_case_t{"short_str", const_text(5, "hi", true), "'hi'", "str", true},
        const_case_t{"empty_str", const_text(5, "", true), "''", "str", true},
        const_case_t{"long_str", const_text(5, long_text, true), "'" + long_text + "'", "str",
                     false},
        // Long text already interned (a static name) gives the interned word.
        const_case_t{"long_interned_str", const_text(5, "__qualname__", true), "'__qualname__'",
                     "str", true},
        const_case_t{"bytes", const_text(6, std::string("a\0b", 3), true), "b'a\\x00b'", "bytes",
                     false},
        const_case_t{"empty_bytes", const_text(6, "", true), "b''", "bytes", false},
        const_case_t{"small_int", const_text(7, "-12345", false), "-12345", "int", false},
        const_case_t{"big_int", const_text(7, "12345678901234567890", false),
                     "12345678901234567890", "int", false},
        const_case_t{"float_exponent", const_text(8, "1e3", false), "1000.0", "float", false},
        const_case_t{"float_negative_zero", const_text(8, "-0.0", false), "-0.0", "float", false},
        const_case_t{"float_inf", const_text(8, "inf", false), "inf", "float", false},
        const_case_t{"float_nan", const_text(8, "nan", false), "nan", "float", false},
        const_case_t{"complex_imaginary", const_text(9, "2j", false), "2j", "complex", false},
        const_case_t{"complex_full", const_text(9, "1.5-2j", false), "(1.5-2j)", "complex", false},
        const_case_t{"tuple",
                     bytes_of({10, 5, 1, 4, 10, 0, 10, 1, 7, 1, '7'}) + const_text(5, "s", true),
                     "(None, Ellipsis, (), (7,), 's')", "tuple", false}),
    case_name);

// The generator and async flags come from the scope flags in the signature: bit 6 of each byte
// after the first.
struct flags_case_t {
    const char *name;
    // The top bit of each byte says that another follows, so a one-byte signature has it clear.
    std::string signature;
    bool is_generator;
    bool is_async;
};

class ScopeFlags : public NbcTest, public ::testing::WithParamInterface<flags_case_t> {};

// A code unit with `signature` whose info names every parameter (name 0), as the compiler
// writes it, then `return None`.
static std::string unit_naming_its_parameters(const std::string &signature) {
    // Decoding moves this pointer along the bytes; the string itself is left whole for the return
    // below.
    const uint8_t *p = reinterpret_cast<const uint8_t *>(signature.data());
    size_t n_state, n_exc, flags, n_pos, n_kwonly, n_def;
    nb_bc_decode_signature(&p, &n_state, &n_exc, &flags, &n_pos, &n_kwonly, &n_def);
    // One info byte for the simple name and one for each parameter; the verifier refuses a
    // parameter without a name. For 0x91, 0xc0, ... there is one positional parameter, so n_info
    // is 2, the sizes byte is 4 and two zero bytes follow.
    size_t n_info = 1 + n_pos + n_kwonly;
    // The sizes byte holds n_info above a low bit that stays clear, as the unit has no cells. It
    // is written as one byte, which limits n_info to 63.
    return signature + char(n_info << 1) + std::string(n_info, '\0') + "\x51\x63";
}

// Only loads the unit and reads the flags from the resulting raw code; the code is not run, so the
// signatures need not describe a useful function.
TEST_P(ScopeFlags, ComeFromTheSignature) {
    const flags_case_t &c = GetParam();
    raised_t r = catch_raise([&] {
        nbc_file_t f = nbc_header();
        f.uint(1).uint(0).name("m.py");
        f.code(unit_naming_its_parameters(c.signature));
        nb_compiled_module_t cm = load_module(f.bytes);
        EXPECT_EQ(cm.rc->kind, NB_CODE_BYTECODE);
        EXPECT_EQ(bool(cm.rc->is_generator), c.is_generator);
        EXPECT_EQ(bool(cm.rc->is_async), c.is_async);
    });
    EXPECT_EQ(r.type, "") << r.message;
}

// The byte at index k after the first carries scope flag bit k. 0x80, 0x40 sets bit 0, a
// generator; 0x40 as the sixth byte sets bit 4, async; 0xc0 as second and 0x40 as sixth set both,
// which is 0x11. In 0x7f, bit 6 is set in the first byte, where it is part of the state size and
// not a flag.
INSTANTIATE_TEST_SUITE_P(
    Nbc, ScopeFlags,
    ::testing::Values(flags_case_t{"one_byte", bytes_of({0x7f}), false, false},
                      flags_case_t{"generator", bytes_of({0x80, 0x40}), true, false},
                      // Every bit but the flag's and the default count's (a module's code
                      // takes no defaults).
                      flags_case_t{"other_bits_only", bytes_of({0xff, 0x3e}), false, false},
                      flags_case_t{"async", bytes_of({0x80, 0x80, 0x80, 0x80, 0x80, 0x40}), false,
                                   true},
                      // As the compiler writes an async function (scope flags 0x11).
                      flags_case_t{"async_generator",
                                   bytes_of({0x91, 0xc0, 0x80, 0x80, 0x80, 0x40}), true, true}),
    case_name);

// Features 0 to 3 are the sub-version bits with no native architecture set, and the small-int
// widths run up to 31, the largest accepted; BadFiles covers 32 and the higher feature bits.
TEST_F(NbcTest, AcceptsEveryBytecodeHeader) {
    for (int features : {0x00, 0x01, 0x02, 0x03}) {
        for (int bits : {0, 16, 31}) {
            SCOPED_TRACE("features " + std::to_string(features) + " bits " + std::to_string(bits));
            // Declared inside the loops so that the read position and the close count start from
            // zero for each combination.
            counting_source_t src;
            nbc_file_t f = nbc_header(features, bits);
            f.uint(1).uint(0).name("m.py").code(module_fun_data());
            src.bytes = f.bytes;
            raised_t r = catch_raise([&] { load_module(&src); });
            EXPECT_EQ(r.type, "") << r.message;
            EXPECT_EQ(src.closes, 1);
        }
    }
}

// Goes through the loader's file path instead of a source in memory, first with a file that exists
// and then with the same path after it has been removed.
TEST_F(NbcTest, LoadsFromAFile) {
    std::string path = testing::TempDir() + "nbc_load_test.nbc";
    raised_t r = catch_raise([&] {
        std::string file = save_module(compile_module("x = 'from a file, not memory'\n"));
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the load opens the path. Binary mode keeps bytes such as 10 from being translated
        // on some platforms.
        std::ofstream(path, std::ios::binary) << file;
        nb_compiled_module_t cm;
        // The caller supplies the module context; the loader fills in its tables.
        cm.context = m_new<nb_module_context_t>(1);
        nb_raw_code_load_file(qstr_from_str(path.c_str()), &cm);
        EXPECT_EQ(repr(cm.context->constants.obj_table[0]), "'from a file, not memory'");
    });
    EXPECT_EQ(r.type, "") << r.message;
    // Stands outside the lambda so the file is deleted even when the load raised, and so that the
    // second load finds nothing at the path.
    remove(path.c_str());
    r = catch_raise([&] {
        nb_compiled_module_t cm;
        cm.context = m_new<nb_module_context_t>(1);
        nb_raw_code_load_file(qstr_from_str(path.c_str()), &cm);
    });
    EXPECT_EQ(r.type, "OSError");
}

// ---- Bad files ----------------------------------------------------------------------------------

struct bad_case_t {
    const char *name;
    std::string bytes;
    const char *type;
    const char *message;
};

class BadFiles : public NbcTest, public ::testing::WithParamInterface<bad_case_t> {};

// The close count is checked even for files refused at the first byte: the loader must release its
// source on each error path, and must not do it twice.
TEST_P(BadFiles, AreRefused) {
    const bad_case_t &c = GetParam();
    counting_source_t src;
    src.bytes = c.bytes;
    raised_t r = catch_raise([&] { load_module(&src); });
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(src.closes, 1);
}

// Shared by the many cases that differ only in where the loader notices the fault.
static const char *const incompatible = "incompatible .nbc file";

// A valid file around the parts under test: header, names, constants, code.
static std::string file_with(const nbc_file_t &header, const std::string &names_and_consts,
                             const std::string &code) {
    // Plain concatenation in file order. Cases that must fail before the code is reached pass an
    // empty string for it.
    return header.bytes + names_and_consts + code;
}
static std::string one_name() {
    return nbc_file_t().uint(1).uint(0).name("m.py").bytes;
}
// The constant count is written before the name, so data has to be exactly one constant; extra
// bytes in it would be read as the code unit.
static std::string one_const(const std::string &data) {
    return nbc_file_t().uint(1).uint(1).name("m.py").bytes + data;
}
// The function data is five bytes long, which is why the cases that write their own code header
// use 5 << 3 for the size and vary only the low bits.
static std::string module_code() {
    return nbc_file_t().code(module_fun_data()).bytes;
}
static std::string repeated(int b, size_t n) {
    return std::string(n, char(b));
}

// The memory cases show the element sizes: 2^30 names of 2 bytes are 2147483648 bytes, 2^28 tuple
// items of 4 bytes plus an 8-byte head are 1073741832, and 2^29 child pointers of 4 bytes are
// 2147483648 again. uint_past_the_word has six groups of 7 bits, 42 in all, more than a 32-bit
// word holds. Native architecture sits above the sub-version: 0x07 is 3 | (1 << 2) and 0x0b is 3 |
// (2 << 2).
INSTANTIATE_TEST_SUITE_P(
    Nbc, BadFiles,
    ::testing::Values(
        bad_case_t{"parent_family",
                   file_with(nbc_file_t().raw({'N', 6, 3, 31}), one_name(), module_code()),
                   "ValueError", "Nimbus .nbc file; use Kelpie nbc-cross"},
        bad_case_t{"parent_family_magic_only", "N", "ValueError",
                   "Nimbus .nbc file; use Kelpie nbc-cross"},
        bad_case_t{"empty", "", "ValueError", incompatible},
        bad_case_t{"other_magic",
                   file_with(nbc_file_t().raw({'M', 6, 3, 31}), one_name(), module_code()),
                   "ValueError", incompatible},
        bad_case_t{"version_5",
                   file_with(nbc_file_t().raw({'K', 5, 3, 31}), one_name(), module_code()),
                   "ValueError", incompatible},
        bad_case_t{"version_7",
                   file_with(nbc_file_t().raw({'K', 7, 3, 31}), one_name(), module_code()),
                   "ValueError", incompatible},
        bad_case_t{"native_arch_1", file_with(nbc_header(0x07), one_name(), module_code()),
                   "ValueError", "native code in .nbc unsupported"},
        bad_case_t{"native_arch_2", file_with(nbc_header(0x0b), one_name(), module_code()),
                   "ValueError", "native code in .nbc unsupported"},
        bad_case_t{"native_without_sub_version",
                   file_with(nbc_header(0x04), one_name(), module_code()), "ValueError",
                   incompatible},
        bad_case_t{"reserved_bit_6", file_with(nbc_header(0x40), one_name(), module_code()),
                   "ValueError", incompatible},
        bad_case_t{"reserved_bit_6_sub_version_3",
                   file_with(nbc_header(0x43), one_name(), module_code()), "ValueError",
                   incompatible},
        bad_case_t{"reserved_bit_6_with_native",
                   file_with(nbc_header(0x47), one_name(), module_code()), "ValueError",
                   incompatible},
        bad_case_t{"small_int_bits_32", file_with(nbc_header(0x03, 32), one_name(), module_code()),
                   "ValueError", incompatible},
        bad_case_t{"static_name_past_pool",
                   file_with(nbc_header(), nbc_file_t().uint(1).uint(0).static_name(217).bytes,
                             module_code()),
                   "ValueError", incompatible},
        bad_case_t{"static_name_null",
                   file_with(nbc_header(), nbc_file_t().uint(1).uint(0).static_name(0).bytes,
                             module_code()),
                   "ValueError", incompatible},
        bad_case_t{"name_too_long",
                   file_with(nbc_header(),
                             nbc_file_t().uint(1).uint(0).name(std::string(256, 'n')).bytes,
                             module_code()),
                   "RuntimeError", "name too long"},
        bad_case_t{"constant_kind_0",
                   file_with(nbc_header(), one_const(bytes_of({0})), module_code()), "ValueError",
                   incompatible},
        bad_case_t{"constant_kind_11",
                   file_with(nbc_header(), one_const(bytes_of({11})), module_code()), "ValueError",
                   incompatible},
        bad_case_t{"malformed_int",
                   file_with(nbc_header(), one_const(const_text(7, "12x", false)), module_code()),
                   "ValueError", "invalid syntax for integer with base 10"},
        bad_case_t{"malformed_float",
                   file_with(nbc_header(), one_const(const_text(8, "1e", false)), module_code()),
                   "ValueError", "invalid syntax for number"},
        bad_case_t{"code_kind_native",
                   file_with(nbc_header(), one_name(),
                             nbc_file_t().uint((5 << 3) | 1).bytes + module_fun_data()),
                   "ValueError", incompatible},
        bad_case_t{"code_kind_3",
                   file_with(nbc_header(), one_name(),
                             nbc_file_t().uint((5 << 3) | 3).bytes + module_fun_data()),
                   "ValueError", incompatible},
        bad_case_t{"code_empty", file_with(nbc_header(), one_name(), bytes_of({0})), "ValueError",
                   incompatible},
        bad_case_t{"uint_past_the_word",
                   file_with(nbc_header(), repeated(0xff, 5) + bytes_of({0x7f}), ""), "ValueError",
                   incompatible},
        bad_case_t{"end_inside_uint", nbc_header().bytes + repeated(0x80, 3), "ValueError",
                   incompatible},
        bad_case_t{"names_beyond_memory",
                   file_with(nbc_header(), nbc_file_t().uint(1u << 30).uint(0).bytes, ""),
                   "MemoryError", "memory allocation failed, allocating 2147483648 bytes"},
        bad_case_t{
            "tuple_beyond_memory",
            file_with(nbc_header(), one_const(nbc_file_t().raw({10}).uint(1u << 28).bytes), ""),
            "MemoryError", "memory allocation failed, allocating 1073741832 bytes"},
        bad_case_t{"children_beyond_memory",
                   file_with(nbc_header(), one_name(),
                             nbc_file_t().uint((5 << 3) | 4).bytes + module_fun_data() +
                                 nbc_file_t().uint(1u << 29).bytes),
                   "MemoryError", "memory allocation failed, allocating 2147483648 bytes"}),
    case_name);

// Cut anywhere, a file is refused as incompatible: the end marker is never taken for data.
TEST_F(NbcTest, TruncatedFilesAreRefused) {
    // The source has a tuple default, a comprehension, a long string and a class, so that cuts
    // fall inside nested constants and child units as well as in the header and the names.
    std::string file;
    raised_t r = catch_raise([&] {
        file = save_module(compile_module(
            "def f(a, b=(1, 'two', 3.5)):\n    return [x for x in a] + 'a long string value'\n"
            "class C:\n    pass\n"));
    });
    ASSERT_EQ(r.type, "") << r.message;
    // Stops short of file.size(), as the whole file is valid; n = 0 is the empty file.
    for (size_t n = 0; n < file.size(); ++n) {
        SCOPED_TRACE("first " + std::to_string(n) + " bytes");
        counting_source_t src;
        src.bytes = file.substr(0, n);
        r = catch_raise([&] { load_module(&src); });
        EXPECT_EQ(r.type, "ValueError");
        EXPECT_EQ(r.message, incompatible);
        EXPECT_EQ(src.closes, 1);
    }
}

// Nesting driven by the file is bounded by the machine stack.
TEST_F(NbcTest, DeepNestingIsRefused) {
    // With 64 KiB of stack and 100000 levels, even one byte of stack per level would pass the
    // limit, so the check must trigger long before the input runs out.
    nb_stack_set_limit(64 * 1024);
    const size_t depth = 100000;
    // One name and one constant are announced; the constant is the nest of tuples built next.
    std::string tuples = nbc_header().bytes + nbc_file_t().uint(1).uint(1).name("m.py").bytes;
    for (size_t i = 0; i < depth; ++i) {
        // Each level is a tuple of one item, which is the next level. The innermost has no item
        // and no code follows, so a loader that got to the end would report an incompatible file
        // instead of the recursion error.
        tuples += bytes_of({10, 1});
    }
    std::string children = nbc_header().bytes + one_name();
    for (size_t i = 0; i < depth; ++i) {
        // Each level is a complete unit of five bytes with the children bit set and a child count
        // of 1, so the next unit is its child. This drives the recursion through code units rather
        // than constants.
        children += nbc_file_t().uint((5 << 3) | 4).bytes + module_fun_data() + bytes_of({1});
    }
    for (const std::string *file : {&tuples, &children}) {
        counting_source_t src;
        src.bytes = *file;
        raised_t r = catch_raise([&] { load_module(&src); });
        // The type matters here: a ValueError would mean that the loader had reached the
        // unfinished end of the file rather than the stack limit.
        EXPECT_EQ(r.type, "RuntimeError");
        EXPECT_EQ(r.message, "maximum recursion depth exceeded");
        // Giving up from deep inside the recursion must still close the source, and only once, not
        // once per level.
        EXPECT_EQ(src.closes, 1);
    }
}
