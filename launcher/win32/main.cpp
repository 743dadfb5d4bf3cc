// droprun: runs the commands of a list file entry on files dropped onto its window, chosen
// in it, or given on its command line.
#include <windows.h>

#include <string>
#include <string_view>

#include "launcher_dialog.hpp"
#include "ost/launcher/command_line.hpp"
#include "ost/launcher/expansion.hpp"
#include "ost/launcher/list_file.hpp"
#include "ost/platform/paths.hpp"
#include "ost/platform/standard_dirs.hpp"

namespace {

// The command line after the program's own name, which the system's rule ends at the closing
// double quote when it begins with one, and otherwise at the first blank or tab.
std::string_view text_after_program_name(std::string_view line) {
  std::size_t end = line.starts_with('"') ? line.find('"', 1) : line.find_first_of(" \t");
  if (end == std::string_view::npos) return {};
  return line.substr(line.starts_with('"') ? end + 1 : end);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show_state) {
  namespace launcher = ost::launcher;
  namespace platform = ost::platform;

  // The list file sits beside the program and has its name.
  const std::string exe = platform::executable_path().value_or("droprun.exe");
  ost::droprun::DialogSetup setup;
  setup.list_file = launcher::list_file_path(exe);
  setup.dirs.windows = platform::system_program_dir();
  setup.dirs.desktop = platform::desktop_dir().value_or(std::string());
  setup.dirs.process = launcher::directory_of(exe);
  setup.title = launcher::program_title(exe);

  ost::droprun::LauncherDialog dialog(std::move(setup));
  if (!dialog.create(instance)) return 1;  // no window can be made (no desktop to show it on)
  dialog.show(show_state);

  // A path on the command line is run at once, and then the program ends.
  if (auto path = launcher::path_from_command_text(text_after_program_name(::GetCommandLineA()))) {
    dialog.run_paths({*path});
    dialog.show_pending_reports();  // a command that could not start is read before the end
    dialog.close();
    return 0;
  }
  dialog.message_loop();
  return 0;
}
