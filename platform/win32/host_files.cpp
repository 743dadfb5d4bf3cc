// File access for a console program's requests. The system itself finds names whatever
// their letter case; devices and pipes are kept out, and read-only files are never written.
#include <windows.h>

#include "ost/platform/dir_search.hpp"
#include "ost/platform/file.hpp"

namespace ost::platform {

File File::open_plain(const std::string& path, OpenMode mode, std::uint8_t dos_attributes) {
  // The system refuses to write a read-only file, except where it runs as a layer over
  // another system that lets its user write anything; the attribute is looked at first so
  // such a file is never emptied there either.
  if (mode != OpenMode::read) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      File refused;
      refused.error_ = "access denied: the file is read-only";
      return refused;
    }
  }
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
