// The built-in functions: normal use and argument errors, as expressions evaluated (repr of the
// result) and as small programs (what they print).

#include "builtins_support.h"

// ---- Expressions --------------------------------------------------------------------------------

class Evals : public BuiltinsTest, public ::testing::WithParamInterface<bi_case_t> {};

// Runs one table row in a fresh interpreter. bi_eval returns the repr of the value, so a string
// result is expected with its Python quotes: bin(5) is "'0b101'", not "0b101". An exception comes
// back as text too, which lets error rows share the table with value rows.
TEST_P(Evals, GiveTheirValue) {
    EXPECT_EQ(bi_eval(GetParam().src), GetParam().expected);
}

// The edges here are those of the integer forms. -1073741824 is -2**30, the smallest small int;
// its absolute value is one past the largest, 1073741823, so abs must produce a big integer. 1 <<
// 40 likewise exceeds a 32-bit word and gives a 1 followed by ten hex zeros. divmod rounds the
// quotient down: -4 * 2 + 1 is -7, so the remainder takes the divisor's sign. A negative exponent
// turns an integer pow into a float. The string hash must depend on the content alone, not on how
// the string was put together.
INSTANTIATE_TEST_SUITE_P(
    Numbers, Evals,
    ::testing::Values(
        bi_case_t{"abs_int", "abs(-5)", "5"}, bi_case_t{"abs_float", "abs(-2.5)", "2.5"},
        bi_case_t{"abs_smallest_small_int", "abs(-1073741824)", "1073741824"},
        bi_case_t{"abs_str", "abs('x')", "raised TypeError: unsupported type for __abs__: 'str'"},
        bi_case_t{"abs_two_args", "abs(1, 2)",
                  "raised TypeError: function takes 1 positional arguments but 2 were given"},
        bi_case_t{"divmod", "divmod(-7, 2)", "(-4, 1)"},
        bi_case_t{"divmod_zero", "divmod(7, 0)", "raised ZeroDivisionError: division by zero"},
        bi_case_t{"pow", "pow(2, 10)", "1024"}, bi_case_t{"pow_negative", "pow(2, -1)", "0.5"},
        bi_case_t{"pow_three_args", "pow(2, 3, 5)",
                  "raised NotImplementedError: 3-arg pow() not supported"},
        bi_case_t{"pow_one_arg", "pow(2)",
                  "raised TypeError: function missing 1 required positional arguments"},
        bi_case_t{"bin", "bin(5)", "'0b101'"}, bi_case_t{"bin_negative", "bin(-5)", "'-0b101'"},
        bi_case_t{"hex", "hex(255)", "'0xff'"}, bi_case_t{"oct", "oct(8)", "'0o10'"},
        bi_case_t{"hex_big", "hex(1 << 40)", "'0x10000000000'"},
        bi_case_t{"hash_int", "hash(7)", "7"},
        bi_case_t{"hash_str_stable", "hash('abc') == hash('ab' + 'c')", "True"},
        bi_case_t{"hash_list", "hash([])",
                  "raised TypeError: unsupported type for __hash__: 'list'"}),
    case_name);

// round: ties to even; negative digit counts round to tens, hundreds, ...
INSTANTIATE_TEST_SUITE_P(
    Round, Evals,
    ::testing::Values(
        bi_case_t{"int", "round(7)", "7"}, bi_case_t{"int_tens_down", "round(25, -1)", "20"},
        bi_case_t{"int_tens_up", "round(35, -1)", "40"},
        bi_case_t{"int_positive_digits", "round(12, 3)", "12"},
        bi_case_t{"bool", "round(True)", "1"}, bi_case_t{"float_half_even", "round(2.5)", "2"},
        bi_case_t{"float_half_odd", "round(3.5)", "4"},
        bi_case_t{"float_digits", "round(0.125, 2)", "0.12"},
        bi_case_t{"float_none_digits", "round(1.5, None)", "2"},
        bi_case_t{"float_thousands", "round(5678.0, -3)", "6000.0"},
        bi_case_t{"float_thousands_exact", "round(5678.0, -3) == 6000.0", "True"},
        bi_case_t{"float_hundreds", "round(-1250.0, -2)", "-1200.0"},
        bi_case_t{"big_int", "round(12345678901234567, -5)", "12345678901200000"},
        bi_case_t{"str", "round('x')", "raised TypeError: can't convert str to float"},
        bi_case_t{"no_args", "round()",
                  "raised TypeError: function missing 1 required positional arguments"}),
    case_name);

// The range ends at 0x10ffff: that value is accepted, while 0x110000 and -1 give the same
// ValueError. The bytes e2 82 ac are the UTF-8 form of U+20AC, which ord gives back as 8364. len
// of the largest character is 1 although it takes four bytes, so characters are counted, not
// bytes. In the repr rows bi_eval applies repr a second time: repr('a') is the three characters
// 'a' with quotes, and the outer repr wraps those in double quotes because they contain single
// ones.
INSTANTIATE_TEST_SUITE_P(
    Characters, Evals,
    ::testing::Values(
        bi_case_t{"chr_ascii", "chr(65)", "'A'"},
        bi_case_t{"chr_euro", "chr(0x20ac)", "'\xe2\x82\xac'"},
        bi_case_t{"chr_max", "len(chr(0x10ffff))", "1"},
        bi_case_t{"chr_too_big", "chr(0x110000)",
                  "raised ValueError: chr() arg not in range(0x110000)"},
        bi_case_t{"chr_negative", "chr(-1)", "raised ValueError: chr() arg not in range(0x110000)"},
        bi_case_t{"chr_str", "chr('a')", "raised TypeError: can't convert str to int"},
        bi_case_t{"ord_ascii", "ord('A')", "65"}, bi_case_t{"ord_euro", "ord(chr(0x20ac))", "8364"},
        bi_case_t{"ord_bytes", "ord(b'a')", "97"},
        bi_case_t{"ord_two_chars", "ord('ab')",
                  "raised TypeError: ord() expected a character, but string of length 2 found"},
        bi_case_t{"ord_empty_bytes", "ord(b'')",
                  "raised TypeError: ord() expected a character, but string of length 0 found"},
        bi_case_t{"repr_str", "repr('a')", "\"'a'\""},
        bi_case_t{"repr_list", "repr([1, 'b'])", "\"[1, 'b']\""}),
    case_name);

// sum starts from the integer 0 unless told otherwise. That is why summing strings fails on 0 +
// 'a', with 'int' named before 'str', and why joining lists needs [] as the start. With a start of
// 10, [1, 2] gives 10 + 1 + 2 = 13. A key only steers the order: abs maps -3, 1, 2 to 3, 1, 2, and
// the original items come out as [1, 2, -3]. An exhausted iterator raises StopIteration with no
// value, so its text has no colon or message.
INSTANTIATE_TEST_SUITE_P(
    Iteration, Evals,
    ::testing::Values(
        bi_case_t{"all_false", "all([1, 2, 0])", "False"},
        bi_case_t{"all_empty", "all([])", "True"}, bi_case_t{"any_true", "any((0, 0, 3))", "True"},
        bi_case_t{"any_empty", "any([])", "False"},
        bi_case_t{"all_not_iterable", "all(5)", "raised TypeError: 'int' object isn't iterable"},
        bi_case_t{"len", "len('abc')", "3"},
        bi_case_t{"len_int", "len(5)", "raised TypeError: object of type 'int' has no len()"},
        bi_case_t{"iter_next", "next(iter([4]))", "4"},
        bi_case_t{"next_exhausted", "next(iter([]))", "raised StopIteration"},
        bi_case_t{"iter_int", "iter(5)", "raised TypeError: 'int' object isn't iterable"},
        bi_case_t{"sum", "sum([1, 2, 3])", "6"}, bi_case_t{"sum_start", "sum([1, 2], 10)", "13"},
        bi_case_t{"sum_lists", "sum([[1], [2]], [])", "[1, 2]"},
        bi_case_t{"sum_floats", "sum([0.5, 0.25])", "0.75"},
        bi_case_t{"sum_strs", "sum(['a'])",
                  "raised TypeError: unsupported types for __add__: 'int', 'str'"},
        bi_case_t{"sorted", "sorted([3, 1, 2])", "[1, 2, 3]"},
        bi_case_t{"sorted_str", "sorted('cba')", "['a', 'b', 'c']"},
        bi_case_t{"sorted_reverse", "sorted([3, 1, 2], reverse=True)", "[3, 2, 1]"},
        bi_case_t{"sorted_key", "sorted([-3, 1, 2], key=abs)", "[1, 2, -3]"},
        bi_case_t{"sorted_positional_key", "sorted([1, 2], abs)",
                  "raised TypeError: must use keyword argument for key function"}),
    case_name);

// With a key, the keys are compared but the original item is returned: max of -3 and 2 by abs is
// -3. The row on equals joins two reprs, '1' from max(1, 1.0) and '1.0' from min(1.0, 1), into
// '11.0'; a later equal item taking over would change the text. default=None counts as a given
// default, so the empty list yields None and not the ValueError. In the last row the new candidate
// stands on the left of the comparison, 'a' > 1, which fixes the order of the type names.
INSTANTIATE_TEST_SUITE_P(
    MinMax, Evals,
    ::testing::Values(
        bi_case_t{"max_args", "max(1, 5, 3)", "5"},
        bi_case_t{"max_iterable", "max([1, 5, 3])", "5"}, bi_case_t{"min_str", "min('bca')", "'a'"},
        bi_case_t{"max_key", "max([-3, 2], key=abs)", "-3"},
        bi_case_t{"min_key_args", "min(-3, 2, key=abs)", "2"},
        // Among equal candidates the first wins: max(1, 1.0) is the int.
        bi_case_t{"first_of_equals", "repr(max(1, 1.0)) + repr(min(1.0, 1))", "'11.0'"},
        bi_case_t{"max_default", "max([], default=3)", "3"},
        bi_case_t{"min_default_none", "min([], key=abs, default=None)", "None"},
        bi_case_t{"max_empty", "max([])", "raised ValueError: arg is an empty sequence"},
        bi_case_t{"max_bad_keyword", "max(1, 2, foo=3)",
                  "raised TypeError: unexpected keyword argument 'foo'"},
        bi_case_t{"max_no_args", "max()",
                  "raised TypeError: function missing 1 required positional arguments"},
        bi_case_t{"max_uncomparable", "max(1, 'a')",
                  "raised TypeError: unsupported types for __gt__: 'str', 'int'"}),
    case_name);

// The id rows pin how small ints are held in a 32-bit word: the value shifted left by one with the
// low bit set. So 0 is the word 1, and -1 is 0xffffffff, which must come out as 4294967295 and not
// as a negative number. A tuple of classes is searched item by item: KeyError is no int but
// matches Exception through its bases, and int against (str, 3) gets past str and then fails on
// the 3. isinstance reports a bad second argument with the same issubclass() text. The getattr
// default is used only when the attribute is missing.
INSTANTIATE_TEST_SUITE_P(
    Objects, Evals,
    ::testing::Values(
        bi_case_t{"callable_fun", "callable(len)", "True"},
        bi_case_t{"callable_method", "callable('a'.upper)", "True"},
        bi_case_t{"callable_int", "callable(1)", "False"},
        bi_case_t{"getattr", "getattr('abc', 'upper')()", "'ABC'"},
        bi_case_t{"getattr_default", "getattr(1, 'nope', 7)", "7"},
        bi_case_t{"getattr_missing", "getattr(1, 'nope')",
                  "raised AttributeError: 'int' object has no attribute 'nope'"},
        bi_case_t{"getattr_name_not_str", "getattr(1, 2)",
                  "raised TypeError: can't convert 'int' object to str implicitly"},
        bi_case_t{"hasattr", "hasattr('a', 'upper')", "True"},
        bi_case_t{"hasattr_missing", "hasattr(1, 'zz')", "False"},
        bi_case_t{"setattr_int", "setattr(1, 'a', 2)",
                  "raised AttributeError: can't set attribute 'a'"},
        bi_case_t{"id_equal", "id(1) == id(1)", "True"},
        bi_case_t{"id_small_int_word", "id(0)", "1"},
        // -1 is the word 0xffffffff: ids are unsigned, beyond the small-int range.
        bi_case_t{"id_negative_word", "id(-1)", "4294967295"},
        bi_case_t{"id_positive", "id(-1) > 0 and id([]) > 0", "True"},
        bi_case_t{"id_qstr_words_differ", "id('a') != id('b')", "True"},
        bi_case_t{"isinstance", "isinstance(1, int)", "True"},
        bi_case_t{"isinstance_tuple", "isinstance('a', (int, str))", "True"},
        bi_case_t{"isinstance_not", "isinstance('a', (int, list))", "False"},
        bi_case_t{"isinstance_object", "isinstance(1, object)", "True"},
        bi_case_t{"isinstance_bad", "isinstance(1, 5)",
                  "raised TypeError: issubclass() arg 2 must be a class or a tuple of classes"},
        bi_case_t{"issubclass", "issubclass(KeyError, (int, Exception))", "True"},
        bi_case_t{"issubclass_not", "issubclass(int, str)", "False"},
        bi_case_t{"issubclass_object_in_tuple", "issubclass(str, (int, object))", "True"},
        bi_case_t{"issubclass_arg1", "issubclass(1, int)",
                  "raised TypeError: issubclass() arg 1 must be a class"},
        bi_case_t{"issubclass_arg2_item", "issubclass(int, (str, 3))",
                  "raised TypeError: issubclass() arg 2 must be a class or a tuple of classes"},
        bi_case_t{"dir_str", "'upper' in dir('')", "True"},
        bi_case_t{"dir_two_args", "dir(1, 2)",
                  "raised TypeError: function expected at most 1 arguments, got 2"}),
    case_name);

// Names are looked up in locals before globals: with a as 1 in globals and 2 in locals, eval gives
// 2. None in the globals position stands for an omitted argument, so eval('1', None, 5) gets as
// far as the check on locals. Source is taken through the buffer protocol, which is why bytes work
// and why the integer 5 fails with a message about buffers. A code object from compile in 'eval'
// mode is run directly and gives its value, whereas exec returns None.
INSTANTIATE_TEST_SUITE_P(
    EvalExec, Evals,
    ::testing::Values(
        bi_case_t{"eval", "eval('1 + 1')", "2"},
        bi_case_t{"eval_globals", "eval('a * 2', {'a': 4})", "8"},
        bi_case_t{"eval_locals_first", "eval('a', {'a': 1}, {'a': 2})", "2"},
        bi_case_t{"eval_bytes", "eval(b'3 * 3')", "9"},
        bi_case_t{"eval_code", "eval(compile('2 * 3', 'f', 'eval'))", "6"},
        bi_case_t{"eval_globals_not_dict", "eval('1', 5)",
                  "raised TypeError: globals must be of type dict, not int"},
        bi_case_t{"eval_locals_not_dict", "eval('1', None, 5)",
                  "raised TypeError: locals must be of type dict, not int"},
        bi_case_t{"eval_syntax", "eval('1 +')", "raised SyntaxError: invalid syntax"},
        bi_case_t{"eval_not_source", "eval(5)",
                  "raised TypeError: object with buffer protocol required"},
        bi_case_t{"exec_returns_none", "exec('q = 1', {})", "None"},
        bi_case_t{"compile_gives_code", "compile('1', 'f', 'eval').__class__", "<class 'code'>"},
        bi_case_t{"compile_mode", "compile('x = 1', 'f', 'bad')",
                  "raised ValueError: bad compile mode"},
        bi_case_t{"compile_args", "compile('x = 1', 'f')",
                  "raised TypeError: function takes 3 positional arguments but 2 were given"}),
    case_name);

// ---- Programs -----------------------------------------------------------------------------------

class Programs : public BuiltinsTest, public ::testing::WithParamInterface<bi_case_t> {};

// Here the expected text is the whole console output, compared exactly, not a repr. bi_run puts
// the text of an uncaught exception straight after the output and adds no newline of its own, so a
// program that fails before printing expects only "raised ...".
TEST_P(Programs, PrintWhatTheyShould) {
    EXPECT_EQ(bi_run(GetParam().src), GetParam().expected);
}

// The streams are those of the harness. Its ioctl writes "<flush>" to the console, so the flush
// row proves that the flush comes after the text and its newline. Its write refuses descriptor 0,
// standard input, with NB_EPERM, seen here as "OSError: 1". None for sep or end selects the
// default, but None for file is taken as a stream and refused. The sep=2 row fails because the
// separator must be a string. In the defaults row the bare print() adds just the second newline.
INSTANTIATE_TEST_SUITE_P(
    Print, Programs,
    ::testing::Values(bi_case_t{"sep_end", "print(1, 2, sep='-', end='!')", "1-2!"},
                      bi_case_t{"defaults", "print('a', 2, [3])\nprint()", "a 2 [3]\n\n"},
                      bi_case_t{"none_options", "print('x', sep=None, end=None)", "x\n"},
                      bi_case_t{"str_not_repr", "print('q', b'r')", "q b'r'\n"},
                      bi_case_t{"file_stdout", "import sys\nprint('a', file=sys.stdout)", "a\n"},
                      bi_case_t{"flush", "import sys\nprint('a', file=sys.stdout, flush=True)",
                                "a\n<flush>"},
                      bi_case_t{"file_none", "print('a', file=None)",
                                "raised OSError: stream operation not supported"},
                      bi_case_t{"file_not_writable", "import sys\nprint('a', file=sys.stdin)",
                                "raised OSError: 1"},
                      bi_case_t{"sep_positional_only", "print(1, sep=2)",
                                "raised TypeError: can't convert 'int' object to str implicitly"},
                      bi_case_t{"unknown_keyword", "print(1, colour=2)",
                                "raised TypeError: unexpected keyword argument 'colour'"}),
    case_name);

// Several rows check which dictionary a name lands in. With separate dicts, y is stored in l and g
// stays without it. One code object run against two globals gives 8 + 1 = 9 and then 1 + 1 = 2,
// and the 9 in d must survive the second run. After the IndexError inside exec, k must be absent
// from the module's globals and m = 2 must land there, which shows that the caller's dictionaries
// are back in place. __repl_print__(None) neither prints nor replaces _, so the last print still
// shows 5.
INSTANTIATE_TEST_SUITE_P(
    Names, Programs,
    ::testing::Values(
        bi_case_t{"globals_is_locals_at_module_level",
                  "x = 1\nprint(globals() is locals(), globals()['x'])", "True 1\n"},
        bi_case_t{"dir_no_args", "zz = 1\nd = dir()\nprint('zz' in d, '__name__' in d)",
                  "True True\n"},
        bi_case_t{"setattr_delattr_module",
                  "import __main__\nsetattr(__main__, 'v', 5)\nprint(v)\ndelattr(__main__, 'v')\n"
                  "print(hasattr(__main__, 'v'))\nv",
                  "5\nFalse\nraised NameError: name 'v' isn't defined"},
        bi_case_t{"exec_stores_in_globals", "d = {}\nexec('y = 3', d)\nprint(d['y'])", "3\n"},
        bi_case_t{"exec_locals_apart",
                  "g = {}\nl = {}\nexec('y = 3', g, l)\nprint('y' in g, l['y'])", "False 3\n"},
        bi_case_t{"exec_code_object_new_globals",
                  "c = compile('z = w + 1', 'f', 'exec')\nd = {'w': 8}\nexec(c, d)\nprint(d['z'])\n"
                  "e = {'w': 1}\nexec(c, e)\nprint(e['z'], d['z'])",
                  "9\n2 9\n"},
        bi_case_t{"exec_restores_dicts_after_error",
                  "try:\n    exec('k = 1\\n[][1]', {})\nexcept IndexError:\n"
                  "    pass\nprint('k' in globals())\nm = 2\nprint(globals()['m'])",
                  "False\n2\n"},
        bi_case_t{"compile_single_prints", "exec(compile('1 + 2', 'f', 'single'))", "3\n"},
        bi_case_t{"repl_print", "__repl_print__(5)\n__repl_print__(None)\nprint(_)", "5\n5\n"},
        bi_case_t{"next_method_of_iterator", "it = iter([1, 2])\nprint(it.__next__(), next(it))",
                  "1 2\n"}),
    case_name);

// The prompt goes to the console through the harness's readline and the scripted line is not
// echoed, so the output is the prompt followed directly by the printed repr. The repr would reveal
// a line end left in the string.
TEST_F(BuiltinsTest, InputReadsALineWithoutItsEnd) {
    bi_inputs = {{"hello", 0}};
    EXPECT_EQ(bi_run("s = input('> ')\nprint(repr(s))"), "> 'hello'\n");
}

// Result 4 with no text is the end of input. The exception carries no value, hence the bare type
// name.
TEST_F(BuiltinsTest, InputEndOfInputOnEmptyLineRaisesEOFError) {
    bi_inputs = {{"", 4}};
    EXPECT_EQ(bi_run("input()"), "raised EOFError");
}

// The same result 4 as above, but text typed before it wins: the line is returned and nothing is
// raised.
TEST_F(BuiltinsTest, InputEndOfInputAfterTextGivesTheText) {
    bi_inputs = {{"ab", 4}};
    EXPECT_EQ(bi_run("print(input())"), "ab\n");
}

// Result 3 discards what was typed: "ab" appears nowhere. The prompt was already printed, so it
// stands before the exception text.
TEST_F(BuiltinsTest, InputInterruptKeyRaisesKeyboardInterrupt) {
    bi_inputs = {{"ab", 3}};
    EXPECT_EQ(bi_run("input('?')"), "?raised KeyboardInterrupt");
}

TEST_F(BuiltinsTest, HelpWelcomeEndsWithTheModulesHint) {
    std::string out = bi_run("help()");
    // rfind with position 0 can match only at the very start, which makes this a prefix test. The
    // text after the prefix is left open.
    EXPECT_EQ(out.rfind("Welcome to ", 0), 0u) << out;
    EXPECT_NE(out.find("\nTo list built-in modules type `help(\"modules\")`.\n"),
              std::string::npos);
}

TEST_F(BuiltinsTest, HelpModulesListsBothMapsSortedInColumns) {
    std::string out = bi_run("help('modules')");
    // Four columns of 18 characters, column-major; the extensible modules are listed too.
    std::vector<std::string> lines;
    // Splits the output at its newlines. pos ends up just past the last one, which stops the loop,
    // so no empty line is added at the end and lines.back() is the closing sentence.
    for (size_t pos = 0; pos < out.size();) {
        size_t end = out.find('\n', pos);
        lines.push_back(out.substr(pos, end - pos));
        pos = end + 1;
    }
    // An ASSERT, because the checks below index lines[0], lines[1] and back(); with too few lines
    // the test must stop here.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "Plus any modules on the filesystem");
    // "__future__" has 10 characters and is padded with 8 spaces to the column width of 18.
    EXPECT_EQ(lines[0].substr(0, 18), "__future__        ");
    EXPECT_EQ(lines[1].substr(0, 8), "__main__");
    // Only the presence of these names is checked, since their row and column shift with the set
    // of modules built in.
    EXPECT_NE(out.find("collections"), std::string::npos);
    EXPECT_NE(out.find("errno"), std::string::npos);
    EXPECT_NE(out.find("sys"), std::string::npos);
}

TEST_F(BuiltinsTest, HelpOfAnObjectListsItsTable) {
    // The first line shows the object's repr and its type, then comes one line for each entry of
    // the module's table. Values are printed as str, so the name nimbus has no quotes. The
    // comparison is exact: an entry added to the module, or a change in their order, must be
    // matched here.
    EXPECT_EQ(bi_run("import nimbus\nhelp(nimbus)"), "object <module 'nimbus'> is of type module\n"
                                                     "  __name__ -- nimbus\n"
                                                     "  const -- <function>\n");
}
