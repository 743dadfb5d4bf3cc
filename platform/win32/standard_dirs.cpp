#include "ost/platform/standard_dirs.hpp"

#include <windows.h>
// The shell's headers come after windows.h.
#include <objbase.h>
#include <shlobj.h>

#include "ost/platform/paths.hpp"

namespace ost::platform {

namespace {

std::optional<std::string> non_empty_variable(const char* name) {
  if (auto v = environment(name); v && !v->empty()) return v;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> home_dir() {
  return non_empty_variable("USERPROFILE");
}

std::optional<std::string> config_dir() {
  return non_empty_variable("APPDATA");
}

std::optional<std::string> desktop_dir() {
  // The desktop's file system folder (special folder 0x10).
  LPITEMIDLIST list = nullptr;
  if (FAILED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, &list)) ||
      list == nullptr)
    return std::nullopt;
  char buf[MAX_PATH];
  const BOOL ok = ::SHGetPathFromIDListA(list, buf);
  ::CoTaskMemFree(list);
  if (!ok || buf[0] == '\0') return std::nullopt;
  return std::string(buf);
}

std::string system_program_dir() {
  char buf[MAX_PATH];
  const UINT n = ::GetWindowsDirectoryA(buf, sizeof buf);
  if (n == 0 || n >= sizeof buf) return "C:\\Windows";
  return std::string(buf, n);
}

bool path_exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace ost::platform
