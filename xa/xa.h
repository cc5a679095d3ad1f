// The X/Open XA interface as a transaction manager sees this driver: the
// switch structure (xa_switch_t) through which it reaches the ten entry
// points of a resource manager, over the XID, flags and return codes of
// util/xa_defs.h. Written from the public X/Open XA specification, in the
// layout of LP64 Linux (long fields are 64-bit).
#pragma once

#include "util/xa_defs.h"

inline constexpr int RMNAMESZ = 32;  // bytes of a resource manager's name, NUL included

struct xa_switch_t {
  char name[RMNAMESZ];  // the resource manager's name, NUL-padded
  long flags;           // TMREGISTER, TMNOMIGRATE, TMUSEASYNC: what the resource manager offers
  long version;         // 0
  int (*xa_open_entry)(char *xaInfo, int rmid, long flags);
  int (*xa_close_entry)(char *xaInfo, int rmid, long flags);
  int (*xa_start_entry)(XID *xid, int rmid, long flags);
  int (*xa_end_entry)(XID *xid, int rmid, long flags);
  int (*xa_rollback_entry)(XID *xid, int rmid, long flags);
  int (*xa_prepare_entry)(XID *xid, int rmid, long flags);
  int (*xa_commit_entry)(XID *xid, int rmid, long flags);
  int (*xa_recover_entry)(XID *xids, long count, int rmid, long flags);
  int (*xa_forget_entry)(XID *xid, int rmid, long flags);
  int (*xa_complete_entry)(int *handle, int *retval, int rmid, long flags);
};
static_assert(sizeof(xa_switch_t) == 32 + 2 * sizeof(long) + 10 * sizeof(void *),
              "the X/Open switch: name, flags, version and ten entry points");
