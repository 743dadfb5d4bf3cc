// Paths and the file system, as far as the tools need them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ost::platform {

// The platform's directory separator, and the separator between the folders of PATH.
#ifdef _WIN32
inline constexpr char path_separator = '\\';
inline constexpr char path_list_separator = ';';
#else
inline constexpr char path_separator = '/';
inline constexpr char path_list_separator = ':';
#endif
// Turns the separators of a name written for the other platform into this one's.
std::string to_native_separators(std::string_view name);
// The PC path for a file name that a console program sent (Shift-JIS bytes, '\' between
// folders). Windows: the name unchanged. POSIX: '\' turned into '/', leaving the second
// byte of a Shift-JIS character alone.
std::string path_from_console_name(std::string_view console_name);
// Whether the system's code page for file names and texts is Shift-JIS (code page 932), so
// scans over such text must step over double-byte characters. POSIX: false (UTF-8).
bool system_code_page_is_shift_jis();
// The full path of the running executable, and its folder.
std::optional<std::string> executable_path();
std::optional<std::string> executable_dir();
// Deletes and renames files; false on failure (last_error_text tells why).
[[nodiscard]] bool remove_file(const std::string& path);
[[nodiscard]] bool rename_file(const std::string& from, const std::string& to);
// Puts the complete file `from` in place of `to` in one step; when `to` existed its
// permissions (POSIX mode bits; Windows attributes) carry over to the new file. POSIX: rename;
// Windows: ReplaceFileA, or MoveFileExA when `to` does not exist yet.
[[nodiscard]] bool replace_file(const std::string& from, const std::string& to);
// Gives the existing file `from` the second name `to` (a hard link); false when the file
// system cannot, or `to` exists.
[[nodiscard]] bool hard_link_file(const std::string& from, const std::string& to);
// The system's reason for the last call of this thread that failed, as its text (errno;
// Windows: GetLastError), for the calls here that only answer false.
std::string last_error_text();
// The value of an environment variable, if set.
std::optional<std::string> environment(const char* name);
// Sets an environment variable for this process and the programs it starts.
[[nodiscard]] bool set_environment(const char* name, const std::string& value);

}  // namespace ost::platform
