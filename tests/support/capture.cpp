/*
 * Collects output for a test to read back: one class points descriptor 2 at a temporary file, the
 * other adds a log handler that appends to a shared string under a lock. Both destructors call
 * Finish, whose done_ flag keeps the teardown from running twice.
 */
#include "tests/support/capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "util/log.h"

StderrCapture::StderrCapture() {
  fflush(stderr);
  char path[] = "/tmp/zora-stderr-XXXXXX";
  fileFd_ = mkstemp(path);
  if (fileFd_ < 0) return;
  // The open descriptor keeps the file usable after its name is gone.
  unlink(path);
  savedFd_ = dup(2);
  dup2(fileFd_, 2);
}

StderrCapture::~StderrCapture() { Finish(); }

std::string StderrCapture::Finish() {
  if (done_ || fileFd_ < 0) return text_;
  done_ = true;
  fflush(stderr);
  dup2(savedFd_, 2);
  close(savedFd_);
  // Descriptor 2 shared this file offset, so without the rewind read would start at the end and
  // return nothing.
  lseek(fileFd_, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(fileFd_, buf, sizeof buf)) > 0) text_.append(buf, static_cast<size_t>(n));
  close(fileFd_);
  return text_;
}

namespace {

// The text of the live LogCapture; lines may come from any thread.
std::mutex g_logLock;
std::string g_logText;

void CaptureEmit(LogHandler * /*handler*/, uint32_t /*level*/, const char *text) {
  const std::lock_guard<std::mutex> hold(g_logLock);
  g_logText += text;
}

}  // namespace

LogCapture::LogCapture() {
  {
    const std::lock_guard<std::mutex> hold(g_logLock);
    g_logText.clear();
  }
  handler_ = log_CreateCbHandler(CaptureEmit, nullptr, LOG_DEBUG, 0xFFFFFFFFu, 0);
}

LogCapture::~LogCapture() { Finish(); }

std::string LogCapture::Finish() {
  if (!done_ && handler_ != nullptr) {
    done_ = true;
    log_Close(handler_);
    heap_Free(handler_);
    handler_ = nullptr;
  }
  const std::lock_guard<std::mutex> hold(g_logLock);
  return g_logText;
}
