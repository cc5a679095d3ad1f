#!/usr/bin/env bash
# demo.sh: installs what is needed, builds build/, registers both drivers and
# their data sources there, lists the registered drivers, and runs isql on
# the embedded H2 data source h2_ansi: it creates a table, inserts a few rows
# (one with non-ASCII text) and prints them. Narrow clients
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
echo "demo: isql -b h2_ansi (H2 in memory, through the JDBC driver in the driver's Java VM)"
isql -b h2_ansi <<'SQL'
create table fruit (id int primary key, name varchar(40), price decimal(6,2))
insert into fruit values (1, 'apple', 0.50)
insert into fruit values (2, 'crème brûlée', 4.20)
insert into fruit values (3, 'pear', 0.75)
select id, name, price from fruit order by id
SQL
echo "demo: done; try it yourself:  . build/env.sh && isql -v h2_ansi"
