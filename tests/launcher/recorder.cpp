// A program for the launcher's tests to start. It appends what it saw to the log named by
// OST_RECORDER_LOG, one line per event with tab-separated parts, so a test can tell which
// programs started, in which order, with which arguments and working directory, and whether
// they overlapped.
//
//   droprun_recorder NAME [ARGS...]   logs "start NAME <cwd> <role> ARGS...", then waits as
//                                     asked by --sleep=MS or --hold=FILE (until FILE exists),
//                                     then logs "end NAME"; <role> is "leader" or "member"
//                                     of its session (POSIX), "console" or "no-console"
//                                     (Windows)
//   droprun_recorder -e PROGRAM ARGS  stands in for a terminal emulator (POSIX): logs
//                                     "terminal PROGRAM", then runs PROGRAM with ARGS
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "recorder_system.hpp"

namespace {

void log_line(const std::vector<std::string>& parts) {
  const char* path = std::getenv("OST_RECORDER_LOG");
  if (path == nullptr) return;
  std::string line;
  for (const auto& p : parts) {
    if (!line.empty()) line += '\t';
    line += p;
  }
  line += '\n';
  ost::test::recorder::append_line(path, line);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args[0] == "-e") {
    if (args.size() < 2) return 2;
    log_line({"terminal", args[1]});
    return ost::test::recorder::run_in_place(argv + 2);
  }

  std::error_code ec;
  std::vector<std::string> parts{"start", args[0], std::filesystem::current_path(ec).string(),
                                 ost::test::recorder::role()};
  parts.insert(parts.end(), args.begin() + 1, args.end());
  log_line(parts);

  using namespace std::chrono;
  for (std::string_view a : args) {
    if (a.starts_with("--sleep=")) {
      std::this_thread::sleep_for(milliseconds(std::atoi(a.substr(8).data())));
    } else if (a.starts_with("--hold=")) {
      const std::filesystem::path release(a.substr(7));
      auto give_up = steady_clock::now() + seconds(90);
      while (!std::filesystem::exists(release, ec) && steady_clock::now() < give_up)
        std::this_thread::sleep_for(milliseconds(5));
    }
  }
  log_line({"end", args[0]});
  return 0;
}
