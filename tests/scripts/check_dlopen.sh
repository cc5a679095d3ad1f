#!/usr/bin/env bash
# check_dlopen.sh <dlopen_check program> <shared library> <export list>
#
# Loads the library with RTLD_NOW | RTLD_LOCAL (which runs its constructor)
# and asks dlsym for every exported name, which must resolve inside it, and
# for every other name of its static symbol table (the internal functions and
# data of the core, in their mangled form, plus the plain names below), none
# of which may.
set -euo pipefail

prog="${1:?usage: check_dlopen.sh <program> <library> <export list>}"
lib="${2:?usage: check_dlopen.sh <program> <library> <export list>}"
list="${3:?usage: check_dlopen.sh <program> <library> <export list>}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Internal names from the static symbol table (absent when stripped); names
# with a dot (local labels such as "completed.0") cannot be looked up.
nm --defined-only "$lib" 2>/dev/null | awk 'NF >= 3 && $3 !~ /\./ { print $3 }' |
  LC_ALL=C sort -u >"$tmp/symtab"
printf '%s\n' s_alloc s_realloc log_Write heap_Malloc heap_Free DllMain \
  zora_IsUnicodeBuild plat_LoadString >>"$tmp/symtab"
LC_ALL=C sort -u "$tmp/symtab" | LC_ALL=C comm -23 - <(LC_ALL=C sort -u "$list") >"$tmp/internal"

# The core must have been linked whole: its allocator is in the symbol table.
if ! grep -q ' s_alloc(' <(nm -C --defined-only "$lib" 2>/dev/null); then
  echo "$lib: s_alloc is not in the static symbol table (core not linked whole, or stripped)"
  exit 1
fi

"$prog" "$lib" "$list" "$tmp/internal"
