// Starting other programs for the launcher: a command given as words (no shell is involved),
// the program found on PATH, shown in a terminal emulator or hidden, waited for or not, and
// the process-wide working directory that started programs inherit. On Windows a command
// line is handed to the system as it is (CreateProcessA), shown or hidden by its show state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ost::platform {

enum class Visibility {
  // Runs inside a terminal emulator so that a console program's text and key waits work:
  // $TERMINAL (a program and its options separated by blanks), else x-terminal-emulator,
  // else xterm, each started as `TERMINAL -e PROGRAM ARGS...`. With none of them the program
  // runs directly, sharing the launcher's own terminal and standard streams.
  shown,
  // Runs without a terminal: in a session of its own (no controlling terminal, so a key wait
  // returns at once) with standard input from /dev/null.
  hidden,
};

// A started program that has not been waited for yet. Move-only; destroying it releases the
// handle and collects the exit status when the program has already ended. A program that is
// still running then goes on by itself.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool valid() const { return pid_ > 0; }
  int id() const { return pid_; }
  // What an event loop can watch for the program's end: POSIX a descriptor that becomes
  // readable, Windows the process handle that becomes signalled; -1 when the system offers
  // none (then poll has_ended() from a timer).
  std::intptr_t wait_handle() const { return wait_handle_; }
  // True once the program has ended; collects its status without blocking.
  bool has_ended();
  // Blocks until the program has ended.
  void wait();
  // The exit code once ended normally; nothing while running or when a signal ended it.
  std::optional<int> exit_code() const;

 private:
  friend struct ProcessAccess;  // the platform's code that starts processes
  void release();
  int pid_ = -1;
  std::intptr_t wait_handle_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

// Finds a program as a command line names it: a name holding a '/' is taken as it is,
// any other name is looked up in the folders of PATH (in order; empty entries skipped).
// Nothing when no executable regular file is found. Windows: a name holding a separator is
// taken as it is, any other is found by the system's search (the running program's folder
// first, ".exe" added when the name has no extension).
std::optional<std::string> find_program(std::string_view name);

// Starts words[0] with the arguments words[1..] exactly as given. Nothing when there are no
// words, the program is not found, or it cannot be started; then `reason`, when given, says
// why in a few words ("not found on PATH", the system's text for the error).
[[nodiscard]] std::optional<Process> start_process(std::span<const std::string> words,
                                                   Visibility visibility,
                                                   std::string* reason = nullptr);
// The same for a program that will not be waited for: nothing is left behind to collect.
// False when it cannot be started.
[[nodiscard]] bool start_detached_process(std::span<const std::string> words, Visibility visibility,
                                          std::string* reason = nullptr);

// Starts a launcher command line. Windows hands `text` to the system as the complete command
// line (the program is its first word, found the way the system finds it); elsewhere
// `words`, the same text split with the Windows quoting rules, are started as above.
[[nodiscard]] std::optional<Process> start_command(std::string_view text,
                                                   std::span<const std::string> words,
                                                   Visibility visibility,
                                                   std::string* reason = nullptr);
[[nodiscard]] bool start_detached_command(std::string_view text, std::span<const std::string> words,
                                          Visibility visibility, std::string* reason = nullptr);

// Runs a program in place of this one, with this process's standard streams, console and
// environment: POSIX replaces the process (and returns only when that fails); Windows starts
// the program, waits for it and returns its exit code. Nothing when it cannot be started.
[[nodiscard]] std::optional<int> run_in_place(std::span<const std::string> words);

// Changes the process's working directory; false on failure.
[[nodiscard]] bool change_directory(const std::string& dir);

// Opens a web address (http only) in the user's default browser: xdg-open on POSIX, the
// shell's default handler on Windows. False, with the reason, when it cannot be started.
[[nodiscard]] bool open_in_browser(const std::string& address, std::string* reason = nullptr);

}  // namespace ost::platform
