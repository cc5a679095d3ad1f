// Writing descriptor fields: DescSetField, the core of SQLSetDescField[W], of
// the statement attributes that are descriptor header fields, of applying a
// descriptor to a statement, and of SQLCopyDesc and SQLSetDescRec.
//
// A write changes the descriptor and, when a statement uses it, the
// statement's bindings and options: the consistency rules between the type
// fields, the unbinding of a record whose type or size fields change, the
// binding of a record whose data pointer is set, and the mirror of IPD
// writes into the parameter binding.
//
// Withdrawing is a write like any other: NULL clears a pointer field and the
// binding's pointer with it, a NULL data pointer unbinds the column or
// parameter, and lowering SQL_DESC_COUNT (to 0 as well) unbinds and drops the
// records above the new count. Integer fields keep the rule that 0 leaves
// the field as it is.
//
// A write on an implicit descriptor reaches its statement; a write on an
// explicit descriptor reaches every statement of its connection that uses it
// as ARD or APD (through the connection's statement list), or the descriptor
// alone when none does. Every statement gets the write; only SQL_ERROR stops
// the walk, and SQL_SUCCESS_WITH_INFO from any statement is the result.
#pragma once

#include <sql.h>

#include <cstdint>

#include "odbc/core/objects.h"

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

// SQLSetDescField[W]: DescSetField with the value pointer as the value.
SQLRETURN DoSetDescField(OdbcDesc *desc, SQLSMALLINT recNumber, SQLSMALLINT field, SQLPOINTER value,
                         SQLINTEGER length, char mode);
