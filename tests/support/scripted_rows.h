// A scripted result for unit tests: rows that an AgentOps table (the fake
// agent's ops(), or a plain table) hands out through DRV_Fetch and through
// the scroll slots DRV_ScrollFetch and DRV_ExtendedFetch.
//
// Row n (1-based) has column 0, a 32-bit integer n, and, when longText is
// set, column 1, a counted text "row n" (BT_LONGCHAR). DRV_Fetch reads forward
// from the last row delivered; the scroll slots record their orientation and
// row and hand out a rowset of rowsetSize rows from that row (1-based).
//
// One script is current at a time (the slots are plain functions that find
// it); the script uninstalls itself when destroyed. Test-only.
#pragma once

#include <cstdint>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "util/errnums.h"

struct ScrollCall {
  int32_t slot;          // AGENT_SLOT_DRV_ScrollFetch or AGENT_SLOT_DRV_ExtendedFetch
  uint16_t orientation;  // DRV_ScrollFetch's orientation; 0 for DRV_ExtendedFetch
  int32_t row;           // the row or offset passed
};

class ScriptedRows {
 public:
  explicit ScriptedRows(int32_t total);
  ~ScriptedRows();
  ScriptedRows(const ScriptedRows &) = delete;
  ScriptedRows &operator=(const ScriptedRows &) = delete;

  // Puts DRV_Fetch into ops, and the scroll slots when scroll is set.
  void Fill(AgentOps *ops, bool scroll = false);

  int32_t total;               // rows of the result
  int32_t perCall = 0;         // DRV_Fetch delivers at most this many rows a call (0: as asked)
  bool longText = false;       // a second, counted-text column
  int failAtCall = 0;          // the nth DRV_Fetch call (1 = first) answers failError
  int failError = ERR_GENERAL;
  int32_t rowsetSize = 1;      // rows a scroll slot hands out
  int scrollAnswer = 0;        // non-zero: the scroll slots answer this, delivering nothing
  int32_t next = 0;            // rows DRV_Fetch has delivered
  int fetchCalls = 0;          // DRV_Fetch calls so far
  std::vector<ScrollCall> scrollCalls;

  // Builds rows [first, first + count) (1-based) into an empty buffer.
  int MakeRows(int32_t first, int32_t count, RowBuffer *rows) const;
  static ScriptedRows *current() { return current_; }

 private:
  static ScriptedRows *current_;
};
