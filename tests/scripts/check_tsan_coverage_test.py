#!/usr/bin/env python3
"""check_tsan_coverage_test.py <source root>

Runs tests/scripts/check_tsan_coverage.py on small source trees with a
manifest and a stand-in for ctest -N that lists the tests labelled tsan: a
unit test that starts a thread undeclared must fail the check with its name,
and so must an end-to-end program that starts one through a shared harness
helper; a program linked with that harness that never calls the helper must
not. Exits 1 on the first case that differs.
"""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

ROOT = None

THREADED_UNIT = """\
#include <thread>
// std::thread in a comment does not count
TEST(Fixture, StartsAThread) {
  std::thread t([] {});
  t.join();
}
"""

PLAIN_UNIT = """\
TEST(Fixture, NoThread) { EXPECT_EQ(1, 1); }
"""

HARNESS = """\
#include <thread>
namespace harness {
void Plain(int n) { (void)n; }
void RunOnThreads(int n) {
  for (int i = 0; i < n; ++i) {
    std::thread([] {}).join();
  }
}
}  // namespace harness
"""

CALLER = """\
#include "tests/e2e/harness.h"
TEST(E2e, Both) { harness::RunOnThreads(2); }
"""

NON_CALLER = """\
#include "tests/e2e/harness.h"
TEST(E2e, One) { harness::Plain(1); }
"""

# A stand-in for ctest: "ctest -N -L ^tsan$" lists the names in labelled.txt.
FAKE_CTEST = """\
import os, sys
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "labelled.txt")) as f:
    for i, name in enumerate(f.read().split(), 1):
        print(f"  Test #{i}: {name}")
print("Total Tests: 0")
"""


class CoverageCheck(unittest.TestCase):
    def run_check(self, manifest, labelled):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "src")
            build = os.path.join(tmp, "build")
            files = {
                "tests/unit/threaded_test.cpp": THREADED_UNIT,
                "tests/unit/plain_test.cpp": PLAIN_UNIT,
                "tests/e2e/harness.cpp": HARNESS,
                "tests/e2e/harness.h": "namespace harness { void Plain(int); void RunOnThreads(int); }\n",
                "tests/e2e/caller_e2e_test.cpp": CALLER,
                "tests/e2e/noncaller_e2e_test.cpp": NON_CALLER,
            }
            for rel, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
                with open(os.path.join(src, rel), "w") as f:
                    f.write(text)
            os.makedirs(build)
            lines = []
            for kind, name, threads, sources in manifest:
                paths = ",".join(os.path.join(src, s) for s in sources)
                lines.append(f"{kind}|{name}|{threads}|{paths}")
            with open(os.path.join(build, "unit_tests.manifest"), "w") as f:
                f.write("\n".join(lines) + "\n")
            with open(os.path.join(build, "labelled.txt"), "w") as f:
                f.write("\n".join(labelled) + "\n")
            ctest = os.path.join(build, "ctest")
            with open(ctest, "w") as f:
                f.write(f"#!{sys.executable}\n" + FAKE_CTEST)
            os.chmod(ctest, 0o755)
            out = subprocess.run(
                [sys.executable, os.path.join(ROOT, "tests", "scripts", "check_tsan_coverage.py"), src, build, ctest],
                capture_output=True, text=True)
            return out.returncode, out.stdout + out.stderr

    HARNESS_PROGRAMS = [
        ("e2e", "e2e.caller", "", ["tests/e2e/caller_e2e_test.cpp", "tests/e2e/harness.cpp"]),
        ("e2e", "e2e.noncaller", "", ["tests/e2e/noncaller_e2e_test.cpp", "tests/e2e/harness.cpp"]),
    ]

    def test_undeclared_unit_test_fails_with_its_name(self):
        rc, out = self.run_check([("unit", "fixture_threads", "", ["tests/unit/threaded_test.cpp"]),
                                  ("unit", "fixture_plain", "", ["tests/unit/plain_test.cpp"])], [])
        self.assertEqual(rc, 1, out)
        self.assertIn("tsan coverage: unit test fixture_threads: tests/unit/threaded_test.cpp:4: std::thread; "
                      "not declared THREADS", out)
        self.assertNotIn("fixture_plain", out)

    def test_declared_and_labelled_passes(self):
        rc, out = self.run_check([("unit", "fixture_threads", "TRUE", ["tests/unit/threaded_test.cpp"])],
                                 ["fixture_threads.Fixture.StartsAThread"])
        self.assertEqual(rc, 0, out)

    def test_declared_without_the_label_here_fails(self):
        rc, out = self.run_check([("unit", "fixture_threads", "TRUE", ["tests/unit/threaded_test.cpp"])], [])
        self.assertEqual(rc, 1, out)
        self.assertIn("no CTest test of it carries the label tsan here", out)

    def test_harness_helper_marks_only_its_callers(self):
        rc, out = self.run_check(self.HARNESS_PROGRAMS, [])
        self.assertEqual(rc, 1, out)
        self.assertIn("end-to-end test e2e.caller: tests/e2e/caller_e2e_test.cpp:2: RunOnThreads() "
                      "(tests/e2e/harness.cpp:6: std::thread); not declared THREADS", out)
        self.assertNotIn("e2e.noncaller", out)

    def test_one_declared_test_of_a_program_covers_its_other_runs(self):
        caller = ["tests/e2e/caller_e2e_test.cpp", "tests/e2e/harness.cpp"]
        rc, out = self.run_check([("e2e", "e2e.caller", "TRUE", caller),
                                  ("e2e", "e2e.caller_xcheck", "", caller)] + self.HARNESS_PROGRAMS[1:],
                                 ["e2e.caller"])
        self.assertEqual(rc, 0, out)

    def test_one_declared_executable_covers_its_twin_of_the_same_sources(self):
        threaded = ["tests/unit/threaded_test.cpp"]
        rc, out = self.run_check([("unit", "fixture_threads", "TRUE", threaded),
                                  ("unit", "fixture_threads_xcheck", "", threaded)],
                                 ["fixture_threads.Fixture.StartsAThread"])
        self.assertEqual(rc, 0, out)
        # A twin with sources of its own is a program of its own.
        rc, out = self.run_check([("unit", "fixture_threads", "TRUE", threaded),
                                  ("unit", "fixture_threads_more", "",
                                   threaded + ["tests/unit/plain_test.cpp"])],
                                 ["fixture_threads.Fixture.StartsAThread"])
        self.assertEqual(rc, 1, out)
        self.assertIn("unit test fixture_threads_more:", out)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        sys.exit(2)
    ROOT = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
