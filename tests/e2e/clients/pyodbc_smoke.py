#!/usr/bin/python3
# pyodbc_smoke.py <data source>
#
# pyodbc (a wide client) through unixODBC: connect, parameters, fetchall,
# Unicode text in and out, autocommit off with commit and rollback.
import sys

import pyodbc

dsn = sys.argv[1]
text = "été \u00fc\u00df \U0001F600"

con = pyodbc.connect("DSN=" + dsn, autocommit=False)
cur = con.cursor()
try:
    cur.execute("drop table py_smoke")
    con.commit()
except pyodbc.Error:
    con.rollback()
cur.execute("create table py_smoke (id int primary key, name varchar(40), amount double precision)")
con.commit()
cur.execute("insert into py_smoke values (?, ?, ?)", 1, text, 2.5)
cur.execute("insert into py_smoke values (?, ?, ?)", 2, "two", None)
con.commit()
cur.execute("insert into py_smoke values (?, ?, ?)", 3, "rolled back", 0.0)
con.rollback()

rows = cur.execute("select id, name, amount from py_smoke where id >= ? order by id", 1).fetchall()
print([tuple(r) for r in rows])
expected = [(1, text, 2.5), (2, "two", None)]
if [tuple(r) for r in rows] != expected:
    print("FAIL: expected", expected)
    sys.exit(1)
cur.execute("drop table py_smoke")
con.commit()
con.close()
print("pyodbc smoke: ok")
