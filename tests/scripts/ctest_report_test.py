#!/usr/bin/env python3
"""ctest_report_test.py <source root>

Runs scripts/lib/ctest_report.py on JUnit files shaped as CTest writes them,
with the outputs GoogleTest prints in each way the trees run it: one CTest
test per executable (--gtest_brief=1), one per TEST (the full printer, with
CTest's skip pattern), an end-to-end program, and PostgreSQL skips among
back-end skips. Exits 1 on the first row whose report differs.
"""
import os
import subprocess
import sys
import tempfile
import unittest
from xml.sax.saxutils import escape

ROOT = None

BRIEF_SKIP = """\
/src/tests/unit/agent_testing.cpp:40: Skipped
no PostgreSQL server: ZORA_PG_PORT is not set (scripts/test.sh starts one with scripts/lib/pg.sh)

[==========] 12 tests from 3 test suites ran. (40 ms total)
[  PASSED  ] 10 tests.
[  SKIPPED ] 2 tests.
"""

FULL_SKIP = """\
[ RUN      ] Pg.Insert
/src/tests/e2e/e2e_harness.cpp:80: Skipped
no PostgreSQL server: ZORA_PG_PORT is not set
[  SKIPPED ] Pg.Insert (0 ms)
[ RUN      ] Road.Rows/H2
/src/tests/e2e/road_e2e_test.cpp:443: Skipped
H2 returns one result per statement
[  SKIPPED ] Road.Rows/H2 (1 ms)
[==========] 2 tests from 2 test suites ran. (1 ms total)
[  PASSED  ] 0 tests.
[  SKIPPED ] 2 tests, listed below:
[  SKIPPED ] Pg.Insert
[  SKIPPED ] Road.Rows/H2
"""

PASSED = """\
[==========] 1 test from 1 test suite ran. (0 ms total)
[  PASSED  ] 1 test.
"""

# name: (cases as (test, seconds, output), strict, expected lines, expected status)
ROWS = {
    "brief_summary_with_pg_skip": (
        [("xa_agent_vm_test", 3.5, BRIEF_SKIP)], False,
        ["==== slowest in t/:       3.5 s  xa_agent_vm_test",
         "==== skipped in t/: 2 GoogleTest cases, 1 for want of PostgreSQL",
         "==== skipped for want of PostgreSQL in t/: xa_agent_vm_test"], 0),
    "full_printer_counts_summary_once": (
        [("e2e.road", 1.0, FULL_SKIP)], False,
        ["==== slowest in t/:       1.0 s  e2e.road",
         "==== skipped in t/: 2 GoogleTest cases, 1 for want of PostgreSQL",
         "==== skipped for want of PostgreSQL in t/: e2e.road"], 0),
    "strict_fails_on_pg_skip": (
        [("e2e.road", 1.0, FULL_SKIP)], True,
        ["==== slowest in t/:       1.0 s  e2e.road",
         "==== skipped in t/: 2 GoogleTest cases, 1 for want of PostgreSQL",
         "==== skipped for want of PostgreSQL in t/: e2e.road"], 1),
    "strict_passes_back_end_skips": (
        [("e2e.road", 1.0, FULL_SKIP.replace("no PostgreSQL server", "PostgreSQL only")), ("a", 0.1, PASSED)],
        True,
        ["==== slowest in t/:       1.0 s  e2e.road",
         "==== slowest in t/:       0.1 s  a",
         "==== skipped in t/: 2 GoogleTest cases, 0 for want of PostgreSQL"], 0),
    "slowest_first_and_cut": (
        [("a", 0.5, PASSED), ("b", 9.25, PASSED), ("c", 2.0, PASSED), ("d", 0.1, PASSED)], False,
        ["==== slowest in t/:       9.2 s  b",
         "==== slowest in t/:       2.0 s  c",
         "==== slowest in t/:       0.5 s  a",
         "==== skipped in t/: 0 GoogleTest cases, 0 for want of PostgreSQL"], 0),
    "sums_over_tests": (
        [("u1", 1.0, BRIEF_SKIP), ("u2", 2.0, BRIEF_SKIP.replace("no PostgreSQL", "no H2"))], False,
        ["==== slowest in t/:       2.0 s  u2",
         "==== slowest in t/:       1.0 s  u1",
         "==== skipped in t/: 4 GoogleTest cases, 1 for want of PostgreSQL",
         "==== skipped for want of PostgreSQL in t/: u1"], 0),
    "disabled_test_without_output": (
        [("e2e.scroll.ops.h2_unicode", 0.0, None)], False,
        ["==== slowest in t/:       0.0 s  e2e.scroll.ops.h2_unicode",
         "==== skipped in t/: 0 GoogleTest cases, 0 for want of PostgreSQL"], 0),
}


def junit(cases):
    """A JUnit file as CTest writes it (its attribute layout, escaped output)."""
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="t" tests="%d">' % len(cases)]
    for name, seconds, out in cases:
        parts.append('\t<testcase name="%s" classname="%s" time="%s" status="run">' % (name, name, seconds))
        if out is not None:
            parts.append("\t\t<system-out>%s</system-out>" % escape(out))
        parts.append("\t</testcase>")
    parts.append("</testsuite>\n")
    return "\n".join(parts)


class Report(unittest.TestCase):
    def run_report(self, cases, strict):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "junit.xml")
            with open(path, "w", encoding="utf-8") as f:
                f.write(junit(cases))
            cmd = [sys.executable, os.path.join(ROOT, "scripts/lib/ctest_report.py"), path, "t/", "--slowest", "3"]
            if strict:
                cmd.append("--strict-postgresql")
            return subprocess.run(cmd, capture_output=True, text=True)

    def test_rows(self):
        for name, (cases, strict, lines, status) in ROWS.items():
            with self.subTest(name):
                out = self.run_report(cases, strict)
                self.assertEqual(out.stderr, "")
                self.assertEqual(out.stdout.splitlines(), lines)
                self.assertEqual(out.returncode, status)

    def test_missing_file_reports_nothing(self):
        script = os.path.join(ROOT, "scripts/lib/ctest_report.py")
        out = subprocess.run([sys.executable, script, "/nonexistent/junit.xml", "t/"], capture_output=True, text=True)
        self.assertEqual((out.returncode, out.stdout), (0, ""))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        sys.exit(2)
    ROOT = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
