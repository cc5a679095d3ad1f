#!/usr/bin/env bash
# check_default_generator.sh <source root> <scratch dir> [JDK home]
#
# The project must build with CMake's default generator (Unix Makefiles), in
# parallel, and not only with Ninja: Make gives every directory its own rules,
# so a custom command's output used by a target in another directory needs a
# target-level dependency, which Ninja does not ask for. This configures a
# fresh tree in the scratch directory with the default generator and builds,
# with several jobs, every target that runs javac or generates sources: the
# embedded support classes, the SQL scanner and grammar, the test jars (which
# use the support classes from the top directory), the other Java test
# helpers and the export lists of the driver libraries. No C++ is compiled
# but the export lists' small generator.
set -euo pipefail

root="${1:?usage: check_default_generator.sh <source root> <scratch dir> [JDK home]}"
scratch="${2:?usage: check_default_generator.sh <source root> <scratch dir> [JDK home]}"
jdk="${3:-}"

rm -rf "$scratch"
mkdir -p "$scratch"
# Neither an inherited generator choice nor the caller's build flags apply.
unset CMAKE_GENERATOR CMAKE_BUILD_PARALLEL_LEVEL MAKEFLAGS MFLAGS

args=(-S "$root" -B "$scratch")
if [[ -n "$jdk" ]]; then
  args+=("-DZORA_JDK_HOME=$jdk")
fi
if ! cmake "${args[@]}" >"$scratch/configure.log" 2>&1; then
  cat "$scratch/configure.log"
  echo "check_default_generator: configuring with the default generator failed" >&2
  exit 1
fi
generator="$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$scratch/CMakeCache.txt")"
if [[ "$generator" != "Unix Makefiles" ]]; then
  echo "check_default_generator: the default generator is '$generator', expected Unix Makefiles" >&2
  exit 1
fi

targets=(zora_support_classes zora_test_jars zora_sql_sources zoradrvu_exports zoradrv_exports)
# Targets that exist only in some configurations.
for t in info_dbmd_dump getcol_locales zorafakeu_exports zorafake_exports; do
  if grep -q "^$t:" "$scratch/Makefile"; then
    targets+=("$t")
  fi
done
if ! cmake --build "$scratch" --parallel 4 --target "${targets[@]}" >"$scratch/build.log" 2>&1; then
  cat "$scratch/build.log"
  echo "check_default_generator: building ${targets[*]} with Make failed" >&2
  exit 1
fi
for f in java/support/tarnwick/support/XAXid.class java/support/tarnwick/support/KVBClassLoader.class \
  generated/j_embedded.cpp java/fakejdbc.jar java/check/SupportClassesCheck.class zoradrvu.map zoradrv.exports; do
  if [[ ! -s "$scratch/$f" ]]; then
    echo "check_default_generator: $f was not built" >&2
    exit 1
  fi
done
rm -rf "$scratch"
echo "check_default_generator: ${targets[*]} built with Unix Makefiles"
