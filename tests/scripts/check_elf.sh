#!/usr/bin/env bash
# check_elf.sh <shared library>
#
# The dynamic section of a driver library: it carries NODELETE (a Driver
# Manager may dlclose it while threads of ours still run), and it needs none of
# libodbc, libodbcinst or libjvm (the driver must not pull in a second Driver
# Manager; libodbcinst and libjvm are loaded at run time when needed).
set -euo pipefail

lib="${1:?usage: check_elf.sh <library>}"
dynamic="$(readelf -d -W "$lib")"
status=0

if ! grep -Eq '\(FLAGS_1\).*\bNODELETE\b' <<<"$dynamic"; then
  echo "$lib: no NODELETE in FLAGS_1"
  status=1
fi
needed="$(sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p' <<<"$dynamic")"
bad="$(grep -E '^lib(odbc|odbcinst|jvm)\.so' <<<"$needed" || true)"
if [[ -n "$bad" ]]; then
  echo "$lib: must not need: $(tr '\n' ' ' <<<"$bad")"
  status=1
fi
echo "$lib: NEEDED: $(tr '\n' ' ' <<<"$needed")"
exit "$status"
