// Runs a built program the way a user would from a shell: in a given folder, with standard
// input empty, in a session of its own (so it has no controlling terminal and never waits
// for a key), with extra environment settings. Standard output and the exit status come back.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace ost::test {

struct ToolRun {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out;
};

inline ToolRun run_tool(const std::string& program, const std::vector<std::string>& args,
                        const std::filesystem::path& dir,
                        const std::vector<std::string>& extra_env = {}) {
  static std::atomic<int> counter{0};
  const auto out_path =
      std::filesystem::temp_directory_path() /
      ("ost_tool_out_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  std::vector<std::string> words{std::string(OST_BIN_DIR) + "/" + program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_words;
  for (char** e = environ; *e != nullptr; ++e)
    env_words.emplace_back(*e);
  env_words.insert(env_words.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : env_words)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  ToolRun r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::chdir(dir.c_str()) != 0)
      ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int wstatus = 0;
  if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
    r.status = WEXITSTATUS(wstatus);
  std::ifstream f(out_path, std::ios::binary);
  r.out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  std::filesystem::remove(out_path);
  return r;
}

// A fresh empty folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("ost_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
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

}  // namespace ost::test
