// The signal-time side of unfinished outputs on POSIX: everything here runs inside a signal
// handler (or guards against one) and uses only async-signal-safe calls.
#include <signal.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "ost/platform/output_file.hpp"

namespace ost::platform {

namespace {

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void write_decimal(int fd, std::uint64_t value) {
  char digits[24];
  std::size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  write_all(fd, digits + at, sizeof digits - at);
}

}  // namespace

void ByteWriter::write_out_after_signal() const {
  const auto n = static_cast<std::size_t>(len_);
  if (n == 0 || failed_ || !file_.valid()) return;
  const int fd = static_cast<int>(file_.handle_);
  // Interrupted while the buffer was being written: write it again from where that write
  // began (the same bytes at the same place). Otherwise the file position is where the
  // buffer goes.
  if (draining_ != 0) {
    if (drain_from_ < 0 || ::lseek(fd, static_cast<off_t>(drain_from_), SEEK_SET) < 0) return;
  }
  write_all(fd, reinterpret_cast<const char*>(buf_), n);
}

void UnfinishedOutput::settle_after_signal() const {
  if (keep_.load() && arrived() > 0) {
    if (const ByteWriter* writer = writer_.load()) writer->write_out_after_signal();
    write_all(STDERR_FILENO, head_.data(), head_.size());
    write_decimal(STDERR_FILENO, arrived());
    write_all(STDERR_FILENO, tail_.data(), tail_.size());
  } else {
    ::unlink(path_.c_str());
  }
}

namespace {
sigset_t terminating_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGQUIT);
  return set;
}
}  // namespace

DeferTerminatingSignals::DeferTerminatingSignals() {
  static_assert(sizeof(sigset_t) <= sizeof saved_);
  const sigset_t set = terminating_signals();
  sigset_t old;
  sigemptyset(&old);
  ::sigprocmask(SIG_BLOCK, &set, &old);
  std::memcpy(saved_, &old, sizeof old);
}

DeferTerminatingSignals::~DeferTerminatingSignals() {
  sigset_t old;
  std::memcpy(&old, saved_, sizeof old);
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace ost::platform
