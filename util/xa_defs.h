// The X/Open XA definitions every layer shares: the transaction branch
// identifier in the layout a transaction manager passes on LP64 Linux
// (long fields: 152 bytes, and a recover array has that stride), the flags
// of the XA calls and their return codes. Written from the public X/Open XA
// standard; the switch structure is the XA layer's (xa/).
#pragma once

#include <cstdint>

inline constexpr int XIDDATASIZE = 128;  // bytes of gtrid and bqual together
inline constexpr int MAXGTRIDSIZE = 64;  // at most, of the global transaction id
inline constexpr int MAXBQUALSIZE = 64;  // at most, of the branch qualifier

struct XID {
  long formatID;      // -1: the XID is null
  long gtrid_length;  // 1..64
  long bqual_length;  // 0..64
  char data[XIDDATASIZE];
};
static_assert(sizeof(XID) == 152, "the X/Open XID of LP64 Linux");

// Whether xid names a branch a verb can act on: not null, a formatID that
// fits the 32-bit int a Java Xid carries and is not -1 (the null XID), a
// gtrid of 1..64 bytes and a bqual of 0..64 bytes. A verb answers XAER_INVAL
// for any other XID before it reaches the back end, so a formatID is never
// cut to its low 32 bits on the way.
inline bool xid_IsValid(const XID *xid) {
  if (xid == nullptr) return false;
  if (xid->formatID == -1 || xid->formatID < INT32_MIN || xid->formatID > INT32_MAX) return false;
  if (xid->gtrid_length < 1 || xid->gtrid_length > MAXGTRIDSIZE) return false;
  return xid->bqual_length >= 0 && xid->bqual_length <= MAXBQUALSIZE;
}

// Flags of the XA calls.
inline constexpr int32_t TMNOFLAGS = 0x00000000;
inline constexpr int32_t TMREGISTER = 0x00000001;    // switch: the resource manager registers dynamically
inline constexpr int32_t TMNOMIGRATE = 0x00000002;   // switch: no association migration
inline constexpr int32_t TMUSEASYNC = 0x00000004;    // switch: asynchronous operations are supported
inline constexpr int32_t TMASYNC = static_cast<int32_t>(0x80000000u);  // perform the call asynchronously
inline constexpr int32_t TMONEPHASE = 0x40000000;    // commit in one phase
inline constexpr int32_t TMFAIL = 0x20000000;        // end: the branch is marked rollback-only
inline constexpr int32_t TMNOWAIT = 0x10000000;      // return at once when the call would block
inline constexpr int32_t TMRESUME = 0x08000000;      // start: resume a suspended association
inline constexpr int32_t TMSUCCESS = 0x04000000;     // end: the work is complete
inline constexpr int32_t TMSUSPEND = 0x02000000;     // end: suspend the association
inline constexpr int32_t TMSTARTRSCAN = 0x01000000;  // recover: start a scan
inline constexpr int32_t TMENDRSCAN = 0x00800000;    // recover: end the scan
inline constexpr int32_t TMMULTIPLE = 0x00400000;    // wait for any asynchronous operation
inline constexpr int32_t TMJOIN = 0x00200000;        // start: join an existing branch
inline constexpr int32_t TMMIGRATE = 0x00100000;     // start: the association may migrate

// Return codes.
inline constexpr int XA_RBBASE = 100;
inline constexpr int XA_RBROLLBACK = 100;   // rolled back, no reason given
inline constexpr int XA_RBCOMMFAIL = 101;   // communication failure
inline constexpr int XA_RBDEADLOCK = 102;   // deadlock detected
inline constexpr int XA_RBINTEGRITY = 103;  // integrity violation
inline constexpr int XA_RBOTHER = 104;      // another reason
inline constexpr int XA_RBPROTO = 105;      // protocol error in the resource manager
inline constexpr int XA_RBTIMEOUT = 106;    // the branch took too long
inline constexpr int XA_RBTRANSIENT = 107;  // may be retried
inline constexpr int XA_RBEND = 107;
inline constexpr int XA_NOMIGRATE = 9;      // resumption must occur where suspension occurred
inline constexpr int XA_HEURHAZ = 8;        // may have been heuristically completed
inline constexpr int XA_HEURCOM = 7;        // heuristically committed
inline constexpr int XA_HEURRB = 6;         // heuristically rolled back
inline constexpr int XA_HEURMIX = 5;        // partly committed, partly rolled back
inline constexpr int XA_RETRY = 4;          // no effect; may be retried
inline constexpr int XA_RDONLY = 3;         // read-only branch, already committed
inline constexpr int XA_OK = 0;
inline constexpr int XAER_ASYNC = -2;       // an asynchronous operation is already outstanding
inline constexpr int XAER_RMERR = -3;       // a resource manager error in the branch
inline constexpr int XAER_NOTA = -4;        // the XID is not valid
inline constexpr int XAER_INVAL = -5;       // invalid arguments
inline constexpr int XAER_PROTO = -6;       // called in an improper context
inline constexpr int XAER_RMFAIL = -7;      // the resource manager is unavailable
inline constexpr int XAER_DUPID = -8;       // the XID already exists
inline constexpr int XAER_OUTSIDE = -9;     // the resource manager is doing work outside the branch
