#include "win32/system_error.hpp"

#include <windows.h>

namespace ost::platform::win32 {

std::string system_error_text(unsigned long code) {
  char buf[512];
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, buf, sizeof buf, nullptr);
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == ' '))
    --n;
  if (n == 0) return "error " + std::to_string(code);
  return std::string(buf, n);
}

std::string last_error_text() {
  return system_error_text(::GetLastError());
}

}  // namespace ost::platform::win32
