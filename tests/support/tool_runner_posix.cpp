// The runner on POSIX: the program on a pseudo-terminal of its own (so key waits and typed
// keys work and the terminal's mode can be read back), or in a session of its own with
// standard input from /dev/null and its output on a pipe.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "tool_runner.hpp"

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
  if (options.file_size_limit != 0) {
    // A write past the limit then fails with an error, instead of ending the program.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{options.file_size_limit, options.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(path.c_str(), argv.data());
  ::_exit(127);
}

// Reads what is there; false at the end of the stream (a pseudo-terminal reports EIO once
// the program is gone).
bool drain(int fd, std::string& into) {
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  into.append(buf, static_cast<std::size_t>(n));
  return true;
}

// Whether the terminal behind the pseudo-terminal's master side is in line mode.
bool in_line_mode(int master) {
  struct termios t {};
  return ::tcgetattr(master, &t) == 0 && (t.c_lflag & ICANON) != 0;
}

}  // namespace

bool can_type_keys() {
  return true;
}

std::string tool_text(std::string_view utf8) {
  return std::string(utf8);
}

std::string lf_line_ends(std::string text) {
  return text;
}

std::optional<std::string> full_device() {
  if (::access("/dev/full", W_OK) != 0) return std::nullopt;
  return "/dev/full";
}

bool make_fifo(const std::string& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

bool can_limit_file_size() {
  return true;
}

std::optional<std::string> unreadable_file() {
  if (::access("/proc/self/mem", R_OK) != 0) return std::nullopt;
  return "/proc/self/mem";
}

RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options) {
  RunResult result;
  int out_fd = -1;
  int err_fd = -1;
  pid_t pid;
  if (options.terminal) {
    struct termios t {};
    ::cfmakeraw(&t);
    // Input keeps line mode, so the program itself must switch to key mode; output goes
    // through unchanged so the bytes can be compared exactly.
    t.c_lflag |= ICANON | ISIG | IEXTEN;
    t.c_oflag &= static_cast<tcflag_t>(~OPOST);
    t.c_cc[VMIN] = 1;
    t.c_cc[VEOF] = 0x04;  // Ctrl+D ends the input of a line, as on a usual terminal
    pid = ::forkpty(&out_fd, nullptr, &t, nullptr);
    if (pid == 0) exec_child(path, args, options);
  } else {
    int fds[2];
    int err_fds[2] = {-1, -1};
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    if (options.separate_error && ::pipe(err_fds) != 0) throw std::runtime_error("pipe");
    pid = ::fork();
    if (pid == 0) {
      ::setsid();
      int null_fd = ::open("/dev/null", O_RDONLY);
      ::dup2(null_fd, 0);
      ::dup2(fds[1], 1);
      ::dup2(options.separate_error ? err_fds[1] : fds[1], 2);
      ::close(fds[0]);
      if (err_fds[0] >= 0) ::close(err_fds[0]);
      exec_child(path, args, options);
    }
    ::close(fds[1]);
    out_fd = fds[0];
    if (options.separate_error) {
      ::close(err_fds[1]);
      err_fd = err_fds[0];
    }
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
           result.output.find(options.keys[next_key].after) != std::string::npos &&
           (!options.keys[next_key].in_line_mode || in_line_mode(out_fd))) {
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
    struct pollfd p[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int r = ::poll(p, err_fd >= 0 ? 2 : 1, 20);
    if (r > 0 && err_fd >= 0 && (p[1].revents & (POLLIN | POLLHUP)) != 0 &&
        !drain(err_fd, result.error)) {
      ::close(err_fd);
      err_fd = -1;
    }
    if (r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (drain(out_fd, result.output)) continue;
      // End of output: what is left on standard error comes before the status.
      while (err_fd >= 0 && drain(err_fd, result.error)) {
      }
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
  if (options.terminal) result.terminal_line_mode_after = in_line_mode(out_fd);
  ::close(out_fd);
  if (err_fd >= 0) ::close(err_fd);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace ost::test
