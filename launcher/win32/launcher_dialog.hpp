// The launcher's window on Windows: a modeless dialog made from the "MAIN" template, with the
// entry selector, the file field between its browse and run buttons, the eight fields of the
// chosen entry and the help text. Files dropped onto it, the file field and the path the
// program was started with are run through the launcher core, one after another.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ost/launcher/expansion.hpp"
#include "ost/launcher/list_file.hpp"
#include "ost/launcher/runner.hpp"
#include "ost/platform/process.hpp"

namespace ost::droprun {

struct DialogSetup {
  std::string list_file;  // read at start and again on every change of entry
  launcher::SystemDirs dirs;
  std::string title;  // system code page bytes
};

class LauncherDialog final : private launcher::RunHost {
 public:
  explicit LauncherDialog(DialogSetup setup) : setup_(std::move(setup)) {}
  ~LauncherDialog() override;
  LauncherDialog(const LauncherDialog&) = delete;
  LauncherDialog& operator=(const LauncherDialog&) = delete;

  // Creates the window from the "MAIN" template of `instance` (hidden until show()). False
  // when the system cannot create it, for instance without a display.
  bool create(HINSTANCE instance);
  void show(int show_state);
  // The window; null before create() and once it has been destroyed.
  HWND window() const { return window_; }

  // Runs the shown entry on each path in turn, reading the fields from the window at the
  // start of each file. While a started program is waited for, the window keeps handling its
  // messages, so a further run may begin inside this one.
  void run_paths(const std::vector<std::string>& paths);
  // As the close box: destroys the window. A run in progress finishes the program it waits
  // for and starts nothing more.
  void close();
  // Handles messages until the window has been closed and no run is in progress.
  void message_loop();

  int runs_in_progress() const { return runs_; }

  // Where the list file's problems go (an entry that cannot be used). Without one they are
  // shown in a message box over the window.
  void set_problem_reporter(std::function<void(const std::string&)> reporter) {
    problem_reporter_ = std::move(reporter);
  }
  // Where the commands that could not be started are shown, besides standard error. Without
  // one they are shown in a message box over the window, all that came up since the last box.
  void set_start_reporter(std::function<void(const std::string&)> reporter) {
    start_reporter_ = std::move(reporter);
  }
  // Shows the start failures not shown yet at once, and returns once the user has read them.
  void show_pending_reports();

 private:
  static INT_PTR CALLBACK dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  bool handle(UINT message, WPARAM wparam, LPARAM lparam);

  void initialise();
  void load_entry(std::size_t index);
  // Fills the eight fields; an entry that cannot be used also reports its problem.
  void show_entry(const launcher::Entry& entry);
  void show_fields(const launcher::EntryFields& fields);
  launcher::EntryFields read_fields() const;
  std::string item_text(int id) const;
  void browse();
  void run_file_field();
  void drop(HDROP drop);
  void finish_if_done();

  // Waits for the program while dispatching the messages of this thread.
  void wait_keeping_messages(platform::Process& process);
  void dispatch_pending();

  void change_directory(const std::string& dir) override;
  std::optional<std::string> start(const launcher::Command& command, bool hidden,
                                   bool wait) override;
  void report(const std::string& message) override;
  bool stopping() const override { return closed_; }

  DialogSetup setup_;
  HINSTANCE instance_ = nullptr;  // holds the template and the icon
  HWND window_ = nullptr;
  int runs_ = 0;
  bool closed_ = false;
  bool finished_ = false;
  // A quit message taken off the queue while waiting; posted again once the wait is over.
  std::optional<int> pending_quit_;
  // The list file problem the window's own message shows once it is handled.
  static constexpr UINT kShowProblem = WM_APP + 1;
  std::function<void(const std::string&)> problem_reporter_;
  std::optional<std::string> pending_problem_;
  // The start failures the window's own message shows once it is handled.
  static constexpr UINT kShowStartFailures = WM_APP + 2;
  std::function<void(const std::string&)> start_reporter_;
  std::string pending_reports_;
};

}  // namespace ost::droprun
