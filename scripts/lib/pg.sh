#!/usr/bin/env bash
# pg.sh start|stop|status <build dir>
#
# A private PostgreSQL 15 server for the end-to-end tests of one build tree:
# data directory, socket and log under <build dir>/pg/ (as root: in a private
# directory owned by postgres, linked as <build dir>/pg/home, because the
# postgres user may not be able to enter the build tree), listening on the
# loopback address only, on port ZORA_PG_PORT (default 54329; the next free
# port above it when that one is taken). The server runs as the postgres user
# when this script runs as root (PostgreSQL refuses root), else as the caller.
# It allows prepared transactions (max_prepared_transactions=10) and checks
# passwords on every TCP connection (scram-sha-256): user zora, password zora.
# Besides the postgres database it holds zora_b, owned by zora: end-to-end
# tests that use the same table names run at once, one group per database.
#
#   start   initialises the data directory when needed, starts the server and
#           prints "export ZORA_PG_PORT=<port>" on stdout for the caller to
#           eval; the port is also kept in <build dir>/pg/port.
#   stop    stops the server of that build tree, if one runs (always 0).
#   status  exit 0 when the server runs.
# The caller stops the server on every exit path, e.g.
#   eval "$(bash scripts/lib/pg.sh start build)" &&
#   trap 'bash scripts/lib/pg.sh stop build' EXIT
set -euo pipefail

cmd="${1:-}"
dir="${2:-}"
if [[ -z "$cmd" || -z "$dir" ]]; then
  echo "usage: pg.sh start|stop|status <build dir>" >&2
  exit 2
fi
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
base="$dir/pg"
# Where the server's own files live: the build tree, or as root a directory of
# the postgres user's (made by start, removed by stop).
home="$base"
if ((EUID == 0)); then
  home="$(readlink -f "$base/home" 2>/dev/null || true)"
  [[ -n "$home" && -d "$home" ]] || home=""
fi
data="${home:-$base}/data"

bin=""
for v in 15 16 17; do
  if [[ -x "/usr/lib/postgresql/$v/bin/pg_ctl" ]]; then
    bin="/usr/lib/postgresql/$v/bin"
    break
  fi
done
if [[ -z "$bin" ]]; then
  echo "pg: no PostgreSQL server under /usr/lib/postgresql (package postgresql)" >&2
  exit 1
fi

# as_owner <command...>: runs a command as the server's owner.
as_owner() {
  if ((EUID == 0)); then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

running() {
  [[ -f "$data/postmaster.pid" ]] && as_owner "$bin/pg_ctl" -D "$data" status >/dev/null 2>&1
}

port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

start() {
  if running; then
    echo "export ZORA_PG_PORT=$(<"$base/port")"
    return 0
  fi
  mkdir -p "$base"
  if ((EUID == 0)) && [[ -z "$home" ]]; then
    home="$(mktemp -d /tmp/zora-pg-XXXXXX)"  # world-enterable, unlike a private TMPDIR
    chmod 755 "$home"
    chown postgres: "$home"
    ln -sfn "$home" "$base/home"
    data="$home/data"
  fi
  if [[ ! -f "$data/PG_VERSION" ]]; then
    rm -rf "$data"
    printf 'zora\n' >"$home/pwfile"
    ((EUID == 0)) && chown postgres: "$home/pwfile"
    as_owner "$bin/initdb" -D "$data" -U zora --pwfile="$home/pwfile" -E UTF8 --locale=C.UTF-8 \
      --auth-local=scram-sha-256 --auth-host=scram-sha-256 >"$base/initdb.log" 2>&1 || {
      echo "pg: initdb failed; see $base/initdb.log" >&2
      exit 1
    }
    rm -f "$home/pwfile"
  fi
  local port="${ZORA_PG_PORT:-54329}" tries=0
  until port_free "$port"; do
    port=$((port + 1))
    tries=$((tries + 1))
    if ((tries > 50)); then
      echo "pg: no free port from ${ZORA_PG_PORT:-54329} on" >&2
      exit 1
    fi
  done
  mkdir -p "$home/sock"
  ((EUID == 0)) && chown postgres: "$home/sock"
  if ! as_owner "$bin/pg_ctl" -D "$data" -l "$home/server.log" -w -t 60 \
      -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$home/sock -c max_prepared_transactions=10 -c fsync=off" \
      start >/dev/null; then
    echo "pg: the server did not start; see $home/server.log" >&2
    exit 1
  fi
  echo "$port" >"$base/port"
  local made
  if ! made="$(PGPASSWORD=zora "$bin/createdb" -h 127.0.0.1 -p "$port" -U zora zora_b 2>&1)" &&
      [[ "$made" != *"already exists"* ]]; then
    echo "pg: could not create the database zora_b: $made" >&2
    exit 1
  fi
  echo "pg: PostgreSQL $("$bin/postgres" -V | awk '{print $3}') on 127.0.0.1:$port, data $data" >&2
  echo "export ZORA_PG_PORT=$port"
}

stop() {
  if running; then
    as_owner "$bin/pg_ctl" -D "$data" -m fast -w -t 60 stop >/dev/null ||
      as_owner "$bin/pg_ctl" -D "$data" -m immediate stop >/dev/null || true
    echo "pg: stopped the server of $dir" >&2
  fi
  # As root the server's files are outside the tree: remove them with it.
  if ((EUID == 0)) && [[ -n "$home" && "$home" != "$base" ]]; then
    rm -rf "$home" "$base/home"
  fi
  return 0
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  status) running ;;
  *)
    echo "usage: pg.sh start|stop|status <build dir>" >&2
    exit 2
    ;;
esac
