// The OLE Transactions trace. See dtc_trace.h.
#include "xa/dtc_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/plat_proc.h"
#include "platform/plat_sync.h"
#include "util/secret_mask.h"
#include "xa/xa_common.h"

namespace {

// Includes the terminating zero; vsnprintf cuts a longer message to fit.
constexpr size_t kMessageSize = 2048;  // a message holds at most 2,047 characters
// Even a 20-character 64-bit id gives a prefix of 23 characters ("[", id, "] "), so a full message
// still fits behind it.
constexpr size_t kPrefixSize = 32;     // "[<thread id>] "

std::atomic<int32_t> g_oleTraceOn{0};
// Changed only under g_oleTraceLock. It is atomic because DTC_Trace also reads it without the
// lock, as an early way out.
std::atomic<FILE *> g_oleTraceStream{nullptr};
// Serialises the lines and the closing of the stream. Constant-initialised
// and never destroyed: a writer may come at any time, even during shutdown.
constinit PlatLock g_oleTraceLock = PLAT_LOCK_INITIALIZER;

void StreamSink(void *context, const char *bytes, size_t length) {
  (void)fwrite(bytes, 1, length, static_cast<FILE *>(context));
}

// Writes text whole, its secret values masked (util/secret_mask.h), and
// flushes, when the stream is there.
void WriteText(const char *text) {
  // Held across masking, writing and flushing, so a line stays whole however many pieces reach the
  // sink, and DTC_TraceClose cannot take the stream away midway.
  plat_LockEnter(&g_oleTraceLock);
  // Read again under the lock: the stream may have been closed since DTC_Trace tested it, and the
  // line is then dropped.
  if (FILE *stream = g_oleTraceStream.load(std::memory_order_relaxed); stream != nullptr) {
    sec_Mask(text, strlen(text), StreamSink, stream);
    fflush(stream);
  }
  plat_LockLeave(&g_oleTraceLock);
}

struct HResultName {
  uint32_t value;
  const char *name;
};

// Searched from the top by DTC_HResultName, so the order of rows does not matter.
constexpr HResultName kNames[] = {
    {0x00000000u, "S_OK"},
    {0x0004D000u, "XACT_S_ASYNC"},
    {0x0004D002u, "XACT_S_READONLY"},
    {0x0004D008u, "XACT_S_ABORTING"},
    {0x0004D009u, "XACT_S_SINGLEPHASE"},
    {0x80004001u, "E_NOTIMPL"},
    {0x80004002u, "E_NOINTERFACE"},
    {0x80004004u, "E_ABORT"},
    {0x80004005u, "E_FAIL"},
    {0x8000FFFFu, "E_UNEXPECTED"},
    {0x80044002u, "E_KVB_DSN2HNDL_FAIL"},
    {0x8004D001u, "XACT_E_CANTRETAIN"},
    {0x8004D002u, "XACT_E_COMMITFAILED"},
    {0x8004D008u, "XACT_E_ISOLATIONLEVEL"},
    {0x8004D00Bu, "XACT_E_NOISORETAIN"},
    {0x8004D00Eu, "XACT_E_NOTRANSACTION"},
    {0x8004D00Fu, "XACT_E_NOTSUPPORTED"},
    {0x8004D013u, "XACT_E_XTIONEXISTS"},
    {0x8004D016u, "XACT_E_INDOUBT"},
    {0x8004D017u, "XACT_E_NOTIMEOUT"},
    {0x8004D018u, "XACT_E_ALREADYINPROGRESS"},
    {0x8004D019u, "XACT_E_ABORTED"},
    {0x8004D01Au, "XACT_E_LOGFULL"},
    {0x8004D01Bu, "XACT_E_TMNOTAVAILABLE"},
    {0x8004D01Cu, "XACT_E_CONNECTION_DOWN"},
    {0x8004D01Du, "XACT_E_CONNECTION_DENIED"},
    {0x8004D103u, "XACT_E_NOTSINGLEPHASE"},
    {0x8007000Eu, "E_OUTOFMEMORY"},
    {0x80070057u, "E_INVALIDARG"},
};
// Adding or removing a row means changing this number too.
static_assert(sizeof kNames / sizeof kNames[0] == 29, "the 29 named HRESULTs");

}  // namespace

bool DTC_TraceOn() { return g_oleTraceOn.load(std::memory_order_relaxed) != 0; }

void DTC_TraceOpen() {
  if (xa_TraceStream() == nullptr) xa_OpenTrace();
  FILE *stream = xa_TraceStream();
  // Without a stream the flag stays 0, so callers that test DTC_TraceOn skip their trace calls.
  if (stream == nullptr) return;
  plat_LockEnter(&g_oleTraceLock);
  g_oleTraceStream.store(stream, std::memory_order_relaxed);
  g_oleTraceOn.store(1, std::memory_order_relaxed);
  plat_LockLeave(&g_oleTraceLock);
  char started[64];
  const time_t now = time(nullptr);
  struct tm local;
  // If the time cannot be converted or formatted, the buffer's content is not usable; it is
  // emptied and the header goes out with its title line only.
  if (localtime_r(&now, &local) == nullptr ||
      strftime(started, sizeof started, "** Started on %a %b %d, %H:%M **\n\n", &local) == 0) {
    started[0] = '\0';
  }
  // The title takes 54 characters and the start line at most 63, so 117 fit.
  char header[160];
  snprintf(header, sizeof header, "** Tarnwick OLE Transactions Interface: Trace file **\n%s", started);
  WriteText(header);
}

void DTC_TraceClose() {
  plat_LockEnter(&g_oleTraceLock);
  // The exchange hands the stream to one caller only, so a repeated close does not reach
  // xa_CloseTrace. Taking the lock first waits for a line being written; later writers find null.
  FILE *stream = g_oleTraceStream.exchange(nullptr, std::memory_order_relaxed);
  plat_LockLeave(&g_oleTraceLock);
  if (stream != nullptr) xa_CloseTrace();
}

void DTC_Trace(const char *format, ...) {
  if (g_oleTraceStream.load(std::memory_order_relaxed) == nullptr) return;
  char message[kMessageSize];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  char line[kPrefixSize + kMessageSize];
  snprintf(line, sizeof line, "[%ld] %s", static_cast<long>(plat_ThreadId()), message);
  WriteText(line);
}

HRESULT DTC_TraceHResult(HRESULT hr) {
  // Going through uint32_t stops sign extension where long has 64 bits: E_FAIL prints as
  // 0x80004005, not 0xffffffff80004005. S_OK prints as 00000000, since # adds no 0x to zero.
  const unsigned long value = static_cast<unsigned long>(static_cast<uint32_t>(hr));
  if (oletx_Failed(hr)) {
    DTC_Trace("Call failure >>>: Returned HRESULT: %#.8lx(%s)\n", value, DTC_HResultName(hr));
  } else {
    DTC_Trace("Call success    : Returned HRESULT: %#.8lx(%s)\n", value, DTC_HResultName(hr));
  }
  return hr;
}

uint32_t DTC_TraceCount(uint32_t count) {
  DTC_Trace("Call returned: %lu\n", static_cast<unsigned long>(count));
  return count;
}

const char *DTC_HResultName(HRESULT hr) {
  const uint32_t value = static_cast<uint32_t>(hr);
  for (const HResultName &row : kNames) {
    if (row.value == value) return row.name;
  }
  return "Unknown!";
}
