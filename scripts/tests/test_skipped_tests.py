#!/usr/bin/env python3
"""scripts/skipped-tests against the JUnit file of a real ctest run: a GoogleTest case skipped as a ctest entry of
its own, one skipped inside a program of many cases (which ctest reports as passed), and a skip return code."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "skipped-tests")

PROJECT = textwrap.dedent(r"""
    cmake_minimum_required(VERSION 3.25)
    project(skips NONE)
    enable_testing()
    add_test(NAME Own.Case COMMAND printf "[ RUN      ] Own.Case\na.cpp:3: Skipped\nneeds root\n[  SKIPPED ] Own.Case (0 ms)\n")
    set_tests_properties(Own.Case PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    add_test(NAME shard COMMAND printf "[ RUN      ] Many.Skipped\nb.cpp:9: Skipped\nno display\n[  SKIPPED ] Many.Skipped (1 ms)\n[ RUN      ] Many.Run\n[       OK ] Many.Run (0 ms)\n[  PASSED  ] 1 test.\n[  SKIPPED ] 1 test, listed below:\n[  SKIPPED ] Many.Skipped\n")
    add_test(NAME script COMMAND sh -c "echo tesseract is missing; exit 77")
    set_tests_properties(script PROPERTIES SKIP_RETURN_CODE 77)
    add_test(NAME plain COMMAND sh -c "echo '[       OK ] Plain.Case'")
""")


class SkippedTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        source, build = os.path.join(cls.folder.name, "src"), os.path.join(cls.folder.name, "build")
        os.makedirs(source)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT)
        subprocess.run(["cmake", "-S", source, "-B", build], check=True, capture_output=True)
        cls.junit = os.path.join(cls.folder.name, "junit.xml")
        # ctest itself passes: a skip is not a failure to it.
        subprocess.run(["ctest", "--test-dir", build, "--output-junit", cls.junit], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def run_script(self, allowed, strict):
        allow_list = os.path.join(self.folder.name, "allowed")
        with open(allow_list, "w") as f:
            f.write("# comment\n" + allowed)
        return subprocess.run([sys.executable, SCRIPT, self.junit, allow_list] + (["--strict"] if strict else []),
                              capture_output=True, text=True)

    def test_every_skip_is_listed_with_its_reason(self):
        result = self.run_script("", strict=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(result.stderr.splitlines()), [
            "test: skipped Many.Skipped: no display",
            "test: skipped Own.Case: needs root",
            "test: skipped script: tesseract is missing",
        ])

    def test_strict_fails_unless_each_skip_is_allowed_with_a_reason(self):
        everything = "Many.Skipped no display here\nOwn.Case CI runs as root\nscript tesseract optional\n"
        cases = [
            ("nothing allowed", "", 1),
            ("one left out", "Many.Skipped no display here\nOwn.Case CI runs as root\n", 1),
            ("all allowed", everything, 0),
            ("one without a reason", everything + "Other.Case\n", 1),
        ]
        for name, allowed, status in cases:
            with self.subTest(name):
                result = self.run_script(allowed, strict=True)
                self.assertEqual(result.returncode, status, result.stderr)


if __name__ == "__main__":
    unittest.main()
