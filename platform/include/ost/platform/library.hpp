// Run-time loading of a shared library by name, as the dynamic loader finds it.
#pragma once

#include <string>

namespace ost::platform {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Loads the library; on failure the result is not loaded() and error() has the reason.
  static SharedLibrary load(const std::string& name);
  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  // The address of a symbol, or nullptr (error() then says why).
  void* symbol(const char* name);
  // Keeps the library loaded for the rest of the process (no unload at destruction).
  void keep() { keep_ = true; }

 private:
  void* handle_ = nullptr;
  bool keep_ = false;
  std::string error_;
};

// The platform's file name of a library with the given base name ("inpout32" ->
// "libinpout32.so").
std::string library_file_name(const std::string& base);

}  // namespace ost::platform
