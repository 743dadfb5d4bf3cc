// What a loaded library does the same on every system: its ownership (unloaded once, unless
// kept), and finding a program's companion library by name as the system's loader finds it,
// then in the program's own folder and in ../lib beside it.
#include <string>
#include <utility>

#include "ost/platform/library.hpp"
#include "ost/platform/paths.hpp"

namespace ost::platform {

SharedLibrary::~SharedLibrary() {
  unload();
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(other.handle_), keep_(other.keep_), error_(std::move(other.error_)) {
  other.handle_ = nullptr;
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    unload();
    handle_ = other.handle_;
    keep_ = other.keep_;
    error_ = std::move(other.error_);
    other.handle_ = nullptr;
  }
  return *this;
}

SharedLibrary SharedLibrary::load_companion(const std::string& name) {
  SharedLibrary lib = load(name);
  const bool has_folder =
      name.find('/') != std::string::npos || name.find(path_separator) != std::string::npos;
  if (lib.loaded() || has_folder) return lib;
  if (auto dir = executable_dir()) {
    const std::string sep(1, path_separator);
    for (const std::string& candidate :
         {*dir + sep + name, *dir + sep + ".." + sep + "lib" + sep + name}) {
      SharedLibrary other = load(candidate);
      if (other.loaded()) return other;
    }
  }
  return lib;
}

}  // namespace ost::platform
