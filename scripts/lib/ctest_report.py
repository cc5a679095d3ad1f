#!/usr/bin/env python3
"""ctest_report.py <JUnit file> <tree name> [--slowest N] [--strict-postgresql]

Reports one CTest run from the JUnit file CTest wrote for it
(ctest --output-junit FILE, with --test-output-size-passed large enough that
the GoogleTest summaries are not cut off):

  ==== slowest in <tree>:     12.3 s  <test>        (the N slowest, default 10)
  ==== skipped in <tree>: S GoogleTest cases, P for want of PostgreSQL

S counts the cases GoogleTest reports skipped in its summary line
("[  SKIPPED ] 3 tests." under --gtest_brief, "[  SKIPPED ] 3 tests, listed
below:" without it), over every test's output. P counts the skip messages
that begin "no PostgreSQL" (the message of every test that skips because
ZORA_PG_PORT names no server); each such test is named on a line of its own.
With --strict-postgresql (scripts/test.sh passes it under CI=true, where
those cases must fail rather than skip) the exit status is 1 when P is not 0.

The report reads the JUnit file rather than Testing/Temporary/LastTest.log:
any later ctest call in the tree (build_check.tsan_coverage runs ctest -N)
rewrites that log. Exits 0 when the file is missing (no CTest run).
"""
import argparse
import os
import re
import sys
import xml.etree.ElementTree as ET

SUMMARY = re.compile(r"^\[  SKIPPED \] (\d+) tests?[.,]", re.M)
# GoogleTest prints a skip as "<file>:<line>: Skipped" and the message below it.
SKIP_MESSAGE = re.compile(r": Skipped\n([^\n]*)")
PG_REASON = "no PostgreSQL"


def read_cases(path):
    """(name, seconds, output) of every test case in the JUnit file."""
    cases = []
    for case in ET.parse(path).getroot().iter("testcase"):
        out = case.find("system-out")
        try:
            seconds = float(case.get("time", "0"))
        except ValueError:
            seconds = 0.0
        cases.append((case.get("name", "?"), seconds, (out.text or "") if out is not None else ""))
    return cases


def summarise(cases):
    """(skipped cases, [names of the tests that skipped for want of PostgreSQL, once per skip])."""
    skipped = 0
    pg = []
    for name, _, out in cases:
        skipped += sum(int(n) for n in SUMMARY.findall(out))
        pg += [name for msg in SKIP_MESSAGE.findall(out) if msg.startswith(PG_REASON)]
    return skipped, pg


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    ap.add_argument("junit")
    ap.add_argument("tree")
    ap.add_argument("--slowest", type=int, default=10)
    ap.add_argument("--strict-postgresql", action="store_true")
    args = ap.parse_args(argv)
    if not os.path.isfile(args.junit):
        return 0
    try:
        cases = read_cases(args.junit)
    except ET.ParseError as e:
        print(f"==== report of {args.tree}: cannot read {args.junit}: {e}")
        return 1
    for name, seconds, _ in sorted(cases, key=lambda c: -c[1])[: max(args.slowest, 0)]:
        print(f"==== slowest in {args.tree}: {seconds:9.1f} s  {name}")
    skipped, pg = summarise(cases)
    print(f"==== skipped in {args.tree}: {skipped} GoogleTest cases, {len(pg)} for want of PostgreSQL")
    for name in sorted(set(pg)):
        print(f"==== skipped for want of PostgreSQL in {args.tree}: {name}")
    return 1 if args.strict_postgresql and pg else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
