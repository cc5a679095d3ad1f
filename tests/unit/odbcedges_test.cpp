// ODBC's rules at the edges, shown without a JVM: SQLPutData's gathering of
// pieces grows its block geometrically; a trace file is appended to, never
// truncated; a connection is dead after a connection error or when the agent
// says so; texts without a statement and SQL types ODBC does not define are
// recognised.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "drv_jdbc/agent_codes.h"
#include "odbc/exec/dae.h"
#include "odbc/exec/prepare.h"
#include "odbc/core/trace.h"
#include "tests/unit/stmt_testing.h"
#include "tests/unit/trace_file.h"
#include "util/heap.h"
#include "util/sqltype_map.h"

namespace {

// Many small pieces: the value arrives whole, and the block is re-allocated
// a logarithmic number of times, not once per piece. The allocation count
// is read from the heap's fault counter, armed far beyond the test.
TEST(PutDataPieces, GrowGeometrically) {
  constexpr long kArmed = 100000000;
  constexpr int kPieces = 150000;
  const char piece[] = "abcdefg";  // 7 bytes a piece
  void *pieces[1] = {nullptr};
  uint64_t lengths[1] = {0};
  heap_FailAt(kArmed);
  for (int i = 0; i < kPieces; i++) {
    ASSERT_EQ(AppendPiece(pieces, lengths, 1, 0, SQL_C_CHAR, piece, 7), 0) << "piece " << i;
  }
  const long allocations = kArmed - heap_FailPending();
  heap_FailAt(0);
  EXPECT_LE(allocations, 40) << "re-allocations for " << kPieces << " pieces";
  ASSERT_EQ(lengths[0], uint64_t{7} * kPieces);
  const std::string value(static_cast<const char *>(pieces[0]), lengths[0]);
  for (int i = 0; i < kPieces; i += 9973) EXPECT_EQ(value.substr(7 * i, 7), piece) << "piece " << i;
  EXPECT_EQ(value.substr(value.size() - 7), piece);
  heap_Free(pieces[0]);
}

// A failed growth keeps what was gathered, and the next piece carries on.
TEST(PutDataPieces, FailedGrowthKeepsEarlierPieces) {
  void *pieces[1] = {nullptr};
  uint64_t lengths[1] = {0};
  const std::string chunk(40, 'x');
  ASSERT_EQ(AppendPiece(pieces, lengths, 1, 0, SQL_C_BINARY, chunk.data(), 40), 0);
  heap_FailAt(1);
  EXPECT_EQ(AppendPiece(pieces, lengths, 1, 0, SQL_C_BINARY, chunk.data(), 40), 16);  // past 64 bytes
  heap_FailAt(0);
  EXPECT_EQ(lengths[0], 40u);
  ASSERT_EQ(AppendPiece(pieces, lengths, 1, 0, SQL_C_BINARY, "yz", 2), 0);
  EXPECT_EQ(std::string(static_cast<const char *>(pieces[0]), lengths[0]), chunk + "yz");
  heap_Free(pieces[0]);
}

// Two openings of one trace file (as the two builds in one process make):
// what was there stays, and each opening writes one header of its own.
TEST(TraceFileSharing, OpeningAppendsWithOneHeaderEach) {
  TempDir dir;
  const std::string path = dir.File("shared.log");
  {
    FILE *earlier = fopen(path.c_str(), "w");
    ASSERT_NE(earlier, nullptr);
    fputs("earlier line\n", earlier);
    fclose(earlier);
  }
  setenv("KVB_DEBUGFILE", path.c_str(), 1);
  for (int opening = 0; opening < 2; opening++) {
    TRC_Open(TRC_ODBC);
    TRC_Printf("line of opening %d", opening);
    TRC_Close(TRC_ODBC);
  }
  unsetenv("KVB_DEBUGFILE");
  const std::string text = ReadFileText(path);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(text.rfind("earlier line\n", 0), 0u) << text;
  size_t headers = 0;
  for (size_t at = text.find("** started on"); at != std::string::npos;
       at = text.find("** started on", at + 1))
    headers++;
  EXPECT_EQ(headers, 2u) << text;
  const size_t first = text.find("line of opening 0");
  const size_t second = text.find("line of opening 1");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
}

// SQL_ATTR_CONNECTION_DEAD: alive while nothing says otherwise; dead while
// the agent reports its connection closed, and for good once a call on the
// connection failed with a connection error (08xxx). Other errors leave it
// alive.
TEST(ConnectionDead, ConnectionErrorsAndTheAgentsClosedAnswer) {
  StmtWorld w;
  const uint32_t closedCode = agent_ConnOptionCode(SQL_ATTR_CONNECTION_DEAD);
  auto dead = [&w] {
    SQLUINTEGER value = 77;
    EXPECT_EQ(SQLGetConnectAttr(w.Dbc(), SQL_ATTR_CONNECTION_DEAD, &value, 0, nullptr), SQL_SUCCESS);
    return value;
  };
  EXPECT_EQ(dead(), static_cast<SQLUINTEGER>(SQL_CD_FALSE)) << "an agent that cannot tell";
  w.fake.SetInfo(closedCode, 1);
  EXPECT_EQ(dead(), static_cast<SQLUINTEGER>(SQL_CD_TRUE)) << "the agent's connection is closed";
  w.fake.SetInfo(closedCode, 0);
  EXPECT_EQ(dead(), static_cast<SQLUINTEGER>(SQL_CD_FALSE));

  OdbcStmt *stmt = w.NewStmt();
  SQLCHAR sql[] = "SELECT 1";
  w.fake.FailAt(AGENT_SLOT_DRV_Prepare, 1, ERR_SYNTAX, "no such table", "42S02");
  EXPECT_EQ(SQLPrepare(HandleOf(stmt->handle), sql, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(dead(), static_cast<SQLUINTEGER>(SQL_CD_FALSE)) << "not a connection error";
  w.fake.FailAt(AGENT_SLOT_DRV_Prepare, 1, ERR_LINK_FAILURE, "An I/O error occurred", "08006");
  EXPECT_EQ(SQLPrepare(HandleOf(stmt->handle), sql, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(dead(), static_cast<SQLUINTEGER>(SQL_CD_TRUE)) << "after 08006";
  EXPECT_EQ(dead(), static_cast<SQLUINTEGER>(SQL_CD_TRUE)) << "asking again changes nothing";
}

// Texts that hold no statement: blanks and comments only.
TEST(StatementText, EmptyTexts) {
  struct Case {
    const char *text;
    int32_t empty;
  };
  const Case cases[] = {
      {"", 1},
      {" \t\r\n ", 1},
      {"-- only a comment", 1},
      {"/* a */ -- b\n  /* c */\n", 1},
      {"/* never closed", 1},
      {"SELECT 1", 0},
      {"-- first\nSELECT 1", 0},
      {"/* a */x", 0},
      {"- 1", 0},
      {"/", 0},
      {"--x\n-", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(SqlIsEmpty(c.text), c.empty) << "[" << c.text << "]";
}

// The SQL types SQLBindParameter accepts: those ODBC defines.
TEST(SqlTypes, OnlyOdbcTypesAreKnown) {
  for (const int16_t known : {SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR, SQL_WCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR,
                              SQL_DECIMAL, SQL_NUMERIC, SQL_BIT, SQL_TINYINT, SQL_SMALLINT, SQL_INTEGER, SQL_BIGINT,
                              SQL_REAL, SQL_FLOAT, SQL_DOUBLE, SQL_BINARY, SQL_VARBINARY, SQL_LONGVARBINARY,
                              SQL_DATE, SQL_TIME, SQL_TIMESTAMP, SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP,
                              SQL_GUID, SQL_INTERVAL_YEAR, SQL_INTERVAL_MINUTE_TO_SECOND}) {
    EXPECT_TRUE(sqlt_IsOdbcType(known)) << known;
  }
  for (const int16_t unknown : {0, 14, 90, 94, 100, 114, 4321, -12, -99}) {
    EXPECT_FALSE(sqlt_IsOdbcType(unknown)) << unknown;
  }
}

}  // namespace
