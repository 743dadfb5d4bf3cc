/*
 * Wraps the dynamic loader: load returns an object holding either a handle or an error text, and
 * symbol looks names up through that handle.
 */
#include "ost/platform/library.hpp"

#include <dlfcn.h>

namespace ost::platform {

void SharedLibrary::unload() {
  if (handle_ != nullptr && !keep_) ::dlclose(handle_);
}

SharedLibrary SharedLibrary::load(const std::string& name) {
  SharedLibrary lib;
  // RTLD_NOW makes an unresolved function fail here, not at its first call.
  lib.handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib.handle_ == nullptr) {
    const char* e = ::dlerror();
    lib.error_ = e != nullptr ? e : "cannot load " + name;
  }
  return lib;
}

void* SharedLibrary::symbol(const char* name) {
  if (handle_ == nullptr) return nullptr;
  ::dlerror();
  void* p = ::dlsym(handle_, name);
  if (p == nullptr) {
    // Older errors were cleared before the lookup, so this text belongs to it.
    const char* e = ::dlerror();
    error_ = e != nullptr ? e : std::string("symbol not found: ") + name;
  }
  return p;
}

std::vector<std::string> port_library_names() {
  return {"libinpout32.so"};
}

}  // namespace ost::platform
