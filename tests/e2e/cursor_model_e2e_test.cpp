// Scrollable cursors checked against a model of what ODBC says each cursor
// type sees (tests/e2e/cursor_model.h), through the unixODBC Driver Manager
// on H2, HSQLDB and PostgreSQL, both builds.
//
// Each run opens one cursor (static, keyset-driven, mixed or dynamic, under
// read-only, values or lock concurrency; lock with autocommit off) over a
// table of 20-30 rows and plays a script of 30-60 steps on it and on a
// second connection: fetches in every orientation the cursor announces,
// SQLSetPos UPDATE / DELETE / REFRESH of one row or the whole rowset (with
// SQL_COLUMN_IGNORE), SQLBulkOperations(SQL_ADD), and the other
// connection's committed updates, deletes and inserts. Every return code,
// row status and row value must be the model's, and so must the table read
// back with a plain SELECT at the end. The cursor type and concurrency
// modelled are those the driver granted (read back after the execute).
//
// Scripts are a few written by hand and seeded random ones: a fixed set of
// seeds by default, ZORA_CURSOR_MODEL_SEEDS=n for n of them. A mismatch
// prints the seed, the step and the script so far; ZORA_CURSOR_MODEL_SEED=s
// runs seed s alone.
//
// Some calls are not generated where the driver is known to answer other
// than ODBC says; each such place says why.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/cursor_model.h"
#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

using cursor_model::ExpRow;
using cursor_model::Expect;
using cursor_model::Kind;
using cursor_model::Model;
using cursor_model::Pos;
using cursor_model::Row;
using cursor_model::Table;

constexpr int kMaxRowset = 4;
constexpr SQLLEN kVLen = 13;  // an odd buffer length for v (values are at most 8 characters)
constexpr SQLULEN kMixedKeyset = 64;  // above every table's size: the whole result is the keyset

// One cursor to open: the type asked for and the concurrency asked for.
struct Combo {
  const char *name;
  SQLULEN type;
  SQLULEN keysetSize;
  SQLULEN concurrency;
};

std::vector<Combo> Combos() {
  struct T {
    const char *name;
    SQLULEN type;
    SQLULEN keyset;
  };
  const T types[] = {{"static", SQL_CURSOR_STATIC, 0},
                     {"keyset", SQL_CURSOR_KEYSET_DRIVEN, 0},
                     {"mixed", SQL_CURSOR_KEYSET_DRIVEN, kMixedKeyset},
                     {"dynamic", SQL_CURSOR_DYNAMIC, 0}};
  std::vector<Combo> out;
  for (const T &t : types) {
    for (SQLULEN c : {SQL_CONCUR_READ_ONLY, SQL_CONCUR_VALUES, SQL_CONCUR_LOCK}) out.push_back({t.name, t.type, t.keyset, c});
  }
  return out;
}

const char *ConcurrencyName(SQLULEN c) {
  switch (c) {
    case SQL_CONCUR_READ_ONLY: return "read-only";
    case SQL_CONCUR_VALUES: return "values";
    case SQL_CONCUR_LOCK: return "lock";
    case SQL_CONCUR_ROWVER: return "rowver";
  }
  return "?";
}

// --- Script steps ------------------------------------------------------------------

enum class Op {
  kFetch,        // a: orientation, b: offset, key: the bookmark's row (BOOKMARK)
  kUpdate,       // row (1-based, 0 the rowset); setV/v, setS/s
  kDelete,       // row
  kRefresh,      // row
  kAdd,          // keys: the new rows (one per rowset row)
  kBulkUpdate,   // keys: the rows by their bookmarks (one per rowset row); setV/v, setS/s
  kBulkDelete,   // keys: the rows by their bookmarks
  kOtherUpdate,  // key; setV/v, setS/s
  kOtherDelete,  // key
  kOtherInsert,  // key
};

struct Step {
  Op op = Op::kFetch;
  int a = 0;
  SQLLEN b = 0;
  int key = 0;
  int row = 0;
  bool setV = false;
  std::string v;
  bool setS = false;
  std::optional<int> s;
  std::vector<int> keys;
};

const char *OrientationName(int o) {
  switch (o) {
    case SQL_FETCH_NEXT: return "NEXT";
    case SQL_FETCH_PRIOR: return "PRIOR";
    case SQL_FETCH_FIRST: return "FIRST";
    case SQL_FETCH_LAST: return "LAST";
    case SQL_FETCH_ABSOLUTE: return "ABSOLUTE";
    case SQL_FETCH_RELATIVE: return "RELATIVE";
    case SQL_FETCH_BOOKMARK: return "BOOKMARK";
  }
  return "?";
}

std::string ValuesText(const Step &s) {
  std::string t;
  if (s.setV) t += " v=" + s.v;
  if (s.setS) t += " s=" + (s.s ? std::to_string(*s.s) : std::string("NULL"));
  return t;
}

std::string Describe(const Step &s) {
  switch (s.op) {
    case Op::kFetch: {
      std::string t = std::string("fetch ") + OrientationName(s.a);
      if (s.a == SQL_FETCH_ABSOLUTE || s.a == SQL_FETCH_RELATIVE || s.a == SQL_FETCH_BOOKMARK)
        t += " " + std::to_string(s.b);
      if (s.a == SQL_FETCH_BOOKMARK) t += " from the bookmark of key " + std::to_string(s.key);
      return t;
    }
    case Op::kUpdate: return "SetPos(" + std::to_string(s.row) + ", UPDATE)" + ValuesText(s);
    case Op::kDelete: return "SetPos(" + std::to_string(s.row) + ", DELETE)";
    case Op::kRefresh: return "SetPos(" + std::to_string(s.row) + ", REFRESH)";
    case Op::kAdd: {
      std::string t = "BulkOperations(ADD) keys";
      for (int k : s.keys) t += " " + std::to_string(k);
      return t;
    }
    case Op::kBulkUpdate:
    case Op::kBulkDelete: {
      std::string t = s.op == Op::kBulkUpdate ? "BulkOperations(UPDATE_BY_BOOKMARK) keys" : "BulkOperations(DELETE_BY_BOOKMARK) keys";
      for (int k : s.keys) t += " " + std::to_string(k);
      return t + ValuesText(s);
    }
    case Op::kOtherUpdate: return "other: UPDATE key " + std::to_string(s.key) + ValuesText(s);
    case Op::kOtherDelete: return "other: DELETE key " + std::to_string(s.key);
    case Op::kOtherInsert: return "other: INSERT key " + std::to_string(s.key);
  }
  return "?";
}

Step Fetch(int orientation, SQLLEN offset = 0, int key = 0) {
  Step s;
  s.a = orientation;
  s.b = offset;
  s.key = key;
  return s;
}
Step Positioned(Op op, int row) {
  Step s;
  s.op = op;
  s.row = row;
  return s;
}
Step UpdateS(int row, std::optional<int> value) {
  Step s = Positioned(Op::kUpdate, row);
  s.setS = true;
  s.s = value;
  return s;
}
Step UpdateV(int row, const std::string &value) {
  Step s = Positioned(Op::kUpdate, row);
  s.setV = true;
  s.v = value;
  return s;
}
Step Other(Op op, int key, std::optional<int> sValue = 0) {
  Step s;
  s.op = op;
  s.key = key;
  s.setS = op == Op::kOtherUpdate;
  s.s = sValue;
  return s;
}
Step ByBookmark(Op op, std::vector<int> keys, std::optional<int> sValue = 0) {
  Step s;
  s.op = op;
  s.keys = std::move(keys);
  s.setS = op == Op::kBulkUpdate;
  s.s = sValue;
  return s;
}
Step Add(std::vector<int> keys) {
  Step s;
  s.op = Op::kAdd;
  s.keys = std::move(keys);
  return s;
}

// --- Fetch planning: where ODBC says a fetch lands ---------------------------------

struct Caps {
  SQLUINTEGER ca1 = 0;
  bool bookmarks = false;
};

// Where a fetch lands: a keyset/static row number, dynamic keys, or no data.
struct Landing {
  enum What { kAt, kKeys, kBefore, kAfter } what = kAt;
  int at = 0;
  std::vector<int> keys;
  bool beforeFirst = false;  // the first rowset for a move before row 1: 01S06
};

// The landing of step s by SQLFetchScroll's rules for the model's cursor,
// or nothing when the step is not to be played on it (not announced, or a
// case the driver is known to answer differently; see each).
std::optional<Landing> Plan(const Model &m, const Caps &caps, const Step &s,
                            const std::map<int, SQLULEN> &marks) {
  const int o = s.a;
  const SQLLEN off = s.b;
  const int S = m.size();
  auto at = [](int n) { return Landing{Landing::kAt, n, {}}; };
  auto keys = [](std::vector<int> k) { return Landing{Landing::kKeys, 0, std::move(k)}; };
  const Landing before{Landing::kBefore, 0, {}};
  const Landing after{Landing::kAfter, 0, {}};
  const bool rowset = m.pos() == Pos::kRowset;
  if (m.unknown() && o != SQL_FETCH_FIRST && o != SQL_FETCH_LAST && o != SQL_FETCH_ABSOLUTE &&
      o != SQL_FETCH_BOOKMARK)
    return std::nullopt;
  if (o == SQL_FETCH_ABSOLUTE && !(caps.ca1 & SQL_CA1_ABSOLUTE)) return std::nullopt;
  if (o == SQL_FETCH_RELATIVE && !(caps.ca1 & SQL_CA1_RELATIVE)) return std::nullopt;
  if (o == SQL_FETCH_BOOKMARK && (!(caps.ca1 & SQL_CA1_BOOKMARK) || !caps.bookmarks)) return std::nullopt;

  if (m.kind() == Kind::kDynamic) {
    if (m.db().empty()) return std::nullopt;
    const int n = m.count();
    switch (o) {
      case SQL_FETCH_FIRST: return keys(m.DynFirst());
      case SQL_FETCH_LAST: return keys(m.DynLast());
      case SQL_FETCH_NEXT:
        if (m.pos() == Pos::kBefore) return keys(m.DynFirst());
        // After a short rowset the next rows are those inserted behind it,
        // or none: ODBC leaves it to the driver (the end was in view).
        if (!rowset || static_cast<int>(m.rowsetKeys().size()) < S) return std::nullopt;
        if (m.RowsAfter(m.rowsetKeys().back()) == 0) return after;
        return keys(m.DynAfter(m.rowsetKeys().back()));
      case SQL_FETCH_PRIOR: {
        if (m.pos() == Pos::kAfter) return n >= S ? std::optional<Landing>(keys(m.DynLast())) : std::nullopt;
        if (!rowset) return std::nullopt;
        const int b = m.RowsBefore(m.rowsetKeys().front());
        if (b == 0) return before;
        // Fewer rows before than a rowset: the first rowset with 01S06.
        if (b < S) return Landing{Landing::kKeys, 0, m.DynFirst(), true};
        return keys(m.DynBefore(m.rowsetKeys().front()));
      }
      case SQL_FETCH_RELATIVE: {
        // SQLFetchScroll ("Effect of Deleted, Added, and Error Rows on
        // Cursor Movement"): the start of the new rowset counts the current
        // rowset as it was fetched (a row deleted inside it since still
        // counts, one inserted inside it does not) and the table as it is
        // beyond it.
        if (!rowset) return std::nullopt;
        const std::vector<int> &f = m.rowsetKeys();
        const int r = static_cast<int>(f.size());
        int a = 0;  // the 0-based place in the table now where it starts
        if (off >= 0 && off < r) {
          a = m.RowsBefore(f[static_cast<size_t>(off)]);
        } else if (off > 0) {
          a = m.RowsBefore(f.back()) + (m.Exists(f.back()) ? 1 : 0) + static_cast<int>(off) - r;
        } else {
          const int b = m.RowsBefore(f.front());
          a = b + static_cast<int>(off);
          // Before row 1: before the start from the first rowset or for a
          // move longer than a rowset, else the first rowset with 01S06.
          if (a < 0) return b == 0 || -off > S ? before : Landing{Landing::kKeys, 0, m.DynFirst(), true};
        }
        if (a >= n) return after;
        return keys(m.DynAt(a));  // a short rowset where it reaches the end
      }
      default: return std::nullopt;
    }
  }

  const int n = m.count();
  const int st = m.start();
  if (m.kind() == Kind::kMixed) {
    // A mixed cursor is modelled within its keyset only: where it rebuilds
    // its keyset after leaving it is the driver's choice. Its keyset holds
    // the whole result, so every move to a whole rowset inside the result
    // stays within the keyset. ABSOLUTE and BOOKMARK are refused (HY106) on
    // a mixed cursor although SQL_KEYSET_CURSOR_ATTRIBUTES1 announces them.
    switch (o) {
      case SQL_FETCH_FIRST: return at(1);
      case SQL_FETCH_NEXT:
        if (!rowset || st + 2 * S - 1 > n) return std::nullopt;
        return at(st + S);
      case SQL_FETCH_PRIOR:
        if (!rowset || st - S < 1) return std::nullopt;
        return at(st - S);
      case SQL_FETCH_RELATIVE:
        if (!rowset || st + off < 1 || st + off + S - 1 > n) return std::nullopt;
        return at(st + static_cast<int>(off));
      default: return std::nullopt;
    }
  }

  // Keyset-driven and static: the rules of SQLFetchScroll over n rows.
  switch (o) {
    case SQL_FETCH_FIRST: return at(1);
    case SQL_FETCH_LAST: return at(n >= S ? n - S + 1 : 1);
    case SQL_FETCH_NEXT:
      if (m.pos() == Pos::kBefore) return at(1);
      if (m.pos() == Pos::kAfter) return after;
      return st + S > n ? after : at(st + S);
    case SQL_FETCH_PRIOR:
      if (m.pos() == Pos::kBefore) return before;
      if (m.pos() == Pos::kAfter) return n >= S ? std::optional<Landing>(at(n - S + 1)) : std::nullopt;
      if (st == 1) return before;
      // 1 < start <= rowset size: the first rowset with 01S06.
      if (st <= S) return Landing{Landing::kAt, 1, {}, true};
      return at(st - S);
    case SQL_FETCH_ABSOLUTE:
      if (off == 0) return before;
      if (off > 0) return off <= n ? at(static_cast<int>(off)) : after;
      if (-off <= n) return at(n + static_cast<int>(off) + 1);
      if (-off > S) return before;
      return std::nullopt;
    case SQL_FETCH_RELATIVE: {
      if (!rowset) return std::nullopt;
      const int to = st + static_cast<int>(off);
      if (to > n) return after;
      if (to >= 1) return at(to);
      // Before row 1: before the start from the first rowset or when
      // |offset| is above the rowset size, else the first rowset with 01S06.
      if (st == 1 || -off > S) return before;
      return Landing{Landing::kAt, 1, {}, true};
    }
    case SQL_FETCH_BOOKMARK: {
      if (marks.count(s.key) == 0 || m.PlaceOf(s.key) == 0) return std::nullopt;
      const int to = m.PlaceOf(s.key) + static_cast<int>(off);
      if (to < 1) return before;
      if (to > n) return after;
      return at(to);
    }
    default: return std::nullopt;
  }
}

Expect Land(Model &m, const Landing &l) {
  switch (l.what) {
    case Landing::kAt: return m.FetchAt(l.at);
    case Landing::kKeys: return m.FetchDynamic(l.keys);
    case Landing::kBefore: return m.NoData(Pos::kBefore);
    case Landing::kAfter: return m.NoData(Pos::kAfter);
  }
  return {};
}

// --- The fixture -----------------------------------------------------------------

class CursorModelE2e : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ExecQuiet("DROP TABLE cm_rows");
    ASSERT_TRUE(Exec("CREATE TABLE cm_rows (k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(12), s INTEGER)"));
  }
  void TearDown() override {
    if (h_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h_);
    if (otherStmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, otherStmt_);
    if (other_ != SQL_NULL_HDBC) {
      SQLDisconnect(other_);
      SQLFreeHandle(SQL_HANDLE_DBC, other_);
    }
    if (stmt_ != SQL_NULL_HSTMT) {
      SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
      ExecQuiet("DROP TABLE cm_rows");
    }
    E2eTest::TearDown();
  }

  // One run: the combination, the binding, the script (hand-written steps,
  // or generated from seed when steps is null).
  struct RunSpec {
    Combo combo;
    bool rowWise = false;
    uint32_t seed = 0;
    const std::vector<Step> *steps = nullptr;
    int rows = 24;
    int rowset = 3;
  };
  void Run(const RunSpec &spec);

 private:
  // The bound buffers of either layout.
  struct Rec {
    SQLULEN mark;
    SQLLEN markInd;
    SQLINTEGER k;
    SQLLEN kInd;
    char v[kVLen];
    SQLLEN vInd;
    SQLINTEGER s;
    SQLLEN sInd;
  };
  struct Cols {
    SQLULEN mark[kMaxRowset];
    SQLLEN markInd[kMaxRowset];
    SQLINTEGER k[kMaxRowset];
    SQLLEN kInd[kMaxRowset];
    char v[kMaxRowset][kVLen];
    SQLLEN vInd[kMaxRowset];
    SQLINTEGER s[kMaxRowset];
    SQLLEN sInd[kMaxRowset];
  };
  SQLULEN &Mark(int i) { return rowWise_ ? rec_[i].mark : cols_.mark[i]; }
  SQLINTEGER &K(int i) { return rowWise_ ? rec_[i].k : cols_.k[i]; }
  SQLLEN &KInd(int i) { return rowWise_ ? rec_[i].kInd : cols_.kInd[i]; }
  char *V(int i) { return rowWise_ ? rec_[i].v : cols_.v[i]; }
  SQLLEN &VInd(int i) { return rowWise_ ? rec_[i].vInd : cols_.vInd[i]; }
  SQLINTEGER &S(int i) { return rowWise_ ? rec_[i].s : cols_.s[i]; }
  SQLLEN &SInd(int i) { return rowWise_ ? rec_[i].sInd : cols_.sInd[i]; }

  bool Open(const RunSpec &spec);
  void ClearIgnored();
  bool Play(const Step &s);
  bool PlayFetch(const Step &s);
  bool PlayPositioned(const Step &s);
  bool PlayAdd(const Step &s);
  bool PlayByBookmark(const Step &s);
  bool PlayOther(const Step &s);
  bool CheckRowset(const Expect &e, size_t first, size_t count);
  bool CheckFinalTable();
  std::optional<Step> Generate(std::mt19937 &rng);
  bool Fail(const std::string &what);
  std::string StateOf() { return FirstDiag(SQL_HANDLE_STMT, h_, target().build).state; }
  bool OtherExec(const std::string &sql);
  bool Applicable(const Step &s) const;
  // A static cursor that announces its own deletions drops a deleted row
  // and moves the rows behind it up, where the model keeps places: the test
  // deletes nothing then.
  bool StaticDeletesMove() const { return model_->kind() == Kind::kStatic && model_->ownDeletions(); }
  int NewKey(std::mt19937 &rng) const;

  SQLHSTMT h_ = SQL_NULL_HSTMT;
  SQLHDBC other_ = SQL_NULL_HDBC;
  SQLHSTMT otherStmt_ = SQL_NULL_HSTMT;
  bool rowWise_ = false;
  Rec rec_[kMaxRowset] = {};
  Cols cols_ = {};
  SQLUSMALLINT status_[kMaxRowset] = {};
  SQLULEN fetched_ = 0;
  SQLULEN bookmark_ = 0;
  std::optional<Model> model_;
  Caps caps_;
  SQLULEN concurrency_ = 0;
  bool autocommitOff_ = false;  // lock concurrency asked for: one transaction for the run
  int size_ = 3;
  std::map<int, SQLULEN> marks_;  // the bookmark each key was fetched with
  std::string header_;
  std::ostringstream script_;
  int stepNo_ = 0;
};

bool CursorModelE2e::Fail(const std::string &what) {
  ADD_FAILURE() << header_ << "\nstep " << stepNo_ << ": " << what << "\nscript so far:\n" << script_.str();
  return false;
}

bool CursorModelE2e::OtherExec(const std::string &sql) {
  if (other_ == SQL_NULL_HDBC) {
    other_ = Connect();
    if (other_ == SQL_NULL_HDBC) return Fail("no second connection");
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, other_, &otherStmt_))) return Fail("no second statement");
  }
  const SQLRETURN rc = ExecDirect(otherStmt_, sql);
  SQLFreeStmt(otherStmt_, SQL_CLOSE);
  if (!SQL_SUCCEEDED(rc)) return Fail(sql + ": " + Diagnostics(SQL_HANDLE_STMT, otherStmt_, target().build));
  return true;
}

// Fills the table with keys 10, 20, ... (room for inserted keys between),
// opens the cursor, reads back what was granted and binds the buffers.
bool CursorModelE2e::Open(const RunSpec &spec) {
  const Combo &c = spec.combo;
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  ExecQuiet("DELETE FROM cm_rows");  // SQL_NO_DATA when empty
  Table table;
  std::string insert = "INSERT INTO cm_rows VALUES ";
  for (int i = 1; i <= spec.rows; ++i) {
    const int k = 10 * i;
    table[k] = Row{"v" + std::to_string(k), k};
    insert += (i > 1 ? ", (" : "(") + std::to_string(k) + ", 'v" + std::to_string(k) + "', " + std::to_string(k) + ")";
  }
  if (!Exec(insert)) return false;
  autocommitOff_ = c.concurrency == SQL_CONCUR_LOCK;
  if (autocommitOff_ &&
      !CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                "autocommit off")) {
    return false;
  }
  if (h_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h_);
  h_ = SQL_NULL_HSTMT;
  if (!CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h_), "statement")) return false;
  rowWise_ = spec.rowWise;
  size_ = spec.rowset;
  const bool wantMarks = c.type == SQL_CURSOR_STATIC || (c.type == SQL_CURSOR_KEYSET_DRIVEN && c.keysetSize == 0);
  // A lowered combination answers SQL_SUCCESS_WITH_INFO (01S02).
  auto attr = [&](SQLINTEGER a, SQLULEN v, const char *what) {
    const SQLRETURN rc = SQLSetStmtAttr(h_, a, reinterpret_cast<SQLPOINTER>(v), 0);
    if (rc == SQL_SUCCESS_WITH_INFO && StateOf() != "01S02") return Fail(std::string(what) + ": info " + StateOf());
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO ? true : Fail(std::string(what) + ": " + StateOf());
  };
  if (!attr(SQL_ATTR_CONCURRENCY, c.concurrency, "concurrency") || !attr(SQL_ATTR_CURSOR_TYPE, c.type, "cursor type"))
    return false;
  if (c.keysetSize != 0 && !attr(SQL_ATTR_KEYSET_SIZE, c.keysetSize, "keyset size")) return false;
  if (wantMarks && !attr(SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, "bookmarks")) return false;
  if (!attr(SQL_ATTR_ROW_ARRAY_SIZE, static_cast<SQLULEN>(size_), "rowset size") ||
      !attr(SQL_ATTR_ROW_BIND_TYPE, rowWise_ ? sizeof(Rec) : SQL_BIND_BY_COLUMN, "bind type"))
    return false;
  if (!CheckStmt(SQLSetStmtAttr(h_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), "status array") ||
      !CheckStmt(SQLSetStmtAttr(h_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), "rows fetched") ||
      !CheckStmt(SQLSetStmtAttr(h_, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark_, 0), "bookmark pointer"))
    return false;
  const SQLRETURN rc = ExecDirect(h_, "SELECT k, v, s FROM cm_rows ORDER BY k");
  if (rc == SQL_SUCCESS_WITH_INFO && StateOf() != "01S02") return Fail("execute: info " + StateOf());
  if (!SQL_SUCCEEDED(rc)) return Fail("execute: " + Diagnostics(SQL_HANDLE_STMT, h_, target().build));

  SQLULEN type = 0, conc = 0, keyset = 0, marks = 0;
  SQLGetStmtAttr(h_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
  SQLGetStmtAttr(h_, SQL_ATTR_CONCURRENCY, &conc, 0, nullptr);
  SQLGetStmtAttr(h_, SQL_ATTR_KEYSET_SIZE, &keyset, 0, nullptr);
  SQLGetStmtAttr(h_, SQL_ATTR_USE_BOOKMARKS, &marks, 0, nullptr);
  Kind kind = Kind::kStatic;
  SQLUSMALLINT ca1Item = SQL_STATIC_CURSOR_ATTRIBUTES1, ca2Item = SQL_STATIC_CURSOR_ATTRIBUTES2;
  if (type == SQL_CURSOR_KEYSET_DRIVEN) {
    kind = keyset != 0 ? Kind::kMixed : Kind::kKeyset;
    ca1Item = SQL_KEYSET_CURSOR_ATTRIBUTES1;
    ca2Item = SQL_KEYSET_CURSOR_ATTRIBUTES2;
  } else if (type == SQL_CURSOR_DYNAMIC) {
    kind = Kind::kDynamic;
    ca1Item = SQL_DYNAMIC_CURSOR_ATTRIBUTES1;
    ca2Item = SQL_DYNAMIC_CURSOR_ATTRIBUTES2;
  } else if (type != SQL_CURSOR_STATIC) {
    return Fail("granted a forward-only cursor");
  }
  SQLUINTEGER ca1 = 0, ca2 = 0, ss = 0;
  SQLGetInfo(dbc_, ca1Item, &ca1, sizeof ca1, nullptr);
  SQLGetInfo(dbc_, ca2Item, &ca2, sizeof ca2, nullptr);
  SQLGetInfo(dbc_, SQL_STATIC_SENSITIVITY, &ss, sizeof ss, nullptr);
  cursor_model::Sensitivity own;
  own.updates = (ca2 & SQL_CA2_SENSITIVITY_UPDATES) || (ss & SQL_SS_UPDATES);
  own.deletions = (ca2 & SQL_CA2_SENSITIVITY_DELETIONS) || (ss & SQL_SS_DELETIONS);
  own.additions = (ca2 & SQL_CA2_SENSITIVITY_ADDITIONS) || (ss & SQL_SS_ADDITIONS);
  caps_.ca1 = ca1;
  caps_.bookmarks = marks != SQL_UB_OFF;
  concurrency_ = conc;
  model_.emplace(kind, conc == SQL_CONCUR_VALUES, own, table, static_cast<SQLULEN>(size_));
  marks_.clear();
  header_ = TargetName(target()) + ": asked " + c.name + "/" + ConcurrencyName(c.concurrency) + ", granted " +
            cursor_model::KindName(kind) + "/" + ConcurrencyName(conc) + (rowWise_ ? ", row-wise" : ", column-wise") +
            ", rowset " + std::to_string(size_) + ", " + std::to_string(spec.rows) + " rows" +
            (spec.steps ? std::string(", hand-written script") : ", seed " + std::to_string(spec.seed));

  // Bind: column-wise arrays or row-wise records, v with an odd length.
  memset(rec_, 0, sizeof rec_);
  memset(&cols_, 0, sizeof cols_);
  const bool rw = rowWise_;
  if (caps_.bookmarks &&
      !CheckStmt(SQLBindCol(h_, 0, SQL_C_BOOKMARK, rw ? &rec_[0].mark : cols_.mark, sizeof(SQLULEN),
                            rw ? &rec_[0].markInd : cols_.markInd),
                 "bind bookmark"))
    return false;
  return CheckStmt(SQLBindCol(h_, 1, SQL_C_SLONG, rw ? &rec_[0].k : cols_.k, 0, rw ? &rec_[0].kInd : cols_.kInd),
                   "bind k") &&
         CheckStmt(SQLBindCol(h_, 2, SQL_C_CHAR, rw ? rec_[0].v : cols_.v[0], kVLen, rw ? &rec_[0].vInd : cols_.vInd),
                   "bind v") &&
         CheckStmt(SQLBindCol(h_, 3, SQL_C_SLONG, rw ? &rec_[0].s : cols_.s, 0, rw ? &rec_[0].sInd : cols_.sInd),
                   "bind s");
}

// Rows first .. first+count-1 of the bound buffers against e's rows; the
// driver's statuses are recorded in the model.
bool CursorModelE2e::CheckRowset(const Expect &e, size_t first, size_t count) {
  for (size_t j = first; j < first + count && j < e.rows.size(); ++j) {
    const int i = static_cast<int>(j);
    const ExpRow &x = e.rows[j];
    const SQLUSMALLINT st = status_[i];
    std::string allowed;
    for (SQLUSMALLINT a : x.statuses) allowed += " " + std::to_string(a);
    if (x.statuses.count(st) == 0) {
      return Fail("row " + std::to_string(i + 1) + " (key " + std::to_string(x.key) + "): status " +
                  std::to_string(st) + ", the model allows" + allowed);
    }
    model_->SetStatus(j, st);
    if (caps_.bookmarks && model_->kind() != Kind::kDynamic && model_->kind() != Kind::kMixed) {
      const auto it = marks_.find(x.key);
      if (it == marks_.end()) {
        marks_[x.key] = Mark(i);
      } else if (it->second != Mark(i)) {
        return Fail("row " + std::to_string(i + 1) + " (key " + std::to_string(x.key) + "): bookmark " +
                    std::to_string(Mark(i)) + ", first fetched with " + std::to_string(it->second));
      }
    }
    if (st == SQL_ROW_DELETED || !x.checkValues) continue;
    Row got;
    got.v = VInd(i) == SQL_NULL_DATA ? std::string("<NULL>") : std::string(V(i));
    if (SInd(i) != SQL_NULL_DATA) got.s = S(i);
    if (K(i) != x.key || got != x.values) {
      return Fail("row " + std::to_string(i + 1) + ": " + cursor_model::RowText(K(i), got) + ", the model says " +
                  cursor_model::RowText(x.key, x.values));
    }
  }
  return true;
}

// A fetch writes every bound column, but a refresh (SQLSetPos SQL_REFRESH)
// leaves a column unwritten while its length/indicator cell still holds
// SQL_COLUMN_IGNORE from a positioned UPDATE. The test clears such cells
// before every fetch and refresh, so the model need not follow which cells
// a refresh skips.
void CursorModelE2e::ClearIgnored() {
  for (int i = 0; i < kMaxRowset; ++i) {
    for (SQLLEN *ind : {&KInd(i), &VInd(i), &SInd(i)}) {
      if (*ind == SQL_COLUMN_IGNORE) *ind = 0;
    }
  }
}

bool CursorModelE2e::PlayFetch(const Step &s) {
  const std::optional<Landing> l = Plan(*model_, caps_, s, marks_);
  if (!l) return true;  // not applicable here
  if (s.a == SQL_FETCH_BOOKMARK) bookmark_ = marks_.at(s.key);
  Expect e = Land(*model_, *l);
  if (l->beforeFirst && e.rc == SQL_SUCCESS) e.rc = SQL_SUCCESS_WITH_INFO;
  fetched_ = 999;
  ClearIgnored();
  const SQLRETURN rc = SQLFetchScroll(h_, static_cast<SQLSMALLINT>(s.a), s.b);
  script_ << "  -> " << rc << "\n";
  if (rc != e.rc) {
    return Fail("SQLFetchScroll answered " + std::to_string(rc) + ", the model says " + std::to_string(e.rc) + "\n" +
                Diagnostics(SQL_HANDLE_STMT, h_, target().build));
  }
  if (rc == SQL_NO_DATA) return true;
  if (l->beforeFirst && StateOf() != "01S06") return Fail("fetch before the first rowset: state " + StateOf());
  if (fetched_ != e.rows.size()) {
    return Fail("rows fetched " + std::to_string(fetched_) + ", the model says " + std::to_string(e.rows.size()));
  }
  for (size_t i = e.rows.size(); i < static_cast<size_t>(size_); ++i) {
    if (status_[i] != SQL_ROW_NOROW) return Fail("row " + std::to_string(i + 1) + " beyond the rowset is not SQL_ROW_NOROW");
  }
  return CheckRowset(e, 0, e.rows.size());
}

// Whether step s can be played on the current rowset: the rows it names
// are there and hold a row of the cursor's own (not a hole, not in error
// except for a REFRESH, not deleted by the cursor itself).
bool CursorModelE2e::Applicable(const Step &s) const {
  const Model &m = *model_;
  if (m.pos() != Pos::kRowset || m.unknown()) return false;
  if (s.op == Op::kDelete && StaticDeletesMove()) return false;
  const int n = static_cast<int>(m.rowsetKeys().size());
  if (s.row < 0 || s.row > n) return false;
  if (s.row == 0 && n != size_) return false;
  for (int i = 0; i < n; ++i) {
    if (s.row != 0 && i != s.row - 1) continue;
    const SQLUSMALLINT st = m.rowsetStatuses()[static_cast<size_t>(i)];
    if (st == SQL_ROW_DELETED || st == SQL_ROW_NOROW) return false;
    if (st == SQL_ROW_ERROR && s.op != Op::kRefresh) return false;
    if (m.OwnDeleted(m.rowsetKeys()[static_cast<size_t>(i)])) return false;
  }
  return true;
}

bool CursorModelE2e::PlayPositioned(const Step &s) {
  if (!Applicable(s)) return true;
  const bool readOnly = concurrency_ == SQL_CONCUR_READ_ONLY;
  const SQLUINTEGER need = s.op == Op::kUpdate ? SQL_CA1_POS_UPDATE
                           : s.op == Op::kDelete ? SQL_CA1_POS_DELETE
                                                 : SQL_CA1_POS_REFRESH;
  const bool announced = (caps_.ca1 & need) != 0;
  const int n = static_cast<int>(model_->rowsetKeys().size());
  if (s.op == Op::kUpdate) {
    for (int i = 0; i < n; ++i) {
      if (s.row != 0 && i != s.row - 1) continue;
      KInd(i) = SQL_COLUMN_IGNORE;
      if (s.setV) {
        snprintf(V(i), kVLen, "%s", s.v.c_str());
        VInd(i) = SQL_NTS;
      } else {
        VInd(i) = SQL_COLUMN_IGNORE;
      }
      if (s.setS) {
        S(i) = s.s.value_or(0);
        SInd(i) = s.s ? 0 : SQL_NULL_DATA;
      } else {
        SInd(i) = SQL_COLUMN_IGNORE;
      }
    }
  }
  Model next = *model_;
  Expect e;
  bool conflict = false;
  const bool changes = s.op != Op::kRefresh;
  if (!(changes && readOnly)) {
    for (int i = 0; i < n; ++i) {
      if (s.row != 0 && i != s.row - 1) continue;
      const size_t j = static_cast<size_t>(i);
      ExpRow r;
      if (s.op == Op::kRefresh) {
        r = next.Refresh(j);
      } else {
        const bool done = s.op == Op::kUpdate ? next.Update(j, s.setV ? std::optional<std::string>(s.v) : std::nullopt,
                                                            s.setS ? std::optional<std::optional<int>>(s.s) : std::nullopt)
                                              : next.Delete(j);
        conflict = conflict || !done;
        r.key = next.rowsetKeys()[j];
        r.statuses = {next.rowsetStatuses()[j]};
        r.checkValues = false;
      }
      e.rows.resize(j + 1);
      e.rows[j] = r;
    }
  }
  const SQLUSMALLINT op = s.op == Op::kUpdate ? SQL_UPDATE : s.op == Op::kDelete ? SQL_DELETE : SQL_REFRESH;
  if (op == SQL_REFRESH) ClearIgnored();
  const SQLRETURN rc = SQLSetPos(h_, static_cast<SQLSETPOSIROW>(s.row), op, SQL_LOCK_NO_CHANGE);
  const std::string state = rc == SQL_SUCCESS ? "" : StateOf();
  script_ << "  -> " << rc << " " << state << "\n";
  if (!announced && rc == SQL_ERROR && state == "HYC00") return true;  // not announced, not done
  if (changes && readOnly) {
    // Read-only concurrency: HY092, nothing written.
    if (rc != SQL_ERROR || state != "HY092")
      return Fail("SQLSetPos on a read-only cursor answered " + std::to_string(rc) + " " + state + ", not HY092");
    return true;
  }
  const SQLRETURN want = conflict ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  if (rc != want || (conflict && state != "01001")) {
    return Fail("SQLSetPos answered " + std::to_string(rc) + " " + state + ", the model says " + std::to_string(want) +
                (conflict ? " 01001" : "") + "\n" + Diagnostics(SQL_HANDLE_STMT, h_, target().build));
  }
  *model_ = next;
  for (size_t j = 0; j < e.rows.size(); ++j) {
    if (e.rows[j].statuses.empty()) continue;
    if (!CheckRowset(e, j, 1)) return false;
  }
  return true;
}

bool CursorModelE2e::PlayAdd(const Step &s) {
  if (model_->unknown() || static_cast<int>(s.keys.size()) != size_) return true;
  for (int k : s.keys) {
    if (model_->Exists(k)) return true;
  }
  const bool readOnly = concurrency_ == SQL_CONCUR_READ_ONLY;
  for (int i = 0; i < size_; ++i) {
    const int k = s.keys[static_cast<size_t>(i)];
    K(i) = k;
    KInd(i) = 0;
    snprintf(V(i), kVLen, "a%d", k);
    VInd(i) = SQL_NTS;
    S(i) = k;
    SInd(i) = 0;
  }
  const SQLRETURN rc = SQLBulkOperations(h_, SQL_ADD);
  const std::string state = rc == SQL_SUCCESS ? "" : StateOf();
  script_ << "  -> " << rc << " " << state << "\n";
  model_->PositionUnknown();
  // Not announced and not done: HYC00 (optional feature not implemented).
  if (!(caps_.ca1 & SQL_CA1_BULK_ADD) && rc == SQL_ERROR && state == "HYC00") return true;
  if (readOnly) {
    if (rc != SQL_ERROR || state != "HY092")
      return Fail("SQL_ADD on a read-only cursor answered " + std::to_string(rc) + " " + state + ", not HY092");
    return true;
  }
  if (rc != SQL_SUCCESS) {
    return Fail("SQL_ADD answered " + std::to_string(rc) + "\n" + Diagnostics(SQL_HANDLE_STMT, h_, target().build));
  }
  for (int i = 0; i < size_; ++i) {
    const int k = s.keys[static_cast<size_t>(i)];
    model_->Add(k, Row{"a" + std::to_string(k), k});
    if (status_[i] != SQL_ROW_ADDED) return Fail("added row " + std::to_string(i + 1) + " is not SQL_ROW_ADDED");
  }
  return true;
}

// SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK / SQL_DELETE_BY_BOOKMARK): one
// row of the buffers per key, found by the bookmark it was fetched with.
// Like a positioned operation it compares what the cursor last read of the
// row under values concurrency. The position is undefined afterwards.
bool CursorModelE2e::PlayByBookmark(const Step &s) {
  if (!caps_.bookmarks || model_->unknown() || static_cast<int>(s.keys.size()) != size_) return true;
  for (int k : s.keys) {
    if (marks_.count(k) == 0 || !model_->Exists(k) || model_->OwnDeleted(k)) return true;
  }
  const bool update = s.op == Op::kBulkUpdate;
  if ((update && !s.setV && !s.setS) || (!update && StaticDeletesMove())) return true;
  const bool readOnly = concurrency_ == SQL_CONCUR_READ_ONLY;
  for (int i = 0; i < size_; ++i) {
    Mark(i) = marks_.at(s.keys[static_cast<size_t>(i)]);
    KInd(i) = SQL_COLUMN_IGNORE;
    if (s.setV) {
      snprintf(V(i), kVLen, "%s", s.v.c_str());
      VInd(i) = SQL_NTS;
    } else {
      VInd(i) = SQL_COLUMN_IGNORE;
    }
    if (s.setS) {
      S(i) = s.s.value_or(0);
      SInd(i) = s.s ? 0 : SQL_NULL_DATA;
    } else {
      SInd(i) = SQL_COLUMN_IGNORE;
    }
  }
  Model next = *model_;
  std::vector<SQLUSMALLINT> want;
  bool conflict = false;
  for (int k : s.keys) {
    const bool done = update ? next.UpdateKey(k, s.setV ? std::optional<std::string>(s.v) : std::nullopt,
                                              s.setS ? std::optional<std::optional<int>>(s.s) : std::nullopt)
                             : next.DeleteKey(k);
    conflict = conflict || !done;
    want.push_back(!done ? SQL_ROW_ERROR : update ? SQL_ROW_UPDATED : SQL_ROW_DELETED);
  }
  next.PositionUnknown();
  const SQLRETURN rc = SQLBulkOperations(h_, update ? SQL_UPDATE_BY_BOOKMARK : SQL_DELETE_BY_BOOKMARK);
  const std::string state = rc == SQL_SUCCESS ? "" : StateOf();
  script_ << "  -> " << rc << " " << state << "\n";
  model_->PositionUnknown();
  const SQLUINTEGER need = update ? SQL_CA1_BULK_UPDATE_BY_BOOKMARK : SQL_CA1_BULK_DELETE_BY_BOOKMARK;
  if (!(caps_.ca1 & need) && rc == SQL_ERROR && state == "HYC00") return true;
  if (readOnly) {
    if (rc != SQL_ERROR || state != "HY092")
      return Fail("a bulk operation on a read-only cursor answered " + std::to_string(rc) + " " + state + ", not HY092");
    return true;
  }
  const SQLRETURN wantRc = conflict ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  if (rc != wantRc) {
    return Fail("SQLBulkOperations answered " + std::to_string(rc) + ", the model says " + std::to_string(wantRc) + "\n" +
                Diagnostics(SQL_HANDLE_STMT, h_, target().build));
  }
  *model_ = next;
  for (int i = 0; i < size_; ++i) {
    if (status_[i] != want[static_cast<size_t>(i)]) {
      return Fail("row " + std::to_string(i + 1) + " (key " + std::to_string(s.keys[static_cast<size_t>(i)]) +
                  "): status " + std::to_string(status_[i]) + ", the model says " +
                  std::to_string(want[static_cast<size_t>(i)]));
    }
  }
  return true;
}

bool CursorModelE2e::PlayOther(const Step &s) {
  // With autocommit off (lock concurrency asked for) the cursor's rows may
  // be locked until the end of its transaction: another connection would
  // wait for them.
  if (autocommitOff_) return true;
  const std::string k = std::to_string(s.key);
  const bool exists = model_->Exists(s.key);
  switch (s.op) {
    case Op::kOtherUpdate: {
      if (!exists) return true;
      Row r = model_->db().at(s.key);
      std::string set;
      if (s.setV) {
        r.v = s.v;
        set = "v = '" + s.v + "'";
      }
      if (s.setS) {
        r.s = s.s;
        set += std::string(set.empty() ? "" : ", ") + "s = " + (s.s ? std::to_string(*s.s) : std::string("NULL"));
      }
      if (set.empty()) return true;
      model_->OtherUpdate(s.key, r);
      return OtherExec("UPDATE cm_rows SET " + set + " WHERE k = " + k);
    }
    case Op::kOtherDelete:
      if (!exists) return true;
      model_->OtherDelete(s.key);
      return OtherExec("DELETE FROM cm_rows WHERE k = " + k);
    case Op::kOtherInsert:
      if (exists) return true;
      model_->OtherInsert(s.key, Row{"o" + k, s.key});
      return OtherExec("INSERT INTO cm_rows VALUES (" + k + ", 'o" + k + "', " + k + ")");
    default: return true;
  }
}

bool CursorModelE2e::Play(const Step &s) {
  switch (s.op) {
    case Op::kFetch: return PlayFetch(s);
    case Op::kUpdate:
    case Op::kDelete:
    case Op::kRefresh: return PlayPositioned(s);
    case Op::kAdd: return PlayAdd(s);
    case Op::kBulkUpdate:
    case Op::kBulkDelete: return PlayByBookmark(s);
    default: return PlayOther(s);
  }
}

// The table read back with a plain SELECT against the model's.
bool CursorModelE2e::CheckFinalTable() {
  SQLFreeStmt(h_, SQL_CLOSE);
  if (autocommitOff_ && !CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), "commit")) return false;
  SQLHSTMT q = SQL_NULL_HSTMT;
  if (!CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &q), "statement")) return false;
  Table got;
  if (SQL_SUCCEEDED(ExecDirect(q, "SELECT k, v, s FROM cm_rows ORDER BY k"))) {
    while (SQL_SUCCEEDED(SQLFetch(q))) {
      SQLINTEGER k = 0, sv = 0;
      char v[64] = {};
      SQLLEN ki = 0, vi = 0, si = 0;
      SQLGetData(q, 1, SQL_C_SLONG, &k, 0, &ki);
      SQLGetData(q, 2, SQL_C_CHAR, v, sizeof v, &vi);
      SQLGetData(q, 3, SQL_C_SLONG, &sv, 0, &si);
      Row r{vi == SQL_NULL_DATA ? "<NULL>" : v, si == SQL_NULL_DATA ? std::nullopt : std::optional<int>(sv)};
      got[k] = r;
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, q);
  if (got == model_->db()) return true;
  std::string diff;
  for (const auto &[k, r] : got) {
    const auto it = model_->db().find(k);
    if (it == model_->db().end()) diff += "\n  extra " + cursor_model::RowText(k, r);
    else if (it->second != r) diff += "\n  " + cursor_model::RowText(k, r) + ", the model says " + cursor_model::RowText(k, it->second);
  }
  for (const auto &[k, r] : model_->db()) {
    if (got.count(k) == 0) diff += "\n  missing " + cursor_model::RowText(k, r);
  }
  return Fail("the final table differs from the model:" + diff);
}

int CursorModelE2e::NewKey(std::mt19937 &rng) const {
  for (;;) {
    const int k = 1 + static_cast<int>(rng() % 340);
    if (!model_->Exists(k) && k % 10 != 0) return k;
  }
}

// One random step that fits the model's state (nothing when the draw does
// not fit; the caller draws again).
std::optional<Step> CursorModelE2e::Generate(std::mt19937 &rng) {
  const Model &m = *model_;
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto anyKey = [&]() -> int {
    if (m.db().empty()) return 0;
    auto it = m.db().begin();
    std::advance(it, pick(static_cast<int>(m.db().size())));
    return it->first;
  };
  auto values = [&](Step &s) {
    const int w = pick(4);
    s.setV = w != 1;
    s.setS = w != 0;
    s.v = "u" + std::to_string(pick(1000));
    s.s = pick(8) == 0 ? std::nullopt : std::optional<int>(pick(1000));
  };
  const int r = pick(100);
  Step s;
  if (r < 45) {
    static const int kOrientations[] = {SQL_FETCH_NEXT,     SQL_FETCH_NEXT,     SQL_FETCH_PRIOR,   SQL_FETCH_FIRST,
                                        SQL_FETCH_LAST,     SQL_FETCH_ABSOLUTE, SQL_FETCH_RELATIVE, SQL_FETCH_BOOKMARK};
    s.a = kOrientations[pick(8)];
    const int n = m.count();
    if (s.a == SQL_FETCH_ABSOLUTE) s.b = pick(2 * n + 10) - n - 6;
    if (s.a == SQL_FETCH_RELATIVE) s.b = pick(2 * size_ * 2 + 1) - 2 * size_;
    if (s.a == SQL_FETCH_BOOKMARK) {
      if (marks_.empty()) return std::nullopt;
      auto it = marks_.begin();
      std::advance(it, pick(static_cast<int>(marks_.size())));
      s.key = it->first;
      s.b = pick(5) - 2;
    }
    if (!Plan(m, caps_, s, marks_)) return std::nullopt;
    return s;
  }
  if (r < 63) {
    if (autocommitOff_) return std::nullopt;
    const int w = pick(3);
    s.op = w == 0 ? Op::kOtherUpdate : w == 1 ? Op::kOtherDelete : Op::kOtherInsert;
    s.key = s.op == Op::kOtherInsert ? NewKey(rng) : anyKey();
    if (s.key == 0) return std::nullopt;
    if (s.op == Op::kOtherUpdate) values(s);
    return s;
  }
  if (r < 90) {
    const int w = pick(10);
    s.op = w < 5 ? Op::kUpdate : w < 7 ? Op::kDelete : Op::kRefresh;
    s.row = pick(6) == 0 ? 0 : 1 + pick(size_);
    if (s.op == Op::kUpdate) values(s);
    if (!Applicable(s)) return std::nullopt;
    return s;
  }
  if (m.unknown()) return std::nullopt;
  if (pick(2) == 0 && caps_.bookmarks) {
    // By bookmark: the rows of the current rowset, in another order. Only
    // these: the driver refuses a bookmark outside the current rowset
    // (IM925), where ODBC allows any row of the result.
    if (m.pos() != Pos::kRowset || static_cast<int>(m.rowsetKeys().size()) != size_) return std::nullopt;
    s.op = pick(3) == 0 ? Op::kBulkDelete : Op::kBulkUpdate;
    if (s.op == Op::kBulkUpdate) values(s);
    s.keys = m.rowsetKeys();
    std::shuffle(s.keys.begin(), s.keys.end(), rng);
    for (int k : s.keys) {
      if (marks_.count(k) == 0 || !m.Exists(k) || m.OwnDeleted(k)) return std::nullopt;
    }
    return s;
  }
  // A static cursor that announces its own additions shows them where the
  // driver chooses: not modelled.
  if (m.kind() == Kind::kStatic && m.ownAdditions()) return std::nullopt;
  s.op = Op::kAdd;
  while (static_cast<int>(s.keys.size()) < size_) {
    const int k = NewKey(rng);
    if (std::find(s.keys.begin(), s.keys.end(), k) == s.keys.end()) s.keys.push_back(k);
  }
  return s;
}

void CursorModelE2e::Run(const RunSpec &spec) {
  script_.str("");
  stepNo_ = 0;
  header_ = TargetName(target());
  if (!Open(spec)) return;
  // A random script is drawn step by step against the model as it stands.
  std::mt19937 rng(spec.seed);
  const int total = spec.steps != nullptr ? static_cast<int>(spec.steps->size()) : 30 + static_cast<int>(rng() % 31);
  for (stepNo_ = 1; stepNo_ <= total; ++stepNo_) {
    Step s;
    if (spec.steps != nullptr) {
      s = (*spec.steps)[static_cast<size_t>(stepNo_ - 1)];
    } else if (stepNo_ == 1 || (model_->unknown() && rng() % 2 == 0)) {
      s = Fetch(SQL_FETCH_FIRST);
    } else {
      std::optional<Step> g;
      for (int tries = 0; tries < 50 && !g; ++tries) g = Generate(rng);
      if (!g) g = Fetch(SQL_FETCH_FIRST);
      s = *g;
    }
    script_ << "  " << stepNo_ << ". " << Describe(s) << "\n";
    if (!Play(s)) return;
  }
  CheckFinalTable();
}

// --- Hand-written scripts ------------------------------------------------------------

struct HandScript {
  const char *name;
  std::vector<Step> steps;
};

std::vector<HandScript> HandScripts() {
  return {
      {"every orientation",
       {Fetch(SQL_FETCH_FIRST), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_PRIOR),
        Fetch(SQL_FETCH_RELATIVE, 2), Fetch(SQL_FETCH_LAST), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_PRIOR),
        Fetch(SQL_FETCH_ABSOLUTE, 5), Fetch(SQL_FETCH_ABSOLUTE, -4), Fetch(SQL_FETCH_BOOKMARK, 1, 50),
        Fetch(SQL_FETCH_BOOKMARK, -1, 50), Fetch(SQL_FETCH_BOOKMARK, -3, 20), Fetch(SQL_FETCH_NEXT),
        Fetch(SQL_FETCH_ABSOLUTE, 0), Fetch(SQL_FETCH_NEXT),
        Fetch(SQL_FETCH_ABSOLUTE, 100), Fetch(SQL_FETCH_PRIOR), Fetch(SQL_FETCH_FIRST), Fetch(SQL_FETCH_RELATIVE, 0)}},
      {"others' changes",
       {Fetch(SQL_FETCH_FIRST), Other(Op::kOtherUpdate, 20, 77), Other(Op::kOtherDelete, 30),
        Other(Op::kOtherInsert, 15), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_PRIOR), Fetch(SQL_FETCH_FIRST),
        Positioned(Op::kRefresh, 0), Other(Op::kOtherUpdate, 50, std::nullopt), Fetch(SQL_FETCH_NEXT),
        Fetch(SQL_FETCH_LAST), Other(Op::kOtherInsert, 245), Fetch(SQL_FETCH_LAST), Fetch(SQL_FETCH_FIRST)}},
      {"own changes",
       {Fetch(SQL_FETCH_FIRST), UpdateS(1, 11), UpdateS(1, 12), UpdateV(2, "own2"), Positioned(Op::kDelete, 3),
        Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_PRIOR), Positioned(Op::kRefresh, 0), UpdateS(0, std::nullopt),
        Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_FIRST), Add({12, 13, 14}), Fetch(SQL_FETCH_FIRST),
        Fetch(SQL_FETCH_NEXT), Positioned(Op::kDelete, 0), Fetch(SQL_FETCH_FIRST), Fetch(SQL_FETCH_NEXT)}},
      {"conflicts",
       {Fetch(SQL_FETCH_FIRST), Other(Op::kOtherUpdate, 10, 99), UpdateS(1, 5), Positioned(Op::kRefresh, 1),
        UpdateS(1, 6), Other(Op::kOtherDelete, 20), Positioned(Op::kDelete, 2), Positioned(Op::kRefresh, 0),
        Fetch(SQL_FETCH_NEXT), Other(Op::kOtherUpdate, 50, 1), UpdateS(0, 3), Fetch(SQL_FETCH_FIRST)}},
      {"bulk by bookmark",
       {Fetch(SQL_FETCH_FIRST), Other(Op::kOtherUpdate, 20, 21), ByBookmark(Op::kBulkUpdate, {30, 10, 20}, 7),
        Fetch(SQL_FETCH_FIRST), Fetch(SQL_FETCH_NEXT), ByBookmark(Op::kBulkDelete, {60, 40, 50}),
        Fetch(SQL_FETCH_PRIOR), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT),
        ByBookmark(Op::kBulkUpdate, {70, 80, 90}, std::nullopt), Fetch(SQL_FETCH_ABSOLUTE, 7)}},
  };
}

// --- The tests -----------------------------------------------------------------------

// The hand-written scripts on every combination, bound both ways.
TEST_P(CursorModelE2e, HandWrittenScripts) {
  const std::vector<HandScript> scripts = HandScripts();
  for (const Combo &c : Combos()) {
    for (bool rowWise : {false, true}) {
      for (const HandScript &h : scripts) {
        SCOPED_TRACE(std::string(c.name) + "/" + ConcurrencyName(c.concurrency) + " " + h.name);
        RunSpec spec;
        spec.combo = c;
        spec.rowWise = rowWise;
        spec.steps = &h.steps;
        Run(spec);
        if (HasFailure()) return;
      }
    }
  }
}

std::vector<uint32_t> Seeds() {
  if (const char *one = getenv("ZORA_CURSOR_MODEL_SEED")) return {static_cast<uint32_t>(strtoul(one, nullptr, 10))};
  int n = 3;
  if (const char *many = getenv("ZORA_CURSOR_MODEL_SEEDS")) n = atoi(many);
  std::vector<uint32_t> out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint32_t>(1000 + 7 * i));
  return out;
}

// Seeded random scripts on every combination; each seed chooses the table
// size, the rowset size and the binding.
TEST_P(CursorModelE2e, RandomScripts) {
  for (uint32_t seed : Seeds()) {
    for (const Combo &c : Combos()) {
      std::mt19937 pick(seed);
      RunSpec spec;
      spec.combo = c;
      spec.seed = seed;
      spec.rows = 20 + static_cast<int>(pick() % 11);
      spec.rowset = 2 + static_cast<int>(pick() % 3);
      spec.rowWise = pick() % 2 == 1;
      Run(spec);
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scrollable, CursorModelE2e, ::testing::ValuesIn(ScrollableTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
