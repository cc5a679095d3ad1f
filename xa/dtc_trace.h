// The OLE Transactions trace: the DTC resource dispenser's COM calls and
// their results, written into the XA trace file (the trace file's name with
// "-xa" appended) behind a header of its own. It is on only when a trace
// file is configured.
//
// Each line is formatted into one buffer ("[<thread id>] " and at most 2,047
// characters of message) and written with one stdio call under the trace's
// own lock, so neither the XA trace's lines nor other OLE lines can split it.
// Calls are cheap when the trace is off: callers test DTC_TraceOn() first.
#pragma once

#include <cstdint>

#include "xa/oletx.h"

// 1 once the trace opened with a stream; closing it does not clear this (the
// lines then go nowhere: the stream is NULL).
[[nodiscard]] bool DTC_TraceOn();

// Opens the XA trace when it is not open yet and, when it has a stream,
// turns the OLE trace on and writes its header. Called by DTC_Init.
void DTC_TraceOpen();
// Closes the XA trace when the OLE trace holds its stream. Called by
// DTC_Shutdown.
void DTC_TraceClose();

// One line: the thread prefix and the formatted message (which ends with its
// own "\n"). Nothing without a stream.
[[gnu::format(printf, 1, 2)]] void DTC_Trace(const char *format, ...);
// The result line of a call ("Call success    : " or "Call failure >>>: ",
// "Returned HRESULT: ", the value and its name); returns hr.
HRESULT DTC_TraceHResult(HRESULT hr);
// "Call returned: <count>"; returns count.
uint32_t DTC_TraceCount(uint32_t count);
// The name of an HRESULT for the result lines; "Unknown!" for any value
// outside the table.
[[nodiscard]] const char *DTC_HResultName(HRESULT hr);
