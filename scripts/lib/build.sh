#!/usr/bin/env bash
# build.sh <build dir> <sanitize: ON|OFF|thread>
#
# Configures (only when needed) and builds one tree with Ninja, RelWithDebInfo
# and warnings as errors. ON builds with AddressSanitizer and
# UndefinedBehaviorSanitizer (ZORA_SANITIZE), thread with ThreadSanitizer
# (ZORA_TSAN). A tree is configured again only when it has no build.ninja or
# when its cache disagrees with what is asked for (generator, source
# directory, build type, ZORA_WERROR, ZORA_SANITIZE, ZORA_TSAN, and
# ZORA_JDK_HOME, ZORA_TEST_PER_BINARY and ZORA_UNIT_TESTS when they are set
# in the environment); otherwise Ninja alone
# decides what is out of date, including a re-run of CMake after a
# CMakeLists.txt change.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dir="${1:?usage: build.sh <build dir> ON|OFF|thread}"
sanitize="${2:?usage: build.sh <build dir> ON|OFF|thread}"
tsan=OFF
case "$sanitize" in
  ON | OFF) ;;
  thread) sanitize=OFF tsan=ON ;;
  *) echo "usage: build.sh <build dir> ON|OFF|thread" >&2; exit 2 ;;
esac
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"

want=(
  "CMAKE_GENERATOR=Ninja"
  "CMAKE_HOME_DIRECTORY=$root"
  "CMAKE_BUILD_TYPE=RelWithDebInfo"
  "ZORA_WERROR=ON"
  "ZORA_SANITIZE=$sanitize"
  "ZORA_TSAN=$tsan"
)
if [[ -n "${ZORA_JDK_HOME:-}" ]]; then
  want+=("ZORA_JDK_HOME=$ZORA_JDK_HOME")
fi
if [[ -n "${ZORA_TEST_PER_BINARY:-}" ]]; then
  want+=("ZORA_TEST_PER_BINARY=$ZORA_TEST_PER_BINARY")
fi
if [[ -n "${ZORA_UNIT_TESTS:-}" ]]; then
  want+=("ZORA_UNIT_TESTS=$ZORA_UNIT_TESTS")
fi

# Prints the cached value of one variable (empty when absent).
cache_value() {
  sed -n "s|^$1:[A-Z]*=||p" "$dir/CMakeCache.txt" | head -n 1
}

reason=""
if [[ ! -f "$dir/CMakeCache.txt" || ! -f "$dir/build.ninja" ]]; then
  reason="new tree"
else
  for kv in "${want[@]}"; do
    key="${kv%%=*}"
    have="$(cache_value "$key")"
    if [[ "$have" != "${kv#*=}" ]]; then
      reason="$key is '${have}', wanted '${kv#*=}'"
      # CMake cannot switch generator or source directory in place.
      if [[ "$key" == CMAKE_GENERATOR || "$key" == CMAKE_HOME_DIRECTORY ]]; then
        rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
      fi
      break
    fi
  done
fi

if [[ -n "$reason" ]]; then
  echo "build: configuring $dir ($reason)"
  args=(-S "$root" -B "$dir" -G Ninja)
  for kv in "${want[@]}"; do
    case "${kv%%=*}" in
      CMAKE_GENERATOR | CMAKE_HOME_DIRECTORY) ;;
      *) args+=("-D$kv") ;;
    esac
  done
  cmake "${args[@]}"
fi

# ccache: paths below the repository root are hashed relative to it, so a
# fresh clone in another folder (as CI makes) still hits the cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
cmake --build "$dir"
