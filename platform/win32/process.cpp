#include "ost/platform/process.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <array>

#include "win32/system_error.hpp"

namespace ost::platform {

namespace {

HANDLE handle_of(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// One word of a command line, written so that the usual parsing of Windows programs
// (CommandLineToArgvW, the C runtime's argv) gives it back exactly: a word with no blank and
// no quote as it is, any other word in quotes, with each quote inside escaped by a backslash
// and the backslashes before a quote, or before the closing quote, doubled.
void append_quoted(std::string& line, std::string_view word) {
  if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    line += word;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(2 * backslashes + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, '\\');
  line += '"';
}

// The command line for words[0] with the arguments words[1..]. The program's name is read by
// a simpler rule (everything up to the next quote, or blank outside quotes, backslashes as
// they are), so it is only put in quotes; a name cannot hold a quote.
std::optional<std::string> command_line(std::span<const std::string> words) {
  if (words.empty() || words[0].empty()) return std::nullopt;
  std::string line;
  const std::string& program = words[0];
  if (program.find('"') != std::string::npos) return std::nullopt;
  if (program.find_first_of(" \t") != std::string::npos) {
    line += '"';
    line += program;
    line += '"';
  } else {
    line += program;
  }
  for (std::size_t i = 1; i < words.size(); ++i) {
    line += ' ';
    append_quoted(line, words[i]);
  }
  return line;
}

// Owns the two handles CreateProcessA returns.
struct Started {
  PROCESS_INFORMATION info{};
  bool ok = false;
  std::string reason;  // why it could not be started
};

// Starts a command line as the system reads it: its first word is the program, found the way
// the system finds programs. The new program gets no handles of this process.
Started create(std::string_view text, Visibility visibility) {
  Started s;
  if (text.find_first_not_of(" \t") == std::string_view::npos) {
    s.reason = "the command line names no program";
    return s;
  }
  if (text.find('\0') != std::string_view::npos) {
    s.reason = "the command line holds a zero byte";
    return s;
  }
  std::string line(text);  // CreateProcessA may write into the command line
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = visibility == Visibility::hidden ? SW_HIDE : SW_SHOWNORMAL;
  s.ok = ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          &s.info) != 0;
  if (s.ok) {
    ::CloseHandle(s.info.hThread);
  } else {
    s.reason = win32::last_error_text();
  }
  return s;
}

// While a program runs in place of this one on the same console, Ctrl+C and Ctrl+Break are
// the program's to handle: this process outlives them and reports how the program ended.
BOOL WINAPI ignore_break(DWORD type) {
  return type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

bool is_regular_file(const std::string& path) {
  const DWORD a = ::GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

struct ProcessAccess {
  static Process make(const PROCESS_INFORMATION& info) {
    Process p;
    p.pid_ = static_cast<int>(info.dwProcessId);
    p.wait_handle_ = reinterpret_cast<std::intptr_t>(info.hProcess);
    return p;
  }
};

void Process::release() {
  // A process leaves nothing to collect on Windows: closing the handle is all.
  if (wait_handle_ != -1) ::CloseHandle(handle_of(wait_handle_));
  wait_handle_ = -1;
  pid_ = -1;
}

bool Process::has_ended() {
  if (ended_ || wait_handle_ == -1) return true;
  if (::WaitForSingleObject(handle_of(wait_handle_), 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  ended_ = true;
  status_ = ::GetExitCodeProcess(handle_of(wait_handle_), &code) ? static_cast<int>(code) : -1;
  return true;
}

void Process::wait() {
  if (ended_ || wait_handle_ == -1) return;
  ::WaitForSingleObject(handle_of(wait_handle_), INFINITE);
  (void)has_ended();
}

std::optional<int> Process::exit_code() const {
  // Every end of a Windows process has an exit code (one that ended by an exception has
  // the exception's code).
  if (!ended_) return std::nullopt;
  return status_;
}

std::optional<std::string> find_program(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string n(name);
  if (n.find_first_of("\\/:") != std::string::npos) {
    if (is_regular_file(n)) return n;
    return std::nullopt;
  }
  // The system's search: the program's folder, the system folders, the current folder, PATH.
  std::array<char, MAX_PATH> buf{};
  const DWORD len = ::SearchPathA(nullptr, n.c_str(), ".exe", static_cast<DWORD>(buf.size()),
                                  buf.data(), nullptr);
  if (len == 0 || len >= buf.size()) return std::nullopt;
  std::string found(buf.data(), len);
  if (!is_regular_file(found)) return std::nullopt;
  return found;
}

std::optional<Process> start_command(std::string_view text, std::span<const std::string>,
                                     Visibility visibility, std::string* reason) {
  Started s = create(text, visibility);
  if (!s.ok) {
    if (reason != nullptr) *reason = std::move(s.reason);
    return std::nullopt;
  }
  return ProcessAccess::make(s.info);
}

bool start_detached_command(std::string_view text, std::span<const std::string>,
                            Visibility visibility, std::string* reason) {
  Started s = create(text, visibility);
  if (!s.ok) {
    if (reason != nullptr) *reason = std::move(s.reason);
    return false;
  }
  ::CloseHandle(s.info.hProcess);
  return true;
}

namespace {

// A command line for words that cannot make one says why.
std::optional<std::string> command_line_or_reason(std::span<const std::string> words,
                                                  std::string* reason) {
  auto line = command_line(words);
  if (!line && reason != nullptr)
    *reason = words.empty() || words[0].empty() ? "the command line names no program"
                                                : "a program name cannot hold a double quote";
  return line;
}

}  // namespace

std::optional<Process> start_process(std::span<const std::string> words, Visibility visibility,
                                     std::string* reason) {
  auto line = command_line_or_reason(words, reason);
  if (!line) return std::nullopt;
  return start_command(*line, words, visibility, reason);
}

bool start_detached_process(std::span<const std::string> words, Visibility visibility,
                            std::string* reason) {
  auto line = command_line_or_reason(words, reason);
  if (!line) return false;
  return start_detached_command(*line, words, visibility, reason);
}

std::optional<int> run_in_place(std::span<const std::string> words) {
  auto line = command_line(words);
  if (!line || line->find('\0') != std::string::npos) return std::nullopt;

  // The program gets this process's standard handles (so they must be inheritable while it
  // starts), its environment, current folder and console.
  const std::array<DWORD, 3> ids = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  std::array<HANDLE, 3> std_handles{};
  std::array<DWORD, 3> old_flags{};
  std::array<bool, 3> changed{};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std_handles[i] = ::GetStdHandle(ids[i]);
    if (std_handles[i] != nullptr && std_handles[i] != INVALID_HANDLE_VALUE &&
        ::GetHandleInformation(std_handles[i], &old_flags[i]) &&
        (old_flags[i] & HANDLE_FLAG_INHERIT) == 0) {
      changed[i] =
          ::SetHandleInformation(std_handles[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != 0;
    }
  }
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = std_handles[0];
  si.hStdOutput = std_handles[1];
  si.hStdError = std_handles[2];
  PROCESS_INFORMATION info{};
  const bool ok = ::CreateProcessA(nullptr, line->data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &si, &info) != 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (changed[i]) ::SetHandleInformation(std_handles[i], HANDLE_FLAG_INHERIT, 0);
  }
  if (!ok) return std::nullopt;
  ::CloseHandle(info.hThread);

  // Kept until this process ends: the event reaches each process of the console on a
  // thread of its own, so this process may get it only after the program has ended; taken
  // by the system's handler then, it would end this one with a status not the program's.
  ::SetConsoleCtrlHandler(ignore_break, TRUE);
  ::WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  const BOOL got = ::GetExitCodeProcess(info.hProcess, &code);
  ::CloseHandle(info.hProcess);
  if (!got) return std::nullopt;
  return static_cast<int>(code);
}

bool change_directory(const std::string& dir) {
  return ::SetCurrentDirectoryA(dir.c_str()) != 0;
}

bool open_in_browser(const std::string& address, std::string* reason) {
  if (!address.starts_with("http://")) {
    if (reason != nullptr) *reason = "not an http address";
    return false;
  }
  const std::wstring wide(address.begin(), address.end());  // the address is ASCII
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return true;
  if (reason != nullptr)
    *reason = "the shell could not open it (code " + std::to_string(result) + ")";
  return false;
}

}  // namespace ost::platform
