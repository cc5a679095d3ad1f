// A small in-memory model of what ODBC says a scrollable cursor sees, for
// the model-checked cursor test (cursor_model_e2e_test.cpp).
//
// The model holds the table as the database has it (key -> row) and, per
// cursor type, what the cursor's result is made of:
//   - static: a copy of the rows taken when the cursor was opened; others'
//     changes never show. The cursor's own updates, deletes and additions
//     show only as far as the driver announces them (SQL_STATIC_SENSITIVITY
//     and the SENSITIVITY bits of SQL_STATIC_CURSOR_ATTRIBUTES2); where it
//     announces nothing, an own delete may show as a hole or as the row as
//     it was, since ODBC allows either;
//   - keyset-driven: the keys are fixed when the cursor is opened; a fetch
//     shows each key's row as the database has it now (others' updates
//     visible), a key without a row is a hole (SQL_ROW_DELETED), and rows
//     inserted later are not part of the result;
//   - mixed: the same within its keyset (the generator keeps a mixed cursor
//     inside its keyset; see the test);
//   - dynamic: every fetch shows the table as it is now, in key order.
// Positions follow the rules of SQLFetchScroll for each orientation. A row
// status of SQL_ROW_UPDATED is allowed (not required: SQL_ROW_UPDATES may
// say the driver cannot detect it) only for a row changed since the cursor
// last fetched it; SQL_ROW_SUCCESS is required otherwise.
//
// Under optimistic concurrency (values) a positioned UPDATE or DELETE finds
// the row by its key and by the values the cursor last read or wrote; when
// the row no longer holds them, nothing is written and the row is in error
// (01001). Rows the cursor adds (SQLBulkOperations) go to the table; only a
// dynamic cursor, or one that announces its own additions, shows them. The
// model holds no ODBC handle: the test drives the driver and
// asks the model what each call must answer.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cursor_model {

// A row's non-key values: v VARCHAR, s INTEGER (nullable).
struct Row {
  std::string v;
  std::optional<int> s;
  bool operator==(const Row &o) const { return v == o.v && s == o.s; }
  bool operator!=(const Row &o) const { return !(*this == o); }
};

inline std::string RowText(int key, const Row &r) {
  return "(" + std::to_string(key) + ", " + r.v + ", " + (r.s ? std::to_string(*r.s) : std::string("NULL")) + ")";
}

using Table = std::map<int, Row>;

enum class Kind { kStatic, kKeyset, kMixed, kDynamic };

inline const char *KindName(Kind k) {
  switch (k) {
    case Kind::kStatic: return "static";
    case Kind::kKeyset: return "keyset";
    case Kind::kMixed: return "mixed";
    case Kind::kDynamic: return "dynamic";
  }
  return "?";
}

// What the driver announces for the cursor's own changes (static cursors).
struct Sensitivity {
  bool updates = false;
  bool deletions = false;
  bool additions = false;
};

// What one row of a rowset must look like.
struct ExpRow {
  int key = 0;
  std::set<SQLUSMALLINT> statuses;  // the statuses allowed
  bool checkValues = true;          // false for a hole
  Row values;                       // the values for SQL_ROW_SUCCESS / SQL_ROW_UPDATED
};

// What a fetch or positioned operation must answer.
struct Expect {
  SQLRETURN rc = SQL_SUCCESS;
  std::vector<ExpRow> rows;  // the rowset after the call (fetch and refresh)
};

enum class Pos { kBefore, kAfter, kRowset };

class Model {
 public:
  Model(Kind kind, bool optimistic, Sensitivity own, const Table &table, SQLULEN rowset)
      : kind_(kind), optimistic_(optimistic), own_(own), db_(table), size_(static_cast<int>(rowset)) {
    for (const auto &[k, r] : db_) {
      keys_.push_back(k);
      snapshot_[k] = r;
      baseline_[k] = r;
    }
  }

  const Table &db() const { return db_; }
  Kind kind() const { return kind_; }
  Pos pos() const { return pos_; }
  int size() const { return size_; }
  // The keys of the current rowset (fetched rows; for dynamic the rows shown).
  const std::vector<int> &rowsetKeys() const { return rowset_; }
  const std::vector<SQLUSMALLINT> &rowsetStatuses() const { return statuses_; }
  // Keyset and static: the number of rows in the result; the 1-based start.
  int count() const { return kind_ == Kind::kDynamic ? static_cast<int>(db_.size()) : static_cast<int>(keys_.size()); }
  int start() const { return start_; }
  bool Exists(int key) const { return db_.count(key) != 0; }
  bool OwnDeleted(int key) const { return ownDeleted_.count(key) != 0; }
  bool ownAdditions() const { return own_.additions; }
  bool ownDeletions() const { return own_.deletions; }
  // The 1-based place of key in a keyset or static result (0 when absent).
  int PlaceOf(int key) const {
    const auto it = std::find(keys_.begin(), keys_.end(), key);
    return it == keys_.end() ? 0 : static_cast<int>(it - keys_.begin()) + 1;
  }
  // Dynamic: how many rows of the table lie before / after key.
  int RowsBefore(int key) const { return static_cast<int>(std::distance(db_.begin(), db_.lower_bound(key))); }
  int RowsAfter(int key) const { return static_cast<int>(std::distance(db_.upper_bound(key), db_.end())); }

  // --- Another connection's committed changes ------------------------------
  void OtherUpdate(int key, const Row &r) {
    db_[key] = r;
    changed_.insert(key);
  }
  void OtherDelete(int key) { db_.erase(key); }
  void OtherInsert(int key, const Row &r) { db_[key] = r; }

  // --- Fetches ---------------------------------------------------------------
  // The rowset of a keyset-driven or static fetch that starts at row `first`
  // (1-based; 0 or below: before the start; above the count: after the end).
  Expect FetchAt(int first) {
    if (first < 1) return NoData(Pos::kBefore);
    if (first > count()) return NoData(Pos::kAfter);
    pos_ = Pos::kRowset;
    start_ = first;
    rowset_.clear();
    for (int i = first; i < first + size_ && i <= count(); ++i) rowset_.push_back(keys_[static_cast<size_t>(i - 1)]);
    return Shown();
  }
  // A dynamic fetch that shows the rows of keys (chosen by the Dyn* helpers
  // below from the table as it is now).
  Expect FetchDynamic(std::vector<int> keys) {
    if (keys.empty()) return NoData(pos_);
    pos_ = Pos::kRowset;
    rowset_ = std::move(keys);
    return Shown();
  }
  Expect NoData(Pos where) {
    Expect e;
    e.rc = SQL_NO_DATA;
    pos_ = where;
    rowset_.clear();
    statuses_.clear();
    return e;
  }
  // Dynamic helpers: the first / last `size` keys, the `size` keys after or
  // before key.
  std::vector<int> DynFirst() const { return Take(db_.begin(), db_.end()); }
  std::vector<int> DynLast() const {
    std::vector<int> all;
    for (const auto &kv : db_) all.push_back(kv.first);
    if (static_cast<int>(all.size()) > size_) all.erase(all.begin(), all.end() - size_);
    return all;
  }
  std::vector<int> DynAfter(int key) const { return Take(db_.upper_bound(key), db_.end()); }
  std::vector<int> DynBefore(int key) const {
    std::vector<int> all;
    for (auto it = db_.begin(); it != db_.lower_bound(key); ++it) all.push_back(it->first);
    if (static_cast<int>(all.size()) > size_) all.erase(all.begin(), all.end() - size_);
    return all;
  }
  // Dynamic: the `size` keys starting at the 0-based place `at` of the table.
  std::vector<int> DynAt(int at) const {
    auto it = db_.begin();
    std::advance(it, at);
    return Take(it, db_.end());
  }

  // --- Positioned operations on row i (0-based) of the rowset ---------------
  // Whether the row still holds what the cursor last read or wrote (the
  // values compared under optimistic concurrency).
  bool Conflicts(int key) const {
    if (!optimistic_) return false;
    const auto it = db_.find(key);
    return it == db_.end() || it->second != baseline_.at(key);
  }
  // UPDATE: with the new values (v and s given or kept). Returns true when it
  // was written.
  bool Update(size_t i, const std::optional<std::string> &v, const std::optional<std::optional<int>> &s) {
    const bool done = UpdateKey(rowset_[i], v, s);
    statuses_[i] = done ? SQL_ROW_UPDATED : SQL_ROW_ERROR;
    return done;
  }
  bool Delete(size_t i) {
    const bool done = DeleteKey(rowset_[i]);
    statuses_[i] = done ? SQL_ROW_DELETED : SQL_ROW_ERROR;
    return done;
  }
  // The same by key (SQLBulkOperations by bookmark).
  bool UpdateKey(int key, const std::optional<std::string> &v, const std::optional<std::optional<int>> &s) {
    if (Conflicts(key)) return false;
    Row r = db_.at(key);
    if (v) r.v = *v;
    if (s) r.s = *s;
    db_[key] = r;
    baseline_[key] = r;
    ownUpdated_.insert(key);
    changed_.insert(key);
    return true;
  }
  bool DeleteKey(int key) {
    if (Conflicts(key)) return false;
    db_.erase(key);
    ownDeleted_.insert(key);
    return true;
  }
  // REFRESH of rowset row i: its row read again as the cursor type sees it.
  ExpRow Refresh(size_t i) {
    const int key = rowset_[i];
    ExpRow r = RowAsSeen(key);
    statuses_[i] = *r.statuses.begin();
    return r;
  }
  // SQLBulkOperations(SQL_ADD) of new rows: in the table; a dynamic cursor
  // sees them on its next fetch, the others do not (unless announced). The
  // cursor's position is undefined afterwards.
  void Add(int key, const Row &r) {
    db_[key] = r;
    baseline_[key] = r;
  }
  void PositionUnknown() {
    pos_ = Pos::kBefore;
    unknown_ = true;
    rowset_.clear();
    statuses_.clear();
  }
  bool unknown() const { return unknown_; }
  // The rowset as the model shows it (for a REFRESH of the whole rowset).
  Expect RefreshAll() {
    Expect e;
    for (size_t i = 0; i < rowset_.size(); ++i) e.rows.push_back(Refresh(i));
    return e;
  }

 private:
  template <typename It>
  std::vector<int> Take(It from, It to) const {
    std::vector<int> out;
    for (; from != to && static_cast<int>(out.size()) < size_; ++from) out.push_back(from->first);
    return out;
  }

  // The row of key as a fetch (or refresh) of this cursor type shows it.
  ExpRow RowAsSeen(int key) {
    ExpRow r;
    r.key = key;
    const bool changed = changed_.count(key) != 0;
    const auto it = db_.find(key);
    if (kind_ == Kind::kStatic) {
      // Others' changes never show. Own changes as announced.
      Row shown = snapshot_.at(key);
      if (ownUpdated_.count(key) && own_.updates && it != db_.end()) shown = it->second;
      if (ownDeleted_.count(key)) {
        // Announced: the row would be gone from the result, the rows behind
        // it moved up (not modelled: the test deletes nothing then). Not announced: a hole or the
        // row as it was are both ODBC's answers.
        r.statuses = {SQL_ROW_DELETED, SQL_ROW_SUCCESS};
        r.values = shown;
        return r;
      }
      r.values = shown;
      r.statuses = {SQL_ROW_SUCCESS};
      if (ownUpdated_.count(key) && changed) r.statuses.insert(SQL_ROW_UPDATED);
      changed_.erase(key);
      // After its own update the cursor compares what it wrote; otherwise
      // what it read at open.
      if (!ownUpdated_.count(key)) baseline_[key] = shown;
      return r;
    }
    if (it == db_.end()) {
      r.statuses = {SQL_ROW_DELETED};
      r.checkValues = false;
      return r;
    }
    r.values = it->second;
    r.statuses = {SQL_ROW_SUCCESS};
    if (changed) r.statuses.insert(SQL_ROW_UPDATED);
    changed_.erase(key);
    baseline_[key] = it->second;
    return r;
  }

  Expect Shown() {
    Expect e;
    unknown_ = false;
    statuses_.clear();
    for (int key : rowset_) {
      e.rows.push_back(RowAsSeen(key));
      // The status array's entry: the first allowed status, for the
      // generator's choices; the test records the driver's own answer.
      statuses_.push_back(*e.rows.back().statuses.begin());
    }
    return e;
  }

 public:
  // The test records what the driver answered for row i (one of the allowed
  // statuses), so later choices follow it.
  void SetStatus(size_t i, SQLUSMALLINT st) { statuses_[i] = st; }

 private:
  Kind kind_;
  bool optimistic_;
  Sensitivity own_;
  Table db_;                        // the table as the database holds it
  std::vector<int> keys_;           // keyset and static: the result's keys in order
  std::map<int, Row> snapshot_;     // static: the rows as read at open
  std::map<int, Row> baseline_;     // the values a positioned operation compares
  std::set<int> changed_;           // keys changed since the cursor last read them
  std::set<int> ownUpdated_;        // keys the cursor updated
  std::set<int> ownDeleted_;        // keys the cursor deleted
  int size_;                        // rowset size
  Pos pos_ = Pos::kBefore;
  bool unknown_ = false;            // position undefined (after a bulk ADD)
  int start_ = 0;                   // keyset and static: first row of the rowset
  std::vector<int> rowset_;         // keys of the current rowset
  std::vector<SQLUSMALLINT> statuses_;  // what the status array holds now
};

}  // namespace cursor_model
