#!/usr/bin/env python3
"""nbc-cross as a user runs it: output file names, the file it writes, errors in the source
reported as the board reports them, and usage errors.

Usage: test_nbc_cross.py PATH/TO/nbc-cross
"""

import os
import subprocess
import sys
import tempfile
import unittest

TOOL = None

# The file of "def f():\n    pass\n" compiled as m.py (the layout is explained in test_load.cpp).
PASS_FUNCTION_NBC = bytes([
    0x4B, 6, 0x03, 31, 3, 0,
    8, ord('m'), ord('.'), ord('p'), ord('y'), 0, 15, 2, ord('f'), 0,
    (9 << 3) | 4, 0x00, 0x02, 1, 0x32, 0, 0x16, 2, 0x51, 0x63,
    1, 6 << 3, 0x00, 0x04, 2, 0x20, 0x51, 0x63,
])


class NbcCross(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, text):
        path = os.path.join(self.dir.name, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def run_tool(self, *args):
        return subprocess.run([TOOL, *args], cwd=self.dir.name, capture_output=True,
                              text=True, timeout=60)

    def read(self, name):
        with open(os.path.join(self.dir.name, name), "rb") as f:
            return f.read()

    def test_writes_the_compiled_module_beside_the_source(self):
        self.write("m.py", "def f():\n    pass\n")
        r = self.run_tool("m.py")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))
        self.assertEqual(self.read("m.nbc"), PASS_FUNCTION_NBC)

    def test_output_names(self):
        self.write("lib/pkg.py", "x = 1\n")
        self.write("script", "x = 1\n")
        for args, out in [(["lib/pkg.py"], "lib/pkg.nbc"), (["script"], "script.nbc"),
                          (["lib/pkg.py", "-o", "other.bin"], "other.bin"),
                          (["-o", "first.nbc", "script"], "first.nbc")]:
            with self.subTest(args=args):
                r = self.run_tool(*args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.read(out)[:4], bytes([0x4B, 6, 3, 31]))

    def test_records_the_source_name_as_given(self):
        self.write("lib/pkg.py", "x = 1\n")
        r = self.run_tool("lib/pkg.py")
        self.assertEqual(r.returncode, 0, r.stderr)
        name = b"lib/pkg.py"
        self.assertEqual(self.read("lib/pkg.nbc")[6:6 + 1 + len(name)],
                         bytes([len(name) * 2]) + name)

    def test_source_errors_are_reported_like_the_board(self):
        cases = [
            ("bad.py", "x = (\n",
             'Traceback (most recent call last):\n  File "bad.py", line 2\n'
             "SyntaxError: invalid syntax\n"),
            ("scope.py", "def f():\n    nonlocal q\n",
             'Traceback (most recent call last):\n  File "scope.py", line 2, in f\n'
             "SyntaxError: no binding for nonlocal found\n"),
        ]
        for name, text, expected in cases:
            with self.subTest(name=name):
                self.write(name, text)
                r = self.run_tool(name)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, expected)
                self.assertFalse(os.path.exists(os.path.join(self.dir.name,
                                                             name[:-3] + ".nbc")))

    def test_usage_errors(self):
        self.write("m.py", "x = 1\n")
        for args in [[], ["-o"], ["m.py", "-o"], ["--fast", "m.py"], ["m.py", "m.py"],
                     ["missing.py"]]:
            with self.subTest(args=args):
                r = self.run_tool(*args)
                self.assertEqual(r.returncode, 2)
                self.assertTrue(r.stderr.startswith("nbc-cross: "), r.stderr)
                self.assertEqual(r.stderr.count("\n"), 1)

    def test_help(self):
        r = self.run_tool("--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn("usage: nbc-cross SOURCE.py [-o OUT.nbc]", r.stdout)

    def test_unwritable_output(self):
        self.write("m.py", "x = 1\n")
        r = self.run_tool("m.py", "-o", "no/such/dir/m.nbc")
        self.assertEqual(r.returncode, 1)
        self.assertIn("can't write no/such/dir/m.nbc", r.stderr)


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
