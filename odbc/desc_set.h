// Writing descriptor fields: DescSetField, the core of SQLSetDescField, of
// the statement attributes that are descriptor header fields and of applying
// a descriptor to a statement.
//
// Built so far: the header fields SQL_DESC_ARRAY_SIZE (20),
// SQL_DESC_ARRAY_STATUS_PTR (21), SQL_DESC_BIND_OFFSET_PTR (24),
// SQL_DESC_BIND_TYPE (25) and SQL_DESC_COUNT (1001) for n > 0, with their
// statement-side steps; other fields answer 1 (IM001).
//
// A write on an implicit descriptor reaches its statement; a write on an
// explicit descriptor reaches every statement of its connection that uses it
// as ARD or APD (through the connection's statement list). Every statement
// gets the write; only SQL_ERROR stops the walk, and SQL_SUCCESS_WITH_INFO
// from any statement is the result.
#pragma once

#include <sql.h>

#include <cstdint>

#include "odbc/objects.h"

inline constexpr int32_t kErrDescFieldId = 26;  // S1091: field not valid for this descriptor

// Writes field of record n of desc. value is the value itself (integers and
// pointers alike); length and mode ('A'/'W') describe text values. Errors of
// the descriptor's own checks go on the descriptor, those of the
// statement-side steps on the statement.
SQLRETURN DescSetField(OdbcDesc *desc, int16_t n, int16_t field, uint64_t value, int32_t length, char mode);

// Applies an ARD's / APD's header and bound records to the statement after it
// became the statement's current one: the statement's own bindings are
// emptied first (no descriptor record is touched), then the header goes
// through the statement attributes and every record with a data pointer is
// bound. 0 or an internal error number (15 when a header step fails).
int32_t DescApplyARD(OdbcStmt *stmt, OdbcDesc *ard);
int32_t DescApplyAPD(OdbcStmt *stmt, OdbcDesc *apd);
