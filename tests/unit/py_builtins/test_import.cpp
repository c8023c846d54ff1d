// Import over the in-memory drive: the search along sys.path, source before compiled files,
// packages, relative and circular imports, failures and the module table.

#include "builtins_support.h"

// Each case puts its files on the drive (name, contents; a name ending in '/' makes an empty
// directory) and runs its program.
struct import_case_t {
    const char *name;
    // Entries are assigned by name in order, so a name listed twice would keep the later contents.
    // A directory entry's contents are ignored.
    std::vector<std::pair<std::string, std::string>> files;
    const char *src;
    // Compared whole with what bi_run returns: the printed lines and, when an exception ends the
    // program, a last "raised Type: message" without a newline. An exception with no text gives
    // only "raised Type", as in path_too_long.
    const char *expected;
};
// Without this operator googletest would print the case as the raw bytes of the struct; with it, a
// failure shows the case's name.
inline std::ostream &operator<<(std::ostream &os, const import_case_t &c) {
    return os << c.name;
}

class Imports : public BuiltinsTest, public ::testing::WithParamInterface<import_case_t> {};

TEST_P(Imports, Behave) {
    for (const auto &f : GetParam().files) {
        // back() is undefined on an empty string, so empty() has to be tested first.
        if (!f.first.empty() && f.first.back() == '/') {
            // The search asks for a directory without a trailing slash, so "empty/" is entered as
            // "empty".
            bi_dirs.push_back(f.first.substr(0, f.first.size() - 1));
        } else {
            // A file brings its directories with it: "ns/a.py" alone is enough for ns to be found
            // as a package.
            bi_files[f.first] = f.second;
        }
    }
    EXPECT_EQ(bi_run(GetParam().src), GetParam().expected);
}

// Makes the run of a package's initialiser visible in the output, so a case shows that it ran
// once, before the program's own prints, and under the package's name: pkg prints "init pkg".
static const char *const PKG_INIT = "print('init', __name__)\n";

// sys.path starts as ['', '/', '/lib'] and its entries are tried in order, so w.py hides lib/w.py.
// __file__ is the entry joined to the name: '' gives "m.py", '/' gives "/top.py" without a doubled
// slash, and '/lib' gives "/lib/util.py". The built-in gc is found without the path, ahead of a
// gc.py and even with an empty sys.path, while collections gives way to a file of its name. sys
// and gc do not enter sys.modules; m does, and deleting its entry makes the next import run the
// file again.
INSTANTIATE_TEST_SUITE_P(
    Search, Imports,
    ::testing::Values(
        import_case_t{"loaded_once",
                      {{"m.py", "print('loading', __name__)\nx = 1\n"}},
                      "import m\nimport m\nprint(m.x, m.__file__)",
                      "loading m\n1 m.py\n"},
        import_case_t{"lib_entry",
                      {{"lib/util.py", "y = 2\n"}},
                      "import util\nprint(util.y, util.__file__)",
                      "2 /lib/util.py\n"},
        import_case_t{"root_entry_one_separator",
                      {{"top.py", ""}},
                      "import sys\nsys.path = ['/']\nimport top\nprint(top.__file__)",
                      "/top.py\n"},
        import_case_t{"source_before_compiled",
                      {{"lib/m.py", "kind = 'source'\n"}, {"lib/m.nbc", "kind = 'compiled'\n"}},
                      "import m\nprint(m.kind, m.__file__)",
                      "source /lib/m.py\n"},
        import_case_t{"compiled_alone",
                      {{"lib/c.nbc", "kind = 'compiled'\n"}},
                      "import c\nprint(c.kind, c.__file__)",
                      "compiled /lib/c.nbc\n"},
        import_case_t{"first_path_entry_wins",
                      {{"w.py", "where = 'cwd'\n"}, {"lib/w.py", "where = 'lib'\n"}},
                      "import w\nprint(w.where)",
                      "cwd\n"},
        import_case_t{"file_replaces_extensible",
                      {{"collections.py", "mine = 'mine'\n"}},
                      "import collections\nprint(collections.mine)",
                      "mine\n"},
        import_case_t{"file_does_not_replace_builtin",
                      {{"gc.py", "raise ValueError('not me')\n"}},
                      "import gc\nprint(gc.isenabled())",
                      "True\n"},
        import_case_t{
            "builtins_not_in_module_table", {}, "import sys, gc\nprint(sys.modules)", "{}\n"},
        import_case_t{"empty_path_finds_builtins_only",
                      {{"m.py", ""}},
                      "import sys\nsys.path = []\nimport gc\nimport m",
                      "raised ImportError: no module named 'm'"},
        import_case_t{
            "missing", {}, "import nothere", "raised ImportError: no module named 'nothere'"},
        import_case_t{"path_too_long",
                      {},
                      "import sys\nsys.path = ['/' + 'a' * 100]\nimport m",
                      "raised RuntimeError"},
        import_case_t{"reimport_after_del",
                      {{"m.py", "print('run')\n"}},
                      "import sys, m\ndel sys.modules['m']\nimport m",
                      "run\nrun\n"}),
    case_name);

// A plain dotted import yields the top package, and "as" or a non-empty fromlist the leaf:
// __import__('a.b.c') returns a, and with ('x',) it returns a.b.c. When a directory and a .py file
// share a name, the directory wins only if it has an __init__.py; with neither an initialiser nor
// such a file it is still a package, with __path__ but no __file__. A from-import can load a
// submodule, so "from pkg import sub" leaves both pkg and pkg.sub in sys.modules.
INSTANTIATE_TEST_SUITE_P(
    Packages, Imports,
    ::testing::Values(
        import_case_t{"dotted_returns_top",
                      {{"pkg/__init__.py", PKG_INIT}, {"pkg/sub.py", "v = 2\n"}},
                      "import pkg.sub\nprint(pkg.sub.v, pkg.__path__, pkg.sub.__name__, "
                      "pkg.sub.__file__)",
                      "init pkg\n2 pkg pkg.sub pkg/sub.py\n"},
        import_case_t{"as_binds_the_leaf",
                      {{"pkg/__init__.py", ""}, {"pkg/sub.py", "v = 2\n"}},
                      "import pkg.sub as s\nprint(s.v)",
                      "2\n"},
        import_case_t{"dunder_import_fromlist",
                      {{"a/__init__.py", ""}, {"a/b/__init__.py", ""}, {"a/b/c.py", "z = 3\n"}},
                      "top = __import__('a.b.c')\nleaf = __import__('a.b.c', None, None, ('x',))\n"
                      "print(top.__name__, leaf.__name__, leaf is top.b.c)",
                      "a a.b.c True\n"},
        import_case_t{"from_package_import_submodule",
                      {{"pkg/__init__.py", PKG_INIT}, {"pkg/sub.py", "v = 2\n"}},
                      "from pkg import sub\nimport sys\nprint(sub.v, sorted(sys.modules))",
                      "init pkg\n2 ['pkg', 'pkg.sub']\n"},
        import_case_t{"directory_without_init",
                      {{"ns/a.py", "q = 4\n"}},
                      "import ns.a\nprint(ns.a.q, ns.__path__, hasattr(ns, '__file__'))",
                      "4 ns False\n"},
        import_case_t{"empty_directory_is_a_package",
                      {{"empty/", ""}},
                      "import empty\nprint(empty.__path__)",
                      "empty\n"},
        import_case_t{"module_file_beside_directory",
                      {{"both/x.py", ""}, {"both.py", "kind = 'file'\n"}},
                      "import both\nprint(both.kind)",
                      "file\n"},
        import_case_t{"init_beside_module_file",
                      {{"both/__init__.py", "kind = 'package'\n"}, {"both.py", "kind = 'file'\n"}},
                      "import both\nprint(both.kind)",
                      "package\n"},
        import_case_t{"missing_submodule",
                      {{"pkg/__init__.py", ""}},
                      "import pkg.nothere",
                      "raised ImportError: no module named 'pkg.nothere'"},
        import_case_t{"submodule_of_plain_module",
                      {{"m.py", ""}},
                      "import m.x",
                      "raised ImportError: no module named 'm.x'"},
        // A package is asked for a submodule of that name, whose absence is reported.
        import_case_t{"from_package_import_missing",
                      {{"pkg/__init__.py", ""}},
                      "from pkg import nothing",
                      "raised ImportError: no module named 'pkg.nothing'"},
        import_case_t{"from_import_missing_name",
                      {{"m.py", ""}},
                      "from m import nothere",
                      "raised ImportError: can't import name nothere"}),
    case_name);

// Dots count from the package of the importing module. In pkg/sub.py one dot is pkg and a second
// would leave the top, which raises ImportError; in pkg/deep/mod.py two dots are pkg, so ..sib is
// pkg.sib. An __init__.py counts as its own package: one dot in pkg/__init__.py is pkg, and two in
// pkg/deep/__init__.py are again pkg. A top-level module and the main program belong to no
// package, so a single dot already fails there.
INSTANTIATE_TEST_SUITE_P(
    Relative, Imports,
    ::testing::Values(import_case_t{"from_dot_in_package_init",
                                    {{"pkg/__init__.py", "from . import sub\nfrom .sub import v\n"},
                                     {"pkg/sub.py", "v = 2\n"}},
                                    "import pkg\nprint(pkg.sub.v, pkg.v)",
                                    "2 2\n"},
                      import_case_t{"sibling",
                                    {{"pkg/__init__.py", ""},
                                     {"pkg/sub.py", "from . import sib\nfrom .sib import w\n"},
                                     {"pkg/sib.py", "w = 3\n"}},
                                    "import pkg.sub\nprint(pkg.sub.w, pkg.sub.sib.__name__)",
                                    "3 pkg.sib\n"},
                      import_case_t{"two_levels_up",
                                    {{"pkg/__init__.py", ""},
                                     {"pkg/sib.py", "w = 3\n"},
                                     {"pkg/deep/__init__.py", "from .. import sib\n"},
                                     {"pkg/deep/mod.py", "from ..sib import w\n"}},
                                    "import pkg.deep.mod\nprint(pkg.deep.sib.w, pkg.deep.mod.w)",
                                    "3 3\n"},
                      import_case_t{"dotted_relative",
                                    {{"pkg/__init__.py", ""},
                                     {"pkg/deep/__init__.py", ""},
                                     {"pkg/deep/leaf.py", "z = 5\n"},
                                     {"pkg/top.py", "from .deep.leaf import z\n"}},
                                    "from pkg.top import z\nprint(z)",
                                    "5\n"},
                      import_case_t{"beyond_top_level_module",
                                    {{"m.py", "from . import x\n"}},
                                    "import m",
                                    "raised ImportError: can't perform relative import"},
                      import_case_t{"beyond_package",
                                    {{"pkg/__init__.py", ""}, {"pkg/sub.py", "from .. import x\n"}},
                                    "import pkg.sub",
                                    "raised ImportError: can't perform relative import"},
                      import_case_t{"from_main",
                                    {},
                                    "from . import x",
                                    "raised ImportError: can't perform relative import"}),
    case_name);

// A module is in the module table while its body still runs, so a circular import gets the
// unfinished module instead of running it again. When a.py starts with "import b", b receives an a
// that has no x yet. Reading a.x later, inside g(), works because a is complete by then; "from a
// import x" needs the value at once and raises ImportError. For the same reason pkg.ready is read
// in check() and not while sub.py loads.
INSTANTIATE_TEST_SUITE_P(
    Circular, Imports,
    ::testing::Values(import_case_t{"modules_see_each_other",
                                    {{"a.py", "import b\nx = 1\ndef f():\n    return b.y\n"},
                                     {"b.py", "import a\ny = 2\ndef g():\n    return a.x\n"}},
                                    "import a, b\nprint(a.f(), b.g())",
                                    "2 1\n"},
                      import_case_t{"partial_module_lacks_later_names",
                                    {{"a.py", "import b\nx = 1\n"}, {"b.py", "from a import x\n"}},
                                    "import a",
                                    "raised ImportError: can't import name x"},
                      import_case_t{
                          "package_and_submodule",
                          {{"pkg/__init__.py", "from . import sub\nready = True\n"},
                           {"pkg/sub.py", "import pkg\ndef check():\n    return pkg.ready\n"}},
                          "import pkg\nprint(pkg.sub.check())",
                          "True\n"}),
    case_name);

// A module whose body raises leaves the module table again, so the second "import bad" starts over
// and "running" is printed twice. Modules completed earlier stay: pkg survives the failure of
// pkg.bad but gets no attribute for it, while a failure in pkg/__init__.py leaves the table empty.
// The last four cases give __import__ bad arguments and involve no file. There globals is tested
// with level 1, since a relative import takes its package from it; at level 0 None is accepted, as
// in dunder_import_fromlist.
INSTANTIATE_TEST_SUITE_P(
    Failures, Imports,
    ::testing::Values(
        import_case_t{"no_half_module_left",
                      {{"bad.py", "print('running')\nx = 1\n{}['boom']\n"}},
                      "import sys\ntry:\n    import bad\nexcept KeyError as e:\n    print(e)\n"
                      "print('bad' in sys.modules)\nimport bad",
                      "running\nboom\nFalse\nrunning\nraised KeyError: boom"},
        import_case_t{"failed_submodule_keeps_package",
                      {{"pkg/__init__.py", ""}, {"pkg/bad.py", "1 / 0\n"}},
                      "import sys\ntry:\n    import pkg.bad\nexcept ZeroDivisionError:\n    pass\n"
                      "print(sorted(sys.modules), hasattr(sys.modules['pkg'], 'bad'))",
                      "['pkg'] False\n"},
        import_case_t{"syntax_error_in_module",
                      {{"syn.py", "x = (\n"}},
                      "import sys\ntry:\n    import syn\nexcept SyntaxError:\n    print('caught')\n"
                      "print(sys.modules)",
                      "caught\n{}\n"},
        import_case_t{"failing_package_init",
                      {{"pkg/__init__.py", "{}['k']\n"}, {"pkg/sub.py", ""}},
                      "import sys\ntry:\n    import pkg.sub\nexcept KeyError:\n    pass\n"
                      "print(sys.modules)",
                      "{}\n"},
        import_case_t{"empty_name", {}, "__import__('')", "raised ValueError: Empty module name"},
        import_case_t{"negative_level",
                      {},
                      "__import__('m', None, None, None, -1)",
                      "raised ValueError: level must be >= 0"},
        import_case_t{"name_not_str",
                      {},
                      "__import__(1)",
                      "raised TypeError: can't convert 'int' object to str implicitly"},
        import_case_t{"globals_not_dict",
                      {},
                      "__import__('m', 5, None, None, 1)",
                      "raised TypeError: globals must be of type dict, not int"}),
    case_name);

TEST_F(BuiltinsTest, ImportAsksForSourceThenCompiledFiles) {
    bi_run("import sys\nsys.path = ['/lib']\ntry:\n    import q\nexcept ImportError:\n    pass\n");
    std::vector<std::string> want = {"/lib/q", "/lib/q.py", "/lib/q.nbc"};
    EXPECT_EQ(bi_stat_calls, want);
    // With no candidate found, nothing may have been loaded as compiled code.
    EXPECT_TRUE(bi_nbc_loaded.empty());
}

// At module level globals() and locals() are one dict, the same that __dict__ gives, and it is not
// the main program's.
TEST_F(BuiltinsTest, ImportOfAModuleRunsItWithItsOwnGlobals) {
    bi_files["m.py"] = "g = globals()\nl = locals()\n";
    // The second print comes after the import has returned: it would show 'm' if the module's
    // globals were still in force.
    EXPECT_EQ(bi_run("import m\nprint(m.g is m.l, m.g is m.__dict__, m.g is globals())\n"
                     "print(__name__)"),
              "True True False\n__main__\n");
}
