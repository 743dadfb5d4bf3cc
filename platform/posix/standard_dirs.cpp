#include "ost/platform/standard_dirs.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "ost/platform/file.hpp"
#include "ost/platform/paths.hpp"

namespace ost::platform {

namespace {

// user-dirs.dirs is a small shell fragment; anything larger is not one.
constexpr std::size_t kUserDirsMax = 64 * 1024;

// The value of XDG_DESKTOP_DIR in the text of user-dirs.dirs: a double-quoted path that is
// absolute or starts with $HOME, with backslash escapes. Nothing when absent or malformed.
std::optional<std::string> desktop_from_user_dirs(std::string_view text, const std::string& home) {
  std::optional<std::string> found;
  constexpr std::string_view key = "XDG_DESKTOP_DIR=\"";
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (c == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (c == '"') {
        closed = true;
        break;
      } else {
        value += c;
      }
    }
    if (!closed) continue;
    constexpr std::string_view home_var = "$HOME";
    if (value.starts_with(home_var) &&
        (value.size() == home_var.size() || value[home_var.size()] == '/')) {
      value = home + value.substr(home_var.size());
    }
    if (value.starts_with('/')) found = value;  // the last valid line wins, as in a shell
  }
  return found;
}

}  // namespace

std::optional<std::string> home_dir() {
  if (auto h = environment("HOME"); h && !h->empty()) return h;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] != '\0') {
    return std::string(result->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::string> config_dir() {
  if (auto c = environment("XDG_CONFIG_HOME"); c && c->starts_with('/')) return c;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home + "/.config";
}

std::optional<std::string> desktop_dir() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  if (auto cfg = config_dir()) {
    if (auto text = read_whole_file(*cfg + "/user-dirs.dirs", kUserDirsMax)) {
      std::string_view view(reinterpret_cast<const char*>(text->data()), text->size());
      if (auto desk = desktop_from_user_dirs(view, *home)) return desk;
    }
  }
  return *home + "/Desktop";
}

std::string system_program_dir() {
  return "/usr/bin";
}

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace ost::platform
