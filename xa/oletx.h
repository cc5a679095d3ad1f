// The OLE Transactions interfaces through which a transaction manager and the
// driver's DTC resource dispenser reach each other, written for this driver
// in COM's binary layout: each interface is a struct of pure virtual
// functions in COM slot order, IUnknown's three first. Each has a protected
// non-virtual destructor, so that g++ adds no destructor entries and the
// vtable holds exactly the declared slots, in declaration order. Objects are
// reference-counted as in COM: an out pointer carries a reference that its
// receiver releases.
//
// Linux has no DTC: the transaction manager is reached through a provider,
// the shared library named by the environment variable KVB_DTC_PROVIDER,
// which exports oletx_GetTransactionManager (OletxGetTmFn). Without one, the
// getter answers XACT_E_TMNOTAVAILABLE.
//
// Also here: the task allocator that stands in for COM's (oletx_CoGetMalloc).
//
// The Windows-style type names below (ULONG, BOOL, ...) clash with those of
// unixODBC's sqltypes.h: a file includes this header or the ODBC headers,
// never both (xa/dtc.h and xa/xa_common.h carry what both sides need).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/xa_defs.h"

typedef int32_t HRESULT;   // < 0: failure; >= 0: success
typedef uint32_t ULONG;    // reference counts
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef int32_t BOOL;

struct GUID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");
typedef GUID IID;
typedef const IID &REFIID;

// GUIDs are equal when their 16 bytes are.
inline bool oletx_SameGuid(const GUID &a, const GUID &b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

inline constexpr bool oletx_Succeeded(HRESULT hr) { return hr >= 0; }
inline constexpr bool oletx_Failed(HRESULT hr) { return hr < 0; }

// Result codes (the values COM and OLE Transactions give them).
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT XACT_S_ASYNC = 0x0004D000;
inline constexpr HRESULT XACT_S_READONLY = 0x0004D002;
inline constexpr HRESULT XACT_S_ABORTING = 0x0004D008;
inline constexpr HRESULT XACT_S_SINGLEPHASE = 0x0004D009;
inline constexpr HRESULT XACT_E_CANTRETAIN = static_cast<HRESULT>(0x8004D001u);
inline constexpr HRESULT XACT_E_COMMITFAILED = static_cast<HRESULT>(0x8004D002u);
inline constexpr HRESULT XACT_E_ISOLATIONLEVEL = static_cast<HRESULT>(0x8004D008u);
inline constexpr HRESULT XACT_E_NOISORETAIN = static_cast<HRESULT>(0x8004D00Bu);
inline constexpr HRESULT XACT_E_NOTRANSACTION = static_cast<HRESULT>(0x8004D00Eu);
inline constexpr HRESULT XACT_E_NOTSUPPORTED = static_cast<HRESULT>(0x8004D00Fu);
inline constexpr HRESULT XACT_E_XTIONEXISTS = static_cast<HRESULT>(0x8004D013u);
inline constexpr HRESULT XACT_E_INDOUBT = static_cast<HRESULT>(0x8004D016u);
inline constexpr HRESULT XACT_E_NOTIMEOUT = static_cast<HRESULT>(0x8004D017u);
inline constexpr HRESULT XACT_E_ALREADYINPROGRESS = static_cast<HRESULT>(0x8004D018u);
inline constexpr HRESULT XACT_E_ABORTED = static_cast<HRESULT>(0x8004D019u);
inline constexpr HRESULT XACT_E_LOGFULL = static_cast<HRESULT>(0x8004D01Au);
inline constexpr HRESULT XACT_E_TMNOTAVAILABLE = static_cast<HRESULT>(0x8004D01Bu);
inline constexpr HRESULT XACT_E_CONNECTION_DOWN = static_cast<HRESULT>(0x8004D01Cu);
inline constexpr HRESULT XACT_E_CONNECTION_DENIED = static_cast<HRESULT>(0x8004D01Du);
inline constexpr HRESULT XACT_E_NOTSINGLEPHASE = static_cast<HRESULT>(0x8004D103u);
// The driver's own failures.
inline constexpr HRESULT E_KVB_DSN2HNDL_FAIL = static_cast<HRESULT>(0x80044002u);  // named in the trace only
inline constexpr HRESULT E_KVB_XA_FAILED = static_cast<HRESULT>(0x80044001u);      // the agent's XA open or start failed
// XaInfo does not fit its buffer.
inline constexpr HRESULT E_KVB_XAINFO_TOO_LONG = static_cast<HRESULT>(0x80044006u);

// A transaction's unit of work id.
struct BOID {
  uint8_t rgb[16];
};
typedef BOID XACTUOW;

// What ITransaction::GetTransactionInfo reports.
struct XACTTRANSINFO {
  XACTUOW uow;
  int32_t isoLevel;
  ULONG isoFlags;
  DWORD grfTCSupported;
  DWORD grfRMSupported;
  DWORD grfTCSupportedRetaining;
  DWORD grfRMSupportedRetaining;
};

struct IMoniker;  // never dereferenced here: PrepareRequestDone is given NULL

// The interface ids, shared with the provider, which compiles this header
// into its own library.
// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {69E971F0-23CE-11CF-AD60-00AA00A74CCD}
inline constexpr IID IID_ITransactionResourceAsync = {
    0x69E971F0, 0x23CE, 0x11CF, {0xAD, 0x60, 0x00, 0xAA, 0x00, 0xA7, 0x4C, 0xCD}};
// {47ED4971-53B3-11D1-BBB9-00C04FD658F6}
inline constexpr IID IID_IDtcToXaHelperSinglePipe = {
    0x47ED4971, 0x53B3, 0x11D1, {0xBB, 0xB9, 0x00, 0xC0, 0x4F, 0xD6, 0x58, 0xF6}};

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void **out) = 0;  // slot 0
  virtual ULONG AddRef() = 0;                                  // slot 1
  virtual ULONG Release() = 0;                                 // slot 2

 protected:
  ~IUnknown() = default;
};

// COM's task allocator.
struct IMalloc : IUnknown {
  virtual void *Alloc(size_t size) = 0;                  // slot 3
  virtual void *Realloc(void *block, size_t size) = 0;   // slot 4
  virtual void Free(void *block) = 0;                    // slot 5
  virtual size_t GetSize(void *block) = 0;               // slot 6: (size_t)-1 when unknown
  virtual int32_t DidAlloc(void *block) = 0;             // slot 7: 1, 0, or -1 when unknown
  virtual void HeapMinimize() = 0;                       // slot 8

 protected:
  ~IMalloc() = default;
};

// The application's transaction.
struct ITransaction : IUnknown {
  virtual HRESULT Commit(BOOL retaining, DWORD grfTC, DWORD grfRM) = 0;  // slot 3
  virtual HRESULT Abort(BOID *reason, BOOL retaining, BOOL async) = 0;   // slot 4
  virtual HRESULT GetTransactionInfo(XACTTRANSINFO *info) = 0;           // slot 5

 protected:
  ~ITransaction() = default;
};

// The resource's side of two-phase commit: the transaction manager calls it.
struct ITransactionResourceAsync : IUnknown {
  virtual HRESULT PrepareRequest(BOOL retaining, DWORD grfRM, BOOL wantMoniker, BOOL singlePhase) = 0;  // 3
  virtual HRESULT CommitRequest(DWORD grfRM, XACTUOW *newUow) = 0;                                      // 4
  virtual HRESULT AbortRequest(BOID *reason, BOOL retaining, XACTUOW *newUow) = 0;                     // 5
  virtual HRESULT TMDown() = 0;                                                                         // 6

 protected:
  ~ITransactionResourceAsync() = default;
};

// The transaction manager's side: the resource answers each phase here.
struct ITransactionEnlistmentAsync : IUnknown {
  virtual HRESULT PrepareRequestDone(HRESULT hr, IMoniker *moniker, BOID *reason) = 0;  // slot 3
  virtual HRESULT CommitRequestDone(HRESULT hr) = 0;                                    // slot 4
  virtual HRESULT AbortRequestDone(HRESULT hr) = 0;                                     // slot 5

 protected:
  ~ITransactionEnlistmentAsync() = default;
};

// The transaction manager's XA mapping for one resource manager: registers
// it (XARMCreate gives its cookie), turns a transaction into the XID of its
// branch, and enlists the resource in the transaction.
struct IDtcToXaHelperSinglePipe : IUnknown {
  // dsn: the connect string the transaction manager's recovery opens the
  // resource manager with; clientDll: the driver's file name.
  virtual HRESULT XARMCreate(char *dsn, char *clientDll, DWORD *cookie) = 0;                 // slot 3
  virtual HRESULT ConvertTridToXID(ITransaction *transaction, DWORD cookie, XID *xid) = 0;  // slot 4
  virtual HRESULT EnlistWithRM(DWORD cookie, ITransaction *transaction, ITransactionResourceAsync *resource,
                               ITransactionEnlistmentAsync **enlistment) = 0;                // slot 5
  virtual void ReleaseRMCookie(DWORD cookie, BOOL normal) = 0;                              // slot 6

 protected:
  ~IDtcToXaHelperSinglePipe() = default;
};

// What a provider exports as "oletx_GetTransactionManager": the transaction
// manager's interface iid into *out (one reference). host and tmName are
// NULL, reserved1 and reserved2Size 0, reserved2 NULL.
typedef HRESULT (*OletxGetTmFn)(char *host, char *tmName, REFIID iid, DWORD reserved1, WORD reserved2Size,
                                void *reserved2, void **out);
inline constexpr char kOletxProviderSymbol[] = "oletx_GetTransactionManager";
inline constexpr char kOletxProviderVariable[] = "KVB_DTC_PROVIDER";

// The task allocator: context must be 1. A built-in allocator over the C
// heap, process-wide and never failing; S_OK with *out set (E_INVALIDARG for
// a NULL out or another context).
HRESULT oletx_CoGetMalloc(DWORD context, IMalloc **out);

// The transaction manager through the provider, with the provider's own
// arguments: host and tmName NULL, iid, 0, 0, NULL. The provider is loaded on
// the first call that finds KVB_DTC_PROVIDER set and loadable, and then kept
// for the process. No variable, a library that does not load or lacks the
// symbol: XACT_E_TMNOTAVAILABLE (the last two logged at level 3); a later
// call tries again.
HRESULT oletx_DtcGetTransactionManager(REFIID iid, void **out);
