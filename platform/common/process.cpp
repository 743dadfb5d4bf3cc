// The parts of Process that only build on its release(), the same on every platform.
#include "ost/platform/process.hpp"

namespace ost::platform {

Process::~Process() {
  release();
}

Process::Process(Process&& other) noexcept
    : pid_(other.pid_),
      wait_handle_(other.wait_handle_),
      ended_(other.ended_),
      status_(other.status_) {
  other.pid_ = -1;
  other.wait_handle_ = -1;
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = other.pid_;
    wait_handle_ = other.wait_handle_;
    ended_ = other.ended_;
    status_ = other.status_;
    other.pid_ = -1;
    other.wait_handle_ = -1;
  }
  return *this;
}

}  // namespace ost::platform
