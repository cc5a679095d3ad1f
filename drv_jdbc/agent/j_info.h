// Agent information and options: DRV_GetInfo answers every
// information code of the JDBC agent (agent attributes, the capability mask,
// connection and statement options, SQLGetInfo items), DRV_SetOption (slot
// 1) sets connection and statement options and negotiates cursor type and
// concurrency, and DRV_GetOpTable hands out the operator table.
//
// Codes are class << 28 | kind << 24 | group << 16 | item (agent_codes.h).
// Most SQLGetInfo items ask the connection's DatabaseMetaData; the rest are
// constants of this agent or settings of the connection.
//
// Scrolling. Until the cursor layer is installed for real
// (JDBC_SetCursorLayerInstalled), the items that promise scrollable cursors,
// positioned operations and block GetData answer forward-only values, so
// the negotiation settles every scrollable type and every concurrency but
// READ_ONLY as not capable.
//
// Neither slot holds a lock of its own; the ODBC layer serialises the calls
// on one connection.
#pragma once

#include <cstdint>

struct AgentConnRec;
struct AgentHolder;
struct HashTable;
struct OpTable;

// DRV_GetInfo. 0 answered (a text cut to the buffer still answers 0);
// ERR_NOT_SUPPORTED (IM001) an unknown code, class, group or value kind, with
// no error record; ERR_BAD_ARGUMENT the handle is not a live handle of the
// code's class; ERR_GENERAL the thread cannot be attached; any other number
// is the error of the Java call behind the item (its record on the handle's
// list).
int DRV_GetInfo(uint32_t handle, uint32_t code, void *buffer, int32_t bufferLength, uint16_t *outLength);
// DRV_SetOption. 0 done; ERR_OPTION_CHANGED (01S02) done with another value than
// asked (read it back with DRV_GetInfo); ERR_NOT_CAPABLE (S1C00) unknown
// option or nothing in the fallback chain fits; ERR_BAD_ARGUMENT handle not
// live, a null value for an integer option, a value outside the cursor
// option's values, or a value other than 1 and 2 for statement attribute
// 1050; ERR_GENERAL no Java thread; ERR_NOT_SUPPORTED a class other than 1-3;
// another number from a Java call.
int DRV_SetOption(uint32_t handle, uint32_t code, void *value);
// DRV_GetOpTable. Kind 1: 0 with the nine constant rows (the caller never frees
// them); ERR_NOT_CAPABLE for another kind with io untouched;
// ERR_BAD_ARGUMENT unknown connection or no io.
int DRV_GetOpTable(uint32_t conn, OpTable *io);

// The process-wide mark of the real cursor layer (JDBC_SetCursorLayerInstalled,
// agent_ops.h): set by its installation only. Clear, the scroll items answer
// forward-only values.
[[nodiscard]] bool JDBC_CursorLayerInstalled();

// The capability mask (0x359F, 0x349F with NoAutoCommit); marks dynamic
// cursors allowed on the connection.
[[nodiscard]] uint32_t JDBC_CapabilityMask(AgentConnRec *conn);
// SQL_FN_* bits of the names in a comma-separated JDBC function list that
// belong to category (1 numeric, 2 string, 3 system, 4 time and date). The
// list is upper-cased and split in place; leading blanks of a name are
// skipped, trailing ones stay part of it. 0 without a name map.
[[nodiscard]] uint32_t JDBC_ScalarFunctionBits(char *list, const HashTable *functionNames, int32_t category);
// SQL_CVT_* bits of the types the source ODBC SQL type converts to, asking
// DatabaseMetaData.supportsConvert once per row of the conversion table,
// both types given as the java.sql.Types codes the type mapping gives them
// (the wide rows in the Unicode build only). A failing call stops the
// walk: *outError its error and the answer 0.
[[nodiscard]] uint32_t JDBC_ConvertBits(AgentConnRec *conn, int *outError, int32_t sourceType);
// SQL_SCROLL_OPTIONS of the connection: 17 with DynCursSensitivity
// DISABLED, else 31.
[[nodiscard]] int32_t JDBC_ScrollOptions(const AgentConnRec *conn);

// --- Cursor option negotiation ----------------------------------------------------

inline constexpr int32_t JDBC_OPTION_END = -999;  // ends a chain and a pair list

// One value of a negotiated option and its bit in the information item.
struct JdbcOptionPair {
  int32_t value;
  int32_t bit;
};

// The option's information type (43 for concurrency, 44 for cursor type)
// with its fallback chain and pair list; 0 and null lists for another
// option.
[[nodiscard]] int32_t JDBC_OptionRowFind(int32_t option, const int32_t **chain, const JdbcOptionPair **pairs);
// The element after the first v at or after *position (which moves past
// it), or JDBC_OPTION_END when the chain ends first.
[[nodiscard]] int32_t JDBC_OptionFallback(int32_t value, const int32_t *chain, int32_t *position);
// The bit of a value; JDBC_OPTION_END when it has no pair.
[[nodiscard]] int32_t JDBC_OptionValueBit(int32_t value, const JdbcOptionPair *pairs);
// Settles *value of option 6 (cursor type) or 7 (concurrency) against the
// item agent connection conn answers through holder: 0 taken as asked;
// ERR_OPTION_CHANGED another value written to *value; ERR_NOT_CAPABLE nothing
// fits (*value untouched); ERR_BAD_ARGUMENT a value without a pair (nothing
// changes). An option without a row, or an item that cannot be read, takes
// the value as asked.
[[nodiscard]] int JDBC_OptionNegotiate(const AgentHolder *holder, uint32_t conn, int32_t option,
                                       int32_t *value);
