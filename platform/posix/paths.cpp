#include "ost/platform/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ost::platform {

std::string to_native_separators(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string path_from_console_name(std::string_view console_name) {
  std::string out(console_name);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    // The first byte of a Shift-JIS character: its second byte may be 0x5C and is no
    // separator.
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      ++i;
    } else if (c == '\\') {
      out[i] = '/';
    }
  }
  return out;
}

bool system_code_page_is_shift_jis() {
  return false;
}

std::optional<std::string> executable_path() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

std::optional<std::string> executable_dir() {
  auto p = executable_path();
  if (!p) return std::nullopt;
  auto cut = p->rfind('/');
  if (cut == std::string::npos) return std::string(".");
  if (cut == 0) return std::string("/");
  return p->substr(0, cut);
}

std::string last_error_text() {
  return std::strerror(errno);
}

bool remove_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool rename_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool replace_file(const std::string& from, const std::string& to) {
  struct stat old {};
  if (::stat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::chmod(from.c_str(), old.st_mode & 07777) != 0)
    return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool hard_link_file(const std::string& from, const std::string& to) {
  return ::link(from.c_str(), to.c_str()) == 0;
}

std::optional<std::string> environment(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

bool set_environment(const char* name, const std::string& value) {
  return ::setenv(name, value.c_str(), 1) == 0;
}

}  // namespace ost::platform
