// Runs a built program the way a user would: on a pseudo-terminal (so key waits and the A
// key work) or detached from any terminal, with keys typed when its output reaches given
// texts, and reports its exit status and every byte it printed.
#pragma once

#include <string>
#include <vector>

namespace ost::test {

struct KeyStep {
  std::string after;  // type once the output contains this text (empty: at once)
  std::string keys;
};

struct RunOptions {
  bool terminal = true;          // a pseudo-terminal as the controlling terminal
  std::vector<std::string> env;  // extra "NAME=VALUE" entries
  std::string cwd;               // working folder (empty: unchanged)
  std::vector<KeyStep> keys;
  // Once the output contains this text, the program is given a short while to exit on its
  // own; if it is still running it is taken to be waiting for a key, and a key is typed.
  std::string probe_key_wait_after;
  // Once the output contains this text, the program is sent this signal.
  std::string signal_after;
  int signal_number = 0;
  int timeout_ms = 30000;
};

struct RunResult {
  int exit_code = -1;  // -1 when it did not exit normally
  int signal = 0;
  std::string output;  // standard output and standard error, as printed
  bool waited_for_key = false;
  bool timed_out = false;
  // On a pseudo-terminal: whether it was back in line mode (canonical input) once the program
  // had ended, as it was before the program started.
  bool terminal_line_mode_after = false;
};

RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// The path of a built program (in the build's bin folder).
std::string built_program(const std::string& name);

// Runs a built tool attached to the virtual console whose state is in `state_dir`.
RunResult run_with_console(const std::string& state_dir, const std::string& tool,
                           const std::vector<std::string>& args, RunOptions options = {});

// A fresh temporary folder, removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Makes a virtual console in `dir` with the given settings ("key=value").
void init_console(const std::string& dir, const std::vector<std::string>& settings);

}  // namespace ost::test
