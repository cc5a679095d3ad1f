#!/usr/bin/env bash
# Installs the Debian packages the whole project needs: compilers and build
# tools (lld links the test programs; without it they take the default
# linker), GoogleTest, unixODBC, the JDK, the JDBC drivers of the test databases,
# PostgreSQL and the ODBC clients used by the end-to-end tests.
#
# Each package is checked with dpkg-query first; when nothing is missing no apt
# command runs at all. Otherwise the missing ones are installed, and a failed
# install is retried once after a second "apt-get update". Not root: sudo when
# present, else the command is printed and the script exits 1.
set -euo pipefail

ZORA_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  lld
  libgtest-dev
  flex bison
  unixodbc unixodbc-dev odbcinst
  default-jdk-headless
  libmd-dev
  libh2-java libhsqldb-java libderby-java libpostgresql-jdbc-java
  postgresql
  python3-pyodbc libdbd-odbc-perl
  odbc-postgresql
)

# Prints the packages that are not fully installed, one per line.
setup_missing() {
  local p status
  for p in "${ZORA_PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    if [[ "$status" != "install ok installed" ]]; then
      printf '%s\n' "$p"
    fi
  done
}

main() {
  local -a missing
  mapfile -t missing < <(setup_missing)
  if ((${#missing[@]} == 0)); then
    echo "setup: all ${#ZORA_PACKAGES[@]} packages present"
    return 0
  fi
  echo "setup: missing: ${missing[*]}"

  local -a as_root=()
  if ((EUID != 0)); then
    if command -v sudo >/dev/null 2>&1; then
      as_root=(sudo)
    else
      echo "setup: not root and no sudo; run as root:" >&2
      echo "  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}" >&2
      return 1
    fi
  fi

  local attempt
  for attempt in 1 2; do
    if "${as_root[@]}" apt-get update &&
       "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
         apt-get install -y --no-install-recommends "${missing[@]}"; then
      mapfile -t missing < <(setup_missing)
      if ((${#missing[@]} == 0)); then
        echo "setup: packages installed"
        return 0
      fi
      echo "setup: still missing after install: ${missing[*]}" >&2
    fi
    if ((attempt == 1)); then
      echo "setup: install failed; retrying after another update" >&2
    fi
  done
  echo "setup: could not install: ${missing[*]}" >&2
  return 1
}

main "$@"
