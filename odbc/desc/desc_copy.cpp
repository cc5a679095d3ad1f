// SQLCopyDesc, SQLGetDescRec and SQLSetDescRec (see desc_copy.h); the exports
// of the descriptor field and record calls are in odbc/entry/entry_desc.cpp.
#include "odbc/desc/desc_copy.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <cstring>

#include "odbc/desc/desc.h"
#include "odbc/desc/desc_get.h"
#include "odbc/desc/desc_set.h"
#include "odbc/core/handle_ops.h"
#include "odbc/core/driver_globals.h"
#include "odbc/core/trace.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {

bool IsKind(const OdbcDesc *desc, int16_t kind) {
  return desc->allocType == DESC_ALLOC_AUTO && desc->descKind == kind;
}

// The connection whose busy marker and call lock govern calls on desc.
OdbcConn *ConnectionOf(const OdbcDesc *desc) {
  if (desc->ownerConnection != nullptr) return desc->ownerConnection;
  return desc->ownerStatement != nullptr ? desc->ownerStatement->conn : nullptr;
}

// A field value read into the copy buffer, widened by the width the read
// reported (2 and 4 bytes with their sign).
uint64_t Widen(const unsigned char *buffer, int64_t width) {
  if (width == 2) {
    int16_t v;
    std::memcpy(&v, buffer, sizeof v);
    return static_cast<uint64_t>(static_cast<int64_t>(v));
  }
  if (width == 4) {
    int32_t v;
    std::memcpy(&v, buffer, sizeof v);
    return static_cast<uint64_t>(static_cast<int64_t>(v));
  }
  uint64_t v;
  std::memcpy(&v, buffer, sizeof v);
  return v;
}

// One step of a copy: the field of record n read from the source when
// `read`, written to the target when `write`. SQL_SUCCESS to go on; anything
// else ends the copy (a failed read's error is also put on the target).
SQLRETURN CopyField(OdbcDesc *source, OdbcDesc *target, int16_t n, int16_t field, bool read, bool write) {
  unsigned char buffer[8] = {};  // cleared for every field: stale bytes never reach a write
  int64_t length = 0;
  if (read) {
    const SQLRETURN rc = DescGetField(source, n, field, buffer, sizeof buffer, &length, 'A');
    if (rc != SQL_SUCCESS) {
      if (int32_t(source->errorNumber) != 0) target->errorNumber = int32_t(source->errorNumber);
      return rc;
    }
  }
  if (!write) return SQL_SUCCESS;
  return DescSetField(target, n, field, Widen(buffer, length), static_cast<int32_t>(length), 'A');
}

// SQL_DESC_NAME at its full length: the length first, then the text.
SQLRETURN CopyName(OdbcDesc *source, OdbcDesc *target, int16_t n, bool read, bool write) {
  if (!read) return write ? DescSetField(target, n, SQL_DESC_NAME, 0, 0, 'A') : SQL_SUCCESS;
  int64_t length = 0;
  SQLRETURN rc = DescGetField(source, n, SQL_DESC_NAME, nullptr, 0, &length, 'A');
  if (rc == SQL_SUCCESS && length >= 0) {
    auto *text = static_cast<char *>(heap_Malloc(static_cast<size_t>(length) + 1));
    if (text == nullptr) return DiagFail(target, ERR_NO_MEMORY);
    rc = DescGetField(source, n, SQL_DESC_NAME, text, length + 1, &length, 'A');
    if (rc == SQL_SUCCESS && write) {
      rc = DescSetField(target, n, SQL_DESC_NAME, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text)),
                        static_cast<int32_t>(length), 'A');
      heap_Free(text);
      return rc;
    }
    heap_Free(text);
  }
  if (rc != SQL_SUCCESS && int32_t(source->errorNumber) != 0) target->errorNumber = int32_t(source->errorNumber);
  return rc;
}

bool BookmarksOn(const OdbcDesc *desc) {
  return desc->allocType == DESC_ALLOC_AUTO && desc->ownerStatement != nullptr &&
         desc->ownerStatement->cursorState.useBookmarks != 0;
}

// The copy itself, with both connections locked.
SQLRETURN Copy(OdbcDesc *source, OdbcDesc *target) {
  if (TRC_On()) {
    TRC_Printf("Source Descriptor Type: %s", DescKindName(source));
    TRC_Printf("Target Descriptor Type: %s", DescKindName(target));
  }
  if (IsKind(target, DESC_KIND_IRD)) return DiagFail(target, ERR_MODIFY_IRD);
  if (IsKind(source, DESC_KIND_IRD) && source->ownerStatement != nullptr &&
      (source->ownerStatement->flags & STMT_PREPARED) == 0) {
    return DiagFail(target, ERR_FUNCTION_SEQUENCE);
  }
  const bool srcApp = DescIsApplication(source);
  const bool tgtApp = DescIsApplication(target);
  const struct {
    int16_t field;
    bool read;
    bool write;
  } header[] = {
      {SQL_DESC_ARRAY_SIZE, srcApp, tgtApp},
      {SQL_DESC_ARRAY_STATUS_PTR, true, true},
      {SQL_DESC_BIND_OFFSET_PTR, srcApp, tgtApp},
      {SQL_DESC_BIND_TYPE, srcApp, tgtApp},
      {SQL_DESC_COUNT, true, true},
      {SQL_DESC_ROWS_PROCESSED_PTR, !srcApp, !tgtApp},
  };
  for (const auto &step : header) {
    if (const SQLRETURN rc = CopyField(source, target, 0, step.field, step.read, step.write); rc != SQL_SUCCESS) {
      return rc;
    }
  }

  const bool srcIpd = IsKind(source, DESC_KIND_IPD);
  const bool tgtIpd = IsKind(target, DESC_KIND_IPD);
  const struct {
    int16_t field;
    bool read;
    bool write;
  } record[] = {
      {SQL_DESC_TYPE, true, true},
      {SQL_DESC_CONCISE_TYPE, true, true},
      {SQL_DESC_DATETIME_INTERVAL_CODE, true, true},
      {SQL_DESC_DATETIME_INTERVAL_PRECISION, true, true},
      {SQL_DESC_INDICATOR_PTR, srcApp, tgtApp},
      {SQL_DESC_LENGTH, true, true},
      {SQL_DESC_NAME, !srcApp, !tgtApp},
      {SQL_DESC_NUM_PREC_RADIX, true, true},
      {SQL_DESC_OCTET_LENGTH, true, true},
      {SQL_DESC_OCTET_LENGTH_PTR, srcApp, tgtApp},
      {SQL_DESC_PARAMETER_TYPE, srcIpd, tgtIpd},
      {SQL_DESC_PRECISION, true, true},
      {SQL_DESC_SCALE, true, true},
      {SQL_DESC_UNNAMED, srcIpd, tgtIpd},
      {SQL_DESC_DATA_PTR, srcApp, tgtApp},
  };
  const bool withBookmark = DescIsRow(source) && DescIsRow(target) && BookmarksOn(source) && BookmarksOn(target);
  for (int32_t n = withBookmark ? 0 : 1; n <= target->recordCount; ++n) {
    const auto number = static_cast<int16_t>(n);
    for (const auto &step : record) {
      const SQLRETURN rc = step.field == SQL_DESC_NAME
                               ? CopyName(source, target, number, step.read, step.write)
                               : CopyField(source, target, number, step.field, step.read, step.write);
      if (rc != SQL_SUCCESS) return rc;
    }
  }
  return SQL_SUCCESS;
}

SQLRETURN Store16(SQLSMALLINT *out, int16_t v) {
  if (out != nullptr) *out = v;
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN DoCopyDesc(OdbcDesc *source, SQLHDESC targetHandle) {
  const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(targetHandle));
  OdbcConn *own = ConnectionOf(source);
  plat_LockEnter(&DrvHandleLock);
  auto *target = static_cast<OdbcDesc *>(HDL_Lookup(&DrvDescTable, value));
  OdbcConn *other = target != nullptr && target->magic == kMagicDesc ? ConnectionOf(target) : nullptr;
  if (other == nullptr) {
    plat_LockLeave(&DrvHandleLock);
    return SQL_INVALID_HANDLE;
  }
  // The frame serialises calls on the source's connection only; a target on
  // another connection is claimed the way the frame claims a call's object.
  const bool foreign = other != own;
  if (foreign) {
    if (static_cast<void *>(other->busy) != nullptr) {
      target->errorNumber = ERR_FUNCTION_SEQUENCE;
      plat_LockLeave(&DrvHandleLock);
      return SQL_ERROR;
    }
    other->busy = static_cast<void *>(target);
  }
  plat_LockLeave(&DrvHandleLock);

  if (foreign) plat_LockEnter(&other->callLock);
  DiagFreeMessages(target->messages);
  target->messages = nullptr;
  target->errorNumber = 0;
  const SQLRETURN rc = Copy(source, target);
  if (foreign) {
    plat_LockLeave(&other->callLock);
    other->busy = nullptr;
  }
  return rc;
}

SQLRETURN DoGetDescRec(OdbcDesc *desc, SQLSMALLINT recNumber, SQLPOINTER name, SQLSMALLINT bufferLength,
                       SQLSMALLINT *nameLength, SQLSMALLINT *type, SQLSMALLINT *subType, SQLLEN *length,
                       SQLSMALLINT *precision, SQLSMALLINT *scale, SQLSMALLINT *nullable, char mode) {
  const int16_t n = recNumber;
  SQLRETURN rc = SQL_SUCCESS;
  if (type != nullptr || subType != nullptr) {
    int16_t verbose = 0;
    if ((rc = DescGetField(desc, n, SQL_DESC_TYPE, &verbose, 2, nullptr, 'A')) != SQL_SUCCESS) return rc;
    Store16(type, verbose);
    int16_t code = 0;
    if (verbose == SQL_DATETIME || verbose == SQL_INTERVAL) {
      if ((rc = DescGetField(desc, n, SQL_DESC_DATETIME_INTERVAL_CODE, &code, 2, nullptr, 'A')) != SQL_SUCCESS) {
        return rc;
      }
    }
    Store16(subType, code);
  }
  int64_t octetLength = 0;
  if ((rc = DescGetField(desc, n, SQL_DESC_OCTET_LENGTH, &octetLength, 8, nullptr, 'A')) != SQL_SUCCESS) return rc;
  if (length != nullptr) *length = octetLength;
  int16_t v = 0;
  if ((rc = DescGetField(desc, n, SQL_DESC_PRECISION, &v, 2, nullptr, 'A')) != SQL_SUCCESS) return rc;
  Store16(precision, v);
  if ((rc = DescGetField(desc, n, SQL_DESC_SCALE, &v, 2, nullptr, 'A')) != SQL_SUCCESS) return rc;
  Store16(scale, v);
  if (DescIsApplication(desc)) return SQL_SUCCESS;
  if ((rc = DescGetField(desc, n, SQL_DESC_NULLABLE, &v, 2, nullptr, 'A')) != SQL_SUCCESS) return rc;
  Store16(nullable, v);
  // The name: bytes narrow, characters wide (as SQLDescribeColW counts).
  const int unit = mode == 'W' ? 2 : 1;
  int64_t full = 0;
  rc = DescGetField(desc, n, SQL_DESC_NAME, name, static_cast<int64_t>(bufferLength) * unit, &full, mode);
  const int64_t count = full / unit;
  Store16(nameLength, count > INT16_MAX ? INT16_MAX : static_cast<int16_t>(count));
  return rc;
}

SQLRETURN DoSetDescRec(OdbcDesc *desc, SQLSMALLINT recNumber, SQLSMALLINT type, SQLSMALLINT subType,
                       SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                       SQLLEN *stringLength, SQLLEN *indicator) {
  if (IsKind(desc, DESC_KIND_IRD)) return DiagFail(desc, ERR_MODIFY_IRD);
  const auto integer = [](int64_t v) { return static_cast<uint64_t>(v); };
  const auto pointer = [](const void *p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); };
  const bool interval = type == SQL_DATETIME || type == SQL_INTERVAL;
  const bool application = DescIsApplication(desc);
  const struct {
    int16_t field;
    uint64_t value;
    bool run;
  } steps[] = {
      {SQL_DESC_TYPE, integer(type), true},
      {SQL_DESC_DATETIME_INTERVAL_CODE, integer(subType), interval},
      {SQL_DESC_OCTET_LENGTH, integer(length), true},
      {SQL_DESC_PRECISION, integer(precision), true},
      {SQL_DESC_SCALE, integer(scale), true},
      {SQL_DESC_DATA_PTR, pointer(data), true},
      {SQL_DESC_OCTET_LENGTH_PTR, pointer(stringLength), application},
      {SQL_DESC_INDICATOR_PTR, pointer(indicator), application},
  };
  for (const auto &step : steps) {
    if (!step.run) continue;
    if (const SQLRETURN rc = DescSetField(desc, recNumber, step.field, step.value, 0, 'A'); rc != SQL_SUCCESS) {
      return rc;
    }
  }
  return SQL_SUCCESS;
}
