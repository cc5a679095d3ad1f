#!/usr/bin/env bash
# check_exports.sh <shared library> <export list>
#
# The dynamic symbols a driver library defines must be exactly the names of
# its export list (one per line, generated from ODBC_EXPORT_LIST in
# odbc/entry/call_list.h): nothing missing, and nothing extra such as a
# libstdc++ template instantiation or an internal core function.
set -euo pipefail

lib="${1:?usage: check_exports.sh <library> <export list>}"
list="${2:?usage: check_exports.sh <library> <export list>}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# "nm -D --defined-only" prints "<address> <type> <name>"; a symbol version,
# if any, is cut off the name.
nm -D --defined-only "$lib" | awk 'NF >= 3 { sub(/@.*/, "", $3); print $3 }' |
  LC_ALL=C sort -u >"$tmp/actual"
grep -v '^[[:space:]]*$' "$list" | LC_ALL=C sort -u >"$tmp/expected" || true

if ! cmp -s "$tmp/expected" "$tmp/actual"; then
  echo "exports of $lib differ from $list:"
  LC_ALL=C comm -23 "$tmp/expected" "$tmp/actual" | sed 's/^/  missing: /'
  LC_ALL=C comm -13 "$tmp/expected" "$tmp/actual" | sed 's/^/  extra:   /'
  exit 1
fi
echo "$lib: $(wc -l <"$tmp/actual") exports, as listed"
