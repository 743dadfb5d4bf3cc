#include <windows.h>

#include "recorder_system.hpp"

namespace ost::test::recorder {

std::string role() {
  return ::GetConsoleWindow() != nullptr ? "console" : "no-console";
}

// Appending is not one step here (under wine neither an append-only handle nor the C
// runtime's append mode keeps two writers from landing at the same end), so each writer
// holds a lock while it finds the end and writes there. The locked byte lies far beyond any
// log's end; a lock need not cover existing bytes.
void append_line(const char* path, const std::string& line) {
  HANDLE file = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  OVERLAPPED lock_at{};
  lock_at.OffsetHigh = 0x7FFFFFFF;
  if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock_at)) {
    LARGE_INTEGER end{};
    DWORD written = 0;
    if (::SetFilePointerEx(file, end, nullptr, FILE_END))
      ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::UnlockFileEx(file, 0, 1, 0, &lock_at);
  }
  ::CloseHandle(file);
}

int run_in_place(char**) {
  return 127;
}

}  // namespace ost::test::recorder
