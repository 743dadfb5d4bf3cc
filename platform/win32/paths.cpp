#include "ost/platform/paths.hpp"

#include <windows.h>

#include "win32/system_error.hpp"

#include <cstdlib>
#include <vector>

namespace ost::platform {

std::string to_native_separators(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

std::string path_from_console_name(std::string_view console_name) {
  // The console's names are already Windows names: Shift-JIS bytes with '\' between folders.
  return std::string(console_name);
}

bool system_code_page_is_shift_jis() {
  return ::GetACP() == 932;
}

std::optional<std::string> executable_path() {
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    // A full buffer means the path may have been cut short: try again with more room.
    if (n < buf.size()) return std::string(buf.data(), n);
    if (buf.size() >= 32768) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

std::optional<std::string> executable_dir() {
  auto p = executable_path();
  if (!p) return std::nullopt;
  const auto cut = p->find_last_of("\\/");
  if (cut == std::string::npos) return std::string(".");
  // The root of a drive keeps its separator ("C:\").
  if (cut == 0 || (cut == 2 && (*p)[1] == ':')) return p->substr(0, cut + 1);
  return p->substr(0, cut);
}

std::string last_error_text() {
  return win32::last_error_text();
}

bool remove_file(const std::string& path) {
  return ::DeleteFileA(path.c_str()) != 0;
}

bool rename_file(const std::string& from, const std::string& to) {
  // Replaces an existing target, as rename does elsewhere.
  return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::optional<std::string> environment(const char* name) {
  std::vector<char> buf(256);
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableA(name, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      // Zero is both "not set" and "set to the empty text".
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.resize(n);  // n counts the terminating zero when the buffer was too small
  }
}

bool set_environment(const char* name, const std::string& value) {
  // The C runtime keeps its own copy, which std::getenv reads; it cannot hold an empty value
  // (setting one removes the variable there and in the system's copy). The system's copy,
  // which started programs get, is set last so that it holds the value in every case.
  const bool runtime_ok = _putenv_s(name, value.c_str()) == 0 || value.empty();
  return ::SetEnvironmentVariableA(name, value.c_str()) != 0 && runtime_ok;
}

}  // namespace ost::platform
