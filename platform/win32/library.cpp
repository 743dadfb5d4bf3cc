#include "ost/platform/library.hpp"

#include <windows.h>

#include <cstring>

#include "win32/system_error.hpp"

namespace ost::platform {

namespace {

HMODULE module_of(void* handle) {
  return static_cast<HMODULE>(handle);
}

}  // namespace

void SharedLibrary::unload() {
  if (handle_ != nullptr && !keep_) ::FreeLibrary(module_of(handle_));
}

SharedLibrary SharedLibrary::load(const std::string& name) {
  SharedLibrary lib;
  lib.handle_ = ::LoadLibraryA(name.c_str());
  if (lib.handle_ == nullptr) lib.error_ = name + ": " + win32::last_error_text();
  return lib;
}

void* SharedLibrary::symbol(const char* name) {
  if (handle_ == nullptr) return nullptr;
  const FARPROC f = ::GetProcAddress(module_of(handle_), name);
  if (f == nullptr) {
    error_ = std::string(name) + ": " + win32::last_error_text();
    return nullptr;
  }
  // A function's address handed out as the object pointer the interface uses; the caller
  // turns it back into the function type it knows.
  void* p = nullptr;
  static_assert(sizeof p == sizeof f);
  std::memcpy(&p, &f, sizeof p);
  return p;
}

std::vector<std::string> port_library_names() {
  if constexpr (sizeof(void*) == 8) {
    return {"inpoutx64.dll", "inpout32.dll"};
  } else {
    return {"inpout32.dll"};
  }
}

}  // namespace ost::platform
