// Row versions of dynamic cursors over a scripted agent: the digests and
// their text, the statements on VADEZA with a fixed process discriminator,
// the statuses a check of a rowset gives, the error records a failure leaves
// on the user's statement, and the auxiliary connection (one per cursor,
// opened with the user connection's own settings).
//
// The agent here is a table of fakes: statements come from the scripted
// statements (tests/support/scripted_stmts.h) but are entered in the agent's
// statement table, so that their error lists exist; DRV_Connect records the
// request and the settings block it is handed and enters a bare connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/jni/j_errors.h"
#include "drv_jdbc/jni/j_records.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/ks_keycols.h"
#include "scrs/cursor/sc_analyse.h"
#include "scrs/cursor/sc_rowver.h"
#include "scrs/cursor/sc_stmt.h"
#include "scrs/cursor/scs_install.h"
#include "tests/support/bare_conn.h"
#include "tests/support/scripted_stmts.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

constexpr uint32_t kDiscriminator = 0x0A1B2C3Du;
constexpr char kF[] = "0A1B2C3D";

// --- Row buffers --------------------------------------------------------------

using Cell = std::optional<std::string>;

void FreeRows(RowBuffer *rows) {
  if (rows == nullptr) return;
  RB_Destroy(rows);
  heap_Free(rows);
}
using Rows = std::unique_ptr<RowBuffer, void (*)(RowBuffer *)>;

// Rows of NUL-terminated text columns (tag 17) of width bytes each; a
// missing value is NULL.
Rows TextRows(const std::vector<std::vector<Cell>> &values, uint32_t width = 11) {
  Rows rows(static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer))), FreeRows);
  const auto columns = static_cast<uint16_t>(values.empty() ? 1 : values[0].size());
  EXPECT_EQ(RB_Init(rows.get(), columns), 0);
  rows->colCount = columns;
  for (uint16_t c = 0; c < columns; ++c) {
    rows->cols[c].tag = BT_CSTR;
    rows->cols[c].width = width;
  }
  EXPECT_EQ(RB_AllocRows(rows.get(), int32_t(values.size())), 0);
  for (size_t r = 0; r < values.size(); ++r) {
    for (uint16_t c = 0; c < columns; ++c) {
      if (!values[r][c]) continue;
      std::memcpy(CB_Cell(&rows->cols[c], r), values[r][c]->data(), values[r][c]->size());
      rows->cols[c].ind[r] = kRbIndValue;
    }
  }
  rows->rowCount = int32_t(values.size());
  return rows;
}

// n key rows of one INTEGER column holding 1..n.
Rows KeyRows(int32_t n) {
  Rows rows(static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer))), FreeRows);
  EXPECT_EQ(RB_Init(rows.get(), 1), 0);
  rows->colCount = 1;
  rows->cols[0].tag = BT_I32;
  rows->cols[0].width = 4;
  EXPECT_EQ(RB_AllocRows(rows.get(), n), 0);
  for (int32_t r = 0; r < n; ++r) {
    const int32_t v = r + 1;
    std::memcpy(CB_Cell(&rows->cols[0], uint64_t(r)), &v, 4);
    rows->cols[0].ind[r] = kRbIndValue;
  }
  rows->rowCount = n;
  return rows;
}

std::string Hex(const uint8_t digest[16]) {
  char text[33];
  RVC_HexEncode(digest, 16, text, sizeof text, nullptr);
  return text;
}

std::string DigestText(const RowBuffer *rows, int32_t row) {
  uint8_t digest[16];
  EXPECT_EQ(RVC_RowDigest(rows, row, digest), 0);
  return Hex(digest);
}

// A parameter row of text cells with a 2-byte length (tag 19) as "a|b".
std::string PrefixedParams(const RowBuffer *rows) {
  std::string s;
  for (uint16_t c = 0; rows != nullptr && c < rows->colCount; ++c) {
    if (c != 0) s += '|';
    const uint8_t *cell = CB_Cell(&rows->cols[c], 0);
    uint16_t length = 0;
    std::memcpy(&length, cell, 2);
    s.append(reinterpret_cast<const char *>(cell + 2), length);
  }
  return s;
}

std::vector<std::string> Messages(const AgentErrorList *list) {
  std::vector<std::string> out;
  for (const AgentError *e = list != nullptr ? list->head : nullptr; e != nullptr; e = e->next)
    out.push_back(std::string(e->sqlstate != nullptr ? e->sqlstate : "") + " " + e->message);
  return out;
}

// --- The fake agent -----------------------------------------------------------

struct SeenConnect {
  uint32_t env = 0;
  std::string url;
  std::string jdbcDriver;
  int32_t readOnly = -1;
  ConnectOptions settings{};      // the block the connect took over (texts cleared)
  std::string initialSql = "-";   // its texts, "-" for none
  std::string dbmsName = "-";
};

struct FakeAgent;
FakeAgent *g_fake = nullptr;

struct FakeAgent {
  ScriptedStatements scripted;
  AgentOps ops{};
  int (*scriptedExecute)(uint32_t) = nullptr;
  int (*scriptedAllocStmt)(uint32_t, uint32_t *) = nullptr;
  int (*scriptedFetch)(uint32_t, uint16_t, RowBuffer *) = nullptr;
  // While wide is set, each DRV_Execute takes the next of wideBatches and
  // DRV_Fetch hands its texts out as UTF-16 cells (tag 25), as a wide
  // connection delivers them.
  bool wide = false;
  std::vector<std::vector<std::u16string>> wideBatches;
  std::vector<std::u16string> wideCurrent;

  std::vector<SeenConnect> connects;
  std::vector<std::unique_ptr<BareAgentConn>> conns;
  std::vector<std::pair<uint32_t, AgentStmtRec *>> stmts;
  int disconnects = 0;
  int freedStmts = 0;
  int connectError = 0;     // the next DRV_Connect answers this
  int allocError = 0;       // the next DRV_AllocStmt answers this, posting a record on the connection
  int failExecuteAt = 0;    // the nth DRV_Execute from now (1 = next) answers 15 with a record
  std::vector<int32_t> rowCounts;  // answers of the row-count code, in order (then 1)

  FakeAgent() {
    g_fake = this;
    EXPECT_EQ(HDL_Create(&JDBC_Agent.stmtTable, AGENT_STMT_SEED), 0);
    scripted.Fill(&ops);
    scriptedExecute = ops.DRV_Execute;
    scriptedAllocStmt = ops.DRV_AllocStmt;
    scriptedFetch = ops.DRV_Fetch;
    ops.DRV_Fetch = &Fetch;
    ops.DRV_Connect = &Connect;
    ops.DRV_Disconnect = &Disconnect;
    ops.DRV_AllocStmt = &AllocStmt;
    ops.DRV_FreeStmt = &FreeStmt;
    ops.DRV_Execute = &Execute;
    ops.DRV_GetInfo = &GetInfo;
  }
  ~FakeAgent() {
    for (auto &[handle, rec] : stmts) Drop(handle, rec);
    HDL_Destroy(&JDBC_Agent.stmtTable);
    for (auto &c : conns) JDBC_ClearErrors(&c->record()->errors);
    g_fake = nullptr;
  }
  static void Drop(uint32_t handle, AgentStmtRec *rec) {
    JDBC_ClearErrors(&rec->errors);
    HDL_Release(&JDBC_Agent.stmtTable, handle);
    heap_Free(rec);
  }

  // A statement in the agent's table.
  uint32_t NewStmt() {
    auto *rec = static_cast<AgentStmtRec *>(heap_Calloc(1, sizeof(AgentStmtRec)));
    uint32_t handle = 0;
    EXPECT_EQ(HDL_Alloc(&JDBC_Agent.stmtTable, &handle, rec), 0);
    stmts.emplace_back(handle, rec);
    return handle;
  }
  AgentConnRec *ConnRec(uint32_t handle) {
    for (auto &c : conns)
      if (c->handle() == handle) return c->record();
    return nullptr;
  }

  static int Connect(uint32_t env, const AgentConnectRequest *request, uint32_t *outConn) {
    FakeAgent &f = *g_fake;
    SeenConnect seen;
    seen.env = env;
    seen.url = request->url != nullptr ? request->url : "";
    seen.jdbcDriver = request->jdbcDriver != nullptr ? request->jdbcDriver : "";
    seen.readOnly = request->readOnly;
    seen.settings = agent_TakeConnectOptions(request);  // as the agent does: the texts are its own now
    if (seen.settings.InitialSQL != nullptr) seen.initialSql = seen.settings.InitialSQL;
    if (seen.settings.SqlDbmsName != nullptr) seen.dbmsName = seen.settings.SqlDbmsName;
    heap_Free(seen.settings.InitialSQL);
    heap_Free(seen.settings.SqlDbmsName);
    seen.settings.InitialSQL = seen.settings.SqlDbmsName = nullptr;
    f.connects.push_back(seen);
    if (f.connectError != 0) {
      const int rc = f.connectError;
      f.connectError = 0;
      return rc;
    }
    f.conns.push_back(std::make_unique<BareAgentConn>());
    *outConn = f.conns.back()->handle();
    return 0;
  }
  static int Disconnect(uint32_t conn) {
    FakeAgent &f = *g_fake;
    ++f.disconnects;
    for (auto it = f.conns.begin(); it != f.conns.end(); ++it) {
      if ((*it)->handle() != conn) continue;
      JDBC_ClearErrors(&(*it)->record()->errors);
      f.conns.erase(it);
      return 0;
    }
    return ERR_BAD_ARGUMENT;
  }
  static int AllocStmt(uint32_t conn, uint32_t *outStmt) {
    FakeAgent &f = *g_fake;
    uint32_t ignored = 0;
    (void)f.scriptedAllocStmt(conn, &ignored);  // recorded
    if (f.allocError != 0) {
      const int rc = f.allocError;
      f.allocError = 0;
      if (AgentConnRec *rec = f.ConnRec(conn)) JDBC_PostErrorText(&rec->errors, "no more statements", rc);
      return rc;
    }
    *outStmt = f.NewStmt();
    return 0;
  }
  static int FreeStmt(uint32_t stmt) {
    FakeAgent &f = *g_fake;
    ++f.freedStmts;
    for (auto it = f.stmts.begin(); it != f.stmts.end(); ++it) {
      if (it->first != stmt) continue;
      Drop(it->first, it->second);
      f.stmts.erase(it);
      return 0;
    }
    return ERR_BAD_ARGUMENT;
  }
  static int Execute(uint32_t stmt) {
    FakeAgent &f = *g_fake;
    const int rc = f.scriptedExecute(stmt);  // recorded; takes the next batch
    if (f.wide) {
      f.wideCurrent.clear();
      if (!f.wideBatches.empty()) {
        f.wideCurrent = f.wideBatches.front();
        f.wideBatches.erase(f.wideBatches.begin());
      }
    }
    if (f.failExecuteAt > 0 && --f.failExecuteAt == 0) {
      JDBC_PostErrorText(JDBC_StmtErrorList(stmt), "table not found: VADEZA", ERR_GENERAL);
      return ERR_GENERAL;
    }
    return rc;
  }
  static int Fetch(uint32_t stmt, uint16_t maxRows, RowBuffer *rows) {
    FakeAgent &f = *g_fake;
    if (!f.wide) return f.scriptedFetch(stmt, maxRows, rows);
    RB_Destroy(rows);
    const auto count = std::min<size_t>(maxRows, f.wideCurrent.size());
    if (count == 0) return 0;
    if (RB_Init(rows, 1) != 0) return ERR_NO_MEMORY;
    rows->colCount = 1;
    rows->cols[0].tag = BT_WSTR;
    rows->cols[0].width = 2 * 34 + 2;
    if (RB_AllocRows(rows, int32_t(count)) != 0) return ERR_NO_MEMORY;
    for (size_t r = 0; r < count; ++r) {
      std::memcpy(CB_Cell(&rows->cols[0], r), f.wideCurrent[r].data(), 2 * f.wideCurrent[r].size());
      rows->cols[0].ind[r] = kRbIndValue;
    }
    rows->rowCount = int32_t(count);
    f.wideCurrent.erase(f.wideCurrent.begin(), f.wideCurrent.begin() + std::ptrdiff_t(count));
    return 0;
  }
  static int GetInfo(uint32_t, uint32_t code, void *buffer, int32_t, uint16_t *outLength) {
    FakeAgent &f = *g_fake;
    if (code != AGENT_STMT_ROW_COUNT) return ERR_NOT_CAPABLE;
    int32_t count = 1;
    if (!f.rowCounts.empty()) {
      count = f.rowCounts.front();
      f.rowCounts.erase(f.rowCounts.begin());
    }
    std::memcpy(buffer, &count, 4);
    *outLength = 4;
    return 0;
  }
};

// The user's side: an environment with the connect list's entry of the
// user's connection, that connection with its settings, and the user's
// statement; the fake agent below it.
struct RowVersions : testing::Test {
  FakeAgent fake;
  AgentHolder holder{AGH_THREAD_SAFE, &fake.ops};
  AgentEnvRec *envRec = nullptr;
  uint32_t env = 0;
  BareAgentConn user;
  AgentConnectRequest *request = nullptr;
  ScsConnEntry *entry = nullptr;
  uint32_t userStmt = 0;
  RowVersionState state{};
  Keyset keyset{};

  void SetUp() override {
    RVC_SetTestDiscriminator(&kDiscriminator);
    ASSERT_EQ(HDL_Create(&JDBC_Agent.envTable, AGENT_ENV_SEED), 0);
    envRec = static_cast<AgentEnvRec *>(heap_Calloc(1, sizeof(AgentEnvRec)));
    ASSERT_EQ(HDL_Alloc(&JDBC_Agent.envTable, &env, envRec), 0);
    ASSERT_NE(user.handle(), 0u);
    AgentConnRec *rec = user.record();
    rec->envHandle = env;
    rec->options.MaxRows = 42;
    rec->options.JET = 1;
    rec->options.NoAutoCommit = 1;
    rec->options.FetchSize = 7;
    rec->options.DynCursSensitivity = 1;
    rec->options.InitialSQL = heap_Strdup("user.sql");
    rec->options.SqlDbmsName = heap_Strdup("UserDbms");

    request = static_cast<AgentConnectRequest *>(heap_Calloc(1, sizeof(AgentConnectRequest)));
    request->url = heap_Strdup("jdbc:user:db");
    request->jdbcDriver = heap_Strdup("org.example.UserDriver");
    request->readOnly = 1;
    entry = static_cast<ScsConnEntry *>(heap_Calloc(1, sizeof(ScsConnEntry)));
    entry->request = request;
    entry->handle = user.handle();
    envRec->cursorArea[0] = entry;

    userStmt = fake.NewStmt();
    keyset.keyRows = nullptr;
  }
  void TearDown() override {
    RVC_Release(&state);
    EXPECT_EQ(envRec->cursorArea[1], nullptr) << "the row-version area outlives its last connection";
    AgentConnRec *rec = user.record();
    heap_Free(rec->options.InitialSQL);
    heap_Free(rec->options.SqlDbmsName);
    heap_Free(request->url);
    heap_Free(request->jdbcDriver);
    heap_Free(request);
    heap_Free(entry);
    HDL_Release(&JDBC_Agent.envTable, env);
    heap_Free(envRec);
    HDL_Destroy(&JDBC_Agent.envTable);
    RVC_SetTestDiscriminator(nullptr);
  }

  int Init(RowVersionState *s = nullptr, uint32_t types = 0) {
    return RVC_Init(s != nullptr ? s : &state, &holder, user.handle(), userStmt, types);
  }
  std::string S() const {
    char s[9];
    std::snprintf(s, sizeof s, "%08" PRIX32, userStmt);
    return s;
  }
  std::vector<std::string> Prepared() const {
    std::vector<std::string> out;
    for (const StmtCall &c : fake.scripted.Of(AGENT_SLOT_DRV_Prepare)) out.push_back(c.text);
    return out;
  }
  std::vector<std::string> ParamsSent() const {
    std::vector<std::string> out;
    for (const StmtCall &c : fake.scripted.Of(AGENT_SLOT_DRV_SetParamData))
      out.push_back(PrefixedParams(c.params.get()));
    return out;
  }
  std::vector<std::string> UserMessages() const { return Messages(JDBC_StmtErrorList(userStmt)); }
};

// --- Digests and their text -----------------------------------------------------

TEST(RowVersionText, HexEncodeWritesWhatFits) {
  const uint8_t bytes[16] = {0x00, 0x1F, 0xA0, 0xFF, 0x12, 0x34, 0x56, 0x78,
                             0x9A, 0xBC, 0xDE, 0xF0, 0x0F, 0xE1, 0x2D, 0x3C};
  struct Case {
    uint32_t count;
    uint32_t size;
    const char *text;  // nullptr: nothing written
    uint32_t length;
  };
  const Case cases[] = {
      {16, 0, nullptr, 0},
      {16, 1, "", 0},
      {16, 2, "", 0},
      {16, 3, "00", 2},
      {16, 4, "00", 2},
      {16, 8, "001FA0", 6},
      {16, 32, "001FA0FF123456789ABCDEF00FE12D", 30},
      {16, 33, "001FA0FF123456789ABCDEF00FE12D3C", 32},
      {2, 33, "001F", 4},
      {0, 33, "", 0},
  };
  for (const Case &c : cases) {
    char text[40];
    std::memset(text, '#', sizeof text);
    uint32_t length = 99;
    RVC_HexEncode(bytes, c.count, text, c.size, &length);
    EXPECT_EQ(length, c.length) << c.count << "/" << c.size;
    if (c.text == nullptr) {
      EXPECT_EQ(text[0], '#');
      continue;
    }
    EXPECT_STREQ(text, c.text) << c.count << "/" << c.size;
    const size_t written = std::strlen(c.text) + 1;
    for (size_t i = written; i < sizeof text; ++i) ASSERT_EQ(text[i], '#') << "byte " << i << " of size " << c.size;
  }
  RVC_HexEncode(bytes, 16, nullptr, 0, nullptr);  // no outs: nothing to do
}

// The digest packs values without lengths into a zeroed buffer as wide as
// the non-long columns: NULL equals '', ("ab","c") equals ("a","bc"), and
// the counted long columns never count.
TEST(RowVersionText, RowDigestPacksValuesWithoutLengths) {
  Rows rows = TextRows({{"ab", "c"}, {"a", "bc"}, {std::nullopt, "x"}, {"", "x"}, {"ab", "d"}}, 3);
  EXPECT_EQ(DigestText(rows.get(), 0), DigestText(rows.get(), 1));
  EXPECT_EQ(DigestText(rows.get(), 2), DigestText(rows.get(), 3));
  EXPECT_NE(DigestText(rows.get(), 0), DigestText(rows.get(), 4));

  // MD5 of "abc" and three zero bytes: the two widths of 3.
  uint8_t expected[16];
  const uint8_t packed[6] = {'a', 'b', 'c', 0, 0, 0};
  ks_Md5(packed, sizeof packed, expected);
  EXPECT_EQ(DigestText(rows.get(), 0), Hex(expected));

  // A counted long text column (tag 15) between them changes nothing.
  Rows withLong = TextRows({{"ab", "L", "c"}, {"ab", "L", "c"}}, 3);
  CB_Free(&withLong->cols[1], uint32_t(withLong->rowCapacity));
  withLong->cols[1].tag = BT_LONGCHAR;
  withLong->cols[1].width = sizeof(LongCell);
  ASSERT_EQ(CB_AllocRows(&withLong->cols[1], 2), 0);
  for (int32_t r = 0; r < 2; ++r) {
    const char *text = r == 0 ? "first long value" : "another";
    LongCell cell{int32_t(std::strlen(text)), 0, heap_Strdup(text)};
    CB_SetLong(&withLong->cols[1], uint64_t(r), cell);
    withLong->cols[1].ind[r] = kRbIndValue;
  }
  EXPECT_EQ(DigestText(withLong.get(), 0), Hex(expected));
  EXPECT_EQ(DigestText(withLong.get(), 1), Hex(expected));

  uint8_t digest[16];
  EXPECT_EQ(RVC_RowDigest(rows.get(), 5, digest), ERR_GENERAL);
  EXPECT_EQ(RVC_RowDigest(nullptr, 0, digest), ERR_GENERAL);
}

// --- The auxiliary connection ---------------------------------------------------

// The auxiliary connection is opened with the booked request and the user
// connection's own settings (autocommit on), whatever the process-wide block
// holds; the block and the user's settings stay as they were.
TEST_F(RowVersions, AuxiliaryConnectionTakesTheUsersSettings) {
  const ConnectOptions savedBlock = DrvConnectOptions;
  char otherSql[] = "other.sql";
  DrvConnectOptions = ConnectOptions{};
  DrvConnectOptions.MaxRows = 9;
  DrvConnectOptions.NoAutoCommit = 1;
  DrvConnectOptions.FetchSize = 500;
  DrvConnectOptions.InitialSQL = otherSql;

  ASSERT_EQ(Init(), 0);
  const ConnectOptions block = DrvConnectOptions;
  DrvConnectOptions = savedBlock;

  ASSERT_EQ(fake.connects.size(), 1u);
  const SeenConnect &seen = fake.connects[0];
  EXPECT_EQ(seen.env, env);
  EXPECT_EQ(seen.url, "jdbc:user:db");
  EXPECT_EQ(seen.jdbcDriver, "org.example.UserDriver");
  EXPECT_EQ(seen.readOnly, 0) << "the auxiliary connection writes VADEZA";
  EXPECT_EQ(seen.settings.MaxRows, 42);
  EXPECT_EQ(seen.settings.JET, 1);
  EXPECT_EQ(seen.settings.FetchSize, 7);
  EXPECT_EQ(seen.settings.DynCursSensitivity, 1);
  EXPECT_EQ(seen.settings.NoAutoCommit, 0) << "nothing commits the auxiliary connection";
  EXPECT_EQ(seen.initialSql, "user.sql");
  EXPECT_EQ(seen.dbmsName, "UserDbms");

  EXPECT_EQ(block.MaxRows, 9);
  EXPECT_EQ(block.NoAutoCommit, 1);
  EXPECT_EQ(block.FetchSize, 500);
  EXPECT_EQ(block.InitialSQL, otherSql);
  EXPECT_STREQ(otherSql, "other.sql");

  const AgentConnRec *rec = user.record();
  EXPECT_STREQ(rec->options.InitialSQL, "user.sql");
  EXPECT_STREQ(rec->options.SqlDbmsName, "UserDbms");
  EXPECT_EQ(rec->options.NoAutoCommit, 1);

  EXPECT_EQ(state.hconn, user.handle());
  EXPECT_EQ(state.hcurs, userStmt);
  EXPECT_NE(state.auxStmt, 0u);
  EXPECT_NE(state.area, nullptr);
}

// A second call on a cursor that holds its auxiliary connection keeps it; a
// second cursor opens its own, and releasing one leaves the other open.
TEST_F(RowVersions, OneAuxiliaryConnectionPerCursor) {
  ASSERT_EQ(Init(), 0);
  const uint32_t aux = state.auxStmt;
  for (int again = 0; again < 4; ++again) ASSERT_EQ(Init(), 0);
  EXPECT_EQ(fake.connects.size(), 1u);
  EXPECT_EQ(state.auxStmt, aux);

  RowVersionState other{};
  ASSERT_EQ(Init(&other), 0);
  EXPECT_EQ(fake.connects.size(), 2u);
  EXPECT_NE(other.auxStmt, aux);
  EXPECT_EQ(state.area, other.area);

  RVC_Release(&other);
  EXPECT_EQ(fake.disconnects, 1);
  EXPECT_EQ(fake.freedStmts, 1);
  EXPECT_EQ(other.auxStmt, 0u);
  EXPECT_EQ(other.area, nullptr);
  EXPECT_EQ(fake.conns.size(), 1u) << "the first cursor's";
  RVC_Release(&other);  // twice: nothing more
  EXPECT_EQ(fake.disconnects, 1);

  RVC_Release(&state);
  EXPECT_EQ(fake.disconnects, 2);
  EXPECT_EQ(fake.freedStmts, 2);
  EXPECT_EQ(envRec->cursorArea[1], nullptr);
  ASSERT_EQ(Init(), 0) << "a released cursor opens a new one";
  EXPECT_EQ(fake.connects.size(), 3u);
}

// A cursor's state takes its row versions with it, whatever its type has
// become: five prepares of a dynamic cursor, the type set again before each,
// open one auxiliary connection; a catalog call leaves the cursor static;
// the state's destruction deletes the records and closes the connection.
TEST_F(RowVersions, StateDestructionReleasesTheConnectionWhateverTheCursorType) {
  CursorState cursor{};
  ASSERT_EQ(SCS_Create(&cursor, static_cast<int32_t>(userStmt), user.handle(), &holder, &cursor), 0);
  cursor.rowVersionCapability = 1;
  for (int prepare = 0; prepare < 5; ++prepare) {
    cursor.cursorType = CS_DYNAMIC;
    cursor.flags = static_cast<uint16_t>(cursor.flags | CSF_TYPE_BY_OPTION);
    ASSERT_EQ(scs_p_AnalyseStatement(&cursor, "INSERT INTO T VALUES (1)"), 0);
  }
  EXPECT_EQ(fake.connects.size(), 1u);
  EXPECT_NE(cursor.rowVersions.auxStmt, 0u);
  cursor.cursorType = CS_STATIC;  // as a catalog call leaves it
  cursor.concurrency = CS_READ_ONLY;
  const size_t deletes = Prepared().size();
  SCS_Destroy(&cursor);
  EXPECT_EQ(fake.disconnects, 1);
  EXPECT_EQ(cursor.rowVersions.auxStmt, 0u);
  EXPECT_EQ(cursor.aux1Stmt, 0u);
  EXPECT_EQ(cursor.aux2Stmt, 0u);
  ASSERT_EQ(Prepared().size(), deletes + 1);
  EXPECT_EQ(Prepared().back().rfind("DELETE FROM VADEZA", 0), 0u) << Prepared().back();
}

TEST_F(RowVersions, InitFailuresRecordNothing) {
  // No booking of the user's connection.
  envRec->cursorArea[0] = nullptr;
  EXPECT_EQ(Init(), ERR_GENERAL);
  envRec->cursorArea[0] = entry;
  EXPECT_TRUE(fake.connects.empty());

  fake.connectError = ERR_NOT_CAPABLE;
  EXPECT_EQ(Init(), ERR_NOT_CAPABLE);
  EXPECT_EQ(state.auxStmt, 0u);
  EXPECT_EQ(state.area, nullptr);

  // A failed statement allocation closes the new connection; its record goes
  // to the user's statement.
  fake.allocError = ERR_HANDLE_LIMIT;
  EXPECT_EQ(Init(), ERR_HANDLE_LIMIT);
  EXPECT_EQ(fake.disconnects, 1);
  EXPECT_EQ(state.auxStmt, 0u);
  ASSERT_EQ(UserMessages().size(), 1u);
  EXPECT_NE(UserMessages()[0].find("no more statements"), std::string::npos);
  EXPECT_EQ(envRec->cursorArea[1], nullptr);
  EXPECT_TRUE(fake.conns.empty());
}

// --- Statements and statuses ----------------------------------------------------

// HCONN is the process discriminator, HCURS the user's statement handle.
TEST_F(RowVersions, StatementsCarryTheDiscriminatorAndTheStatement) {
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(RVC_DeleteCursorRows(&state), 0);
  Rows keys = KeyRows(2);
  keyset.keyRows = keys.get();
  Rows values = TextRows({{"a"}, {"b"}});
  int16_t statuses[2] = {-9, -9};
  fake.scripted.Batch({});                              // row 1: no record
  fake.scripted.Batch({{"0123456789ABCDEF0123456789ABCDEF"}});  // row 2: another version
  ASSERT_EQ(RVC_CheckRows(&state, &keyset, values.get(), statuses), 0);
  const std::string s = S();
  const std::vector<std::string> expected = {
      std::string("DELETE FROM VADEZA WHERE HCONN = '") + kF + "' AND HCURS = '" + s + "'",
      std::string("SELECT ROWVER FROM VADEZA WHERE HCONN = '") + kF + "' AND HCURS = '" + s + "' AND KEYVER = ?",
      std::string("UPDATE VADEZA SET ROWVER = ? WHERE HCONN = '") + kF + "' AND HCURS = '" + s + "' AND KEYVER = ?",
      std::string("INSERT INTO VADEZA VALUES ( '") + kF + "', '" + s + "', ?, ?)",
  };
  EXPECT_EQ(Prepared(), expected);
  for (const StmtCall &c : fake.scripted.Of(AGENT_SLOT_DRV_Prepare)) EXPECT_EQ(c.stmt, state.auxStmt);
  for (const StmtCall &c : fake.scripted.Of(AGENT_SLOT_DRV_SetParamData)) {
    EXPECT_EQ(ScriptedStatements::Shape(c.params.get()), c.params->colCount == 1 ? "19:36" : "19:36 19:36");
  }
  EXPECT_TRUE(fake.scripted.Of(AGENT_SLOT_DRV_SetParamTypes).empty()) << "types only when the flag asks";
}

// Rows without a record are recorded (status 0); a record of another
// version is updated (status 2) and its row recorded anew; the parameters
// are the digests' texts in the statements' order.
TEST_F(RowVersions, CheckRowsComparesUpdatesAndRecords) {
  ASSERT_EQ(Init(nullptr, 1), 0);
  Rows keys = KeyRows(3);
  keyset.keyRows = keys.get();
  Rows values = TextRows({{"a"}, {"b"}, {std::nullopt}});
  const std::string key[3] = {DigestText(keys.get(), 0), DigestText(keys.get(), 1), DigestText(keys.get(), 2)};
  const std::string row[3] = {DigestText(values.get(), 0), DigestText(values.get(), 1), DigestText(values.get(), 2)};

  // Row 1 unchanged (only its first 32 characters count), row 2 changed,
  // row 3 never seen.
  fake.scripted.Batch({{row[0] + "  "}});
  fake.scripted.Batch({{"0123456789ABCDEF0123456789ABCDEF"}});
  fake.scripted.Batch({});
  int16_t statuses[3] = {-9, -9, -9};
  ASSERT_EQ(RVC_CheckRows(&state, &keyset, values.get(), statuses), 0);
  EXPECT_EQ(statuses[0], 0);
  EXPECT_EQ(statuses[1], 2);
  EXPECT_EQ(statuses[2], 0);
  const std::vector<std::string> params = {key[0], key[1], key[2], row[1] + "|" + key[1], key[2] + "|" + row[2]};
  EXPECT_EQ(ParamsSent(), params);
  // The flag passes SQL_CHAR(32) input types with every parameter row.
  const auto types = fake.scripted.Of(AGENT_SLOT_DRV_SetParamTypes);
  ASSERT_EQ(types.size(), 5u);
  EXPECT_EQ(types[0].types.size(), 1u);
  EXPECT_EQ(types[4].types.size(), 2u);
  for (const AgentParamType &t : types[4].types) {
    EXPECT_EQ(t.sqlType, 1);
    EXPECT_EQ(t.cType, 1);
    EXPECT_EQ(t.columnSize, 32);
    EXPECT_EQ(t.decimalDigits, 0);
    EXPECT_EQ(t.paramType, 1);
  }
}

TEST_F(RowVersions, CheckRowsOutcomes) {
  struct Case {
    const char *name;
    std::vector<ScriptedBatch> batches;  // the selects' answers, row by row
    int failExecuteAt;                   // 0: none
    std::vector<int32_t> rowCounts;      // the updates' row counts
    int result;
    std::vector<int16_t> statuses;
  };
  const ScriptedBatch other = {{"0123456789ABCDEF0123456789ABCDEF"}};
  const std::vector<Case> cases = {
      {"AllNew", {{}, {}, {}}, 0, {}, 0, {0, 0, 0}},
      {"TwoRecordsForAKey", {{}, {{"A"}, {"B"}}, {}}, 0, {}, ERR_GENERAL, {4, -9, -9}},
      // Executes: 3 selects, then the inserts; the second insert fails.
      {"FailedInsertLeavesLaterRowsNew", {{}, {}, {}}, 5, {}, ERR_GENERAL, {0, 5, 4}},
      {"FailedSelect", {{}, {}, {}}, 2, {}, ERR_GENERAL, {4, -9, -9}},
      // An update that changes no row marks its row 5 and goes on.
      {"UpdateWithoutRow", {other, other, {}}, 0, {0, 1}, 0, {5, 2, 0}},
      // Executes: 3 selects, 2 updates (the first fails), then the insert.
      {"FailedUpdateGoesOn", {other, other, {}}, 4, {1}, 0, {5, 2, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Init(), 0);
    Rows keys = KeyRows(3);
    keyset.keyRows = keys.get();
    Rows values = TextRows({{"a"}, {"b"}, {"c"}});
    for (const ScriptedBatch &b : c.batches) fake.scripted.Batch(b);
    fake.failExecuteAt = c.failExecuteAt;
    fake.rowCounts = c.rowCounts;
    int16_t statuses[3] = {-9, -9, -9};
    EXPECT_EQ(RVC_CheckRows(&state, &keyset, values.get(), statuses), c.result);
    EXPECT_EQ(std::vector<int16_t>(statuses, statuses + 3), c.statuses);
    if (c.result != 0) {
      // The auxiliary statement's record was moved to the user's statement.
      EXPECT_EQ(JDBC_StmtErrorList(state.auxStmt)->head, nullptr);
    }
    JDBC_ClearErrors(JDBC_StmtErrorList(userStmt));
    fake.scripted.batches_.clear();
    fake.failExecuteAt = 0;
    RVC_Release(&state);
  }
}

// A wide connection delivers ROWVER as UTF-16 text: compared unit by unit.
TEST_F(RowVersions, CheckRowsReadsWideVersions) {
  ASSERT_EQ(Init(), 0);
  Rows keys = KeyRows(2);
  keyset.keyRows = keys.get();
  Rows values = TextRows({{"a"}, {"b"}});
  const std::string same = DigestText(values.get(), 0);
  std::string changed = DigestText(values.get(), 1);
  changed[31] = changed[31] == '0' ? '1' : '0';  // the last character counts
  fake.wide = true;
  fake.wideBatches = {{std::u16string(same.begin(), same.end())}, {std::u16string(changed.begin(), changed.end())}};
  int16_t statuses[2] = {-9, -9};
  ASSERT_EQ(RVC_CheckRows(&state, &keyset, values.get(), statuses), 0);
  EXPECT_EQ(statuses[0], 0);
  EXPECT_EQ(statuses[1], 2);
}

TEST_F(RowVersions, CheckRowsEdges) {
  int16_t statuses[2] = {-9, -9};
  Rows values = TextRows({{"a"}, {"b"}});
  // Without an auxiliary connection every row is as fetched.
  EXPECT_EQ(RVC_CheckRows(&state, &keyset, values.get(), statuses), 0);
  EXPECT_EQ(statuses[0], 0);
  EXPECT_EQ(statuses[1], 0);
  ASSERT_EQ(Init(), 0);
  // Fewer key rows than fetched rows.
  Rows keys = KeyRows(1);
  keyset.keyRows = keys.get();
  EXPECT_EQ(RVC_CheckRows(&state, &keyset, values.get(), statuses), ERR_GENERAL);
  // No rows: nothing runs.
  Rows none = TextRows({});
  EXPECT_EQ(RVC_CheckRows(&state, &keyset, none.get(), statuses), 0);
  EXPECT_TRUE(fake.scripted.calls.size() == 1u) << "only the allocation";
}

// A failed delete leaves the database's record, then the auxiliary
// connection's, then IM926 on the user's statement; keep mode ends.
TEST_F(RowVersions, FailedDeletePostsTheHintAfterTheDatabasesRecords) {
  ASSERT_EQ(Init(), 0);
  AgentErrorList *user = JDBC_StmtErrorList(userStmt);
  JDBC_PostErrorText(user, "an older record", ERR_GENERAL);
  JDBC_PostErrorText(JDBC_ConnErrorList(fake.conns.back()->handle()), "connection record", ERR_GENERAL);
  fake.failExecuteAt = 1;
  EXPECT_EQ(RVC_DeleteCursorRows(&state), ERR_GENERAL);
  const std::vector<std::string> messages = UserMessages();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0], "S1000 an older record");
  EXPECT_EQ(messages[1], "S1000 table not found: VADEZA");
  EXPECT_EQ(messages[2], "S1000 connection record");
  EXPECT_EQ(messages[3], "IM926 Check that the table VADEZA exists");
  EXPECT_EQ(user->keepExisting, 0);
  EXPECT_EQ(JDBC_StmtErrorList(state.auxStmt)->head, nullptr);

  // Without an auxiliary connection there is nothing to delete.
  RowVersionState none{};
  EXPECT_EQ(RVC_DeleteCursorRows(&none), 0);
}

// RVC_UpdateVersions on its own, as the positioned update calls it: only
// rows of status 2, the result of the last call made.
TEST_F(RowVersions, UpdateVersionsStoresChangedRowsOnly) {
  ASSERT_EQ(Init(), 0);
  uint8_t keyDigests[3 * 16];
  uint8_t rowDigests[3 * 16];
  for (int i = 0; i < 48; ++i) {
    keyDigests[i] = uint8_t(i);
    rowDigests[i] = uint8_t(0xF0 | (i & 0xF));
  }
  int16_t statuses[3] = {2, 0, 2};
  fake.rowCounts = {1, 1};
  EXPECT_EQ(RVC_UpdateVersions(&state, keyDigests, rowDigests, statuses, 3), 0);
  EXPECT_EQ(std::vector<int16_t>(statuses, statuses + 3), (std::vector<int16_t>{2, 0, 2}));
  const std::vector<std::string> params = {Hex(rowDigests) + "|" + Hex(keyDigests),
                                           Hex(rowDigests + 32) + "|" + Hex(keyDigests + 32)};
  EXPECT_EQ(ParamsSent(), params);

  fake.scripted.FailNextPrepare(ERR_NOT_CAPABLE);
  EXPECT_EQ(RVC_UpdateVersions(&state, keyDigests, rowDigests, statuses, 3), ERR_NOT_CAPABLE);
}

}  // namespace
