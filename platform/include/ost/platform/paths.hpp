// Paths and the file system, as far as the tools need them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ost::platform {

// The platform's directory separator.
inline constexpr char path_separator = '/';
// Turns the separators of a name written for the other platform into this one's.
std::string to_native_separators(std::string_view name);
// The full path of the running executable, and its folder.
std::optional<std::string> executable_path();
std::optional<std::string> executable_dir();
// Deletes and renames files; false on failure.
bool remove_file(const std::string& path);
bool rename_file(const std::string& from, const std::string& to);
// The value of an environment variable, if set.
std::optional<std::string> environment(const char* name);

}  // namespace ost::platform
