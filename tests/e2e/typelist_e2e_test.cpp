// The type list and the capability answers a client plans by, through the
// unixODBC Driver Manager on PostgreSQL, H2, HSQLDB and Derby, both builds.
//
// Type list: SQLGetTypeInfo is ordered by DATA_TYPE, offers no array or
// system type, lists every type that SQLColumns, SQLDescribeCol and
// SQLColAttribute describe a column by, and its first row of a type is the
// general-purpose one: a table created from it keeps what is stored.
//
// Capabilities: each statement and grammar mask says something on every
// back end, and what it says runs there; what SQL_CONVERT_* says, CAST does.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

class TypeList : public E2eTest {
 protected:
  bool CheckOn(SQLHSTMT st, SQLRETURN rc, const std::string &what) { return Check(rc, SQL_HANDLE_STMT, st, what); }

  // Text of column c of the current row ("" for NULL).
  std::string Text(SQLHSTMT st, SQLUSMALLINT c) {
    SQLLEN ind = 0;
    if (wide()) {
      SQLWCHAR buf[512] = {};
      if (!CheckOn(st, SQLGetData(st, c, SQL_C_WCHAR, buf, sizeof buf, &ind), "SQLGetData(W)")) return "";
      return ind == SQL_NULL_DATA ? "" : Narrow(buf, static_cast<size_t>(ind) / sizeof(SQLWCHAR));
    }
    SQLCHAR buf[1024] = {};
    if (!CheckOn(st, SQLGetData(st, c, SQL_C_CHAR, buf, sizeof buf, &ind), "SQLGetData")) return "";
    return ind == SQL_NULL_DATA ? "" : reinterpret_cast<char *>(buf);
  }

  long Long(SQLHSTMT st, SQLUSMALLINT c) {
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    CheckOn(st, SQLGetData(st, c, SQL_C_SLONG, &v, 0, &ind), "SQLGetData(SLONG)");
    return v;
  }

  struct TypeRow {
    std::string name;
    int dataType;
    std::string createParams;
  };

  // Every row of SQLGetTypeInfo(type).
  std::vector<TypeRow> TypeInfo(SQLSMALLINT type) {
    std::vector<TypeRow> rows;
    if (!CheckStmt(SQLGetTypeInfo(stmt_, type), "SQLGetTypeInfo(" + std::to_string(type) + ")")) return rows;
    while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
      rows.push_back({Text(stmt_, 1), static_cast<int>(Long(stmt_, 2)), Text(stmt_, 6)});
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return rows;
  }

  bool Listed(int dataType, const std::string &name) {
    for (const TypeRow &r : TypeInfo(static_cast<SQLSMALLINT>(dataType))) {
      if (r.dataType == dataType && Upper(r.name) == Upper(name)) return true;
    }
    return false;
  }

  std::string Table(const std::string &name) const {
    return backend() == Backend::kPostgres ? name : Upper(name);
  }

  // The column types of a table of each back end's common types.
  std::vector<std::string> CommonTypes() const {
    switch (backend()) {
      case Backend::kPostgres:
        return {"smallint", "integer", "bigint", "numeric(12,2)", "real", "double precision", "boolean",
                "char(10)", "varchar(40)", "text", "bytea", "date", "time", "timestamp", "timestamptz",
                "uuid", "json", "jsonb", "inet", "interval", "money", "xml", "bit(3)", "varbit(8)", "name"};
      case Backend::kH2:
        return {"TINYINT", "SMALLINT", "INTEGER", "BIGINT", "NUMERIC(12,2)", "REAL", "DOUBLE PRECISION",
                "BOOLEAN", "CHAR(10)", "VARCHAR(40)", "CLOB", "VARBINARY(16)", "BLOB", "DATE", "TIME",
                "TIMESTAMP", "UUID", "JSON"};
      case Backend::kHsqldb:
        return {"TINYINT", "SMALLINT", "INTEGER", "BIGINT", "NUMERIC(12,2)", "DOUBLE", "BOOLEAN", "CHAR(10)",
                "VARCHAR(40)", "CLOB", "VARBINARY(16)", "BLOB", "DATE", "TIME", "TIMESTAMP"};
      case Backend::kDerby:
        return {"SMALLINT", "INTEGER", "BIGINT", "NUMERIC(12,2)", "REAL", "DOUBLE", "BOOLEAN", "CHAR(10)",
                "VARCHAR(40)", "LONG VARCHAR", "CLOB", "VARCHAR(16) FOR BIT DATA", "BLOB", "DATE", "TIME",
                "TIMESTAMP"};
    }
    return {};
  }
};

// The whole list: ordered by DATA_TYPE, no array type, none of
// PostgreSQL's pseudo-types, identifier aliases or catalog-internal types.
TEST_P(TypeList, AllTypesOrderedWithoutSystemTypes) {
  const std::vector<TypeRow> rows = TypeInfo(SQL_ALL_TYPES);
  ASSERT_FALSE(rows.empty());
  const std::vector<std::string> system = {"int2vector", "oidvector", "regproc", "regclass", "record", "anyarray",
                                           "void", "cstring", "trigger", "tid", "xid", "cid", "aclitem", "ARRAY"};
  int previous = -1000;
  for (const TypeRow &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_GE(r.dataType, previous) << "rows out of DATA_TYPE order";
    previous = r.dataType;
    EXPECT_NE(r.name.rfind('_', 0), 0u) << "an array type";
    EXPECT_NE(r.name.rfind("pg_", 0), 0u) << "a system type";
    EXPECT_EQ(std::count(system.begin(), system.end(), r.name), 0) << "a system type";
  }
  // Each type at most once per DATA_TYPE.
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = i + 1; j < rows.size() && rows[j].dataType == rows[i].dataType; ++j) {
      EXPECT_NE(rows[i].name, rows[j].name) << rows[i].dataType;
    }
  }
}

// Every column of a table of the back end's common types is described by a
// DATA_TYPE and TYPE_NAME that the type list has, by SQLColumns and by the
// description of a query over it alike.
TEST_P(TypeList, DescribedTypesAreListed) {
  const std::vector<std::string> types = CommonTypes();
  std::string ddl = "CREATE TABLE tl_types (";
  for (size_t i = 0; i < types.size(); ++i) ddl += (i ? ", c" : "c") + std::to_string(i) + " " + types[i];
  ExecQuiet("DROP TABLE tl_types");
  ASSERT_TRUE(Exec(ddl + ")"));

  struct Described {
    int dataType;
    std::string name;
  };
  std::vector<Described> byColumns;
  SQLRETURN rc;
  const std::string table = Table("tl_types");
  if (wide()) {
    auto w = Widen(table);
    rc = SQLColumnsW(stmt_, nullptr, 0, nullptr, 0, w.data(), static_cast<SQLSMALLINT>(w.size()), nullptr, 0);
  } else {
    rc = SQLColumns(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR *)table.c_str(), SQL_NTS, nullptr, 0);
  }
  ASSERT_TRUE(CheckStmt(rc, "SQLColumns"));
  while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
    byColumns.push_back({static_cast<int>(Long(stmt_, 5)), Text(stmt_, 6)});
  }
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(byColumns.size(), types.size());

  std::vector<Described> byQuery;
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT * FROM tl_types"), "SELECT"));
  for (SQLUSMALLINT c = 1; c <= types.size(); ++c) {
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLCHAR name[128];
    ASSERT_TRUE(CheckStmt(SQLDescribeCol(stmt_, c, name, sizeof name, &length, &type, &size, &digits, &nullable),
                          "SQLDescribeCol"));
    SQLLEN concise = 0;
    ASSERT_TRUE(CheckStmt(SQLColAttribute(stmt_, c, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &concise),
                          "SQLColAttribute"));
    EXPECT_EQ(concise, type);
    char typeName[256] = {};
    ASSERT_TRUE(CheckStmt(SQLColAttribute(stmt_, c, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, &length,
                                          nullptr),
                          "SQLColAttribute(TYPE_NAME)"));
    byQuery.push_back({type, typeName});
  }
  SQLFreeStmt(stmt_, SQL_CLOSE);

  for (size_t i = 0; i < types.size(); ++i) {
    SCOPED_TRACE(types[i]);
    EXPECT_TRUE(Listed(byColumns[i].dataType, byColumns[i].name))
        << "SQLColumns: " << byColumns[i].dataType << " " << byColumns[i].name;
    EXPECT_TRUE(Listed(byQuery[i].dataType, byQuery[i].name))
        << "SQLDescribeCol: " << byQuery[i].dataType << " " << byQuery[i].name;
  }
  Exec("DROP TABLE tl_types");
}

// A client that plans its DDL from the first row of SQL_VARCHAR (Perl DBI
// does) gets a type that keeps a 103-character value whole.
TEST_P(TypeList, TableFromFirstVarcharRowKeepsTheValue) {
  const std::vector<TypeRow> rows = TypeInfo(SQL_VARCHAR);
  ASSERT_FALSE(rows.empty());
  const TypeRow &first = rows[0];
  if (backend() == Backend::kPostgres) {
    EXPECT_EQ(first.name, "varchar");
  }
  const std::string type = first.createParams.empty() ? first.name : first.name + "(200)";
  const std::string value(103, 'q');
  ExecQuiet("DROP TABLE tl_planned");
  ASSERT_TRUE(Exec("CREATE TABLE tl_planned (v " + type + ")"));
  ASSERT_TRUE(Exec("INSERT INTO tl_planned VALUES ('" + value + "')"));
  EXPECT_EQ(Scalar("SELECT v FROM tl_planned"), value);
  Exec("DROP TABLE tl_planned");
}

// PostgreSQL's character and binary types in the order a client should
// pick them: varchar, then text, then the internal name type; text first
// among the LONG types, bytea under LONGVARBINARY.
TEST_P(TypeList, PostgresGeneralTypesComeFirst) {
  if (backend() != Backend::kPostgres) GTEST_SKIP() << "PostgreSQL's own type names";
  std::vector<std::string> varchar;
  for (const TypeRow &r : TypeInfo(SQL_VARCHAR)) varchar.push_back(r.name);
  const auto at = [&](const char *name) { return std::find(varchar.begin(), varchar.end(), name) - varchar.begin(); };
  ASSERT_FALSE(varchar.empty());
  EXPECT_EQ(varchar[0], "varchar");
  EXPECT_LT(at("varchar"), at("text"));
  EXPECT_LT(at("text"), at("name"));
  EXPECT_LT(varchar.size(), 100u) << "system types offered";
  const std::vector<TypeRow> longText = TypeInfo(SQL_LONGVARCHAR);
  ASSERT_FALSE(longText.empty());
  EXPECT_EQ(longText[0].name, "text");
  const std::vector<TypeRow> longBinary = TypeInfo(SQL_LONGVARBINARY);
  ASSERT_FALSE(longBinary.empty());
  EXPECT_EQ(longBinary[0].name, "bytea");
  if (wide()) {
    const std::vector<TypeRow> wideText = TypeInfo(SQL_WVARCHAR);
    ASSERT_FALSE(wideText.empty());
    EXPECT_EQ(wideText[0].name, "varchar");
  }
}

INSTANTIATE_TEST_SUITE_P(Types, TypeList, ::testing::ValuesIn(AllTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

// --- Capabilities -------------------------------------------------------------

class Capabilities : public TypeList {
 protected:
  void SetUp() override {
    TypeList::SetUp();
    if (!connected_) return;
    ExecQuiet("DROP TABLE cap_b");
    ExecQuiet("DROP TABLE cap_a");
    Exec("CREATE TABLE cap_a (id INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20))");
    Exec("CREATE TABLE cap_b (id INTEGER NOT NULL PRIMARY KEY, w VARCHAR(20))");
    Exec("INSERT INTO cap_a VALUES (1, 'apple')");
    Exec("INSERT INTO cap_a VALUES (2, NULL)");
    Exec("INSERT INTO cap_b VALUES (1, 'one')");
    Exec("INSERT INTO cap_b VALUES (3, 'three')");
  }
  void TearDown() override {
    if (connected_) {
      ExecQuiet("DROP TABLE cap_b");
      ExecQuiet("DROP TABLE cap_a");
    }
    TypeList::TearDown();
  }

  SQLUINTEGER Mask(SQLUSMALLINT item) {
    SQLUINTEGER v = 0;
    CheckDbc(SQLGetInfo(dbc_, item, &v, sizeof v, nullptr), "SQLGetInfo(" + std::to_string(item) + ")");
    return v;
  }
};

// What a back end of SQL-92 Entry level with a JDBC 4 driver does: none of
// these masks is empty on any back end.
TEST_P(Capabilities, MasksSaySomething) {
  const SQLUSMALLINT items[] = {SQL_CREATE_TABLE,  SQL_CREATE_VIEW,    SQL_DROP_TABLE,
                                SQL_DROP_VIEW,     SQL_CREATE_SCHEMA,  SQL_DROP_SCHEMA,
                                SQL_DDL_INDEX,     SQL_ALTER_TABLE,    SQL_SQL92_PREDICATES,
                                SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SQL92_VALUE_EXPRESSIONS};
  for (SQLUSMALLINT item : items) EXPECT_NE(Mask(item), 0u) << "item " << item;
}

// One advertised bit and the statements that use it; each runs in order
// and must succeed when the bit is set.
struct Advertised {
  const char *name;
  SQLUSMALLINT item;
  SQLUINTEGER bit;
  std::vector<std::string> statements;
};

const std::vector<Advertised> &AdvertisedRows() {
  static const std::vector<Advertised> rows = {
      {"CreateTable", SQL_CREATE_TABLE, SQL_CT_CREATE_TABLE, {"CREATE TABLE cap_t (id INTEGER)", "DROP TABLE cap_t"}},
      {"ColumnAndTableConstraints", SQL_CREATE_TABLE, SQL_CT_COLUMN_CONSTRAINT | SQL_CT_TABLE_CONSTRAINT,
       {"CREATE TABLE cap_t (id INTEGER NOT NULL, v VARCHAR(5) UNIQUE, CHECK (id > 0), PRIMARY KEY (id))",
        "DROP TABLE cap_t"}},
      {"ColumnDefault", SQL_CREATE_TABLE, SQL_CT_COLUMN_DEFAULT,
       {"CREATE TABLE cap_t (id INTEGER DEFAULT 7)", "DROP TABLE cap_t"}},
      {"ConstraintName", SQL_CREATE_TABLE, SQL_CT_CONSTRAINT_NAME_DEFINITION,
       {"CREATE TABLE cap_t (id INTEGER, CONSTRAINT cap_pk PRIMARY KEY (id))", "DROP TABLE cap_t"}},
      {"CreateAndDropView", SQL_CREATE_VIEW, SQL_CV_CREATE_VIEW,
       {"CREATE VIEW cap_v AS SELECT id FROM cap_a", "DROP VIEW cap_v"}},
      {"ViewCheckOption", SQL_CREATE_VIEW, SQL_CV_CHECK_OPTION,
       {"CREATE VIEW cap_v AS SELECT id FROM cap_a WHERE id > 0 WITH CHECK OPTION", "DROP VIEW cap_v"}},
      {"DropView", SQL_DROP_VIEW, SQL_DV_DROP_VIEW, {"CREATE VIEW cap_v AS SELECT id FROM cap_a", "DROP VIEW cap_v"}},
      {"DropViewCascade", SQL_DROP_VIEW, SQL_DV_CASCADE,
       {"CREATE VIEW cap_v AS SELECT id FROM cap_a", "DROP VIEW cap_v CASCADE"}},
      {"DropTable", SQL_DROP_TABLE, SQL_DT_DROP_TABLE, {"CREATE TABLE cap_t (id INTEGER)", "DROP TABLE cap_t"}},
      {"DropTableRestrict", SQL_DROP_TABLE, SQL_DT_RESTRICT,
       {"CREATE TABLE cap_t (id INTEGER)", "DROP TABLE cap_t RESTRICT"}},
      {"Schema", SQL_CREATE_SCHEMA, SQL_CS_CREATE_SCHEMA,
       {"CREATE SCHEMA cap_s", "CREATE TABLE cap_s.t (id INTEGER)", "DROP TABLE cap_s.t", "DROP SCHEMA cap_s RESTRICT"}},
      {"DropSchemaRestrict", SQL_DROP_SCHEMA, SQL_DS_DROP_SCHEMA | SQL_DS_RESTRICT,
       {"CREATE SCHEMA cap_s", "DROP SCHEMA cap_s RESTRICT"}},
      {"Index", SQL_DDL_INDEX, SQL_DI_CREATE_INDEX | SQL_DI_DROP_INDEX,
       {"CREATE INDEX cap_i ON cap_a (v)", "DROP INDEX cap_i"}},
      {"AddColumn", SQL_ALTER_TABLE, SQL_AT_ADD_COLUMN_SINGLE,
       {"CREATE TABLE cap_t (id INTEGER)", "ALTER TABLE cap_t ADD COLUMN extra INTEGER", "INSERT INTO cap_t (id, extra) VALUES (1, 2)",
        "DROP TABLE cap_t"}},
      {"AddColumnDefault", SQL_ALTER_TABLE, SQL_AT_ADD_COLUMN_DEFAULT,
       {"CREATE TABLE cap_t (id INTEGER)", "ALTER TABLE cap_t ADD COLUMN extra INTEGER DEFAULT 5", "DROP TABLE cap_t"}},
      {"DropColumn", SQL_ALTER_TABLE, SQL_AT_DROP_COLUMN,
       {"CREATE TABLE cap_t (id INTEGER, extra INTEGER)", "ALTER TABLE cap_t DROP COLUMN extra", "DROP TABLE cap_t"}},
      {"Like", SQL_SQL92_PREDICATES, SQL_SP_LIKE, {"SELECT id FROM cap_a WHERE v LIKE 'ap%'"}},
      {"BetweenInAndNull", SQL_SQL92_PREDICATES, SQL_SP_BETWEEN | SQL_SP_IN | SQL_SP_ISNULL | SQL_SP_ISNOTNULL,
       {"SELECT id FROM cap_a WHERE id BETWEEN 1 AND 2 AND id IN (1, 2) AND (v IS NULL OR v IS NOT NULL)"}},
      {"ExistsAndQuantified", SQL_SQL92_PREDICATES, SQL_SP_EXISTS | SQL_SP_QUANTIFIED_COMPARISON,
       {"SELECT id FROM cap_a a WHERE EXISTS (SELECT 1 FROM cap_b b WHERE b.id = a.id) "
        "AND a.id >= ALL (SELECT id FROM cap_b WHERE id < 2)"}},
      {"InnerJoin", SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SRJO_INNER_JOIN,
       {"SELECT a.id FROM cap_a a INNER JOIN cap_b b ON a.id = b.id"}},
      {"LeftJoin", SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SRJO_LEFT_OUTER_JOIN,
       {"SELECT a.id FROM cap_a a LEFT OUTER JOIN cap_b b ON a.id = b.id"}},
      {"RightJoin", SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SRJO_RIGHT_OUTER_JOIN,
       {"SELECT b.id FROM cap_a a RIGHT OUTER JOIN cap_b b ON a.id = b.id"}},
      {"FullJoin", SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SRJO_FULL_OUTER_JOIN,
       {"SELECT a.id FROM cap_a a FULL OUTER JOIN cap_b b ON a.id = b.id"}},
      {"CrossJoin", SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SRJO_CROSS_JOIN,
       {"SELECT a.id FROM cap_a a CROSS JOIN cap_b b"}},
      {"NaturalJoin", SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SRJO_NATURAL_JOIN,
       {"SELECT id FROM cap_a NATURAL JOIN cap_b"}},
      {"ExceptAndIntersect", SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SRJO_EXCEPT_JOIN | SQL_SRJO_INTERSECT_JOIN,
       {"SELECT id FROM cap_a EXCEPT SELECT id FROM cap_b", "SELECT id FROM cap_a INTERSECT SELECT id FROM cap_b"}},
      {"CaseCoalesceNullif", SQL_SQL92_VALUE_EXPRESSIONS, SQL_SVE_CASE | SQL_SVE_COALESCE | SQL_SVE_NULLIF,
       {"SELECT CASE WHEN id = 1 THEN 'one' ELSE 'other' END, COALESCE(v, 'none'), NULLIF(id, 2) FROM cap_a"}},
      {"Cast", SQL_SQL92_VALUE_EXPRESSIONS, SQL_SVE_CAST, {"SELECT CAST(id AS CHAR(5)) FROM cap_a"}},
  };
  return rows;
}

// Each advertised bit is checked against the database: its statements run.
TEST_P(Capabilities, AdvertisedStatementsRun) {
  for (const Advertised &row : AdvertisedRows()) {
    SCOPED_TRACE(row.name);
    if ((Mask(row.item) & row.bit) != row.bit) continue;
    for (const std::string &sql : row.statements) {
      EXPECT_TRUE(Exec(sql)) << sql;
    }
  }
  ExecQuiet("DROP VIEW cap_v");
  ExecQuiet("DROP TABLE cap_t");
}

// What SQL_CONVERT_INTEGER and SQL_CONVERT_VARCHAR say CAST does, the first
// type of each target in the type list, on the back end's own data.
TEST_P(Capabilities, ConversionsHoldUnderCast) {
  struct Target {
    SQLUINTEGER bit;
    SQLSMALLINT type;
    const char *sqlName;  // when the back end lists no type of it
  };
  const Target targets[] = {{SQL_CVT_CHAR, SQL_CHAR, "CHAR(10)"},
                            {SQL_CVT_VARCHAR, SQL_VARCHAR, "VARCHAR(10)"},
                            {SQL_CVT_SMALLINT, SQL_SMALLINT, "SMALLINT"},
                            {SQL_CVT_INTEGER, SQL_INTEGER, "INTEGER"},
                            {SQL_CVT_BIGINT, SQL_BIGINT, "BIGINT"},
                            {SQL_CVT_DOUBLE, SQL_DOUBLE, "DOUBLE PRECISION"},
                            {SQL_CVT_NUMERIC, SQL_NUMERIC, "NUMERIC(10)"},
                            {SQL_CVT_DECIMAL, SQL_DECIMAL, "DECIMAL(10)"}};
  struct Source {
    SQLUSMALLINT item;
    const char *expression;
  };
  const Source sources[] = {{SQL_CONVERT_INTEGER, "id"}, {SQL_CONVERT_VARCHAR, "'12'"}};
  for (const Source &source : sources) {
    const SQLUINTEGER mask = Mask(source.item);
    for (const Target &target : targets) {
      if ((mask & target.bit) == 0) continue;
      const std::vector<TypeRow> rows = TypeInfo(target.type);
      std::string type = target.sqlName;
      if (!rows.empty()) type = rows[0].createParams.empty() ? rows[0].name : rows[0].name + "(10)";
      const std::string sql = std::string("SELECT CAST(") + source.expression + " AS " + type + ") FROM cap_a";
      EXPECT_TRUE(Exec(sql)) << sql;
    }
  }
  // A back end whose metadata answers conversions says INTEGER -> VARCHAR.
  if (backend() == Backend::kH2 || backend() == Backend::kHsqldb) {
    EXPECT_NE(Mask(SQL_CONVERT_INTEGER) & SQL_CVT_VARCHAR, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Masks, Capabilities, ::testing::ValuesIn(AllTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
