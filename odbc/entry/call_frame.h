// The call frame: every exported ODBC function but SQLCancel is one line,
//
//   return CallODBC(ce_BindCol, hstmt, icol, fCType, rgbValue, cbValueMax, pcbValue);
//
// CallODBC refuses calls before start-up, writes the trace lines, turns the
// handle value into its object (table lookup plus magic number), enforces one
// call at a time per connection, empties the handle's diagnostics, takes the
// locks, runs the handler named by the call's descriptor, frees a connection
// that the call released and gives the failover callback its chance.
// Handlers receive the object and the call's own arguments, typed; they never
// see the handle value and never trace their own entry or result.
//
// A descriptor (CallEntry) carries the argument types of its handler, so an
// export whose arguments differ from its handler's does not compile, and its
// trace format is checked against those types when the descriptor is built:
// each conversion must have an argument of the width it prints (%d/%u/%X for
// 32-bit and narrower integers, %ld/%lu/%lX for SQLLEN/SQLULEN and pointers,
// %p for pointers). A format may stop before the last arguments (the 'A'/'W'
// marker of handlers shared by a narrow and a wide entry point is never
// printed).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <type_traits>

#include "odbc/core/driver_globals.h"
#include "odbc/core/objects.h"
#include "odbc/core/trace.h"

template <HandleKind K> struct KindObject;
template <> struct KindObject<HK_ENV> { using type = OdbcEnv; };
template <> struct KindObject<HK_DBC> { using type = OdbcConn; };
template <> struct KindObject<HK_STMT> { using type = OdbcStmt; };
template <> struct KindObject<HK_DESC> { using type = OdbcDesc; };

// The handler type of a kind.
template <HandleKind K, typename... A>
struct CallHandler {
  using Object = typename KindObject<K>::type;
  using type = SQLRETURN (*)(Object *, A...);
};
template <typename... A>
struct CallHandler<HK_NONE, A...> {
  using type = SQLRETURN (*)(A...);
};

// The untyped part of a descriptor.
struct CallEntryInfo {
  const char *name;          // call name without "SQL", e.g. "ExecDirectW"; trace lines only
  const char *traceFormat;   // printf format of the arguments after the handle; "" = no line
  int32_t asyncCapable;      // marks calls able to run asynchronously; nothing reads it
  int32_t clearDiagnostics;  // 1: empty the diagnostics first; failover check after
  int32_t handleKind;        // HandleKind
};

// The static descriptor of one entry point (one per kind for calls that take
// several handle kinds).
template <HandleKind K, typename... A>
struct CallEntry {
  using Handler = typename CallHandler<K, A...>::type;
  CallEntryInfo info;
  Handler handler;
};

// --- Building descriptors ----------------------------------------------------

// Width class of a traced argument.
enum class TraceClass : uint8_t { None, Int, Long, Pointer };

template <typename T>
constexpr TraceClass TraceClassOf() {
  if constexpr (std::is_pointer_v<T>) {
    return TraceClass::Pointer;
  } else if constexpr (std::is_integral_v<T> && sizeof(T) <= 4) {
    return TraceClass::Int;
  } else if constexpr (std::is_integral_v<T> && sizeof(T) == 8) {
    return TraceClass::Long;
  } else {
    return TraceClass::None;
  }
}

// True when every conversion of format has an argument of its width, in
// order (classes has count entries). Conversions: d i u x X, optionally with
// flags, a width and the length l, p, and %%.
constexpr bool TraceFormatFits(const char *format, const TraceClass *classes, int count) {
  int arg = 0;
  for (const char *p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    const bool isLong = *p == 'l';
    if (isLong) ++p;
    const char conv = *p;
    if (conv == '\0' || arg >= count) return false;
    const TraceClass cls = classes[arg++];
    switch (conv) {
      case 'p':
        if (isLong || cls != TraceClass::Pointer) return false;
        break;
      case 'd':
      case 'i':
        if (cls != (isLong ? TraceClass::Long : TraceClass::Int)) return false;
        break;
      case 'u':
      case 'x':
      case 'X':
        if (isLong ? cls != TraceClass::Long && cls != TraceClass::Pointer : cls != TraceClass::Int) {
          return false;
        }
        break;
      default:
        return false;
    }
  }
  return true;
}

// Never defined: a descriptor whose format does not fit its argument types
// fails to compile with this name in the message.
void TraceFormatDoesNotFitTheArguments();

template <HandleKind K, typename... A>
consteval CallEntry<K, A...> MakeCallEntry(const char *name, int32_t clearDiagnostics,
                                           int32_t asyncCapable, const char *traceFormat,
                                           typename CallEntry<K, A...>::Handler handler) {
  constexpr TraceClass classes[] = {TraceClassOf<A>()..., TraceClass::None};
  if (!TraceFormatFits(traceFormat, classes, static_cast<int>(sizeof...(A)))) {
    TraceFormatDoesNotFitTheArguments();
  }
  return CallEntry<K, A...>{.info = {.name = name,
                                     .traceFormat = traceFormat,
                                     .asyncCapable = asyncCapable,
                                     .clearDiagnostics = clearDiagnostics,
                                     .handleKind = K},
                            .handler = handler};
}

// --- Frame internals (call_frame.cpp) -------------------------------------------

// One traced argument, widened: the bits and how to read them.
struct TraceArg {
  TraceClass cls;
  bool isSigned;
  uint64_t bits;
};

template <typename T>
TraceArg MakeTraceArg(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return {TraceClass::Pointer, false,
            static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value))};
  } else {
    static_assert(std::is_integral_v<T>, "only integers and pointers travel");
    if constexpr (std::is_signed_v<T>) {
      return {TraceClassOf<T>(), true, static_cast<uint64_t>(static_cast<int64_t>(value))};
    } else {
      return {TraceClassOf<T>(), false, static_cast<uint64_t>(value)};
    }
  }
}

// What the frame holds between the start of a call and its end.
struct FrameCall {
  void *object = nullptr;        // the handle's object (kinds 2-5)
  OdbcConn *conn = nullptr;      // its connection (kinds 3-5)
  bool holdsHandleLock = false;  // kinds 1 and 2 run under the global handle lock
  bool processLock = false;      // the process-wide call lock is held
  SQLRETURN result = SQL_ERROR;  // the call's result
};

// Entry line (and argument line when the format is not empty) of a call;
// kind 1 calls pass no handle. Called only while tracing is on.
void frame_TraceCall(const CallEntryInfo &info, uint32_t handle, const TraceArg *args, int count);
// "[thread] SQL<name>: returning SQL_<result name>".
void frame_TraceResult(const CallEntryInfo &info, SQLRETURN result);
// Formats the argument line: at most 250 characters and a NUL into out.
void frame_FormatArgs(char *out, const char *format, const TraceArg *args, int count);
// Name of a return code in the result line ("SUCCESS", "NO_DATA_FOUND",
// "UNKNOWN_ERROR", ...).
const char *frame_ResultName(SQLRETURN result);
// Lookup, busy rule, marker, clearing and locks. True when the handler is to
// run with call->object; false with call->result set.
bool frame_Begin(const CallEntryInfo &info, uint32_t handle, FrameCall *call);
// Leaves the locks, frees a released connection, runs the failover check and
// clears the marker; call->result becomes the call's result.
void frame_End(const CallEntryInfo &info, FrameCall *call, SQLRETURN result);

inline constexpr int kTraceArgsMax = 250;  // characters kept of an argument line

// An export's argument fits its handler's parameter when the types are the
// same, or when a typed pointer goes to an untyped (SQLPOINTER) parameter.
template <typename Param, typename Arg>
inline constexpr bool kCallArgFits =
    std::is_same_v<Param, Arg> || (std::is_same_v<Param, void *> && std::is_pointer_v<Arg> &&
                                   !std::is_const_v<std::remove_pointer_t<Arg>>);

// --- The frame ---------------------------------------------------------------

// Calls with a handle (kinds 2-5): handle is the ODBC handle, whose low 32
// bits are the handle value.
template <HandleKind K, typename... A, typename... P>
  requires(K != HK_NONE)
SQLRETURN CallODBC(const CallEntry<K, A...> &entry, void *handle, P... args) {
  static_assert(sizeof...(A) == sizeof...(P), "the call takes another number of arguments");
  static_assert((kCallArgFits<A, P> && ...), "an argument's type differs from the handler's");
  if (DrvLibInitialised.load(std::memory_order_acquire) == 0) return SQL_ERROR;
  const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
  if (TRC_On()) {
    const TraceArg traced[sizeof...(P) + 1] = {MakeTraceArg(args)..., TraceArg{}};
    frame_TraceCall(entry.info, value, traced, static_cast<int>(sizeof...(P)));
  }
  FrameCall call;
  if (frame_Begin(entry.info, value, &call)) {
    using Object = typename KindObject<K>::type;
    const SQLRETURN result = entry.handler(static_cast<Object *>(call.object), args...);
    frame_End(entry.info, &call, result);
  }
  if (TRC_On()) frame_TraceResult(entry.info, call.result);
  return call.result;
}

// Calls without a handle (kind 1): the handler runs under the global handle lock.
template <typename... A, typename... P>
SQLRETURN CallODBC(const CallEntry<HK_NONE, A...> &entry, P... args) {
  static_assert(sizeof...(A) == sizeof...(P), "the call takes another number of arguments");
  static_assert((kCallArgFits<A, P> && ...), "an argument's type differs from the handler's");
  if (DrvLibInitialised.load(std::memory_order_acquire) == 0) return SQL_ERROR;
  if (TRC_On()) {
    const TraceArg traced[sizeof...(P) + 1] = {MakeTraceArg(args)..., TraceArg{}};
    frame_TraceCall(entry.info, 0, traced, static_cast<int>(sizeof...(P)));
  }
  FrameCall call;
  if (frame_Begin(entry.info, 0, &call)) {
    const SQLRETURN result = entry.handler(args...);
    frame_End(entry.info, &call, result);
  }
  if (TRC_On()) frame_TraceResult(entry.info, call.result);
  return call.result;
}

// --- Failover ----------------------------------------------------------------

// Replaces the failover check the frame runs (tests only; never exported).
// NULL restores DrvFailoverCheck (odbc/handles/diag.h). Returns the previous one.
typedef SQLRETURN (*FailoverCheckFn)(OdbcConn *conn, int32_t kind, SQLRETURN result);
FailoverCheckFn frame_SetFailoverCheck(FailoverCheckFn check);
