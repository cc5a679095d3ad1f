// Catalog slots DRV_DDColumnPrivileges to DRV_DDTypeInfo at agent level, on in-process H2, HSQLDB and Derby over
// a small schema (two tables joined by a foreign key, an index, a view and,
// on HSQLDB, a procedure): the rows each slot delivers, the three SQLTables
// enumerations, type information filtered by type, the boolean NON_UNIQUE,
// a failing query, the type-name map behind the column attributes, and the
// initial-SQL file run at connect.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_catalog.h"
#include "drv_jdbc/agent/j_conn.h"
#include "drv_jdbc/agent/j_exec.h"
#include "drv_jdbc/agent/j_ops.h"
#include "drv_jdbc/agent/j_prepare.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/agent/j_stmt.h"
#include "drv_jdbc/wrap/j_wrap_conn.h"
#include "util/handle_table.h"
#include "tests/support/capture.h"
#include "tests/unit/agent_testing.h"
#include "util/coldesc.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

// Runs the agent's catalog slots against three in-process databases and compares the rows that
// come back. A Session opens a connection to a database of its own, creates the small schema and
// allocates one agent statement; a slot then leaves its result on that statement, FetchAll reads
// it as text, and HasRow looks for the cells that matter. The slot cases form a table that runs on
// each back end, narrow and wide. Further tests look at the statement record itself, at column
// attributes and at the SQL file that runs during the connect, which has to be named before
// AgentConnect is called.
enum BackEnd { kH2, kHsqldb, kDerby };
// Indexed by BackEnd, so the order must follow the enum. The names also become part of test names,
// where GoogleTest accepts only letters, digits and underscores.
const char *const kBackEndNames[] = {"H2", "HSQLDB", "Derby"};

// A fresh in-memory database per call, so that every connection of one
// process starts from an empty schema.
std::string FreshUrl(BackEnd be) {
  // Counts for the whole process, giving cat1, cat2 and so on, so no two calls share a database.
  static int counter = 0;
  const std::string name = "cat" + std::to_string(++counter);
  switch (be) {
    case kH2:
      // Without the delay setting H2 drops an in-memory database as soon as its last connection
      // closes.
      return "jdbc:h2:mem:" + name + ";DB_CLOSE_DELAY=-1";
    case kHsqldb:
      return "jdbc:hsqldb:mem:" + name;
    case kDerby:
      // Derby gets data source properties here instead of a jdbc: URL; CreateDatabase=create makes
      // the new database on the first connect.
      return "DatabaseName=memory:" + name + ";CreateDatabase=create";
  }
  return "";
}
const char *ClassList(BackEnd be) {
  switch (be) {
    case kH2:
      return kAgentH2.classList;
    case kHsqldb:
      return kAgentHsqldb.classList;
    case kDerby:
      return kAgentDerby.classList;
  }
  return "";
}

// The Unicode build's wide marker: the connection's texts are then UTF-16.
constexpr char kWideOptions[] = {'W', 0x7F, 0x01, 0x01, '\0'};

// The order matters: EMP refers to DEPT in its foreign key, and the index and the view need EMP.
// The checks count on the details, such as the four columns of EMP, the nullable DEPT_ID in second
// place and the single foreign key.
const char *const kSchema[] = {
    "CREATE TABLE DEPT (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40) NOT NULL)",
    "CREATE TABLE EMP (ID INTEGER NOT NULL PRIMARY KEY, DEPT_ID INTEGER, NAME VARCHAR(40), "
    "HIRED TIMESTAMP, CONSTRAINT FK_EMP_DEPT FOREIGN KEY (DEPT_ID) REFERENCES DEPT (ID))",
    "CREATE INDEX IX_EMP_NAME ON EMP (NAME)",
    "CREATE VIEW V_EMP AS SELECT ID, NAME FROM EMP",
};
// Written in HSQLDB's syntax, so only a session on that back end runs it. One IN and one OUT
// parameter give procedure_columns a row of each kind.
constexpr char kProcedure[] =
    "CREATE PROCEDURE P_BUMP(IN A INTEGER, OUT B INTEGER) BEGIN ATOMIC SET B = A + 1; END";

// A connection to a fresh database with one agent statement.
class Session {
 public:
  // Connects first, then allocates the statement, then fills the database. With schema false the
  // database stays empty, for tests that create their own table or need none.
  explicit Session(BackEnd be, bool wide = false, bool schema = true) {
    JDBC_LibReady = 1;  // set by the library's start-up in a driver
    const std::string url = FreshUrl(be);
    EXPECT_EQ(AgentConnect(ClassList(be), url.c_str(), &conn_, 0, "", "", wide ? kWideOptions : ""), 0)
        << Joined(AgentErrors(AgentServer()));
    // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor, so
    // a failure here is recorded and the test goes on.
    EXPECT_EQ(DRV_AllocStmt(conn_, &stmt_), 0) << Joined(AgentErrors(conn_));
    if (!schema) return;
    for (const char *sql : kSchema) Exec(sql);
    if (be == kHsqldb) Exec(kProcedure);
  }
  // The statement goes before its connection, the reverse of the constructor; a zero handle means
  // that none was allocated.
  ~Session() {
    if (stmt_ != 0) {
      EXPECT_EQ(DRV_FreeStmt(stmt_), 0);
    }
    EXPECT_EQ(DRV_Disconnect(conn_), 0);
  }
  // A copy would free the same statement and close the same connection a second time.
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  uint32_t conn() const { return conn_; }
  uint32_t handle() const { return stmt_; }
  // Looks the record up by its handle at each call. The record belongs to the agent and must not
  // be used after the session has ended.
  AgentStmtRec *stmt() const { return static_cast<AgentStmtRec *>(HDL_Lookup(&JDBC_Agent.stmtTable, stmt_)); }
  AgentConnRec *connRec() const { return AgentConn(conn_); }
  // Runs on the connection record and is not given the session's statement handle, so set-up SQL
  // is kept apart from the slot calls under test.
  void Exec(const char *sql) const { EXPECT_EQ(AgentExec(connRec(), sql), 0) << sql; }
  std::string Errors() const { return Joined(AgentErrors(stmt_)); }

 private:
  uint32_t conn_ = 0;
  uint32_t stmt_ = 0;
};

// UTF-16 (BMP only, which is all these tests read) as UTF-8.
std::string Narrow(const uint16_t *units) {
  std::string out;
  for (; *units != 0; ++units) {
    const uint16_t u = *units;
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      // U+8868 shows the three-byte form: 0xE0 | 8 is E8, 0x80 | 0x21 is A1 and 0x80 | 0x28 is A8.
      // A surrogate would come through here as a unit of its own, hence the limit to the BMP.
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// Keeps NULL apart from an empty text, which matters in procedure_columns: column 14 must be NULL
// but column 19 must be "".
constexpr char kNull[] = "<null>";

// One cell as text: NULL as kNull, integers in decimal.
std::string CellText(const ColumnBuffer &c, uint32_t row) {
  // The indicator is asked before the cell is read, since a NULL cell has no value to show. A
  // column without an indicator array has no NULLs.
  if (c.ind != nullptr && c.ind[row] == kRbIndNull) return kNull;
  const uint8_t *cell = CB_Cell(&c, row);
  switch (c.tag) {
    case BT_CSTR:
      return reinterpret_cast<const char *>(cell);
    case BT_WSTR: {
      // The width is in bytes, so half of it gives the units. The extra zero unit ends the text
      // even if the cell is filled to its last unit, because Narrow runs until it meets a zero.
      std::vector<uint16_t> units(c.width / 2 + 1, 0);
      memcpy(units.data(), cell, c.width);
      return Narrow(units.data());
    }
    case BT_BIT:
      return std::to_string(static_cast<int>(cell[0]));
    case BT_I16: {
      int16_t v;
      // Copied out with memcpy, as the cell is a plain byte address that need not be aligned for
      // the integer.
      memcpy(&v, cell, sizeof v);
      return std::to_string(v);
    }
    case BT_I32: {
      int32_t v;
      memcpy(&v, cell, sizeof v);
      return std::to_string(v);
    }
    default:
      // A buffer type the tests do not know becomes a visible text, so the comparison fails and
      // names the tag.
      return "<tag " + std::to_string(c.tag) + ">";
  }
}

using Row = std::vector<std::string>;

// Every row of the statement's result, fetched in batches of 7.
std::vector<Row> FetchAll(uint32_t handle, int *outRc = nullptr) {
  std::vector<Row> out;
  int rc = 0;
  // The limit ends the loop after 1000 batches, at most 7000 rows, should a slot never report its
  // end.
  for (int guard = 0; guard < 1000; ++guard) {
    RowBuffer rows{};
    rc = DRV_Fetch(handle, 7, &rows);
    for (int32_t r = 0; rc == 0 && r < rows.rowCount; ++r) {
      Row row;
      for (uint16_t c = 0; c < rows.colCount; ++c) row.push_back(CellText(rows.cols[c], r));
      out.push_back(row);
    }
    // Only an error or an empty batch ends the loop; a batch of fewer than 7 rows is followed by
    // one more fetch. The answer is worked out before RB_Destroy, while the buffer's fields still
    // hold the result of the fetch.
    const bool done = rc != 0 || rows.rowCount == 0;
    RB_Destroy(&rows);
    if (done) break;
  }
  // The code of the last fetch: 0 when the rows simply ran out, so a caller can tell the end from
  // a failure.
  if (outRc != nullptr) *outRc = rc;
  return out;
}

// Whether some row has every (1-based column, text) pair.
bool HasRow(const std::vector<Row> &rows, std::initializer_list<std::pair<int, const char *>> want) {
  for (const Row &row : rows) {
    bool all = true;
    // The size is tested before the cell is read, so a pair beyond the end of the row counts as a
    // mismatch instead of reading outside it.
    for (const auto &[col, text] : want)
      all = all && col <= static_cast<int>(row.size()) && row[col - 1] == text;
    if (all) return true;
  }
  return false;
}

std::string Dump(const std::vector<Row> &rows) {
  std::string out;
  for (const Row &row : rows) {
    out += "\n  ";
    for (const auto &cell : row) out += cell + " | ";
  }
  return out;
}

// Names and options that are not given stay null and 0, because the block starts zeroed. Only the
// pointers are stored, so the texts must outlive the block, and there is no bounds check: at most
// six names and three options fit.
CatalogArgs Args(std::initializer_list<const char *> names, std::initializer_list<uint16_t> options = {}) {
  CatalogArgs a{};
  int i = 0;
  for (const char *n : names) a.names[i++] = n;
  i = 0;
  for (uint16_t o : options) a.options[i++] = o;
  return a;
}

// ---------------------------------------------------------------------------
// Every slot on every back end.

struct SlotCase {
  const char *name;
  // Issues the slot on a statement handle and returns the slot's code. The argument block is built
  // inside, so it lives just as long as the call.
  std::function<int(uint32_t)> call;
  int32_t kind;      // the catalog kind the result carries
  uint16_t columns;  // the layout's column count
  // Checks the rows of back end be; also told the back end's schema name.
  std::function<void(const std::vector<Row> &, BackEnd, const char *schema)> check;
  // Set for the two procedure cases, since the schema has a procedure on that back end alone.
  bool hsqldbOnly = false;
};
// GoogleTest finds this by the argument's type and prints the case name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const SlotCase &c, std::ostream *os) { *os << c.name; }

// The schema in which each back end puts tables created without a schema name.
const char *SchemaOf(BackEnd be) { return be == kDerby ? "APP" : "PUBLIC"; }

// The back ends differ in row order and in extra rows, so most checks ask for rows that must or
// must not be there and compare exact counts only where the schema fixes them. Names are given in
// the slot's order; for tables that is catalog, schema, table and type list.
const SlotCase kSlotCases[] = {
    {"tables_table",
     [](uint32_t h) {
       const CatalogArgs a = Args({nullptr, nullptr, "%", "'TABLE'"});
       return DRV_DDTables(h, &a);
     },
     ACK_TABLES, 5,
     [](const std::vector<Row> &rows, BackEnd be, const char *schema) {
       // H2 reports its tables as "BASE TABLE" but honours the TABLE filter.
       EXPECT_TRUE(HasRow(rows, {{2, schema}, {3, "EMP"}, {4, be == kH2 ? "BASE TABLE" : "TABLE"}}))
           << Dump(rows);
       EXPECT_TRUE(HasRow(rows, {{3, "DEPT"}}));
       EXPECT_FALSE(HasRow(rows, {{3, "V_EMP"}}));
     }},
    {"tables_view_lower_case",
     [](uint32_t h) {
       // The type is in lower case on purpose: it has to find the view just as 'VIEW' does.
       const CatalogArgs a = Args({nullptr, nullptr, "%", "'view'"});
       return DRV_DDTables(h, &a);
     },
     ACK_TABLES, 5,
     [](const std::vector<Row> &rows, BackEnd, const char *) {
       EXPECT_TRUE(HasRow(rows, {{3, "V_EMP"}, {4, "VIEW"}})) << Dump(rows);
       EXPECT_FALSE(HasRow(rows, {{3, "EMP"}}));
     }},
    {"tables_two_types",
     [](uint32_t h) {
       const CatalogArgs a = Args({nullptr, nullptr, "%", "'TABLE','VIEW'"});
       return DRV_DDTables(h, &a);
     },
     ACK_TABLES, 5,
     [](const std::vector<Row> &rows, BackEnd, const char *) {
       EXPECT_TRUE(HasRow(rows, {{3, "V_EMP"}})) << Dump(rows);
       EXPECT_TRUE(HasRow(rows, {{3, "EMP"}}));
     }},
    {"tables_one_name_no_types",
     [](uint32_t h) {
       // A null type list sets no filter on the type, so the table name alone narrows the search
       // to one row.
       const CatalogArgs a = Args({nullptr, nullptr, "DEPT", nullptr});
       return DRV_DDTables(h, &a);
     },
     ACK_TABLES, 5,
     [](const std::vector<Row> &rows, BackEnd, const char *) {
       ASSERT_EQ(rows.size(), 1u) << Dump(rows);
       EXPECT_EQ(rows[0][2], "DEPT");
     }},
    {"enumerate_catalogs",
     [](uint32_t h) {
       // "%" as the catalog with the other names empty asks for the list of catalogs, not for
       // tables.
       const CatalogArgs a = Args({"%", "", "", ""});
       return DRV_DDTables(h, &a);
     },
     ACK_TABLES, 5,
     [](const std::vector<Row> &rows, BackEnd be, const char *) {
       // Derby has no catalogs; the others one each.
       if (be == kDerby) {
         EXPECT_TRUE(rows.empty()) << Dump(rows);
       } else {
         EXPECT_FALSE(rows.empty());
         if (be == kHsqldb) {
           EXPECT_TRUE(HasRow(rows, {{1, "PUBLIC"}})) << Dump(rows);
         }
       }
       // An enumeration fills its own column and leaves the other four NULL; here that is column
       // 1, at index 0.
       for (const Row &row : rows) {
         EXPECT_NE(row[0], kNull);
         for (int c = 1; c < 5; ++c) EXPECT_EQ(row[c], kNull) << c;
       }
     }},
    {"enumerate_schemas",
     [](uint32_t h) {
       const CatalogArgs a = Args({"", "%", "", ""});
       return DRV_DDTables(h, &a);
     },
     ACK_TABLES, 5,
     [](const std::vector<Row> &rows, BackEnd, const char *schema) {
       EXPECT_TRUE(HasRow(rows, {{1, kNull}, {2, schema}, {3, kNull}, {4, kNull}, {5, kNull}})) << Dump(rows);
       for (const Row &row : rows) EXPECT_EQ(row[0], kNull);
     }},
    {"enumerate_table_types",
     [](uint32_t h) {
       const CatalogArgs a = Args({"", "", "", "%"});
       return DRV_DDTables(h, &a);
     },
     ACK_TABLES, 5,
     [](const std::vector<Row> &rows, BackEnd be, const char *) {
       EXPECT_TRUE(
           HasRow(rows, {{1, kNull}, {2, kNull}, {3, kNull}, {4, be == kH2 ? "BASE TABLE" : "TABLE"}}))
           << Dump(rows);
       EXPECT_TRUE(HasRow(rows, {{4, "VIEW"}}));
     }},
    {"columns",
     [](uint32_t h) {
       const CatalogArgs a = Args({nullptr, nullptr, "EMP", "%"});
       return DRV_DDColumns(h, &a);
     },
     ACK_COLUMNS, 18,
     [](const std::vector<Row> &rows, BackEnd, const char *schema) {
       // One row for each column of EMP in the schema above; ASSERT, since the checks below make
       // no sense on another table.
       ASSERT_EQ(rows.size(), 4u) << Dump(rows);
       // DEPT_ID is an INTEGER (4 in column 5), may be NULL (1 in column 11) and is the second
       // column of the table (2 in column 17).
       EXPECT_TRUE(HasRow(rows, {{2, schema}, {3, "EMP"}, {4, "DEPT_ID"}, {5, "4"}, {11, "1"}, {17, "2"}}))
           << Dump(rows);
       // ID is declared NOT NULL, so column 11 turns to 0.
       EXPECT_TRUE(HasRow(rows, {{4, "ID"}, {5, "4"}, {11, "0"}}));
       EXPECT_TRUE(HasRow(rows, {{4, "NAME"}, {5, "12"}, {7, "40"}}));
       // A timestamp reads as the ODBC 2 code 11, whatever the ODBC version.
       EXPECT_TRUE(HasRow(rows, {{4, "HIRED"}, {5, "11"}, {6, "TIMESTAMP"}})) << Dump(rows);
     }},
    {"primary_keys",
     [](uint32_t h) {
       const CatalogArgs a = Args({nullptr, nullptr, "EMP"});
       return DRV_DDPrimaryKeys(h, &a);
     },
     ACK_PRIMARY_KEYS, 6,
     [](const std::vector<Row> &rows, BackEnd, const char *) {
       // The key of EMP is the single column ID, hence one row with the sequence number 1.
       ASSERT_EQ(rows.size(), 1u) << Dump(rows);
       EXPECT_TRUE(HasRow(rows, {{3, "EMP"}, {4, "ID"}, {5, "1"}})) << Dump(rows);
     }},
    {"foreign_keys_exported",
     [](uint32_t h) {
       // Index 2 names the primary-key table and index 5 the foreign-key table. With only the
       // first given, the slot lists the keys elsewhere that refer to DEPT.
       const CatalogArgs a = Args({nullptr, nullptr, "DEPT", nullptr, nullptr, nullptr});
       return DRV_DDForeignKeys(h, &a);
     },
     ACK_FOREIGN_KEYS, 14,
     [](const std::vector<Row> &rows, BackEnd, const char *) {
       ASSERT_EQ(rows.size(), 1u) << Dump(rows);
       EXPECT_TRUE(
           HasRow(rows, {{3, "DEPT"}, {4, "ID"}, {7, "EMP"}, {8, "DEPT_ID"}, {9, "1"}, {12, "FK_EMP_DEPT"}}))
           << Dump(rows);
     }},
    {"foreign_keys_imported_empty_pk_names",
     [](uint32_t h) {
       // Only the foreign-key table is given, and the empty primary-key names count as absent. The
       // result is the keys that EMP itself holds.
       const CatalogArgs a = Args({"", "", "", nullptr, nullptr, "EMP"});
       return DRV_DDForeignKeys(h, &a);
     },
     ACK_FOREIGN_KEYS, 14,
     [](const std::vector<Row> &rows, BackEnd, const char *) {
       ASSERT_EQ(rows.size(), 1u) << Dump(rows);
       EXPECT_TRUE(HasRow(rows, {{3, "DEPT"}, {7, "EMP"}, {8, "DEPT_ID"}})) << Dump(rows);
     }},
    {"foreign_keys_cross_reference",
     [](uint32_t h) {
       // Both tables are given, so only keys from DEPT to EMP would match; the schema has the one
       // from EMP to DEPT.
       const CatalogArgs a = Args({nullptr, nullptr, "EMP", nullptr, nullptr, "DEPT"});
       return DRV_DDForeignKeys(h, &a);
     },
     ACK_FOREIGN_KEYS, 14,
     // EMP is no primary-key table of DEPT: nothing.
     [](const std::vector<Row> &rows, BackEnd, const char *) { EXPECT_TRUE(rows.empty()) << Dump(rows); }},
    {"statistics_all",
     [](uint32_t h) {
       // The first option chooses the indexes: 1 asks for all of them, 0 in the next case for
       // unique ones only. The second is the accuracy option and stays 0.
       const CatalogArgs a = Args({nullptr, nullptr, "EMP"}, {1, 0});
       return DRV_DDStatistics(h, &a);
     },
     ACK_STATISTICS, 13,
     [](const std::vector<Row> &rows, BackEnd, const char *) {
       EXPECT_TRUE(HasRow(rows, {{3, "EMP"}, {4, "1"}, {6, "IX_EMP_NAME"}, {8, "1"}, {9, "NAME"}}))
           << Dump(rows);
       // The index behind the primary key is unique, so column 4 is 0. Its name is not checked,
       // because the back end makes it up.
       EXPECT_TRUE(HasRow(rows, {{3, "EMP"}, {4, "0"}, {9, "ID"}})) << Dump(rows);
     }},
    {"statistics_unique_only",
     [](uint32_t h) {
       const CatalogArgs a = Args({nullptr, nullptr, "EMP"}, {0, 0});
       return DRV_DDStatistics(h, &a);
     },
     ACK_STATISTICS, 13,
     [](const std::vector<Row> &rows, BackEnd, const char *) {
       EXPECT_TRUE(HasRow(rows, {{4, "0"}, {9, "ID"}})) << Dump(rows);
       EXPECT_FALSE(HasRow(rows, {{6, "IX_EMP_NAME"}}));
     }},
    {"special_columns_best_row",
     [](uint32_t h) {
       // The options are column type, scope and nullable. Type 1 asks for the columns that
       // identify a row best, which is the primary key ID here; type 2 in the next case asks for
       // version columns.
       const CatalogArgs a = Args({nullptr, nullptr, "EMP"}, {1, 0, 1});
       return DRV_DDSpecialColumns(h, &a);
     },
     ACK_SPECIAL_COLUMNS, 8,
     [](const std::vector<Row> &rows, BackEnd, const char *) {
       EXPECT_TRUE(HasRow(rows, {{2, "ID"}, {3, "4"}})) << Dump(rows);
     }},
    {"special_columns_row_version",
     [](uint32_t h) {
       const CatalogArgs a = Args({nullptr, nullptr, "EMP"}, {2, 2, 1});
       return DRV_DDSpecialColumns(h, &a);
     },
     ACK_SPECIAL_COLUMNS, 8,
     // getVersionColumns: none of these back ends keeps one.
     [](const std::vector<Row> &rows, BackEnd, const char *) { EXPECT_TRUE(rows.empty()) << Dump(rows); }},
    {"table_privileges",
     [](uint32_t h) {
       const CatalogArgs a = Args({nullptr, nullptr, "EMP"});
       return DRV_DDTablePrivileges(h, &a);
     },
     ACK_TABLE_PRIVILEGES, 7,
     [](const std::vector<Row> &rows, BackEnd, const char *) {
       // Whether a back end lists privileges for the table is left open; the rows that do come
       // must belong to EMP and not to DEPT.
       for (const Row &row : rows) EXPECT_EQ(row[2], "EMP");
     }},
    {"column_privileges",
     [](uint32_t h) {
       const CatalogArgs a = Args({nullptr, nullptr, "EMP", "NAME"});
       return DRV_DDColumnPrivileges(h, &a);
     },
     ACK_COLUMN_PRIVILEGES, 8,
     [](const std::vector<Row> &rows, BackEnd, const char *) {
       // The same rule for one column: rows for the other columns of EMP must not appear.
       for (const Row &row : rows) EXPECT_EQ(row[3], "NAME");
     }},
    {"procedures",
     [](uint32_t h) {
       const CatalogArgs a = Args({nullptr, nullptr, "P_BUMP"});
       return DRV_DDProcedures(h, &a);
     },
     ACK_PROCEDURES, 8,
     [](const std::vector<Row> &rows, BackEnd, const char *schema) {
       EXPECT_TRUE(HasRow(rows, {{2, schema}, {3, "P_BUMP"}})) << Dump(rows);
     },
     true},
    {"procedure_columns",
     [](uint32_t h) {
       const CatalogArgs a = Args({nullptr, nullptr, "P_BUMP", "%"});
       return DRV_DDProcedureColumns(h, &a);
     },
     ACK_PROCEDURE_COLUMNS, 19,
     [](const std::vector<Row> &rows, BackEnd, const char *) {
       // One row for each parameter, A and B.
       ASSERT_EQ(rows.size(), 2u) << Dump(rows);
       // COLUMN_TYPE 1 in, 4 out; the columns past the JDBC 13 filled here,
       // ORDINAL_POSITION counting from 0 within the procedure.
       EXPECT_TRUE(HasRow(rows, {{3, "P_BUMP"},
                                 {4, "A"},
                                 {5, "1"},
                                 {6, "4"},
                                 {14, kNull},
                                 {15, "4"},
                                 {16, kNull},
                                 {17, kNull},
                                 {18, "0"},
                                 {19, ""}}))
           << Dump(rows);
       // B is the OUT parameter, so its column type is 4, and as the second parameter it has
       // ordinal 1.
       EXPECT_TRUE(HasRow(rows, {{4, "B"}, {5, "4"}, {6, "4"}, {18, "1"}})) << Dump(rows);
     },
     true},
    {"type_info_all", [](uint32_t h) { return DRV_DDTypeInfo(h, 0); }, ACK_TYPE_INFO, 19,
     [](const std::vector<Row> &rows, BackEnd, const char *) {
       EXPECT_TRUE(HasRow(rows, {{1, "INTEGER"}, {2, "4"}})) << Dump(rows);
       EXPECT_TRUE(HasRow(rows, {{2, "12"}}));
       EXPECT_TRUE(HasRow(rows, {{2, "11"}}));
       // Timestamps are listed under 11, so 93 must not show up beside it.
       EXPECT_FALSE(HasRow(rows, {{2, "93"}}));
     }},
    {"type_info_timestamp", [](uint32_t h) { return DRV_DDTypeInfo(h, 93); }, ACK_TYPE_INFO, 19,
     [](const std::vector<Row> &rows, BackEnd, const char *) {
       // The loop below would pass on an empty result, so the rows have to be there first.
       ASSERT_FALSE(rows.empty());
       EXPECT_TRUE(HasRow(rows, {{1, "TIMESTAMP"}})) << Dump(rows);
       for (const Row &row : rows) EXPECT_EQ(row[1], "11") << row[0];
     }},
    {"type_info_date", [](uint32_t h) { return DRV_DDTypeInfo(h, 9); }, ACK_TYPE_INFO, 19,
     [](const std::vector<Row> &rows, BackEnd, const char *) {
       ASSERT_FALSE(rows.empty());
       EXPECT_TRUE(HasRow(rows, {{1, "DATE"}, {2, "9"}})) << Dump(rows);
       for (const Row &row : rows) EXPECT_EQ(row[1], "9") << row[0];
     }},
    {"type_info_unknown_type", [](uint32_t h) { return DRV_DDTypeInfo(h, 555); }, ACK_TYPE_INFO, 19,
     [](const std::vector<Row> &rows, BackEnd, const char *) { EXPECT_TRUE(rows.empty()) << Dump(rows); }},
};

using SlotParam = std::tuple<BackEnd, SlotCase>;
class SlotTest : public ::testing::TestWithParam<SlotParam> {};

TEST_P(SlotTest, RowsAndLayout) {
  const auto &[be, c] = GetParam();
  // Skipped before a session is opened, since nothing could be checked on the other back ends.
  if (c.hsqldbOnly && be != kHsqldb) GTEST_SKIP() << "procedures on HSQLDB only";
  // The text mode is fixed when the connection is made, so each mode gets a new session and with
  // it a new database.
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    Session s(be, wide);
    ASSERT_EQ(c.call(s.handle()), 0) << s.Errors();
    AgentStmtRec *stmt = s.stmt();
    EXPECT_EQ(stmt->catalogKind, c.kind);
    EXPECT_EQ(stmt->colCount, c.columns);
    // Text columns follow the statement's text mode.
    for (uint16_t i = 0; i < stmt->colCount; ++i) {
      const ColDesc &d = stmt->cols[i];
      // Numeric and date columns have the same type in both modes; only 12 and -9, the narrow and
      // wide text types, are compared.
      if (d.sqlType != 12 && d.sqlType != -9) continue;
      if (d.columnSize == 1) continue;  // ASC_OR_DESC stays narrow
      EXPECT_EQ(d.sqlType, wide ? -9 : 12) << d.name;
      EXPECT_EQ(d.bufferType, wide ? BT_WSTR : BT_CSTR) << d.name;
    }
    // Starts at -1 so that the 0 expected below can only come from FetchAll.
    int rc = -1;
    const std::vector<Row> rows = FetchAll(s.handle(), &rc);
    EXPECT_EQ(rc, 0) << s.Errors();
    c.check(rows, be, SchemaOf(be));
  }
}

// Combine pairs each back end with each case, which gives names such as Derby_columns.
INSTANTIATE_TEST_SUITE_P(Catalog, SlotTest,
                         ::testing::Combine(::testing::Values(kH2, kHsqldb, kDerby),
                                            ::testing::ValuesIn(kSlotCases)),
                         [](const auto &info) {
                           return std::string(kBackEndNames[std::get<0>(info.param)]) + "_" +
                                  std::get<1>(info.param).name;
                         });

// Type information for 93 and for 11 lists the same rows, the source's
// TIMESTAMP row among them, shown as 11.
TEST(TypeInfo, TimestampAndItsOdbcTwoCodeGiveTheSameRows) {
  // Type information comes from the back end itself, so the session leaves out the schema.
  Session s(kH2, false, false);
  ASSERT_EQ(DRV_DDTypeInfo(s.handle(), 93), 0) << s.Errors();
  const std::vector<Row> odbc3 = FetchAll(s.handle());
  // Runs on the same statement, whose first result has been read to its end by then.
  ASSERT_EQ(DRV_DDTypeInfo(s.handle(), 11), 0) << s.Errors();
  const std::vector<Row> odbc2 = FetchAll(s.handle());
  // Compares whole rows, so the order and every shown column must agree too.
  EXPECT_EQ(odbc3, odbc2);
  EXPECT_TRUE(HasRow(odbc3, {{1, "TIMESTAMP"}, {2, "11"}, {4, "TIMESTAMP '"}, {5, "'"}})) << Dump(odbc3);
}

// ---------------------------------------------------------------------------
// NON_UNIQUE arrives as a boolean from these back ends: read through a
// one-byte buffer, described as SMALLINT still.

TEST(Statistics, BooleanNonUniqueReadsAsBit) {
  for (const BackEnd be : {kH2, kHsqldb, kDerby}) {
    SCOPED_TRACE(kBackEndNames[be]);
    Session s(be);
    const CatalogArgs a = Args({nullptr, nullptr, "EMP"}, {1, 0});
    ASSERT_EQ(DRV_DDStatistics(s.handle(), &a), 0) << s.Errors();
    // Index 3 is column 4 of the layout. The reference points into the statement's descriptors, so
    // it is read before the statement is used again.
    const ColDesc &nonUnique = s.stmt()->cols[3];
    EXPECT_STREQ(nonUnique.name, "NON_UNIQUE");
    EXPECT_EQ(nonUnique.sqlType, 5);
    // JDBC_LayoutBuild without metadata gives this column a two-byte SMALLINT buffer. Once the
    // back end's metadata says boolean, only the buffer type and length change; the SQL type above
    // stays 5.
    EXPECT_EQ(nonUnique.bufferType, BT_BIT);
    EXPECT_EQ(nonUnique.bufferLength, 1);
    // The other SMALLINT columns keep their 16-bit buffers.
    EXPECT_EQ(s.stmt()->cols[6].bufferType, BT_I16);
  }
}

// ---------------------------------------------------------------------------
// Names of 60 CJK characters (180 UTF-8 bytes) come back whole, on narrow and
// wide connections: the text buffers hold the longest encoding of 128
// characters, not 128 bytes.

TEST(LongNames, CjkTableNameComesBackWhole) {
  std::string name;
  // Three bytes for each of 60 characters make 180, more than a buffer of 128 bytes could hold.
  for (int i = 0; i < 60; ++i) name += "\xE8\xA1\xA8";  // U+8868
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    Session s(kH2, wide, false);
    // The double quotes make the text a delimited identifier. The column gets the same name, so
    // one table checks both the table and the column name buffer.
    s.Exec(("CREATE TABLE \"" + name + "\" (\"" + name + "\" INTEGER)").c_str());
    const CatalogArgs tables = Args({nullptr, nullptr, name.c_str(), nullptr});
    ASSERT_EQ(DRV_DDTables(s.handle(), &tables), 0) << s.Errors();
    std::vector<Row> rows = FetchAll(s.handle());
    ASSERT_EQ(rows.size(), 1u) << Dump(rows);
    EXPECT_EQ(rows[0][2], name);
    const CatalogArgs columns = Args({nullptr, nullptr, name.c_str(), "%"});
    // A second slot on the same statement replaces the result of the first.
    ASSERT_EQ(DRV_DDColumns(s.handle(), &columns), 0) << s.Errors();
    rows = FetchAll(s.handle());
    ASSERT_EQ(rows.size(), 1u) << Dump(rows);
    EXPECT_EQ(rows[0][2], name);
    EXPECT_EQ(rows[0][3], name);
  }
}

// ---------------------------------------------------------------------------
// A query that fails leaves the statement reset: no result, nothing to fetch,
// the error on the statement's list.

TEST(Failure, FailingColumnsLeavesTheStatementReset) {
  Session s(kH2);
  const CatalogArgs tables = Args({nullptr, nullptr, "%", nullptr});
  // A first result has to exist, otherwise the checks below could not tell a reset statement from
  // one that was never used.
  ASSERT_EQ(DRV_DDTables(s.handle(), &tables), 0) << s.Errors();
  ASSERT_NE(s.stmt()->jRs, nullptr);
  // The JDBC connection closed behind the agent: every metadata query fails.
  AgentConnRec *conn = s.connRec();
  // Closes only the JDBC connection. The agent's handle stays valid, and the session's destructor
  // still expects the statement to be freed and the disconnect to return 0.
  ASSERT_EQ(JC_ConnClose(conn, conn->connection), 0);
  const CatalogArgs columns = Args({nullptr, nullptr, "EMP", "%"});
  EXPECT_NE(DRV_DDColumns(s.handle(), &columns), 0);
  AgentStmtRec *stmt = s.stmt();
  EXPECT_EQ(stmt->jRs, nullptr);
  EXPECT_EQ(stmt->jRsmd, nullptr);
  EXPECT_EQ(stmt->colCount, 0);
  EXPECT_EQ(stmt->catalogKind, ACK_NONE);
  EXPECT_EQ(stmt->flags & (ASF_EXECUTED | ASF_RESULT_SET), 0);
  EXPECT_FALSE(s.Errors().empty());
  RowBuffer rows{};
  EXPECT_EQ(DRV_Fetch(s.handle(), 1, &rows), ERR_FUNCTION_SEQUENCE);  // no result to fetch from
  // The buffer is released after the refused fetch as well, as after any other.
  RB_Destroy(&rows);
}

// ---------------------------------------------------------------------------
// The type-name map: column attributes 14 (type name), 27 and 28 (literal
// prefix and suffix) from the back end's type information, on narrow and
// wide connections.

struct AttrCase {
  const char *name;
  BackEnd be;
  bool wide;
  // Per column of "SELECT ID, NAME, HIRED FROM EMP": type name, prefix, suffix.
  const char *texts[3][3];
};
void PrintTo(const AttrCase &c, std::ostream *os) { *os << c.name; }

class TypeNameMapTest : public ::testing::TestWithParam<AttrCase> {};

TEST_P(TypeNameMapTest, ColumnAttributesCarryTheSourceTypeNames) {
  const AttrCase &c = GetParam();
  Session s(c.be, c.wide);
  // Prepared but not executed: the attributes have to be available before there is a result.
  ASSERT_EQ(DRV_Prepare(s.handle(), "SELECT ID, NAME, HIRED FROM EMP"), 0) << s.Errors();
  uint16_t colCount = 0;
  int16_t rowCount = 0;
  ColDesc *cols = nullptr;
  ColAttrValue *rows = nullptr;
  ASSERT_EQ(DRV_ColAttributes(s.handle(), &colCount, &rowCount, &cols, &rows), 0) << s.Errors();
  ASSERT_EQ(colCount, 3);
  std::string got[3][3];
  for (int16_t i = 0; i < rowCount; ++i) {
    const ColAttrValue &r = rows[i];
    // Rows for other attributes or with values that are not text are passed over. The next line
    // maps attribute 14 to slot 0, 27 to 1 and 28 to 2, in the order of AttrCase::texts; a slot
    // without a row keeps the empty string.
    if (r.column < 1 || r.column > 3 || r.kind != CAK_TEXT) continue;
    const int slot = r.attrId == 14 ? 0 : r.attrId == 27 ? 1 : r.attrId == 28 ? 2 : -1;
    if (slot >= 0) got[r.column - 1][slot] = r.value.text != nullptr ? r.value.text : "<none>";
  }
  for (int col = 0; col < 3; ++col) {
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(got[col][k], c.texts[col][k]) << "column " << col + 1 << " attribute " << k;
  }
  // The values own texts of their own, so they are freed one by one before the array that holds
  // them. The descriptors are a separate allocation, and all of it belongs to the caller.
  for (int16_t i = 0; i < rowCount; ++i) ColAttr_FreeValue(&rows[i]);
  heap_Free(rows);
  ColDescs_Free(cols, colCount);
}

// The texts must arrive exactly as the back end lists them: the timestamp prefix has a blank
// before the quote on H2 and none on Derby. Narrow and wide rows of one back end expect the same
// texts.
const AttrCase kAttrCases[] = {
    // H2 lists VARCHAR_IGNORECASE as 12 too, after CHARACTER VARYING: the
    // first row of a type wins, and the prefix is kept whole.
    {"H2_narrow",
     kH2,
     false,
     {{"INTEGER", "", ""}, {"CHARACTER VARYING", "'", "'"}, {"TIMESTAMP", "TIMESTAMP '", "'"}}},
    // Wide text columns are described as -9, which no source lists: the
    // narrow twin's entry answers.
    {"H2_wide",
     kH2,
     true,
     {{"INTEGER", "", ""}, {"CHARACTER VARYING", "'", "'"}, {"TIMESTAMP", "TIMESTAMP '", "'"}}},
    {"Derby_narrow",
     kDerby,
     false,
     {{"INTEGER", "", ""}, {"VARCHAR", "'", "'"}, {"TIMESTAMP", "TIMESTAMP'", "'"}}},
    {"Derby_wide",
     kDerby,
     true,
     {{"INTEGER", "", ""}, {"VARCHAR", "'", "'"}, {"TIMESTAMP", "TIMESTAMP'", "'"}}},
};

INSTANTIATE_TEST_SUITE_P(Catalog, TypeNameMapTest, ::testing::ValuesIn(kAttrCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The initial-SQL file: a failing statement in the middle is logged, its
// error does not stay on the connection's list, and the statements after it
// run. The name is given without its ".sql".

TEST(InitialSql, FailingMiddleStatementIsLoggedAndTheRestRuns) {
  const char *tmp = getenv("TMPDIR");
  // One file per process: the plain and the -Xcheck:jni runs share TMPDIR.
  const std::string base =
      std::string(tmp != nullptr ? tmp : "/tmp") + "/catalog_vm_init_" + std::to_string(getpid());
  FILE *file = fopen((base + ".sql").c_str(), "w");
  ASSERT_NE(file, nullptr);
  // The failing INSERT spans two lines and the line for INIT_B ends in CR LF, so the file also
  // exercises joined lines and both line ends. The last INSERT proves that the run went on after
  // the failure.
  fputs(
      "# set-up of every connection\n"
      "CREATE TABLE INIT_A (X INTEGER);\n"
      "INSERT INTO NO_SUCH_TABLE\n"
      "  VALUES (1);\n"
      "CREATE TABLE INIT_B (X INTEGER);\r\n"
      "INSERT INTO INIT_B VALUES (7);\n",
      file);
  fclose(file);

  // A heap copy is needed because the connect takes the string over; a pointer into base would not
  // be its own to keep.
  DrvConnectOptions.InitialSQL = heap_Strdup(base.c_str());
  // Has to start before the connect, since the file runs, and its errors are logged, inside
  // AgentConnect.
  LogCapture err;
  uint32_t conn = 0;
  JDBC_LibReady = 1;
  const std::string url = FreshUrl(kH2);
  ASSERT_EQ(AgentConnect(kAgentH2.classList, url.c_str(), &conn), 0) << Joined(AgentErrors(AgentServer()));
  const std::string log = err.Finish();
  EXPECT_EQ(DrvConnectOptions.InitialSQL, nullptr);  // the connection took it over
  EXPECT_NE(log.find("Error while processing initial SQL statement:"), std::string::npos) << log;
  EXPECT_NE(log.find("NO_SUCH_TABLE"), std::string::npos) << log;
  EXPECT_EQ(log.find("Unterminated"), std::string::npos) << log;
  EXPECT_TRUE(AgentErrors(conn).empty());
  // Succeeds only if the statement before the failing one created INIT_A.
  EXPECT_EQ(AgentExec(AgentConn(conn), "INSERT INTO INIT_A VALUES (1)"), 0);
  uint32_t stmt = 0;
  ASSERT_EQ(DRV_AllocStmt(conn, &stmt), 0);
  ASSERT_EQ(DRV_Execute2(stmt, "SELECT X FROM INIT_B", nullptr, 0, nullptr), 0) << Joined(AgentErrors(stmt));
  // The value 7 shows that both statements after the failure ran, and in order.
  EXPECT_EQ(FetchAll(stmt), std::vector<Row>{Row{"7"}});
  EXPECT_EQ(DRV_FreeStmt(stmt), 0);
  EXPECT_EQ(DRV_Disconnect(conn), 0);
  remove((base + ".sql").c_str());
}

// A missing file is logged with the name it was looked for under; the
// connect succeeds.
TEST(InitialSql, MissingFileIsLoggedAndTheConnectSucceeds) {
  // The name has no ".sql"; the log text below shows that the suffix was added before the file was
  // opened.
  DrvConnectOptions.InitialSQL = heap_Strdup("/nonexistent/dir/init");
  LogCapture err;
  uint32_t conn = 0;
  JDBC_LibReady = 1;
  const std::string url = FreshUrl(kH2);
  ASSERT_EQ(AgentConnect(kAgentH2.classList, url.c_str(), &conn), 0);
  const std::string log = err.Finish();
  EXPECT_NE(
      log.find("unable to read from initial SQL file /nonexistent/dir/init.sql (No such file or directory)"),
      std::string::npos)
      << log;
  // The problem belongs in the log alone, so a caller who asks the connection for errors must find
  // none.
  EXPECT_TRUE(AgentErrors(conn).empty());
  EXPECT_EQ(DRV_Disconnect(conn), 0);
}

}  // namespace
