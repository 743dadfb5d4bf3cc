// Runs a built program the way a user would from a shell: in a given folder, with standard
// input empty, without a terminal (so it never waits for a key), with extra environment
// settings. Standard output and the exit status come back; standard error is kept apart.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace ost::test::cli {

struct ToolRun {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out;
};

inline ToolRun run_tool(const std::string& program, const std::vector<std::string>& args,
                        const std::filesystem::path& dir,
                        const std::vector<std::string>& extra_env = {}) {
  RunOptions o;
  o.terminal = false;
  o.separate_error = true;
  o.cwd = dir.string();
  o.env = extra_env;
  const RunResult r = run_program(built_program(program), args, o);
  return {r.exit_code, r.output};
}

// A fresh empty folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() : path_(dir_.path()) {}
  const std::filesystem::path& path() const { return path_; }

 private:
  ost::test::TempDir dir_;
  std::filesystem::path path_;
};

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace ost::test::cli
