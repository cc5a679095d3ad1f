// Descriptor objects and their records. Every statement owns four implicit
// descriptors (ARD, APD, IRD, IPD); an application may allocate explicit
// descriptors on a connection and make one the ARD or APD of statements of
// that connection.
//
// Records (DescRecord, odbc/core/objects.h) form a singly linked list whose head is record 0, the bookmark
// record, which exists from creation to free; the n-th node after it is
// record n. Every pointer of a record is the application's and never freed
// here, except the name, which the record owns.
//
// Descriptor work runs inside calls that the frame serialises per
// connection; DescFree's release of the handle also takes the global handle
// lock.
#pragma once

#include <cstdint>

#include "odbc/core/handle_ops.h"
#include "odbc/core/objects.h"

// OdbcDesc::descKind.
enum DescKind : int16_t {
  DESC_KIND_EXPLICIT = 0,  // allocated by the application
  DESC_KIND_IRD = 1,
  DESC_KIND_ARD = 2,
  DESC_KIND_IPD = 3,
  DESC_KIND_APD = 4,
};

// OdbcDesc::allocType (the SQL_DESC_ALLOC_TYPE values).
enum DescAllocType : int16_t {
  DESC_ALLOC_AUTO = 1,  // implicit
  DESC_ALLOC_USER = 2,  // explicit
};

inline constexpr int32_t kDescMaxRecords = 32767;  // SQL_DESC_COUNT is 16-bit

// A new descriptor of a kind: implicit (DESC_ALLOC_AUTO, owned by stmt, and
// hooked into it: an ARD becomes its implicit and current ARD, an APD its
// implicit and current APD, an IRD its IRD, an IPD its IPD) or explicit
// (DESC_ALLOC_USER, kind DESC_KIND_EXPLICIT, owned by conn). Array size 1,
// no records after record 0. Registering the handle is the caller's step.
// NULL on no memory, with ERR_NO_MEMORY on the statement or the connection.
[[nodiscard]] OdbcDesc *DescAlloc(int16_t kind, int16_t allocType, OdbcStmt *stmt, OdbcConn *conn);

// Frees the descriptor, its records and messages, and releases its handle.
// An explicit descriptor first hands every statement of its connection that
// uses it as ARD or APD back to the statement's implicit one.
void DescFree(OdbcDesc *desc);

// Removes the head message: its text (the caller frees it) and native code;
// NULL when the queue is empty.
[[nodiscard]] char *DescPopMessage(OdbcDesc *desc, int32_t *outNative);

// Number of records after record 0, counted along the list.
[[nodiscard]] int32_t DescGetRecordCount(const OdbcDesc *desc);
// Appends default records until recordCount reaches n. 0;
// ERR_BAD_DESCRIPTOR_INDEX (07009) for n above 32,767 (nothing changes);
// ERR_NO_MEMORY (S1001) when a record cannot be allocated (the records made
// so far stay).
[[nodiscard]] int32_t DescExtendRecords(OdbcDesc *desc, int32_t n);
// Frees every record after record n (names only; application pointers are
// never freed). recordCount is the caller's to set.
void DescTruncateRecords(OdbcDesc *desc, int32_t n);
// Clears the data, indicator and octet-length pointers and frees the name.
void DescResetRecord(DescRecord *record);
// The defaults of a new record of the descriptor's kind: ARD and APD type
// and concise type 99 (SQL_C_DEFAULT); IPD parameter type 1
// (SQL_PARAM_INPUT); IRD and explicit descriptors all zero.
void DescInitRecord(const OdbcDesc *desc, DescRecord *record);

// An application descriptor: explicit, or an implicit ARD or APD.
[[nodiscard]] bool DescIsApplication(const OdbcDesc *desc);
// A row descriptor: an implicit ARD or IRD.
[[nodiscard]] bool DescIsRow(const OdbcDesc *desc);
// The descriptor's kind for trace lines: "USER" for an explicitly allocated
// one, else "ARD", "APD", "IRD" or "IPD" ("UNKNOWN_DESC" for another kind).
// Constant text.
[[nodiscard]] const char *DescKindName(const OdbcDesc *desc);

// Applies an ARD's or APD's header and bound records to the statement after
// it became the statement's current one. 0 or an internal error number.
int32_t DescApplyARD(OdbcStmt *stmt, OdbcDesc *ard);
int32_t DescApplyAPD(OdbcStmt *stmt, OdbcDesc *apd);
