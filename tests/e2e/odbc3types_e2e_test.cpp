// ODBC 3 type answers through the unixODBC Driver Manager, as clients read
// them: SQLGetTypeInfo codes and sizes, a timestamp parameter bound at the
// size the type information gives, SQLColumns rows, columns of types ODBC
// lacks (uuid, json), column attributes, and the ODBC 2 codes an ODBC 2
// application gets. Runs on H2, HSQLDB and PostgreSQL, both builds.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

// The SQL types an ODBC 3 application may be given.
const std::set<int> kOdbc3Types = {1, 2, 3, 4, 5, 6, 7, 8, 12, 91, 92, 93,
                                   -1, -2, -3, -4, -5, -6, -7, -8, -9, -10};

bool IsCharacter(int type) {
  return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR || type == SQL_WCHAR ||
         type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
}

class Odbc3Types : public E2eTest {
 protected:
  // Text of column c of the current row ("" and *isNull for NULL).
  std::string Text(SQLHSTMT st, SQLUSMALLINT c, bool *isNull = nullptr) {
    SQLLEN ind = 0;
    std::string out;
    if (wide()) {
      SQLWCHAR buf[1024] = {};
      if (!CheckStmtOn(st, SQLGetData(st, c, SQL_C_WCHAR, buf, sizeof buf, &ind), "SQLGetData(W)")) return "";
      if (ind != SQL_NULL_DATA) out = Narrow(buf, static_cast<size_t>(ind) / sizeof(SQLWCHAR));
    } else {
      SQLCHAR buf[2048] = {};
      if (!CheckStmtOn(st, SQLGetData(st, c, SQL_C_CHAR, buf, sizeof buf, &ind), "SQLGetData")) return "";
      if (ind != SQL_NULL_DATA) out = reinterpret_cast<char *>(buf);
    }
    if (isNull != nullptr) *isNull = ind == SQL_NULL_DATA;
    return out;
  }

  // Integer of column c of the current row; *isNull for NULL.
  long Long(SQLHSTMT st, SQLUSMALLINT c, bool *isNull = nullptr) {
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    CheckStmtOn(st, SQLGetData(st, c, SQL_C_SLONG, &v, 0, &ind), "SQLGetData(SLONG)");
    if (isNull != nullptr) *isNull = ind == SQL_NULL_DATA;
    return v;
  }

  bool CheckStmtOn(SQLHSTMT st, SQLRETURN rc, const std::string &what) {
    return Check(rc, SQL_HANDLE_STMT, st, what);
  }

  // A result column's name as SQLDescribeCol gives it.
  std::string ColumnName(SQLHSTMT st, SQLUSMALLINT c) {
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (wide()) {
      SQLWCHAR name[128] = {};
      SQLDescribeColW(st, c, name, 128, &length, &type, &size, &digits, &nullable);
      return Narrow(name, static_cast<size_t>(length));
    }
    SQLCHAR name[256] = {};
    SQLDescribeCol(st, c, name, sizeof name, &length, &type, &size, &digits, &nullable);
    return reinterpret_cast<char *>(name);
  }

  // A text column attribute.
  std::string TextAttr(SQLHSTMT st, SQLUSMALLINT c, SQLUSMALLINT field) {
    SQLSMALLINT length = 0;
    if (wide()) {
      SQLWCHAR buf[256] = {};
      if (!CheckStmtOn(st, SQLColAttributeW(st, c, field, buf, sizeof buf, &length, nullptr), "SQLColAttributeW"))
        return "";
      return Narrow(buf, static_cast<size_t>(length) / sizeof(SQLWCHAR));
    }
    SQLCHAR buf[512] = {};
    if (!CheckStmtOn(st, SQLColAttribute(st, c, field, buf, sizeof buf, &length, nullptr), "SQLColAttribute"))
      return "";
    return reinterpret_cast<char *>(buf);
  }

  SQLLEN NumAttr(SQLHSTMT st, SQLUSMALLINT c, SQLUSMALLINT field) {
    SQLLEN v = 0;
    CheckStmtOn(st, SQLColAttribute(st, c, field, nullptr, 0, nullptr, &v), "SQLColAttribute(numeric)");
    return v;
  }

  struct TypeInfoRow {
    std::string name;
    int dataType;
    long columnSize;
    bool sizeNull;
    int sqlDataType;
    bool sqlDataTypeNull;
  };

  // Every row of SQLGetTypeInfo(type) on the fixture's statement.
  std::vector<TypeInfoRow> TypeInfo(SQLSMALLINT type) {
    std::vector<TypeInfoRow> rows;
    if (!CheckStmt(SQLGetTypeInfo(stmt_, type), "SQLGetTypeInfo(" + std::to_string(type) + ")")) return rows;
    while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
      TypeInfoRow r{};
      r.name = Text(stmt_, 1);
      r.dataType = static_cast<int>(Long(stmt_, 2));
      r.columnSize = Long(stmt_, 3, &r.sizeNull);
      r.sqlDataType = static_cast<int>(Long(stmt_, 16, &r.sqlDataTypeNull));
      rows.push_back(r);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return rows;
  }

  // The back end's name for an unbounded text column.
  std::string TextColumnType() const {
    return backend() == Backend::kPostgres ? "text" : "clob";
  }
};

// SQLGetTypeInfo(SQL_ALL_TYPES) speaks ODBC only: every DATA_TYPE in ODBC 3's
// set, SQL_DATA_TYPE never NULL (9 for the date-time types), rows ordered by
// DATA_TYPE, and the result's columns carry ODBC's names.
TEST_P(Odbc3Types, TypeInfoHasOnlyOdbcCodes) {
  ASSERT_TRUE(CheckStmt(SQLGetTypeInfo(stmt_, SQL_ALL_TYPES), "SQLGetTypeInfo(ALL)"));
  EXPECT_EQ(ColumnName(stmt_, 14), "MINIMUM_SCALE");
  SQLFreeStmt(stmt_, SQL_CLOSE);
  const std::vector<TypeInfoRow> rows = TypeInfo(SQL_ALL_TYPES);
  ASSERT_FALSE(rows.empty());
  int previous = -1000;
  for (const TypeInfoRow &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(kOdbc3Types.count(r.dataType), 1u) << r.dataType;
    EXPECT_FALSE(r.sqlDataTypeNull);
    EXPECT_EQ(r.sqlDataType, r.dataType >= 91 ? 9 : r.dataType);
    EXPECT_GE(r.dataType, previous) << "rows out of DATA_TYPE order";
    previous = r.dataType;
  }
}

// Asking for SQL_TYPE_TIMESTAMP or SQL_TIMESTAMP finds the same rows, sized
// for the back end's fraction (26 for microseconds, 29 for nanoseconds).
TEST_P(Odbc3Types, TimestampTypeInfoBothCodesSameRows) {
  const std::vector<TypeInfoRow> by93 = TypeInfo(SQL_TYPE_TIMESTAMP);
  const std::vector<TypeInfoRow> by11 = TypeInfo(SQL_TIMESTAMP);
  ASSERT_FALSE(by93.empty());
  ASSERT_EQ(by93.size(), by11.size());
  for (size_t i = 0; i < by93.size(); ++i) {
    EXPECT_EQ(by93[i].name, by11[i].name);
    EXPECT_EQ(by93[i].dataType, SQL_TYPE_TIMESTAMP);
    EXPECT_EQ(by11[i].dataType, SQL_TYPE_TIMESTAMP);
  }
  EXPECT_TRUE(by93[0].columnSize == 26 || by93[0].columnSize == 29) << by93[0].columnSize;
  // A type the back end lists under a JDBC code ODBC lacks is found by its
  // ODBC code: BOOLEAN as SQL_BIT, CLOB as SQL_LONGVARCHAR.
  for (const TypeInfoRow &r : TypeInfo(SQL_BIT)) EXPECT_EQ(r.dataType, SQL_BIT);
  if (backend() != Backend::kPostgres) {
    const std::vector<TypeInfoRow> longText = TypeInfo(SQL_LONGVARCHAR);
    ASSERT_FALSE(longText.empty());
    for (const TypeInfoRow &r : longText) EXPECT_EQ(r.dataType, SQL_LONGVARCHAR) << r.name;
  }
}

// A client binds a timestamp parameter at the TIMESTAMP row's COLUMN_SIZE
// (and the digits it implies), as pyodbc does: the microseconds survive.
TEST_P(Odbc3Types, TimestampParameterAtTypeInfoSizeKeepsFraction) {
  const std::vector<TypeInfoRow> rows = TypeInfo(SQL_TYPE_TIMESTAMP);
  ASSERT_FALSE(rows.empty());
  const SQLULEN size = static_cast<SQLULEN>(rows[0].columnSize);
  const SQLSMALLINT digits = size > 20 ? static_cast<SQLSMALLINT>(size - 20) : 0;
  ExecQuiet("DROP TABLE o3t_ts");
  ASSERT_TRUE(Exec("CREATE TABLE o3t_ts (ts timestamp)"));
  ASSERT_TRUE(Prepare("INSERT INTO o3t_ts VALUES (?)"));
  SQL_TIMESTAMP_STRUCT ts = {2024, 2, 29, 4, 5, 6, 789012000};
  SQLLEN ind = sizeof ts;
  ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                                         size, digits, &ts, sizeof ts, &ind),
                        "SQLBindParameter"));
  ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "SQLExecute"));
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT ts FROM o3t_ts"), "SELECT"));
  ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "SQLFetch"));
  SQL_TIMESTAMP_STRUCT back{};
  ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 1, SQL_C_TYPE_TIMESTAMP, &back, sizeof back, &ind), "SQLGetData"));
  EXPECT_EQ(back.second, 6);
  EXPECT_EQ(back.fraction, 789012000u);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  Exec("DROP TABLE o3t_ts");
}

// SQLColumns gives ODBC codes and fills BUFFER_LENGTH and SQL_DATA_TYPE.
TEST_P(Odbc3Types, ColumnsGiveOdbcCodesAndBufferLengths) {
  ExecQuiet("DROP TABLE o3t_cols");
  std::string ddl = "CREATE TABLE o3t_cols (i int, v varchar(40), tx " + TextColumnType() +
                    ", d date, ts timestamp, n numeric(12,2), b boolean";
  if (backend() == Backend::kPostgres) ddl += ", u uuid";
  ASSERT_TRUE(Exec(ddl + ")"));
  const char *table = backend() == Backend::kPostgres ? "o3t_cols" : "O3T_COLS";
  SQLRETURN rc;
  if (wide()) {
    auto w = Widen(table);
    rc = SQLColumnsW(stmt_, nullptr, 0, nullptr, 0, w.data(), static_cast<SQLSMALLINT>(w.size()), nullptr, 0);
  } else {
    rc = SQLColumns(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR *)table, SQL_NTS, nullptr, 0);
  }
  ASSERT_TRUE(CheckStmt(rc, "SQLColumns"));
  struct Want {
    int type;
    long bufferLength;  // -1: any, not NULL
    int sqlDataType;
    int sub;            // 0: NULL
  };
  const std::vector<Want> want = {
      {SQL_INTEGER, 4, SQL_INTEGER, 0},
      {SQL_VARCHAR, 160, SQL_VARCHAR, 0},
      {SQL_LONGVARCHAR, -1, SQL_LONGVARCHAR, 0},
      {SQL_TYPE_DATE, 6, SQL_DATETIME, SQL_CODE_DATE},
      {SQL_TYPE_TIMESTAMP, 16, SQL_DATETIME, SQL_CODE_TIMESTAMP},
      {SQL_NUMERIC, 14, SQL_NUMERIC, 0},
      {SQL_BIT, 1, SQL_BIT, 0},
      {0, -1, 0, 0},  // uuid: some character type
  };
  size_t n = 0;
  while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
    ASSERT_LT(n, want.size());
    const Want &w = want[n++];
    const std::string column = Text(stmt_, 4);
    SCOPED_TRACE(column);
    bool sizeNull = false, bufferNull = false, dataNull = false, subNull = false;
    const int type = static_cast<int>(Long(stmt_, 5));
    (void)Long(stmt_, 7, &sizeNull);
    const long buffer = Long(stmt_, 8, &bufferNull);
    const int sqlDataType = static_cast<int>(Long(stmt_, 14, &dataNull));
    const int sub = static_cast<int>(Long(stmt_, 15, &subNull));
    if (w.type != 0) {
      EXPECT_EQ(type, w.type);
      EXPECT_EQ(sqlDataType, w.sqlDataType);
    } else {
      EXPECT_TRUE(IsCharacter(type)) << type;
    }
    EXPECT_FALSE(sizeNull);
    EXPECT_FALSE(bufferNull);
    EXPECT_FALSE(dataNull);
    if (w.bufferLength >= 0) {
      EXPECT_EQ(buffer, w.bufferLength);
    }
    EXPECT_GT(buffer, 0);
    EXPECT_EQ(subNull, w.sub == 0);
    if (w.sub != 0) {
      EXPECT_EQ(sub, w.sub);
    }
  }
  EXPECT_EQ(n, backend() == Backend::kPostgres ? 8u : 7u);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  Exec("DROP TABLE o3t_cols");
}

// A value ODBC has no type for (PostgreSQL uuid and json, H2's json) is
// described as character text, named by its own type, and reads back as text.
TEST_P(Odbc3Types, UuidAndJsonAreText) {
  if (backend() == Backend::kHsqldb) GTEST_SKIP() << "HSQLDB has no uuid or json type";
  std::string sql;
  std::vector<std::string> want;
  if (backend() == Backend::kPostgres) {
    sql = "SELECT CAST('a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11' AS uuid), CAST('{\"a\": 1}' AS json)";
    want = {"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "{\"a\": 1}"};
  } else {
    sql = "SELECT JSON '{\"a\":1}'";
    want = {"{\"a\":1}"};
  }
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, sql), sql));
  for (SQLUSMALLINT c = 1; c <= want.size(); ++c) {
    SCOPED_TRACE(c);
    const SQLLEN type = NumAttr(stmt_, c, SQL_DESC_CONCISE_TYPE);
    EXPECT_TRUE(IsCharacter(static_cast<int>(type))) << type;
    EXPECT_EQ(IsCharacter(static_cast<int>(type)) && wide(),
              type == SQL_WCHAR || type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR);
    if (backend() == Backend::kPostgres) {
      EXPECT_EQ(TextAttr(stmt_, c, SQL_DESC_TYPE_NAME), c == 1 ? "uuid" : "json");
    }
  }
  ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "SQLFetch"));
  for (SQLUSMALLINT c = 1; c <= want.size(); ++c) EXPECT_EQ(Text(stmt_, c), want[c - 1]);
  SQLFreeStmt(stmt_, SQL_CLOSE);
}

// Column attributes: the underlying column beside the label, the column's
// own type name, ODBC's sizes, the octet length a client can allocate by,
// an unbounded text column described as LONG, and SQL_DRIVER_VER's form.
TEST_P(Odbc3Types, ColumnAttributesAndSizes) {
  ExecQuiet("DROP TABLE o3t_attr");
  ASSERT_TRUE(Exec("CREATE TABLE o3t_attr (v varchar(40), tx " + TextColumnType() +
                   ", dbl double precision, ts timestamp)"));
  ASSERT_TRUE(Exec("INSERT INTO o3t_attr VALUES ('x', 'long text', 0.5, NULL)"));
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT v AS alias, tx, dbl, ts FROM o3t_attr"), "SELECT"));
  std::string base = TextAttr(stmt_, 1, SQL_DESC_BASE_COLUMN_NAME);
  for (char &ch : base) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(base, "V");
  std::string label = TextAttr(stmt_, 1, SQL_DESC_LABEL);
  for (char &ch : label) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(label, "ALIAS");
  EXPECT_EQ(NumAttr(stmt_, 1, SQL_DESC_CONCISE_TYPE), wide() ? SQL_WVARCHAR : SQL_VARCHAR);
  EXPECT_EQ(NumAttr(stmt_, 1, SQL_DESC_LENGTH), 40);
  EXPECT_EQ(NumAttr(stmt_, 1, SQL_DESC_OCTET_LENGTH), wide() ? 80 : 160);
  const SQLLEN textType = NumAttr(stmt_, 2, SQL_DESC_CONCISE_TYPE);
  EXPECT_EQ(textType, wide() ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR);
  EXPECT_GT(NumAttr(stmt_, 2, SQL_DESC_DISPLAY_SIZE), 0);
  EXPECT_EQ(NumAttr(stmt_, 3, SQL_DESC_CONCISE_TYPE), SQL_DOUBLE);
  EXPECT_EQ(NumAttr(stmt_, 3, SQL_DESC_DISPLAY_SIZE), 24);
  EXPECT_EQ(NumAttr(stmt_, 4, SQL_DESC_CONCISE_TYPE), SQL_TYPE_TIMESTAMP);
  EXPECT_EQ(NumAttr(stmt_, 4, SQL_DESC_TYPE), SQL_DATETIME);
  if (backend() == Backend::kPostgres) {
    EXPECT_EQ(TextAttr(stmt_, 2, SQL_DESC_TYPE_NAME), "text");
  }
  ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "SQLFetch"));
  EXPECT_EQ(Text(stmt_, 2), "long text");
  SQLFreeStmt(stmt_, SQL_CLOSE);
  Exec("DROP TABLE o3t_attr");

  char version[64] = {};
  SQLSMALLINT length = 0;
  ASSERT_TRUE(CheckDbc(SQLGetInfo(dbc_, SQL_DRIVER_VER, version, sizeof version, &length), "SQL_DRIVER_VER"));
  const std::string v = version;
  ASSERT_EQ(v.size(), 10u) << v;
  EXPECT_EQ(v[2], '.');
  EXPECT_EQ(v[5], '.');

  ASSERT_TRUE(CheckStmt(SQLProcedures(stmt_, nullptr, 0, nullptr, 0, nullptr, 0), "SQLProcedures"));
  EXPECT_EQ(ColumnName(stmt_, 6), "NUM_RESULT_SETS");
  SQLFreeStmt(stmt_, SQL_CLOSE);
}

// An ODBC 2 application gets the ODBC 2 date-time codes from descriptions
// and type information alike.
TEST_P(Odbc3Types, Odbc2ApplicationSeesOdbc2Codes) {
  VersionedConnection odbc2;
  ASSERT_TRUE(ConnectAs(SQL_OV_ODBC2, &odbc2));
  const SQLHSTMT st = odbc2.stmt;
  const std::string sql = backend() == Backend::kHsqldb
                              ? "SELECT CAST(NULL AS timestamp) FROM (VALUES(0))"
                              : "SELECT CAST(NULL AS timestamp)";
  ASSERT_TRUE(CheckStmtOn(st, ExecDirect(st, sql), sql));
  SQLSMALLINT type = 0, digits = 0, nullable = 0, length = 0;
  SQLULEN size = 0;
  SQLCHAR name[64];
  ASSERT_TRUE(CheckStmtOn(st, SQLDescribeCol(st, 1, name, sizeof name, &length, &type, &size, &digits, &nullable),
                          "SQLDescribeCol"));
  EXPECT_EQ(type, SQL_TIMESTAMP);
  SQLFreeStmt(st, SQL_CLOSE);
  ASSERT_TRUE(CheckStmtOn(st, SQLGetTypeInfo(st, SQL_TIMESTAMP), "SQLGetTypeInfo(11)"));
  int rows = 0;
  while (SQL_SUCCEEDED(SQLFetch(st))) {
    ++rows;
    EXPECT_EQ(Long(st, 2), SQL_TIMESTAMP);
  }
  EXPECT_GT(rows, 0);
}

std::vector<Target> TypeTargets() {
  std::vector<Target> out;
  for (const Target &t : AllTargets()) {
    if (t.backend != Backend::kDerby) out.push_back(t);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Types, Odbc3Types, ::testing::ValuesIn(TypeTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
