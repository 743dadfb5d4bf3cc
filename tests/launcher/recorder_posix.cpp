#include <fcntl.h>
#include <unistd.h>

#include "recorder_system.hpp"

namespace ost::test::recorder {

std::string role() {
  return ::getsid(0) == ::getpid() ? "leader" : "member";
}

// One write to a file opened for appending: the kernel puts it at the end in one piece.
void append_line(const char* path, const std::string& line) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

int run_in_place(char** argv) {
  ::execv(argv[0], argv);
  return 127;
}

}  // namespace ost::test::recorder
