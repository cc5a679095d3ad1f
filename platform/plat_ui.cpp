// Message boxes as lines to a sink; the default sink is the one the runtime
// library installs (its logger).
#include "platform/plat_ui.h"

#include <atomic>
#include <cstring>

namespace {

constinit std::atomic<PlatMessageSink> g_sink{nullptr};         // nullptr: the default sink
constinit std::atomic<PlatMessageSink> g_defaultSink{nullptr};  // nullptr: lines are dropped

// Appends src to dst[*len] up to PLAT_MESSAGE_MAX bytes, line breaks as
// blanks; false once the line is full (cut on a character boundary).
bool Append(char *dst, size_t *len, const char *src) {
  for (; *src; src++) {
    if (*len == PLAT_MESSAGE_MAX) {
      if ((static_cast<unsigned char>(*src) & 0xC0) == 0x80) {
        // The cut falls inside a character: drop its bytes already copied.
        while (*len > 0 && (static_cast<unsigned char>(dst[*len - 1]) & 0xC0) == 0x80) (*len)--;
        if (*len > 0) (*len)--;
      }
      return false;
    }
    dst[(*len)++] = (*src == '\n' || *src == '\r') ? ' ' : *src;
  }
  return true;
}

}  // namespace

int plat_MessageBox(const char *text, const char *caption, uint32_t /*style*/) {
  char line[PLAT_MESSAGE_MAX + 1];
  size_t len = 0;
  bool room = true;
  if (caption && caption[0]) room = Append(line, &len, caption) && Append(line, &len, ": ");
  if (room && text) Append(line, &len, text);
  line[len] = '\0';
  PlatMessageSink sink = g_sink.load(std::memory_order_acquire);
  if (sink == nullptr) sink = g_defaultSink.load(std::memory_order_acquire);
  if (sink != nullptr) sink(line);
  return 1;
}

void plat_SetDefaultMessageSink(PlatMessageSink sink) {
  g_defaultSink.store(sink, std::memory_order_release);
}

PlatMessageSink plat_SetMessageSink(PlatMessageSink sink) {
  return g_sink.exchange(sink, std::memory_order_acq_rel);
}
