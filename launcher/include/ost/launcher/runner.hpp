// Running an entry on a file: the plan (filter, variables, expanded fields, words) worked out
// first as plain data, then carried out through a host that starts the programs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ost/launcher/code_page.hpp"
#include "ost/launcher/expansion.hpp"
#include "ost/launcher/list_file.hpp"

namespace ost::launcher {

struct Command {
  std::string text;                // the expanded command line
  std::vector<std::string> words;  // program name, then its arguments
};

struct RunPlan {
  std::optional<std::string> directory;  // the working directory to enter first
  bool hidden = false;                   // any text in the hide field
  bool wait = true;                      // the no-wait field is empty
  std::vector<Command> commands;         // the non-empty command fields, in order
};

enum class Refusal {
  filtered,  // the tail filter does not let the file pass
  too_long,  // the path, a field or an expanded field is over kTextMax bytes
};

struct PlanResult {
  std::optional<RunPlan> plan;  // set when the file is run
  std::optional<Refusal> refusal;
};

// Works out what running the entry's fields on the file at `path` does. Nothing is run for a
// refused file: not even the working directory changes.
PlanResult plan_run(const EntryFields& fields, std::string_view path, const SystemDirs& dirs,
                    PathStyle style = native_style());

// What carries out a plan: the operating system in the launcher, a recorder in tests.
class RunHost {
 public:
  virtual ~RunHost() = default;
  // Makes `dir` the current directory; a failure is ignored.
  virtual void change_directory(const std::string& dir) = 0;
  // Starts the command and, when `wait` is set, returns once it has ended. Nothing when it
  // started; otherwise why it could not be started (program missing, not executable).
  virtual std::optional<std::string> start(const Command& command, bool hidden, bool wait) = 0;
  // Tells the user about a command that could not be started (one line, see
  // start_failure_message).
  virtual void report(const std::string& message) = 0;
  // True once no further command may be started (the launcher is closing).
  virtual bool stopping() const { return false; }
};

// The line that tells the user a command could not be started: the command line as it was
// expanded, and the reason.
std::string start_failure_message(const Command& command, std::string_view reason);

// Enters the plan's directory, then starts its commands one after another. A command that
// cannot be started is reported and the next one follows.
void execute(const RunPlan& plan, RunHost& host);

// Plans and, unless refused, executes. Returns the refusal, if any.
std::optional<Refusal> run_file(const EntryFields& fields, std::string_view path,
                                const SystemDirs& dirs, RunHost& host,
                                PathStyle style = native_style());

}  // namespace ost::launcher
