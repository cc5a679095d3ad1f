#!/usr/bin/env bash
# check_sql_generators.sh <flex> <bison> <source root>
#
# The SQL analyser's generators: flex reports nothing for the scanner, and a
# plain bison run on the grammar reports exactly the expected conflicts (4
# shift/reduce, resolved by shifting, and 19 reduce/reduce between a
# comparison's subquery and a primary's, resolved for the comparison). The
# build itself runs bison with those two warnings off.
set -euo pipefail

flex="${1:?usage: check_sql_generators.sh <flex> <bison> <source root>}"
bison="${2:?}"
root="${3:?}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

if ! flex_out="$("$flex" -o "$tmp/scan.cpp" "$root/scrs/sql/sql_scan.l" 2>&1)"; then
  printf 'flex failed:\n%s\n' "$flex_out"
  exit 1
fi
if [[ -n "$flex_out" ]]; then
  printf 'flex reported:\n%s\n' "$flex_out"
  exit 1
fi

bison_out="$("$bison" -o "$tmp/gram.cpp" "$root/scrs/sql/sql_gram.y" 2>&1)" || {
  printf 'bison failed:\n%s\n' "$bison_out"
  exit 1
}
fail=0
grep -q ': warning: 4 shift/reduce conflicts \[-Wconflicts-sr\]$' <<<"$bison_out" || fail=1
grep -q ': warning: 19 reduce/reduce conflicts \[-Wconflicts-rr\]$' <<<"$bison_out" || fail=1
# Nothing else but the conflict lines and bison's hint about counterexamples.
others="$(grep -v -e 'conflicts \[-Wconflicts-[sr]r\]$' -e "rerun with option '-Wcounterexamples'" <<<"$bison_out" || true)"
[[ -z "$others" ]] || fail=1
if (( fail )); then
  printf 'unexpected bison report:\n%s\n' "$bison_out"
  exit 1
fi
