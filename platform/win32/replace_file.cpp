#include <windows.h>

#include "ost/platform/paths.hpp"

namespace ost::platform {

bool replace_file(const std::string& from, const std::string& to) {
  // ReplaceFileA keeps the replaced file's attributes; it needs the target to exist.
  if (::GetFileAttributesA(to.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (::ReplaceFileA(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                       nullptr))
      return true;
  }
  return ::MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace ost::platform

namespace ost::platform {

bool hard_link_file(const std::string& from, const std::string& to) {
  return ::CreateHardLinkA(to.c_str(), from.c_str(), nullptr) != 0;
}

}  // namespace ost::platform
