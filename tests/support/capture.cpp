#include "tests/support/capture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

StderrCapture::StderrCapture() {
  fflush(stderr);
  char path[] = "/tmp/zora-stderr-XXXXXX";
  fileFd_ = mkstemp(path);
  if (fileFd_ < 0) return;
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
  lseek(fileFd_, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(fileFd_, buf, sizeof buf)) > 0) text_.append(buf, static_cast<size_t>(n));
  close(fileFd_);
  return text_;
}
