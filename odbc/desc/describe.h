// Result and parameter descriptions of a statement: the cached column and
// parameter descriptions the agent hands over, the column attribute table
// that comes with them, the BOOKMARK pseudo-column, and the calls that read
// them (SQLColAttribute[s][W], SQLDescribeCol[W], SQLDescribeParam, and the
// cores of SQLNumResultCols and SQLNumParams).
//
// Ownership: the statement owns the result description array and the four
// texts of every record, the parameter description array (its texts stay the
// agent's) and the attribute table with its rows and their texts.
//
// Narrow names are UTF-8, cut at whole characters, lengths in bytes. Wide
// answers are converted inside the handlers, where the whole text is at hand.
// Everything here runs inside a call that the frame serialises per connection.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/core/handle_ops.h"
#include "odbc/core/objects.h"
#include "util/coldesc.h"

inline constexpr int32_t kColAttrBuckets = 101;      // buckets of the column attribute table

// The description of column 0 while bookmarks are on: "BOOKMARK", SQL type 1,
// size, display size and buffer length 8, no digits, flags 0.
extern const ColDesc kBookmarkColDesc;

// Rows of a result that fit one 64 KB block: 65,535 over the bytes a row
// costs (2 bytes of indicator per column plus the element width the row
// buffer stores for its tag and declared length, CB_TypeWidth), at least 1,
// so that a row wider than the block is still fetched one at a time.
// StmtDescribeCols caps it by the connection's fetch size. The body is the
// fetch unit's (odbc/exec/fetch.cpp).
[[nodiscard]] uint16_t RowsPerBlock(const ColDesc *descs, uint16_t count);

// The description of result column 1..n, or kBookmarkColDesc for column 0
// while bookmarks are on; NULL with the error number on the statement (17
// for any other column).
[[nodiscard]] const ColDesc *StmtGetColDesc(OdbcStmt *stmt, uint16_t column);
// The description of parameter 1..n; NULL with ERR_BAD_PARAMETER_NUMBER
// (S1093) on the statement.
// Once per prepare, before the first execution, the agent is asked for a
// fresh description with its automatic parameter description switched on.
[[nodiscard]] const ColDesc *StmtGetParamDesc(OdbcStmt *stmt, uint16_t number);

// True for a result column the application never sees: "*I", "*O", "*B"
// and "*U" name the parameter kinds of a procedure call's result.
[[nodiscard]] bool ColDescIsHidden(const ColDesc *desc);

// The cores of SQLNumResultCols (hidden columns left out) and SQLNumParams.
// 0 or an internal error number; ERR_FUNCTION_SEQUENCE (S1010) unless the
// statement is STMT_STATE_ACTIVE. A NULL count is not written.
[[nodiscard]] int32_t StmtNumResultCols(OdbcStmt *stmt, int16_t *count);
[[nodiscard]] int32_t StmtNumParams(OdbcStmt *stmt, int16_t *count);

// The ODBC 2 column attribute core: an ODBC return code, the error number on
// the statement. mode 'A' writes narrow text (lengths in bytes), 'W' UTF-16
// (lengths in bytes too).
[[nodiscard]] SQLRETURN StmtColAttributes(OdbcStmt *stmt, uint16_t column, uint16_t identifier,
                                          void *buffer, int16_t bufferLength, int16_t *stringLength,
                                          SQLLEN *numeric, char mode);

// Releases the result storage, the result descriptions with the attribute
// table, and the parameter descriptions.
void StmtFreeDescriptions(OdbcStmt *stmt);
// Releases the result descriptions only (texts and array; count 0).
void StmtFreeColDescs2(OdbcStmt *stmt);
// Frees the parameter description array; count 0, re-described flag 0.
void StmtFreeParamDescs(OdbcStmt *stmt);
// Releases the column attribute table with its rows.
void StmtFreeColAttrs(OdbcStmt *stmt);

// --- Handlers (call_list.h) --------------------------------------------------

SQLRETURN DoColAttribute(OdbcStmt *stmt, SQLUSMALLINT column, SQLUSMALLINT identifier,
                         SQLPOINTER buffer, SQLSMALLINT bufferLength, SQLSMALLINT *stringLength,
                         SQLLEN *numeric, char mode);
SQLRETURN DoColAttributes(OdbcStmt *stmt, SQLUSMALLINT column, SQLUSMALLINT identifier,
                          SQLPOINTER buffer, SQLSMALLINT bufferLength, SQLSMALLINT *stringLength,
                          SQLLEN *numeric, char mode);
SQLRETURN DoDescribeParam(OdbcStmt *stmt, SQLUSMALLINT number, SQLSMALLINT *sqlType,
                          SQLULEN *columnSize, SQLSMALLINT *decimalDigits, SQLSMALLINT *nullable);
// mode 'A': name is narrow, bufferLength in bytes, *nameLength in bytes;
// 'W': name is UTF-16, bufferLength and *nameLength in characters.
SQLRETURN DoDescribeCol(OdbcStmt *stmt, SQLUSMALLINT column, SQLPOINTER name,
                        SQLSMALLINT bufferLength, SQLSMALLINT *nameLength, SQLSMALLINT *sqlType,
                        SQLULEN *columnSize, SQLSMALLINT *decimalDigits, SQLSMALLINT *nullable,
                        char mode);
