#include <windows.h>

#include "recorder_system.hpp"

namespace ost::test::recorder {

std::string role() {
  return ::GetConsoleWindow() != nullptr ? "console" : "no-console";
}

int run_in_place(char**) {
  return 127;
}

}  // namespace ost::test::recorder
