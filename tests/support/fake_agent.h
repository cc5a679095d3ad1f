// A scriptable agent for unit tests: an AgentOps table that behaves like the
// JDBC agent where that is simple (handle tables, reference-counted server,
// error lists handed over in the agent's text format, descriptions from the C
// heap, the connect settings taken over at connect, row buffers taken over),
// records every call, and lets a test fail the n-th call of a slot or replace
// a slot's behaviour with a hook. Slots the JDBC agent leaves empty are NULL
// unless a test fills them through ops().
//
// One fake exists at a time (its slots are plain functions that find it).
// Test-only: never linked into a driver library.
//
// Ownership, as the ODBC layer sees it:
//   - DRV_GetErrors texts and array, DRV_DescribeCols and DRV_ColAttributes
//     arrays with their texts: the caller's (C heap);
//   - DRV_DescribeParams: the array is the caller's, its texts the fake's;
//   - DRV_Connect takes InitialSQL and SqlDbmsName over from the request's
//     settings (or DrvConnectOptions) and clears both pointers there;
//   - row buffers handed to DRV_SetParamData / DRV_Execute2 become the fake's
//     (it destroys and heap_Frees them) unless the holder flags given to
//     Install carry AGH_CALLER_OWNS_ROWS. Allocate them with heap_Calloc.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "util/handle_table.h"
#include "util/rowbuf.h"

inline constexpr uint32_t kFakeEnvSeed = 0x0DBCAAAA;
inline constexpr uint32_t kFakeConnSeed = 0x0DBCBBBB;
inline constexpr uint32_t kFakeStmtSeed = 0x0DBCCCCC;

// One column or parameter description the fake hands out.
struct FakeColumn {
  std::string name{};
  int32_t sqlType = 12;          // SQL_VARCHAR
  int32_t bufferType = BT_CSTR;  // NUL-terminated text
  int32_t bufferLength = 30;
  int32_t columnSize = 30;
  int16_t decimalDigits = 0;
  int32_t displaySize = 30;
  uint32_t flags = 1;            // nullable
  std::string catalog{}, schema{}, table{}, label{};  // "" hands out NULL
};

// One column attribute row the fake hands out (kind 0 takes text).
struct FakeAttr {
  int16_t column;
  int16_t attrId;
  int32_t kind;
  int32_t number;
  std::string text;
};

struct FakeCall {
  int32_t slot;     // AgentSlot
  uint32_t handle;  // the call's first handle argument (0 when it has none)
};

struct FakeConnRecord {
  uint32_t handle = 0;
  ConnectOptions options{};  // the copy taken at connect (owns the two texts)
  std::string user, password, url, agentOptions, dataSource;
  int32_t readOnly = 0;
  std::map<uint32_t, int32_t> optionValues;  // last value set per option code
};

struct FakeStmtRecord {
  uint32_t handle = 0;
  uint32_t conn = 0;
  std::string sql;                          // last prepared text
  std::string cursorName;
  RowBuffer *params = nullptr;              // rows handed over (owned unless caller keeps them)
  std::vector<AgentParamType> paramTypes;   // last types set
  std::map<uint32_t, int32_t> optionValues; // last value set per option code
  int executions = 0;
};

class FakeAgent {
 public:
  // A hook result that lets the slot's own behaviour run.
  static constexpr int kProceed = -1;
  using Hook = std::function<int(uint32_t handle)>;

  FakeAgent();   // becomes the current fake; nothing is installed yet
  ~FakeAgent();  // uninstalls, frees every record, the tables and owned rows
  FakeAgent(const FakeAgent &) = delete;
  FakeAgent &operator=(const FakeAgent &) = delete;

  // The fake's table (tests may fill empty slots or replace others).
  AgentOps &ops() { return ops_; }
  // Makes JDBC_RegisterAgent hand out ops() with these holder flags.
  void Install(uint32_t holderFlags = AGH_THREAD_SAFE);

  // --- Scripting ---
  // Runs before the slot's behaviour; kProceed continues, anything else is
  // the slot's result.
  void SetHook(AgentSlot slot, Hook hook);
  // The nth call of the slot from now (1 = the next) answers error; a
  // non-empty message is first queued on the call's handle.
  void FailAt(AgentSlot slot, int nth, int error, const std::string &message = "",
              const std::string &sqlState = "S1000", int32_t native = 0);
  // Queues an error record on a handle; hasMessage false queues a record
  // without text (its DRV_GetErrors entry is NULL).
  void PostError(uint32_t handle, const std::string &message, const std::string &sqlState,
                 int32_t native = 0, bool hasMessage = true);
  // DRV_GetInfo answers for a code (any handle of its class).
  void SetInfo(uint32_t code, int32_t value);
  void SetInfoText(uint32_t code, const std::string &text);
  // DRV_SetOption's result for a code (the value is recorded first).
  void SetOptionResult(uint32_t code, int result);
  // Descriptions of every statement's result, parameters and attributes.
  void SetResultColumns(std::vector<FakeColumn> columns);
  void SetParamColumns(std::vector<FakeColumn> params);
  void SetColumnAttrs(std::vector<FakeAttr> attrs);

  // --- Observation ---
  const std::vector<FakeCall> &calls() const { return calls_; }
  int CallCount(AgentSlot slot) const;
  void ClearCalls() { calls_.clear(); }
  int serverRefs() const { return serverRefs_; }
  uint32_t serverHandle() const { return serverHandle_; }
  FakeConnRecord *Conn(uint32_t handle);
  FakeStmtRecord *Stmt(uint32_t handle);
  size_t PendingErrors(uint32_t handle) const;

  // The one current fake (slot functions use it).
  static FakeAgent *current() { return current_; }

  // --- Used by the slot functions ---
  struct ErrorRecord {
    std::string message;
    bool hasMessage;
    std::string sqlState;
    int32_t native;
  };
  struct Failure {
    int countdown;
    int error;
    std::string message, sqlState;
    int32_t native;
  };
  // Logs the call and runs a scripted failure or hook: true with *result set
  // when the slot's behaviour must not run.
  bool Enter(AgentSlot slot, uint32_t handle, int *result);
  bool Known(uint32_t handle);
  void FreeStmtRecord(uint32_t handle);
  void FreeConnRecord(uint32_t handle);
  void DestroyServer();
  void TakeRows(FakeStmtRecord *stmt, RowBuffer *rows);

  std::recursive_mutex mutex_;
  AgentOps ops_{};
  uint32_t holderFlags_ = 0;
  int serverRefs_ = 0;
  uint32_t serverHandle_ = 0;
  HandleTable envTable_{}, connTable_{}, stmtTable_{};
  std::map<uint32_t, FakeConnRecord *> conns_;
  std::map<uint32_t, FakeStmtRecord *> stmts_;
  std::map<uint32_t, std::vector<ErrorRecord>> errors_;
  std::map<uint32_t, int32_t> infoInts_;
  std::map<uint32_t, std::string> infoTexts_;
  std::map<uint32_t, int> optionResults_;
  std::vector<FakeColumn> columns_, params_;
  std::vector<FakeAttr> attrs_;
  std::map<int32_t, std::vector<Failure>> failures_;
  std::map<int32_t, Hook> hooks_;
  std::vector<FakeCall> calls_;

 private:
  static FakeAgent *current_;
};
