#include "tool_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace ost::test {

namespace {

using Clock = std::chrono::steady_clock;

int elapsed_ms(Clock::time_point since) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

[[noreturn]] void exec_child(const std::string& path, const std::vector<std::string>& args,
                             const RunOptions& options) {
  for (const auto& e : options.env)
    ::putenv(const_cast<char*>(e.c_str()));
  if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(path.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options) {
  RunResult result;
  int out_fd = -1;
  pid_t pid;
  if (options.terminal) {
    struct termios t {};
    ::cfmakeraw(&t);
    // Input keeps line mode, so the program itself must switch to key mode; output goes
    // through unchanged so the bytes can be compared exactly.
    t.c_lflag |= ICANON | ISIG | IEXTEN;
    t.c_oflag &= static_cast<tcflag_t>(~OPOST);
    t.c_cc[VMIN] = 1;
    pid = ::forkpty(&out_fd, nullptr, &t, nullptr);
    if (pid == 0) exec_child(path, args, options);
  } else {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid = ::fork();
    if (pid == 0) {
      ::setsid();
      int null_fd = ::open("/dev/null", O_RDONLY);
      ::dup2(null_fd, 0);
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      ::close(fds[0]);
      exec_child(path, args, options);
    }
    ::close(fds[1]);
    out_fd = fds[0];
  }
  if (pid < 0) throw std::runtime_error("fork");

  const auto start = Clock::now();
  std::size_t next_key = 0;
  bool probing = false;
  Clock::time_point probe_start;
  bool exited = false;
  bool signalled = false;
  int status = 0;
  for (;;) {
    // Type the keys whose moment has come.
    while (next_key < options.keys.size() &&
           result.output.find(options.keys[next_key].after) != std::string::npos) {
      const std::string& k = options.keys[next_key].keys;
      if (options.terminal) (void)!::write(out_fd, k.data(), k.size());
      ++next_key;
    }
    if (!options.probe_key_wait_after.empty() && !probing && !result.waited_for_key &&
        result.output.find(options.probe_key_wait_after) != std::string::npos) {
      probing = true;
      probe_start = Clock::now();
    }
    if (!options.signal_after.empty() && !signalled &&
        result.output.find(options.signal_after) != std::string::npos) {
      signalled = true;
      ::kill(pid, options.signal_number);
    }
    if (probing && elapsed_ms(probe_start) > 500) {
      probing = false;
      result.waited_for_key = true;
      if (options.terminal) (void)!::write(out_fd, " ", 1);
    }
    struct pollfd p {
      out_fd, POLLIN, 0
    };
    int r = ::poll(&p, 1, 20);
    if (r > 0) {
      char buf[4096];
      ssize_t n = ::read(out_fd, buf, sizeof buf);
      if (n > 0) {
        result.output.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      // End of output (a pseudo-terminal reports EIO once the program is gone).
      if (!exited) {
        ::waitpid(pid, &status, 0);
        exited = true;
      }
      break;
    }
    if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      // Collect what is still buffered.
      continue;
    }
    if (exited && r == 0) break;
    if (elapsed_ms(start) > options.timeout_ms) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      exited = true;
      result.timed_out = true;
      break;
    }
  }
  if (options.terminal) {
    struct termios after {};
    result.terminal_line_mode_after =
        ::tcgetattr(out_fd, &after) == 0 && (after.c_lflag & ICANON) != 0;
  }
  ::close(out_fd);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string built_program(const std::string& name) {
  return std::string(OST_BIN_DIR) + "/" + name;
}

RunResult run_with_console(const std::string& state_dir, const std::string& tool,
                           const std::vector<std::string>& args, RunOptions options) {
  options.env.push_back("OSTREL_VCONSOLE=" + state_dir);
  options.env.push_back(std::string("OSTREL_PORT_LIBRARY=") + OST_VCONSOLE_PORT_LIBRARY);
  return run_program(built_program(tool), args, options);
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void init_console(const std::string& dir, const std::vector<std::string>& settings) {
  RunOptions o;
  o.terminal = false;
  std::vector<std::string> args{"init", dir};
  args.insert(args.end(), settings.begin(), settings.end());
  RunResult r = run_program(built_program("vconsole"), args, o);
  if (r.exit_code != 0) throw std::runtime_error("vconsole init failed: " + r.output);
}

}  // namespace ost::test
