// Descriptor objects and records (see desc.h).
#include "odbc/desc/desc.h"

#include <sql.h>
#include <sqlext.h>

#include "odbc/core/handle_ops.h"
#include "odbc/core/driver_globals.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {

void FreeRecords(DescRecord *record) {
  while (record != nullptr) {
    DescRecord *next = record->next;
    DescResetRecord(record);
    heap_Free(record);
    record = next;
  }
}

}  // namespace

OdbcDesc *DescAlloc(int16_t kind, int16_t allocType, OdbcStmt *stmt, OdbcConn *conn) {
  const bool implicit = allocType == DESC_ALLOC_AUTO;
  auto *desc = static_cast<OdbcDesc *>(heap_Calloc(1, sizeof(OdbcDesc)));
  DescRecord *record0 =
      desc != nullptr ? static_cast<DescRecord *>(heap_Calloc(1, sizeof(DescRecord))) : nullptr;
  if (record0 == nullptr) {
    heap_Free(desc);
    if (implicit) {
      stmt->errorNumber = ERR_NO_MEMORY;
    } else {
      conn->errorNumber = ERR_NO_MEMORY;
    }
    return nullptr;
  }
  desc->magic = kMagicDesc;
  desc->errorNumber = 0;
  desc->descKind = implicit ? kind : static_cast<int16_t>(DESC_KIND_EXPLICIT);
  desc->allocType = allocType;
  desc->ownerStatement = implicit ? stmt : nullptr;
  desc->ownerConnection = implicit ? nullptr : conn;
  desc->arraySize = 1;
  desc->recordCount = 0;
  desc->records = record0;  // record 0 gets no defaults

  if (implicit) {
    switch (kind) {
      case DESC_KIND_ARD:
        stmt->implicitArd = stmt->ard = desc;
        break;
      case DESC_KIND_APD:
        stmt->implicitApd = stmt->apd = desc;
        break;
      case DESC_KIND_IRD:
        stmt->ird = desc;
        break;
      default:
        stmt->ipd = desc;
        break;
    }
  }
  return desc;
}

void DescFree(OdbcDesc *desc) {
  if (desc->allocType == DESC_ALLOC_USER && desc->ownerConnection != nullptr) {
    // Only statements of the descriptor's own connection can use it, and
    // they are all on the connection's list.
    for (OdbcStmt *stmt = desc->ownerConnection->firstStmt; stmt != nullptr; stmt = stmt->next) {
      if (stmt->ard == desc) {
        stmt->ard = stmt->implicitArd;
        (void)DescApplyARD(stmt, stmt->implicitArd);
      }
      if (stmt->apd == desc) {
        stmt->apd = stmt->implicitApd;
        (void)DescApplyAPD(stmt, stmt->implicitApd);
      }
    }
  }
  FreeRecords(desc->records);
  desc->records = nullptr;
  DiagFreeMessages(desc->messages);
  desc->messages = nullptr;

  // The slot goes first: a connection that frees its explicit descriptors
  // reads the magic of every descriptor in the table under the table's lock,
  // so the magic is written only once no slot leads to this descriptor.
  plat_LockEnter(&DrvHandleLock);
  if (desc->handleValue != 0) HDL_Release(&DrvDescTable, desc->handleValue);
  desc->magic = kMagicFreed;
  plat_LockLeave(&DrvHandleLock);
  heap_Free(desc);
}

char *DescPopMessage(OdbcDesc *desc, int32_t *outNative) {
  return DiagPopMessage(&desc->messages, outNative);
}

int32_t DescGetRecordCount(const OdbcDesc *desc) {
  int32_t count = 0;
  for (const DescRecord *r = desc->records != nullptr ? desc->records->next : nullptr; r != nullptr;
       r = r->next) {
    ++count;
  }
  return count;
}

DescRecord *DescGetRecord(const OdbcDesc *desc, int32_t n) {
  if (n < 0) return nullptr;
  DescRecord *record = desc->records;
  for (int32_t i = 0; record != nullptr && i < n; ++i) record = record->next;
  return record;
}

int32_t DescExtendRecords(OdbcDesc *desc, int32_t n) {
  if (n > kDescMaxRecords) return ERR_BAD_DESCRIPTOR_INDEX;
  DescRecord *last = desc->records;
  while (last->next != nullptr) last = last->next;
  int32_t count = desc->recordCount;
  while (count < n) {
    auto *record = static_cast<DescRecord *>(heap_Calloc(1, sizeof(DescRecord)));
    if (record == nullptr) return ERR_NO_MEMORY;
    DescInitRecord(desc, record);
    last->next = record;
    last = record;
    desc->recordCount = static_cast<int16_t>(++count);
  }
  return 0;
}

void DescTruncateRecords(OdbcDesc *desc, int32_t n) {
  DescRecord *keep = DescGetRecord(desc, n < 0 ? 0 : n);
  if (keep == nullptr) return;
  DescRecord *rest = keep->next;
  keep->next = nullptr;
  FreeRecords(rest);
}

void DescResetRecord(DescRecord *record) {
  record->dataPtr = nullptr;
  record->indicatorPtr = nullptr;
  record->octetLengthPtr = nullptr;
  heap_Free(record->name);
  record->name = nullptr;
}

void DescInitRecord(const OdbcDesc *desc, DescRecord *record) {
  switch (desc->descKind) {
    case DESC_KIND_ARD:
    case DESC_KIND_APD:
      record->conciseType = SQL_C_DEFAULT;
      record->type = SQL_C_DEFAULT;
      record->dataPtr = nullptr;
      record->indicatorPtr = nullptr;
      record->octetLengthPtr = nullptr;
      break;
    case DESC_KIND_IPD:
      record->parameterType = SQL_PARAM_INPUT;
      break;
    default:
      break;
  }
}

bool DescIsApplication(const OdbcDesc *desc) {
  return desc->allocType == DESC_ALLOC_USER || desc->descKind == DESC_KIND_ARD ||
         desc->descKind == DESC_KIND_APD;
}

bool DescIsRow(const OdbcDesc *desc) {
  return desc->allocType == DESC_ALLOC_AUTO &&
         (desc->descKind == DESC_KIND_ARD || desc->descKind == DESC_KIND_IRD);
}

const char *DescKindName(const OdbcDesc *desc) {
  if (desc->allocType == DESC_ALLOC_USER) return "USER";
  switch (desc->descKind) {
    case DESC_KIND_IRD: return "IRD";
    case DESC_KIND_ARD: return "ARD";
    case DESC_KIND_IPD: return "IPD";
    case DESC_KIND_APD: return "APD";
    default: return "UNKNOWN_DESC";
  }
}
