// File access for a console program's requests. The system itself refuses to write a
// read-only file and finds names whatever their letter case; what is left is keeping
// devices and pipes out.
#include <windows.h>

#include "ost/platform/dir_search.hpp"
#include "ost/platform/file.hpp"

namespace ost::platform {

File File::open_plain(const std::string& path, OpenMode mode, std::uint8_t dos_attributes) {
  File f = mode == OpenMode::create && dos_attributes != 0
               ? create_with_attributes(path, dos_attributes)
               : open(path, mode);
  if (f && ::GetFileType(reinterpret_cast<HANDLE>(f.handle_)) != FILE_TYPE_DISK) {
    (void)f.close();
    f.error_ = "not a plain file";
  }
  return f;
}

CaseLookup find_any_case(const std::string& path, bool) {
  return CaseLookup{path, false};
}

}  // namespace ost::platform
