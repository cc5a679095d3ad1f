// Scripted statements for unit tests of generated SQL: the statement slots
// of an agent table (DRV_AllocStmt, DRV_FreeStmt, DRV_SetOption,
// DRV_Prepare, DRV_SetParamData, DRV_SetParamTypes, DRV_Execute, DRV_Fetch,
// DRV_CloseCursor) record every call per statement, and each DRV_Execute
// answers with the next scripted batch, which the following DRV_Fetch calls
// of that statement hand out (then no rows, and 0).
//
// Recorded: the prepared text, a deep copy of every parameter row handed
// over (the row itself is taken over and freed, as the agent does), the
// parameter types, and the row counts asked by fetches. Batches are rows of
// NUL-terminated text cells (BT_CSTR), a missing value a NULL cell.
//
// One instance is current at a time; it uninstalls itself when destroyed.
// Test-only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"

using ScriptedCell = std::optional<std::string>;
using ScriptedBatch = std::vector<std::vector<ScriptedCell>>;

struct StmtCall {
  int32_t slot = 0;                      // AgentSlot
  uint32_t stmt = 0;                     // the statement (the connection for DRV_AllocStmt)
  std::string text{};                    // DRV_Prepare: the text
  std::shared_ptr<RowBuffer> params{};   // DRV_SetParamData: a deep copy of the row handed over
  std::vector<AgentParamType> types{};   // DRV_SetParamTypes
  uint32_t number = 0;                   // DRV_Fetch: rows asked; DRV_SetOption: the code
  int32_t value = 0;                     // DRV_SetOption: the value of an integer code
};

class ScriptedStatements {
 public:
  ScriptedStatements();
  ~ScriptedStatements();
  ScriptedStatements(const ScriptedStatements &) = delete;
  ScriptedStatements &operator=(const ScriptedStatements &) = delete;

  // Puts the statement slots into ops.
  void Fill(AgentOps *ops);
  // The next DRV_Execute (of any statement) answers with this batch.
  void Batch(ScriptedBatch rows) { batches_.push_back(std::move(rows)); }
  // The next DRV_Execute of stmt answers with this batch, ahead of the
  // batches of any statement.
  void Batch(uint32_t stmt, ScriptedBatch rows) { own_.emplace_back(stmt, std::move(rows)); }
  // The next DRV_Prepare answers error.
  void FailNextPrepare(int error) { failPrepare_ = error; }
  // Fetched text cells get this width (bytes with the terminator) instead
  // of the batch's longest value + 1, so that the rows of different
  // batches have one shape; 0 measures again.
  void CellWidth(uint32_t width) { cellWidth_ = width; }
  // Every DRV_Fetch (of stmt when it is not 0) delivers at most this many
  // rows (0: as many as asked), as the agent does when a long binary column
  // is fetched.
  void RowsPerFetch(uint16_t rows, uint32_t stmt = 0) {
    rowsPerFetch_ = rows;
    rowsPerFetchStmt_ = stmt;
  }

  std::vector<StmtCall> calls;  // every call, in order
  // The calls of one slot (of one statement when stmt is not 0).
  std::vector<StmtCall> Of(AgentSlot slot, uint32_t stmt = 0) const;
  // The texts prepared (DRV_Prepare) on stmt, every statement's when stmt is
  // 0, in order.
  std::vector<std::string> PreparedTexts(uint32_t stmt = 0) const;
  // The parameter rows handed (DRV_SetParamData) to stmt, every statement's
  // when stmt is 0, in order, each as Params shows it.
  std::vector<std::string> ParamRows(uint32_t stmt = 0) const;
  // A parameter row as "v1|v2|NULL" (text cells; integers as numbers).
  static std::string Params(const RowBuffer *rows);
  // A parameter row's columns as "tag:width tag:width".
  static std::string Shape(const RowBuffer *rows);

  static ScriptedStatements *current() { return current_; }

  // --- Used by the slot functions ---
  struct Pending {
    ScriptedBatch rows;
    size_t next = 0;
  };
  std::deque<ScriptedBatch> batches_;
  std::deque<std::pair<uint32_t, ScriptedBatch>> own_;  // batches of one statement
  uint32_t cellWidth_ = 0;
  uint16_t rowsPerFetch_ = 0;
  uint32_t rowsPerFetchStmt_ = 0;
  std::vector<std::pair<uint32_t, Pending>> pending_;
  uint32_t nextStmt_ = 0x5D000001;
  int failPrepare_ = 0;
  Pending *PendingOf(uint32_t stmt, bool create);

 private:
  static ScriptedStatements *current_;
};
