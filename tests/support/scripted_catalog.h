// A scripted catalog for unit tests: the catalog slots DRV_DDColumns,
// DRV_DDPrimaryKeys, DRV_DDSpecialColumns, DRV_DDStatistics and
// DRV_DDTables answer rows scripted per (slot, name arguments) in
// the agent's catalog layouts, which the following DRV_Fetch calls of that
// statement hand out; every call of those slots, and DRV_AllocStmt,
// DRV_FreeStmt and DRV_CloseCursor, is logged with its arguments.
//
// Layouts: the agent's column order and profiles of each kind. Text columns
// are NUL-terminated (BT_CSTR), or UTF-16 (BT_WSTR) when wide is set;
// smallint columns BT_I16, integer columns BT_I32; ASC_OR_DESC is BT_CSTR
// always. A text column is as wide as its profile (128 or 254 bytes) or its
// longest value, whichever is more, so one result's batches share one shape.
// SetColumnTag stores one column in another tag (integer tags BT_I8 to
// BT_U32; text tags BT_FIXCHAR, BT_LONGCHAR, BT_CSTR to BT_VCHAR4 and
// BT_FIXWCHAR to BT_VWCHAR4) to reach a reader's other branches.
//
// A call that no script matches answers an empty result. Fill wraps the
// statement slots it finds in the table (a FakeAgent's, usually) and passes
// them on; with none there it hands out its own statement handles. DRV_Fetch
// on a statement without a scripted result goes to the wrapped slot.
//
// One script is current at a time (the slots are plain functions that find
// it); it uninstalls itself when destroyed. Test-only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "drv_jdbc/agent_ops.h"

// One cell: NULL, a text (UTF-8) or a number.
using CatalogCell = std::variant<std::monostate, std::string, int32_t>;
// One row, cells in column order; missing trailing cells are NULL.
using CatalogRow = std::vector<CatalogCell>;
// The name arguments of a call (null where the caller passed none).
using CatalogNames = std::array<std::optional<std::string>, 6>;

struct CatalogCall {
  int32_t slot;                       // AgentSlot
  uint32_t stmt;                      // the statement (the connection for DRV_AllocStmt)
  CatalogNames names{};               // catalog slots: the texts passed
  std::array<uint16_t, 3> options{};  // catalog slots: the 16-bit values
};

class ScriptedCatalog {
 public:
  ScriptedCatalog();
  ~ScriptedCatalog();
  ScriptedCatalog(const ScriptedCatalog &) = delete;
  ScriptedCatalog &operator=(const ScriptedCatalog &) = delete;

  // Puts the five catalog slots, DRV_Fetch and the three statement slots
  // into ops, keeping the slots they replace to pass on to.
  void Fill(AgentOps *ops);

  // The answer of slot to a call whose name arguments are names (in order;
  // arguments beyond those listed must be null). A later script for the
  // same call replaces an earlier one.
  void Answer(AgentSlot slot, std::vector<std::optional<std::string>> names, std::vector<CatalogRow> rows);
  // The same call answers error (nothing to fetch).
  void Fail(AgentSlot slot, std::vector<std::optional<std::string>> names, int error);
  // The nth DRV_Fetch (1 = the next) answers error.
  void FailFetchAt(int nth, int error);
  // Column (0-based) of slot's layout is stored in tag.
  void SetColumnTag(AgentSlot slot, int column, uint32_t tag);

  bool wide = false;               // text columns as UTF-16 (BT_WSTR), as on a wide connection
  std::vector<CatalogCall> calls;  // every logged call, in order

  // The logged calls of the five catalog slots, in order.
  std::vector<CatalogCall> CatalogCalls() const;
  int Count(AgentSlot slot) const;
  void ClearCalls() { calls.clear(); }
  // Statements allocated and not freed.
  int OpenStatements() const { return openStatements_; }

  static ScriptedCatalog *current() { return current_; }

  // --- Used by the slot functions ---
  struct Script {
    int error = 0;
    std::vector<CatalogRow> rows;
  };
  struct Pending {
    int32_t slot = 0;
    std::vector<CatalogRow> rows;
    size_t next = 0;
  };
  int Call(AgentSlot slot, uint32_t stmt, const CatalogArgs *args);
  int Fetch(uint32_t stmt, uint16_t maxRows, RowBuffer *rows);
  int MakeRows(const Pending &pending, size_t first, size_t count, RowBuffer *out) const;

  AgentOps inner_{};  // the slots Fill replaced
  std::map<std::pair<int32_t, CatalogNames>, Script> scripts_;
  std::map<std::pair<int32_t, int>, uint32_t> tags_;
  std::map<uint32_t, Pending> pending_;  // by statement
  int fetchCalls_ = 0;
  int failFetchAt_ = 0;
  int failFetchError_ = 0;
  uint32_t nextStmt_ = 0x5C000001;
  int openStatements_ = 0;

 private:
  static ScriptedCatalog *current_;
};
