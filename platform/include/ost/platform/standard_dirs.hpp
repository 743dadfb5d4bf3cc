// Well-known folders of the user and the system, as the launcher offers them to commands.
#pragma once

#include <optional>
#include <string>

namespace ost::platform {

// The user's home folder: $HOME, else the password database's entry (Windows: %USERPROFILE%).
std::optional<std::string> home_dir();
// The user's desktop folder: XDG_DESKTOP_DIR from user-dirs.dirs in the configuration
// folder, else ~/Desktop (Windows: the shell's desktop folder).
std::optional<std::string> desktop_dir();
// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config (Windows: %APPDATA%).
std::optional<std::string> config_dir();
// The folder of the system's programs (Windows: the Windows folder).
std::string system_program_dir();
// True when something exists at the path (any kind of file).
bool path_exists(const std::string& path);

}  // namespace ost::platform
