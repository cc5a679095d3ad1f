#!/usr/bin/env bash
# register.sh [build dir]   (default: build/ of this repository)
#
# Registers the two driver libraries of a build tree with unixODBC without
# touching the system files. Writes into the build tree:
#   odbcinst.ini  one section per build, named by its driver description
#                 (string 204), with an absolute Driver= path and Threading=2
#                 (unixODBC serialises the calls of one connection);
#   odbc.ini      the data sources of each back end (h2_*, hsqldb_*, derby_*, derbyxa_*,
#                 pg_*, pgxa_*, and pgpeer_* through the PostgreSQL ODBC driver), the
#                 PostgreSQL ones on the port of the build tree's
#                 PostgreSQL server (scripts/lib/pg.sh: ZORA_PG_PORT, else the
#                 port it last used, else its default), on its postgres
#                 database;
#   odbc-b.ini    the same data sources with the PostgreSQL ones on the
#                 server's second database, zora_b;
#   env.sh        ODBCSYSINI, ODBCINI and LANG for a shell: ". build/env.sh".
# The INI files come from the templates in tests/e2e/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dir="${1:-$root/build}"
if [[ ! -d "$dir" ]]; then
  echo "register: no build tree at $dir" >&2
  exit 1
fi
dir="$(cd "$dir" && pwd)"

for lib in libzoradrvu.so libzoradrv.so; do
  if [[ ! -f "$dir/$lib" ]]; then
    echo "register: $dir/$lib is missing; build first" >&2
    exit 1
  fi
done

# The driver description: string 204 of a build's string table.
description() {
  local text
  text="$(sed -n 's/^[[:space:]]*{[[:space:]]*204[[:space:]]*,[[:space:]]*"\(.*\)"[[:space:]]*}.*$/\1/p' \
    "$root/resources/$1")"
  if [[ -z "$text" ]]; then
    echo "register: no string 204 in resources/$1" >&2
    exit 1
  fi
  printf '%s' "$text"
}
name_u="$(description strings_u.cpp)"
name_a="$(description strings_a.cpp)"
pg_port="${ZORA_PG_PORT:-}"
if [[ -z "$pg_port" && -f "$dir/pg/port" ]]; then
  pg_port="$(<"$dir/pg/port")"
fi
pg_port="${pg_port:-54329}"

# fill <template> <output> [database]: replaces the @...@ fields; the output is written
# under a temporary name and renamed, so a reader never sees half a file.
fill() {
  local text
  text="$(<"$1")"
  text="${text//@ZORA_BUILD_DIR@/"$dir"}"
  text="${text//@ZORA_DRIVER_U@/"$name_u"}"
  text="${text//@ZORA_DRIVER_A@/"$name_a"}"
  text="${text//@ZORA_PG_PORT@/"$pg_port"}"
  text="${text//@ZORA_PG_DB@/"${3:-postgres}"}"
  if [[ "$text" == *@ZORA_* ]]; then
    echo "register: unknown field left in $1" >&2
    exit 1
  fi
  printf '%s\n' "$text" >"$2.tmp"
  mv -f "$2.tmp" "$2"
}

fill "$root/tests/e2e/odbcinst.ini.in" "$dir/odbcinst.ini"
fill "$root/tests/e2e/odbc.ini.in" "$dir/odbc.ini"
# The same data sources on the server's second database (scripts/lib/pg.sh),
# for the tests that run beside those on the first (tests/CMakeLists.txt).
fill "$root/tests/e2e/odbc.ini.in" "$dir/odbc-b.ini" zora_b
{
  echo "# Use this build tree's drivers and data sources: . $(printf '%q' "$dir/env.sh")"
  echo "export ODBCSYSINI=$(printf '%q' "$dir")"
  echo "export ODBCINI=$(printf '%q' "$dir/odbc.ini")"
  echo "export LANG=C.UTF-8"
} >"$dir/env.sh.tmp"
mv -f "$dir/env.sh.tmp" "$dir/env.sh"

echo "register: $dir/odbcinst.ini: [$name_u], [$name_a]"
echo "register: $dir/odbc.ini: h2_*, hsqldb_*, derby_*, derbyxa_*, pg_*, pgxa_*, pgpeer_* (port $pg_port); environment in $dir/env.sh"
