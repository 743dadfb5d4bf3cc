// Runs a built program the way a user would: on a pseudo-terminal (so key waits and the A
// key work) or detached from any terminal, with keys typed when its output reaches given
// texts, and reports its exit status and every byte it printed.
//
// Where the runner cannot give the program a terminal to type into (Windows: a started
// program gets no console here), every program runs detached: standard input from the null
// device, no console, so no key is ever waiting and key waits return at once. Tests that
// need typed keys, observe a key wait or look at the terminal's mode ask can_type_keys()
// and skip with kNoKeysReason.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ost::test {

struct KeyStep {
  std::string after;  // type once the output contains this text (empty: at once)
  std::string keys;
  // Also wait until the terminal is in line mode, as while the program reads a line (keys
  // typed while it polls for single keys would be taken by those checks).
  bool in_line_mode = false;
};

struct RunOptions {
  bool terminal = true;          // a pseudo-terminal as the controlling terminal
  std::vector<std::string> env;  // extra "NAME=VALUE" entries ("NAME=" sets it empty)
  std::string cwd;               // working folder (empty: unchanged)
  std::vector<KeyStep> keys;
  // Once the output contains this text, the program is given a short while to exit on its
  // own; if it is still running it is taken to be waiting for a key, and a key is typed.
  std::string probe_key_wait_after;
  // Once the output contains this text, the program is sent this signal (POSIX only).
  std::string signal_after;
  int signal_number = 0;
  // Without a terminal: standard error goes to RunResult::error instead of being mixed
  // into the output.
  bool separate_error = false;
  // When not 0: no file the program writes may grow past this many bytes; writes beyond
  // fail as on a full disk (POSIX only; see can_limit_file_size).
  unsigned long file_size_limit = 0;
  // A program still running after this long is taken to hang and is ended. Only a hang
  // should reach it: the first programs started in a new wine prefix on a busy machine have
  // taken tens of seconds. (A test case's own limit, TIMEOUT in OstHelpers.cmake, is longer.)
  int timeout_ms = 90000;
};

struct RunResult {
  int exit_code = -1;  // -1 when it did not exit normally (signal, time-out)
  int signal = 0;
  std::string output;  // standard output and standard error, as printed
  std::string error;   // standard error, with RunOptions::separate_error
  bool waited_for_key = false;
  bool timed_out = false;
  // On a pseudo-terminal: whether it was back in line mode (canonical input) once the program
  // had ended, as it was before the program started.
  bool terminal_line_mode_after = false;
};

RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Options that look for a key wait once the output contains `after`.
inline RunOptions probing(const std::string& after) {
  RunOptions o;
  o.probe_key_wait_after = after;
  return o;
}

// Whether run_program can give a program a terminal to type keys into, so that typed keys,
// key waits and the terminal's mode can be observed.
bool can_type_keys();
// Why a test that needs typed keys is skipped where can_type_keys() is false.
inline constexpr const char* kNoKeysReason =
    "needs a terminal to type keys into, which the test runner cannot give a program on "
    "Windows (a detached program has no console, so key waits end at once)";

// The path of a built program (in the build's bin folder, with the platform's suffix).
std::string built_program(const std::string& name);

// Runs a built tool attached to the virtual console whose state is in `state_dir`.
RunResult run_with_console(const std::string& state_dir, const std::string& tool,
                           const std::vector<std::string>& args, RunOptions options = {});

// A run of a built program the way a user would from a shell: in folder `cwd`, standard input
// empty, without a terminal (so it never waits for a key), with extra environment settings.
// Standard output and the exit status come back; standard error is kept apart.
struct ToolRun {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out;
};
ToolRun run_tool(const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd, const std::vector<std::string>& extra_env = {});

// A fixed text (UTF-8 in the test's source) as a tool writes it to a pipe: POSIX in the
// UTF-8 locale the tests run the tools in, so unchanged; Windows in Shift-JIS.
std::string tool_text(std::string_view utf8);

// Text that a program wrote through the C runtime's text mode (the virtual console's log and
// transcript, its inspection verbs' output) with LF line ends: Windows writes CR LF there.
std::string lf_line_ends(std::string text);

// A file whose writes fail as on a full disk; nothing where the system has none.
std::optional<std::string> full_device();
inline constexpr const char* kNoFullDeviceReason =
    "the system has no device that fails writes as a full disk does";

// Whether RunOptions::file_size_limit works here: a plain file beside its target that fills up
// as on a full disk.
bool can_limit_file_size();
inline constexpr const char* kNoFileSizeLimitReason =
    "the runner cannot limit the size of the files a program writes here";

// A file that a program can open but whose reads fail: the program's own memory,
// /proc/self/mem, which has nothing at address 0 (under wine the unix path reaches it too);
// nothing where the system has no such file.
std::optional<std::string> unreadable_file();
inline constexpr const char* kNoUnreadableFileReason =
    "the system has no file that opens but fails to read";

// Makes a FIFO (a named pipe that a path names) at `path`; false where the system has none.
bool make_fifo(const std::string& path);
inline constexpr const char* kNoFifoReason = "the system has no FIFOs that a path can name";

// A fresh temporary folder, removed with everything in it when the object goes away. Its
// path uses '/' between folders on every system, so it can be pasted into texts that treat
// '\' as an escape.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // A file's path in the system's own form ('\' between folders on Windows), for tests
  // that hand it to code that shows it or compares it with paths of the system's.
  std::string native_file(const std::string& name) const;

 private:
  std::string path_;
};

// Makes a virtual console in `dir` with the given settings ("key=value"). Tests that run
// built tools start their virtual console through this or through Console; tests that drive
// the link library in process use InProcessConsole (port_fixture.hpp).
void init_console(const std::string& dir, const std::vector<std::string>& settings);

// A virtual console with the given adapter (its setting name from the adapter table) in a
// temporary folder, with the link argument that matches the adapter.
class Console {
 public:
  explicit Console(const std::string& adapter, std::vector<std::string> settings = {});
  std::string vc() const { return dir_.file("vc"); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  const std::string& link() const { return link_; }
  // The console's log, with LF line ends.
  std::string log() const;
  // Runs a tool with the console's link and port 378 in front of `args`. A message or usage
  // text in `probe` is checked for a key wait.
  RunResult run(const std::string& tool, std::vector<std::string> args,
                const std::string& probe = "", std::vector<KeyStep> keys = {}) const;
  RunResult raw_run(const std::string& tool, const std::vector<std::string>& args,
                    const std::string& probe = "", std::vector<KeyStep> keys = {}) const;

 private:
  TempDir dir_;
  std::string link_ = "0";
};

}  // namespace ost::test
