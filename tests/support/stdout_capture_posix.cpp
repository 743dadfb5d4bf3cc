// Standard output into a temporary file for the capture's lifetime: descriptor 1 is pointed
// at the file and put back afterwards.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "stdout_capture.hpp"

namespace ost::test {

struct StdoutCapture::State {
  int saved = -1;
  std::FILE* file = nullptr;
  off_t read_at = 0;
};

StdoutCapture::StdoutCapture() : state_(std::make_unique<State>()) {
  std::fflush(stdout);
  state_->saved = ::dup(1);
  state_->file = std::tmpfile();
  if (state_->saved < 0 || state_->file == nullptr) std::abort();
  ::dup2(::fileno(state_->file), 1);
}

StdoutCapture::~StdoutCapture() {
  std::fflush(stdout);
  ::dup2(state_->saved, 1);
  ::close(state_->saved);
  std::fclose(state_->file);
}

std::string StdoutCapture::take() {
  // No flush here: what the code under test leaves in a buffer must not count as printed.
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::pread(::fileno(state_->file), buf, sizeof buf, state_->read_at)) > 0) {
    s.append(buf, static_cast<std::size_t>(n));
    state_->read_at += n;
  }
  return s;
}

}  // namespace ost::test
