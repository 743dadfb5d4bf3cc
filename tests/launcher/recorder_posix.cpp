#include <unistd.h>

#include "recorder_system.hpp"

namespace ost::test::recorder {

std::string role() {
  return ::getsid(0) == ::getpid() ? "leader" : "member";
}

int run_in_place(char** argv) {
  ::execv(argv[0], argv);
  return 127;
}

}  // namespace ost::test::recorder
