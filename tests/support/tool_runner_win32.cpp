// The runner on Windows: the program is started detached (no console, so no key is ever
// waiting and key waits end at once) with standard input from NUL and standard output and
// error on one pipe (or two), its exit code collected, and ended with TerminateProcess when
// it outlives its time. No keys can be typed and no signals sent: tests that need them ask
// can_type_keys() and skip.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "tool_runner.hpp"

namespace ost::test {

namespace {

using Clock = std::chrono::steady_clock;

int elapsed_ms(Clock::time_point since) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* out() {
    reset();
    return &h_;
  }
  void reset(HANDLE h = nullptr) {
    if (h_ != nullptr) ::CloseHandle(h_);
    h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }

 private:
  HANDLE h_ = nullptr;
};

// One argument quoted the way the C runtime splits a command line back into words.
void append_quoted(std::string& line, const std::string& arg) {
  if (!line.empty()) line += ' ';
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += arg;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote itself escaped.
    line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, '\\');
  line += '"';
}

std::string name_of(const std::string& entry) {
  // Entries such as "=C:=C:\dir" start with '='; their name runs to the second one.
  const std::size_t eq = entry.find('=', 1);
  std::string name = entry.substr(0, eq);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  return name;
}

// This process's environment with the extra entries put in (names compare without case).
std::string environment_block(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  if (char* block = ::GetEnvironmentStringsA(); block != nullptr) {
    for (const char* p = block; *p != '\0'; p += std::strlen(p) + 1)
      entries.emplace_back(p);
    ::FreeEnvironmentStringsA(block);
  }
  for (const std::string& e : extra) {
    const std::string name = name_of(e);
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const std::string& x) { return name_of(x) == name; });
    if (it != entries.end()) {
      *it = e;
    } else {
      entries.push_back(e);
    }
  }
  std::string out;
  for (const std::string& e : entries) {
    out += e;
    out += '\0';
  }
  out += '\0';
  return out;
}

// Appends what the pipe holds; false once it is closed and empty.
bool drain(HANDLE pipe, std::string& into) {
  DWORD avail = 0;
  if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr)) return false;
  while (avail > 0) {
    char buf[4096];
    DWORD n = 0;
    if (!::ReadFile(pipe, buf, std::min<DWORD>(avail, sizeof buf), &n, nullptr) || n == 0)
      return false;
    into.append(buf, n);
    avail -= n;
  }
  return true;
}

}  // namespace

bool can_type_keys() {
  return false;
}

std::string tool_text(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int len = static_cast<int>(utf8.size());
  const int wide_len =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), len, nullptr, 0);
  if (wide_len <= 0) throw std::invalid_argument("tool_text: not UTF-8");
  std::wstring wide(static_cast<std::size_t>(wide_len), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), len, wide.data(), wide_len);
  BOOL lossy = FALSE;
  const int out_len = ::WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), wide_len,
                                            nullptr, 0, nullptr, &lossy);
  if (out_len <= 0 || lossy) throw std::invalid_argument("tool_text: no Shift-JIS form");
  std::string out(static_cast<std::size_t>(out_len), '\0');
  ::WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), wide_len, out.data(), out_len,
                        nullptr, nullptr);
  return out;
}

std::string lf_line_ends(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') out += text[i];
  return out;
}

bool can_limit_file_size() {
  return false;
}

std::optional<std::string> full_device() {
  return std::nullopt;
}

bool make_fifo(const std::string&) {
  return false;
}

std::optional<std::string> unreadable_file() {
  // Only under wine, whose drive Z: is the unix root: a path starting with '/' reaches the
  // unix file.
  if (::GetFileAttributesA("/proc/self/mem") == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return "/proc/self/mem";
}

RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options) {
  // A test that reaches here with keys or a signal forgot to ask can_type_keys(); it would
  // otherwise only time out.
  if (!options.keys.empty() || !options.signal_after.empty())
    throw std::logic_error("run_program: keys and signals cannot be given here; skip the test");

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle out_read, out_write, err_read, err_write;
  if (!::CreatePipe(out_read.out(), out_write.out(), &inherit, 0))
    throw std::runtime_error("CreatePipe");
  ::SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
  if (options.separate_error) {
    if (!::CreatePipe(err_read.out(), err_write.out(), &inherit, 0))
      throw std::runtime_error("CreatePipe");
    ::SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
  }
  Handle null_in(::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr));

  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = null_in.get();
  si.hStdOutput = out_write.get();
  si.hStdError = options.separate_error ? err_write.get() : out_write.get();

  std::string line;
  append_quoted(line, path);
  for (const std::string& a : args)
    append_quoted(line, a);
  std::string env = environment_block(options.env);
  PROCESS_INFORMATION pi{};
  // The emulator has been seen to fail a start now and then with an internal error
  // (ERROR_INTERNAL_ERROR); that start is tried again, any other failure is the test's.
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                         env.data(), options.cwd.empty() ? nullptr : options.cwd.c_str(), &si, &pi))
      break;
    const DWORD error = ::GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == 5)
      throw std::runtime_error("CreateProcess " + path + ": error " + std::to_string(error));
    ::Sleep(200);
  }
  Handle process(pi.hProcess);
  Handle thread(pi.hThread);
  // Only the program holds the write ends now, so the pipes close when it ends.
  out_write.reset();
  err_write.reset();

  RunResult result;
  const auto start = Clock::now();
  bool probing = false;
  Clock::time_point probe_start;
  bool out_open = true;
  bool err_open = options.separate_error;
  for (;;) {
    const std::size_t before = result.output.size() + result.error.size();
    if (out_open) out_open = drain(out_read.get(), result.output);
    if (err_open) err_open = drain(err_read.get(), result.error);
    if (!out_open && !err_open) break;
    if (!options.probe_key_wait_after.empty() && !probing && !result.waited_for_key &&
        result.output.find(options.probe_key_wait_after) != std::string::npos) {
      probing = true;
      probe_start = Clock::now();
    }
    // Still running a while after the text: waiting for a key that no one can type here,
    // so it is ended rather than left to time out. The while is long, as a detached program
    // never waits and only a busy machine makes one slow to end.
    if (probing && elapsed_ms(probe_start) > 3000 &&
        ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
      result.waited_for_key = true;
      ::TerminateProcess(process.get(), 1);
      ::WaitForSingleObject(process.get(), INFINITE);
      return result;
    }
    if (elapsed_ms(start) > options.timeout_ms) {
      ::TerminateProcess(process.get(), 1);
      ::WaitForSingleObject(process.get(), INFINITE);
      result.timed_out = true;
      return result;
    }
    if (result.output.size() + result.error.size() == before) ::Sleep(5);
  }
  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (::GetExitCodeProcess(process.get(), &code)) result.exit_code = static_cast<int>(code);
  return result;
}

}  // namespace ost::test
