#!/usr/bin/env bash
# demo.sh: installs what is needed, builds build/, registers both drivers and
# their data sources there, and lists the registered drivers. Narrow clients
# (isql, Perl DBI) use the data source h2_ansi, wide clients (pyodbc, iusql)
# h2_unicode. To use them from a shell:  . build/env.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/lib/setup.sh"
bash "$root/scripts/lib/build.sh" "$root/build" OFF
bash "$root/scripts/lib/register.sh" "$root/build"

# shellcheck source=/dev/null
. "$root/build/env.sh"
echo "demo: odbcinst -q -d (ODBCSYSINI=$ODBCSYSINI)"
odbcinst -q -d
echo "demo: drivers built and registered; connecting arrives with later issues"
