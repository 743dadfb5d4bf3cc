// The signal-time side of unfinished outputs on POSIX: everything here runs inside a signal
// handler (or guards against one) and uses only async-signal-safe calls.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/unfinished_registry.hpp"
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

}  // namespace

std::int64_t ByteWriter::write_out_after_signal() const {
  if (!file_.valid()) return -1;
  const int fd = static_cast<int>(file_.handle_);
  const std::size_t n = len_.load(std::memory_order_acquire);
  // Interrupted while the buffer was being written: write it again from where that write
  // began (the same bytes at the same place). Otherwise the file position is where the
  // buffer goes.
  bool placed = n > 0 && !failed_;
  if (placed && draining_ != 0)
    placed = drain_from_ >= 0 && ::lseek(fd, static_cast<off_t>(drain_from_), SEEK_SET) >= 0;
  if (placed) write_all(fd, reinterpret_cast<const char*>(buf_), n);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

void detail::error_output_after_signal(const char* data, std::size_t size) {
  write_all(STDERR_FILENO, data, size);
}

void detail::remove_after_signal(const char* path) {
  ::unlink(path);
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

// The signal handler interrupts the thread that writes, so there is nothing to wait for.
detail::OutputLock::OutputLock() = default;
detail::OutputLock::~OutputLock() = default;
bool detail::OutputLock::settled() {
  return false;
}

std::string final_target(const std::string& path) {
  std::string current = path;
  // As many links as the system itself follows before it calls the chain a loop.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> buf(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
    const ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return path;
    const std::string link(buf.data(), static_cast<std::size_t>(n));
    // A relative link is read from the folder that holds it.
    const std::size_t slash = current.rfind('/');
    if (link.front() == '/' || slash == std::string::npos) {
      current = link;
    } else {
      current = current.substr(0, slash + 1) + link;
    }
  }
  return path;
}

}  // namespace ost::platform
