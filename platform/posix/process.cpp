#include "ost/platform/process.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "ost/platform/paths.hpp"

extern char** environ;

namespace ost::platform {

namespace {

// Owns one descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Everything the new process needs, prepared before fork() so that the child only makes
// calls that are safe between fork() and exec() in a program with several threads.
struct Launch {
  std::string program;  // the file to execute
  std::vector<std::string> args;
  std::vector<char*> argv;
  bool new_session = false;
  bool null_stdin = false;
};

std::vector<std::string> split_blanks(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
      ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t')
      ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// The terminal emulator command (program path first, then its options), or nothing.
std::optional<std::vector<std::string>> find_terminal() {
  if (auto env = environment("TERMINAL")) {
    auto words = split_blanks(*env);
    if (!words.empty()) {
      if (auto prog = find_program(words[0])) {
        words[0] = *prog;
        return words;
      }
    }
  }
  for (const char* name : {"x-terminal-emulator", "xterm"}) {
    if (auto prog = find_program(name)) return std::vector<std::string>{*prog};
  }
  return std::nullopt;
}

void set_reason(std::string* reason, std::string text) {
  if (reason != nullptr) *reason = std::move(text);
}

// Why find_program() found nothing for `name`: what is wrong with the file a path names, or
// that no folder of PATH holds an executable of that name.
std::string why_not_found(const std::string& name) {
  auto problem_of = [](const std::string& path) -> std::optional<std::string> {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::string(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return std::string(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) return std::string("not a regular file");
    if (::access(path.c_str(), X_OK) != 0) return std::string("not executable");
    return std::nullopt;
  };
  if (name.find('/') != std::string::npos) return problem_of(name).value_or("cannot be run");
  // A file of that name that is there but cannot be run is worth naming.
  std::string search = environment("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::string_view rest = search;
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (dir.empty()) continue;
    if (!dir.ends_with('/')) dir += '/';
    struct stat st {};
    if (::stat((dir + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      return "'" + dir + name + "' is " + problem_of(dir + name).value_or("not executable");
  }
  return "not found on PATH";
}

std::optional<Launch> prepare(std::span<const std::string> words, Visibility visibility,
                              std::string* reason) {
  if (words.empty() || words[0].empty()) {
    set_reason(reason, "the command line names no program");
    return std::nullopt;
  }
  for (const auto& w : words) {
    if (w.find('\0') != std::string::npos) {  // exec cannot pass it
      set_reason(reason, "an argument holds a zero byte");
      return std::nullopt;
    }
  }
  auto program = find_program(words[0]);
  if (!program) {
    set_reason(reason, why_not_found(words[0]));
    return std::nullopt;
  }

  Launch l;
  if (visibility == Visibility::hidden) {
    l.program = *program;
    l.args.assign(words.begin(), words.end());
    l.new_session = true;
    l.null_stdin = true;
  } else if (auto terminal = find_terminal()) {
    l.program = (*terminal)[0];
    l.args = std::move(*terminal);
    l.args.emplace_back("-e");
    l.args.push_back(*program);
    l.args.insert(l.args.end(), words.begin() + 1, words.end());
    l.new_session = true;
    l.null_stdin = true;
  } else {
    l.program = *program;
    l.args.assign(words.begin(), words.end());
  }
  for (auto& a : l.args)
    l.argv.push_back(a.data());
  l.argv.push_back(nullptr);
  return l;
}

// Runs in the child: sets the process up and executes the program. On failure the reason
// goes to err_fd (closed by a successful exec, as it is close-on-exec).
[[noreturn]] void exec_child(const Launch& l, int err_fd) {
  if (l.new_session) ::setsid();
  if (l.null_stdin) {
    int fd = ::open("/dev/null", O_RDONLY);
    if (fd > 0) {
      ::dup2(fd, 0);
      ::close(fd);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);
  // The new program inherits no descriptors beyond the standard three.
  if (err_fd > 3) ::close_range(3, static_cast<unsigned>(err_fd) - 1, 0);
  ::close_range(static_cast<unsigned>(err_fd) + 1, ~0U, 0);
  ::execve(l.program.c_str(), l.argv.data(), environ);
  int e = errno;
  [[maybe_unused]] auto n = ::write(err_fd, &e, sizeof e);
  ::_exit(127);
}

// True when the child reported through the pipe that it could not execute the program; the
// reason then names the file that failed and the system's text for the error.
bool exec_failed(int read_fd, const Launch& l, std::string* reason) {
  int e = 0;
  for (;;) {
    ssize_t n = ::read(read_fd, &e, sizeof e);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) set_reason(reason, "'" + l.program + "': " + std::strerror(e));
    return n > 0;
  }
}

void wait_for_pid(pid_t pid, int* status) {
  while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

struct ProcessAccess {
  static Process make(int pid, long wait_fd) {
    Process p;
    p.pid_ = pid;
    p.wait_handle_ = wait_fd;
    return p;
  }
};

void Process::release() {
  if (pid_ > 0 && !ended_) (void)has_ended();
  if (wait_handle_ >= 0) ::close(static_cast<int>(wait_handle_));
  wait_handle_ = -1;
  pid_ = -1;
}

bool Process::has_ended() {
  if (ended_ || pid_ <= 0) return true;
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  ended_ = true;
  status_ = r == pid_ ? st : -1;  // -1: collected elsewhere, status unknown
  return true;
}

void Process::wait() {
  if (ended_ || pid_ <= 0) return;
  int st = 0;
  wait_for_pid(pid_, &st);
  ended_ = true;
  status_ = st;
}

std::optional<int> Process::exit_code() const {
  if (!ended_ || status_ < 0 || !WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

std::optional<std::string> find_program(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    if (is_executable_file(path)) return path;
    return std::nullopt;
  }
  std::string search = environment("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::string_view rest = search;
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (dir.empty()) continue;
    std::string candidate(dir);
    if (!candidate.ends_with('/')) candidate += '/';
    candidate += name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<Process> start_process(std::span<const std::string> words, Visibility visibility,
                                     std::string* reason) {
  auto launch = prepare(words, visibility, reason);
  if (!launch) return std::nullopt;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    set_reason(reason, std::strerror(errno));
    return std::nullopt;
  }
  Fd rd(fds[0]);
  Fd wr(fds[1]);
  pid_t pid = ::fork();
  if (pid < 0) {
    set_reason(reason, std::strerror(errno));
    return std::nullopt;
  }
  if (pid == 0) exec_child(*launch, wr.get());
  wr.reset();
  if (exec_failed(rd.get(), *launch, reason)) {
    wait_for_pid(pid, nullptr);
    return std::nullopt;
  }
  return ProcessAccess::make(pid, ::syscall(SYS_pidfd_open, pid, 0));
}

bool start_detached_process(std::span<const std::string> words, Visibility visibility,
                            std::string* reason) {
  auto launch = prepare(words, visibility, reason);
  if (!launch) return false;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    set_reason(reason, std::strerror(errno));
    return false;
  }
  Fd rd(fds[0]);
  Fd wr(fds[1]);
  // The program runs as a grandchild whose parent ends at once, so it is adopted by the
  // system and there is nothing for this process to collect later.
  pid_t pid = ::fork();
  if (pid < 0) {
    set_reason(reason, std::strerror(errno));
    return false;
  }
  if (pid == 0) {
    pid_t grandchild = ::fork();
    if (grandchild == 0) exec_child(*launch, wr.get());
    if (grandchild < 0) {
      int e = errno;
      [[maybe_unused]] auto n = ::write(wr.get(), &e, sizeof e);
    }
    ::_exit(0);
  }
  wr.reset();
  bool failed = exec_failed(rd.get(), *launch, reason);
  wait_for_pid(pid, nullptr);
  return !failed;
}

std::optional<Process> start_command(std::string_view, std::span<const std::string> words,
                                     Visibility visibility, std::string* reason) {
  return start_process(words, visibility, reason);
}

bool start_detached_command(std::string_view, std::span<const std::string> words,
                            Visibility visibility, std::string* reason) {
  return start_detached_process(words, visibility, reason);
}

std::optional<int> run_in_place(std::span<const std::string> words) {
  if (words.empty()) return std::nullopt;
  std::vector<std::string> args(words.begin(), words.end());
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  return std::nullopt;
}

bool change_directory(const std::string& dir) {
  return ::chdir(dir.c_str()) == 0;
}

bool open_in_browser(const std::string& address, std::string* reason) {
  if (!address.starts_with("http://")) {
    if (reason != nullptr) *reason = "not an http address";
    return false;
  }
  const std::string words[] = {"xdg-open", address};
  return start_detached_process(words, Visibility::hidden, reason);
}

}  // namespace ost::platform
