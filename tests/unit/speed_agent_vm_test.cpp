// Block fetch and parameter arrays as batches at agent level, on in-process
// H2: every cell kind a block carries read back as stored (NULLs included),
// a reader reused across fetches of one result and remade for the next, an
// allocation failing anywhere in a block fetch (the rows come back the same,
// cell by cell, or the fetch fails cleanly), and a batch with a failing row
// (the statuses DRV_GetInfo hands over, the index of the first failure, the
// rows the back end kept).
#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent/j_bind.h"
#include "drv_jdbc/agent/j_conn.h"
#include "drv_jdbc/agent/j_exec.h"
#include "drv_jdbc/agent/j_info.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/agent/j_prepare.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/agent/j_rowblock.h"
#include "drv_jdbc/agent/j_stmt.h"
#include "tests/unit/agent_testing.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

// Every row of a buffer as text, one "a|b|..." line each ("-" for NULL), so
// two fetches compare as strings.
std::string Render(const RowBuffer &rows) {
  std::string out;
  for (int32_t r = 0; r < rows.rowCount; ++r) {
    for (int32_t c = 0; c < rows.colCount; ++c) {
      const ColumnBuffer &col = rows.cols[c];
      if (c > 0) out += "|";
      if (col.ind != nullptr && col.ind[r] == kRbIndNull) {
        out += "-";
        continue;
      }
      const uint8_t *cell = CB_Cell(&col, static_cast<uint64_t>(r));
      char text[96];
      switch (col.tag) {
        case BT_I32: {
          int32_t v;
          memcpy(&v, cell, 4);
          snprintf(text, sizeof text, "%d", v);
          break;
        }
        case BT_I16: {
          int16_t v;
          memcpy(&v, cell, 2);
          snprintf(text, sizeof text, "%d", v);
          break;
        }
        case BT_DOUBLE: {
          double v;
          memcpy(&v, cell, 8);
          snprintf(text, sizeof text, "%g", v);
          break;
        }
        case BT_BIT: snprintf(text, sizeof text, "%d", cell[0]); break;
        case BT_DATE: {
          DATE_STRUCT v;
          memcpy(&v, cell, sizeof v);
          snprintf(text, sizeof text, "%04d-%02u-%02u", v.year, v.month, v.day);
          break;
        }
        case BT_TIMESTAMP: {
          TIMESTAMP_STRUCT v;
          memcpy(&v, cell, sizeof v);
          snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%u", v.year, v.month, v.day, v.hour,
                   v.minute, v.second, v.fraction);
          break;
        }
        case BT_CSTR:
        case BT_FIXCHAR: snprintf(text, sizeof text, "'%.*s'", static_cast<int>(col.width), cell); break;
        case BT_VCHAR4: {
          uint32_t len;
          memcpy(&len, cell, 4);
          snprintf(text, sizeof text, "'%.*s'", static_cast<int>(len), cell + 4);
          break;
        }
        case BT_WSTR:
        case BT_VWCHAR4: {
          const bool prefixed = col.tag == BT_VWCHAR4;
          uint32_t units = col.width / 2;
          if (prefixed) memcpy(&units, cell, 4);
          const uint8_t *from = prefixed ? cell + 4 : cell;
          std::string s;
          for (uint32_t i = 0; i < units && 2 * i + 1 < col.width; ++i) {
            uint16_t u;
            memcpy(&u, from + 2 * i, 2);
            if (u == 0 && !prefixed) break;
            s += u < 0x80 ? static_cast<char>(u) : '?';
          }
          snprintf(text, sizeof text, "'%s'", s.c_str());
          break;
        }
        case BT_FIXBIN:
        case BT_VBIN4: {
          uint32_t len = col.width;
          const uint8_t *bytes = cell;
          if (col.tag == BT_VBIN4) {
            memcpy(&len, cell, 4);
            bytes = cell + 4;
          }
          std::string hex;
          for (uint32_t i = 0; i < len && i < 8; ++i) {
            char b[3];
            snprintf(b, sizeof b, "%02x", bytes[i]);
            hex += b;
          }
          snprintf(text, sizeof text, "x%s", hex.c_str());
          break;
        }
        default: snprintf(text, sizeof text, "tag%u", col.tag); break;
      }
      out += text;
    }
    out += "\n";
  }
  return out;
}

class SpeedAgentTest : public testing::Test {
 protected:
  void SetUp() override {
    JDBC_LibReady = 1;  // the library attach does not run in a test executable
    ASSERT_EQ(AgentConnect(kAgentH2, &conn_), 0);
    ASSERT_EQ(DRV_AllocStmt(conn_, &stmt_), 0);
  }
  void TearDown() override {
    heap_FailAt(0);
    if (conn_ != 0) (void)DRV_Disconnect(conn_);
  }
  void Sql(const char *sql) { ASSERT_EQ(AgentExec(AgentConn(conn_), sql), 0) << sql; }
  AgentStmtRec *Stmt() {
    AgentStmtRec *s = nullptr;
    EXPECT_EQ(JDBC_StmtEnter(stmt_, &s), 0);
    return s;
  }
  // Reads the executed result in fetches of n rows; the rendered rows.
  std::string FetchAll(uint16_t n, int *fetches = nullptr) {
    std::string out;
    for (int i = 0; i < 100; ++i) {
      RowBuffer rows{};
      const int rc = DRV_Fetch(stmt_, n, &rows);
      EXPECT_EQ(rc, 0);
      const int32_t got = rows.rowCount;
      out += Render(rows);
      RB_Destroy(&rows);
      if (rc != 0 || got == 0) break;
      if (fetches != nullptr) ++*fetches;
    }
    return out;
  }

  void MakeWideTable() {
    Sql("CREATE TABLE w(k INT, s SMALLINT, d DOUBLE PRECISION, b BOOLEAN, v VARCHAR(12), c CHAR(3), "
        "dt DATE, ts TIMESTAMP, bin VARBINARY(4))");
    Sql("INSERT INTO w VALUES (1, 2, 2.5, TRUE, 'abc', 'xy', DATE '2024-02-29', "
        "TIMESTAMP '2024-02-29 13:45:07.123456', X'01020304')");
    Sql("INSERT INTO w VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    Sql("INSERT INTO w VALUES (3, -7, -0.25, FALSE, 'longer text!', 'z', DATE '1999-12-31', "
        "TIMESTAMP '1999-12-31 23:59:59', X'ff')");
    Sql("INSERT INTO w VALUES (4, 0, 0, FALSE, '', '', DATE '2000-01-01', TIMESTAMP '2000-01-01 00:00:00', X'')");
  }

  uint32_t conn_ = 0;
  uint32_t stmt_ = 0;
};

TEST_F(SpeedAgentTest, EveryCellKindAndNullsReadByBlock) {
  MakeWideTable();
  ASSERT_EQ(DRV_Prepare(stmt_, "SELECT * FROM w ORDER BY k"), 0);
  ASSERT_EQ(DRV_Execute(stmt_), 0);
  int fetches = 0;
  const std::string got = FetchAll(3, &fetches);
  EXPECT_EQ(fetches, 2);
  EXPECT_NE(Stmt()->rowBlock, nullptr) << "the result was read by block";
  // Texts are NUL-terminated within their cells, CHAR padded by the back end.
  EXPECT_EQ(got,
            "1|2|2.5|1|'abc'|'xy '|2024-02-29|2024-02-29 13:45:07.123456000|x01020304\n"
            "2|-|-|-|-|-|-|-|-\n"
            "3|-7|-0.25|0|'longer text!'|'z  '|1999-12-31|1999-12-31 23:59:59.0|xff\n"
            "4|0|0|0|''|'   '|2000-01-01|2000-01-01 00:00:00.0|x\n")
      << got;
}

// The reader made for one result is reused while its fetch size allows and
// dropped with the result; the next result gets its own.
TEST_F(SpeedAgentTest, ReaderFollowsTheResult) {
  MakeWideTable();
  ASSERT_EQ(DRV_Prepare(stmt_, "SELECT k, v FROM w ORDER BY k"), 0);
  ASSERT_EQ(DRV_Execute(stmt_), 0);
  RowBuffer rows{};
  ASSERT_EQ(DRV_Fetch(stmt_, 2, &rows), 0);
  const AgentRowBlock *first = Stmt()->rowBlock;
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(DRV_Fetch(stmt_, 1, &rows), 0);
  EXPECT_EQ(Stmt()->rowBlock, first) << "a smaller fetch reuses the reader";
  EXPECT_EQ(Render(rows), "3|'longer text!'\n");
  ASSERT_EQ(DRV_Fetch(stmt_, 5, &rows), 0);
  EXPECT_EQ(Render(rows), "4|''\n");
  RB_Destroy(&rows);
  ASSERT_EQ(DRV_CloseCursor(stmt_), 0);
  EXPECT_EQ(Stmt()->rowBlock, nullptr);
  ASSERT_EQ(DRV_Execute(stmt_), 0);
  EXPECT_EQ(FetchAll(10), "1|'abc'\n2|-\n3|'longer text!'\n4|''\n");
}

// Each allocation of a block fetch made to fail in turn: the fetch either
// fails with a number, or gives exactly the rows of an undisturbed fetch
// (the per-cell path taking over when the reader cannot be made).
TEST_F(SpeedAgentTest, AnAllocationFailingInABlockFetch) {
  MakeWideTable();
  ASSERT_EQ(DRV_Prepare(stmt_, "SELECT * FROM w ORDER BY k"), 0);
  ASSERT_EQ(DRV_Execute(stmt_), 0);
  const std::string want = FetchAll(10);
  int failed = 0;
  int recovered = 0;  // an allocation failed, the rows still came
  for (long n = 1; n <= 40; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    ASSERT_EQ(DRV_Execute(stmt_), 0);
    RowBuffer rows{};
    heap_FailAt(n);
    const int rc = DRV_Fetch(stmt_, 10, &rows);
    const bool hit = heap_FailPending() == 0;
    heap_FailAt(0);
    if (rc != 0) {
      ++failed;
      EXPECT_TRUE(hit);
    } else {
      EXPECT_EQ(Render(rows), want);
      if (hit) ++recovered;
    }
    RB_Destroy(&rows);
    (void)AgentErrors(stmt_);
  }
  EXPECT_GT(failed, 0) << "the row buffer's own allocations fail the fetch";
  EXPECT_GT(recovered, 0) << "the reader's allocations leave the rows to the per-cell path";
}

// A reader that cannot be made (an allocation of its own failing) leaves
// its result to the per-cell path for good: the record of the refusal stays
// with the result, no later fetch of it tries again, the rows are those of
// an undisturbed fetch, and the next result gets a reader.
TEST_F(SpeedAgentTest, AReaderRefusedOnceIsNotRemadeForTheSameResult) {
  MakeWideTable();
  ASSERT_EQ(DRV_Prepare(stmt_, "SELECT * FROM w ORDER BY k"), 0);
  ASSERT_EQ(DRV_Execute(stmt_), 0);
  const std::string want = FetchAll(2);
  bool seen = false;
  for (long n = 1; n <= 40 && !seen; ++n) {
    ASSERT_EQ(DRV_Execute(stmt_), 0);
    RowBuffer rows{};
    heap_FailAt(n);
    const int rc = DRV_Fetch(stmt_, 2, &rows);
    const bool hit = heap_FailPending() == 0;
    heap_FailAt(0);
    const AgentRowBlock *refused = Stmt()->rowBlock;
    if (rc != 0 || !hit || refused == nullptr || refused->reader != nullptr) {
      RB_Destroy(&rows);
      (void)AgentErrors(stmt_);
      continue;
    }
    seen = true;
    SCOPED_TRACE("allocation " + std::to_string(n));
    std::string got = Render(rows);
    RB_Destroy(&rows);
    got += FetchAll(2);
    EXPECT_EQ(got, want);
    EXPECT_EQ(Stmt()->rowBlock, refused) << "the refusal stays with its result";
    EXPECT_EQ(Stmt()->rowBlock->reader, nullptr) << "no reader was made again";
  }
  ASSERT_TRUE(seen) << "no allocation of the reader's own failed";
  ASSERT_EQ(DRV_Execute(stmt_), 0);
  EXPECT_EQ(FetchAll(2), want);
  ASSERT_NE(Stmt()->rowBlock, nullptr);
  EXPECT_NE(Stmt()->rowBlock->reader, nullptr) << "the next result is read by block";
}

// Autocommit off: an array of 4 rows whose third repeats a key runs as one
// batch. H2 goes on after the failing row: its status is the error, the
// others succeeded and are stored, and the statement counts the rows before
// the first failure. With autocommit on the rows run one at a time.
TEST_F(SpeedAgentTest, BatchWithAFailingRow) {
  Sql("CREATE TABLE b(id INT PRIMARY KEY)");
  Sql("INSERT INTO b VALUES (3)");
  for (const int32_t autocommit : {0, 1}) {
    SCOPED_TRACE(autocommit != 0 ? "autocommit on" : "autocommit off");
    int32_t value = autocommit;
    ASSERT_EQ(DRV_SetOption(conn_, AGENT_AUTOCOMMIT, &value), 0);
    Sql("DELETE FROM b WHERE id <> 3");
    ASSERT_EQ(DRV_Prepare(stmt_, "INSERT INTO b VALUES (?)"), 0);
    auto *p = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
    ASSERT_EQ(RB_Init(p, 1), 0);
    p->cols[0] = ColumnBuffer{BT_I32, 4, nullptr, nullptr, 0};
    p->colCount = 1;
    ASSERT_EQ(RB_AllocRows(p, 4), 0);
    p->rowCount = 4;
    const int32_t keys[] = {1, 2, 3, 4};
    for (int r = 0; r < 4; ++r) {
      memcpy(CB_Cell(&p->cols[0], static_cast<uint64_t>(r)), &keys[r], 4);
      p->cols[0].ind[r] = 0;
    }
    ASSERT_EQ(DRV_SetParamData(stmt_, p), 0);
    const AgentParamType type{4, 0, 0, 0, 1};
    ASSERT_EQ(DRV_SetParamTypes(stmt_, 1, &type), 0);
    EXPECT_NE(DRV_Execute(stmt_), 0);
    EXPECT_FALSE(AgentErrors(stmt_).empty());
    int32_t done = -1;
    uint16_t length = 0;
    ASSERT_EQ(DRV_GetInfo(stmt_, AGENT_STMT_ROW_COUNT, &done, sizeof done, &length), 0);
    EXPECT_EQ(done, 2);
    uint16_t status[4] = {99, 99, 99, 99};
    const int rc = DRV_GetInfo(stmt_, AGENT_STMT_PARAM_STATUS, status, sizeof status, &length);
    if (autocommit != 0) {
      EXPECT_NE(rc, 0) << "no statuses after rows run one at a time";
    } else {
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(length, sizeof status);
      EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
      EXPECT_EQ(status[1], SQL_PARAM_SUCCESS);
      EXPECT_EQ(status[2], SQL_PARAM_ERROR);
      EXPECT_EQ(status[3], SQL_PARAM_SUCCESS);
      ASSERT_EQ(DRV_Commit(conn_), 0);
    }
  }
}

}  // namespace
