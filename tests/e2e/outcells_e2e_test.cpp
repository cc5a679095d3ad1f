// Output parameters of every cell kind through the unixODBC Driver Manager,
// both builds: an INOUT parameter of a procedure bound as a signed and an
// unsigned 16-bit integer, a signed and an unsigned tiny integer, long text,
// binary, decimal text and a timestamp comes back changed by the procedure,
// with its length or indicator. An unsigned C type is sent as the next wider
// SQL type, which PostgreSQL's procedures must declare to be found. On PostgreSQL and HSQLDB (H2 has no output
// parameters); the PostgreSQL cases also through the PostgreSQL ODBC driver.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

// A cell kind as every back end gives it back: its C type, the value sent
// as the buffer holds it (text form for numbers, see Render), the buffer
// afterwards, rendered, and the length or indicator afterwards.
struct OutValue {
  SQLSMALLINT cType;
  std::string input;
  std::string output;
  SQLLEN indicator;
};

// A kind's procedure on one back end and the parameter's SQL description.
struct OutCase : OutValue {
  const char *name;
  Backend backend;
  const char *routine;  // CREATE of the procedure (one INOUT parameter x)
  const char *drop;
  const char *call;
  SQLSMALLINT sqlType;
  SQLULEN columnSize;
  SQLSMALLINT digits;
};

// The buffer of a C type as text: numbers in decimal, binary in hex, a
// timestamp as "YYYY-MM-DD hh:mm:ss.fffffffff".
std::string Render(SQLSMALLINT cType, const unsigned char *buf, SQLLEN ind) {
  switch (cType) {
    case SQL_C_SSHORT: { SQLSMALLINT v; memcpy(&v, buf, sizeof v); return std::to_string(v); }
    case SQL_C_USHORT: { SQLUSMALLINT v; memcpy(&v, buf, sizeof v); return std::to_string(v); }
    case SQL_C_STINYINT: return std::to_string(static_cast<int>(static_cast<signed char>(buf[0])));
    case SQL_C_UTINYINT: return std::to_string(static_cast<int>(buf[0]));
    case SQL_C_BINARY: return Hex(buf, ind > 0 ? static_cast<size_t>(ind) : 0);
    case SQL_C_TYPE_TIMESTAMP: {
      SQL_TIMESTAMP_STRUCT t;
      memcpy(&t, buf, sizeof t);
      char text[64];
      snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%09u", t.year, t.month, t.day, t.hour, t.minute,
               t.second, static_cast<unsigned>(t.fraction));
      return text;
    }
    default: return reinterpret_cast<const char *>(buf);
  }
}

// Fills the input buffer from the case's text form.
SQLLEN Load(const OutCase &c, unsigned char *buf) {
  switch (c.cType) {
    case SQL_C_SSHORT: { const auto v = static_cast<SQLSMALLINT>(std::stoi(c.input)); memcpy(buf, &v, sizeof v); return 0; }
    case SQL_C_USHORT: { const auto v = static_cast<SQLUSMALLINT>(std::stoi(c.input)); memcpy(buf, &v, sizeof v); return 0; }
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT: buf[0] = static_cast<unsigned char>(std::stoi(c.input)); return 0;
    case SQL_C_BINARY: {
      for (size_t i = 0; i + 1 < c.input.size(); i += 2) buf[i / 2] = static_cast<unsigned char>(std::stoi(c.input.substr(i, 2), nullptr, 16));
      return static_cast<SQLLEN>(c.input.size() / 2);
    }
    case SQL_C_TYPE_TIMESTAMP: {
      SQL_TIMESTAMP_STRUCT t{};
      unsigned mo, d, h, mi, s;
      int y;
      sscanf(c.input.c_str(), "%d-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &s);
      t = {static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(mo), static_cast<SQLUSMALLINT>(d),
           static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(mi), static_cast<SQLUSMALLINT>(s), 0};
      memcpy(buf, &t, sizeof t);
      return sizeof t;
    }
    default: memcpy(buf, c.input.c_str(), c.input.size() + 1); return SQL_NTS;
  }
}

const std::string kLong(2000, 'q');

const std::vector<OutCase> &Cases() {
  const OutValue smallint{SQL_C_SSHORT, "-7", "-21", 2};
  const OutValue smallintUnsigned{SQL_C_USHORT, "7", "40007", 2};
  const OutValue tinyintSigned{SQL_C_STINYINT, "27", "-73", 1};
  const OutValue tinyintUnsigned{SQL_C_UTINYINT, "27", "227", 1};
  const OutValue longText{SQL_C_CHAR, "qq", kLong, 2000};
  const OutValue binary{SQL_C_BINARY, "0102", "010200ff", 4};
  const OutValue decimal{SQL_C_CHAR, "12.345", "24.690", 6};
  const OutValue timestamp{SQL_C_TYPE_TIMESTAMP, "2024-02-28 23:30:00", "2024-03-01 01:30:00.000000000", 16};
  static const std::vector<OutCase> cases = {
      {smallint, "PgSmallint", Backend::kPostgres,
       "CREATE OR REPLACE PROCEDURE oc_i2(INOUT x smallint) AS $$ BEGIN x := x * 3; END $$ LANGUAGE plpgsql",
       "DROP PROCEDURE oc_i2(smallint)", "CALL oc_i2(?)", SQL_SMALLINT, 5, 0},
      {smallintUnsigned, "PgSmallintUnsigned", Backend::kPostgres,
       "CREATE OR REPLACE PROCEDURE oc_u2(INOUT x bigint) AS $$ BEGIN x := x + 40000; END $$ LANGUAGE plpgsql",
       "DROP PROCEDURE oc_u2(bigint)", "CALL oc_u2(?)", SQL_INTEGER, 10, 0},
      {tinyintSigned, "PgTinyintSigned", Backend::kPostgres,
       "CREATE OR REPLACE PROCEDURE oc_i1(INOUT x smallint) AS $$ BEGIN x := x - 100; END $$ LANGUAGE plpgsql",
       "DROP PROCEDURE oc_i1(smallint)", "CALL oc_i1(?)", SQL_SMALLINT, 5, 0},
      {tinyintUnsigned, "PgTinyintUnsigned", Backend::kPostgres,
       "CREATE OR REPLACE PROCEDURE oc_u1(INOUT x integer) AS $$ BEGIN x := x + 200; END $$ LANGUAGE plpgsql",
       "DROP PROCEDURE oc_u1(integer)", "CALL oc_u1(?)", SQL_SMALLINT, 5, 0},
      {longText, "PgLongText", Backend::kPostgres,
       "CREATE OR REPLACE PROCEDURE oc_txt(INOUT x text) AS $$ BEGIN x := repeat(x, 1000); END $$ LANGUAGE plpgsql",
       "DROP PROCEDURE oc_txt(text)", "CALL oc_txt(?)", SQL_LONGVARCHAR, 100000, 0},
      {binary, "PgBinary", Backend::kPostgres,
       "CREATE OR REPLACE PROCEDURE oc_bin(INOUT x bytea) AS $$ BEGIN x := x || '\\x00ff'::bytea; END $$ "
       "LANGUAGE plpgsql",
       "DROP PROCEDURE oc_bin(bytea)", "CALL oc_bin(?)", SQL_VARBINARY, 16, 0},
      {decimal, "PgDecimal", Backend::kPostgres,
       "CREATE OR REPLACE PROCEDURE oc_dec(INOUT x numeric) AS $$ BEGIN x := x * 2; END $$ LANGUAGE plpgsql",
       "DROP PROCEDURE oc_dec(numeric)", "CALL oc_dec(?)", SQL_DECIMAL, 12, 3},
      {timestamp, "PgTimestamp", Backend::kPostgres,
       "CREATE OR REPLACE PROCEDURE oc_ts(INOUT x timestamp) AS $$ BEGIN x := x + interval '26 hours'; END $$ "
       "LANGUAGE plpgsql",
       "DROP PROCEDURE oc_ts(timestamp)", "CALL oc_ts(?)", SQL_TYPE_TIMESTAMP, 26, 6},
      {smallint, "HsqldbSmallint", Backend::kHsqldb,
       "CREATE PROCEDURE oc_i2(INOUT x SMALLINT) BEGIN ATOMIC SET x = x * 3; END", "DROP PROCEDURE oc_i2",
       "CALL oc_i2(?)", SQL_SMALLINT, 5, 0},
      {smallintUnsigned, "HsqldbSmallintUnsigned", Backend::kHsqldb,
       "CREATE PROCEDURE oc_u2(INOUT x INTEGER) BEGIN ATOMIC SET x = x + 40000; END", "DROP PROCEDURE oc_u2",
       "CALL oc_u2(?)", SQL_INTEGER, 10, 0},
      {tinyintSigned, "HsqldbTinyintSigned", Backend::kHsqldb,
       "CREATE PROCEDURE oc_i1(INOUT x TINYINT) BEGIN ATOMIC SET x = x - 100; END", "DROP PROCEDURE oc_i1",
       "CALL oc_i1(?)", SQL_TINYINT, 3, 0},
      {tinyintUnsigned, "HsqldbTinyintUnsigned", Backend::kHsqldb,
       "CREATE PROCEDURE oc_u1(INOUT x SMALLINT) BEGIN ATOMIC SET x = x + 200; END", "DROP PROCEDURE oc_u1",
       "CALL oc_u1(?)", SQL_SMALLINT, 5, 0},
      {longText, "HsqldbLongText", Backend::kHsqldb,
       "CREATE PROCEDURE oc_txt(INOUT x LONGVARCHAR) BEGIN ATOMIC SET x = REPEAT(x, 1000); END",
       "DROP PROCEDURE oc_txt", "CALL oc_txt(?)", SQL_LONGVARCHAR, 100000, 0},
      {binary, "HsqldbBinary", Backend::kHsqldb,
       "CREATE PROCEDURE oc_bin(INOUT x VARBINARY(16)) BEGIN ATOMIC SET x = x || X'00FF'; END",
       "DROP PROCEDURE oc_bin", "CALL oc_bin(?)", SQL_VARBINARY, 16, 0},
      {decimal, "HsqldbDecimal", Backend::kHsqldb,
       "CREATE PROCEDURE oc_dec(INOUT x DECIMAL(12,3)) BEGIN ATOMIC SET x = x * 2; END", "DROP PROCEDURE oc_dec",
       "CALL oc_dec(?)", SQL_DECIMAL, 12, 3},
      {timestamp, "HsqldbTimestamp", Backend::kHsqldb,
       "CREATE PROCEDURE oc_ts(INOUT x TIMESTAMP) BEGIN ATOMIC SET x = x + INTERVAL '26' HOUR; END",
       "DROP PROCEDURE oc_ts", "CALL oc_ts(?)", SQL_TYPE_TIMESTAMP, 26, 6},
  };
  return cases;
}

class OutCells : public E2eTest {
 protected:
  // Binds c's parameter to buf and ind on st and runs the call.
  SQLRETURN Call(SQLHSTMT st, const OutCase &c, std::vector<unsigned char> *buf, SQLLEN *ind) {
    *ind = Load(c, buf->data());
    if (!Check(SQLBindParameter(st, 1, SQL_PARAM_INPUT_OUTPUT, c.cType, c.sqlType, c.columnSize, c.digits, buf->data(),
                                static_cast<SQLLEN>(buf->size()), ind),
               SQL_HANDLE_STMT, st, "SQLBindParameter")) {
      return SQL_ERROR;
    }
    return ExecDirect(st, c.call);
  }
};

TEST_P(OutCells, EveryKindComesBack) {
  if (!connected_) return;
  for (const OutCase &c : Cases()) {
    if (c.backend != backend()) continue;
    SCOPED_TRACE(c.name);
    ExecQuiet(c.drop);
    ASSERT_TRUE(Exec(c.routine));
    std::vector<unsigned char> buf(4096, 0);
    SQLLEN ind = 0;
    const SQLRETURN rc = Call(stmt_, c, &buf, &ind);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    EXPECT_EQ(Render(c.cType, buf.data(), ind), c.output);
    EXPECT_EQ(ind, c.indicator);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    ExecQuiet(c.drop);
  }
}

// The same calls through the PostgreSQL ODBC driver give the same buffers and lengths.
TEST_P(OutCells, PostgresqlOdbcDriverAgrees) {
  if (!connected_) return;
  if (backend() != Backend::kPostgres) GTEST_SKIP() << "the PostgreSQL ODBC driver compares on PostgreSQL only";
  VersionedConnection oracle;
  ASSERT_TRUE(ConnectPostgresOdbc("", &oracle));
  for (const OutCase &c : Cases()) {
    if (c.backend != backend()) continue;
    SCOPED_TRACE(c.name);
    ExecQuiet(c.drop);
    ASSERT_TRUE(Exec(c.routine));
    std::vector<unsigned char> ours(4096, 0), theirs(4096, 0);
    SQLLEN ourInd = 0, theirInd = 0;
    const SQLRETURN ourRc = Call(stmt_, c, &ours, &ourInd);
    const SQLRETURN theirRc = Call(oracle.stmt, c, &theirs, &theirInd);
    EXPECT_EQ(SQL_SUCCEEDED(ourRc), SQL_SUCCEEDED(theirRc)) << Diagnostics(SQL_HANDLE_STMT, oracle.stmt, target().build);
    EXPECT_EQ(Render(c.cType, ours.data(), ourInd), Render(c.cType, theirs.data(), theirInd));
    EXPECT_EQ(ourInd, theirInd);
    for (SQLHSTMT st : {stmt_, oracle.stmt}) {
      SQLFreeStmt(st, SQL_CLOSE);
      SQLFreeStmt(st, SQL_RESET_PARAMS);
    }
    ExecQuiet(c.drop);
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, OutCells, ::testing::ValuesIn(TargetsOn({Backend::kPostgres, Backend::kHsqldb})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
