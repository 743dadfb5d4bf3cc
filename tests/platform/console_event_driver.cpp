// Delivers a real Ctrl+C to a download in progress and checks what the tool leaves behind.
// Runs on a console (the check script gives it one under the emulator) in an empty folder:
//
//   console_event_driver VCONSOLE.exe
//
// Each case starts `vconsole run STATE -- ostram ... out/rom.bin` on this console, with its
// standard output and error in files, waits for the moment the case is about, and sends
// CTRL_C_EVENT to every process of the console. This process stays: its own handler takes
// the event. `vconsole run` stays too (it leaves the event to the tool it runs), so it must
// end only after the tool has, and with the tool's exit status. Then:
//   - the old target is unchanged, byte for byte;
//   - bytes that arrived are in out/rom.bin.part, a prefix of the console's memory, and one
//     line on standard error names that file with its size;
//   - when nothing arrived there is no .part; in either case no other file is in out/.
// Exit status 0 when every check passes, 1 otherwise, 77 when there is no console to send
// the event on.
#include <windows.h>
//
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files.hpp"
#include "ost/link/adapters.hpp"
#include "ost/link/frame.hpp"

namespace {

using ost::test::Bytes;
using ost::test::read_bytes;
using ost::test::write_bytes;
using Clock = std::chrono::steady_clock;

int g_failures = 0;

void fail(const std::string& what) {
  std::printf("FAIL: %s\n", what.c_str());
  std::fflush(stdout);
  ++g_failures;
}

// Every wait is for something the tool does; the limit is long, so only a hang reaches it,
// however slowly a busy machine runs the emulator.
constexpr auto kLimit = std::chrono::seconds(120);

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() {
    if (h_ != nullptr) ::CloseHandle(h_);
  }
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    std::swap(h_, other.h_);
    return *this;
  }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_ = nullptr;
};

// The sender gets the event too; taking it keeps this process running. (Ignoring Ctrl+C
// with a null handler instead would be inherited by the programs started here.)
BOOL WINAPI take_event(DWORD type) {
  return type == CTRL_C_EVENT ? TRUE : FALSE;
}

// The file's text without the console's carriage returns.
std::string read_text(const std::string& path) {
  std::string text = ost::test::read_text(path);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// -1 when the file is not there.
long long file_size(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<long long>(size);
}

std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string quoted(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words)
    line += (line.empty() ? "\"" : " \"") + w + "\"";
  return line;
}

Handle inheritable_file(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return Handle(::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Starts a program on this console with standard input from the console (as a user at it
// would) and standard output and error in the files named.
Handle start(const std::vector<std::string>& words, const std::string& out,
             const std::string& err) {
  Handle out_file = inheritable_file(out, GENERIC_WRITE, CREATE_ALWAYS);
  Handle err_file = inheritable_file(err, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  ::SetHandleInformation(in, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out_file.get();
  si.hStdError = err_file.get();
  PROCESS_INFORMATION info{};
  std::string line = quoted(words);
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        &info)) {
    fail("cannot start " + line + ": error " + std::to_string(::GetLastError()));
    return {};
  }
  ::CloseHandle(info.hThread);
  return Handle(info.hProcess);
}

// The exit status, or nothing when the program is still running after the limit (it is
// then ended).
std::optional<DWORD> wait_for(const Handle& process) {
  if (process.get() == nullptr) return std::nullopt;
  const DWORD ms = static_cast<DWORD>(std::chrono::milliseconds(kLimit).count());
  if (::WaitForSingleObject(process.get(), ms) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 99);
    return std::nullopt;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.get(), &code);
  return code;
}

bool run(const std::vector<std::string>& words, const std::string& log) {
  const std::optional<DWORD> code = wait_for(start(words, log, log));
  if (code == 0u) return true;
  fail(quoted(words) + " failed:\n" + read_text(log));
  return false;
}

// The program that `vconsole run` started: its child. Held open, so its exit status can
// be read however the two end.
Handle child_of(const Handle& parent) {
  const DWORD parent_id = ::GetProcessId(parent.get());
  const auto until = Clock::now() + kLimit;
  while (Clock::now() < until) {
    Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot.get(), &entry); more;
         more = ::Process32Next(snapshot.get(), &entry)) {
      if (entry.th32ParentProcessID != parent_id) continue;
      Handle child(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                 entry.th32ProcessID));
      if (child.get() != nullptr) return child;
    }
    if (::WaitForSingleObject(parent.get(), 0) == WAIT_OBJECT_0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  fail("vconsole run started no program");
  return {};
}

// Polls until `ready` holds; false when the program ended first or the limit passed.
template <typename Ready>
bool wait_until(const Handle& process, Ready ready, const std::string& what) {
  const auto until = Clock::now() + kLimit;
  while (!ready()) {
    if (::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0 || Clock::now() >= until) {
      if (ready()) return true;
      fail("the tool ended, or hung, before " + what);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// STATUS_CONTROL_C_EXIT: what a program ended by Ctrl+C leaves as its exit status.
constexpr DWORD kControlCExit = 0xC000013A;

// Counts the lines of `text` equal to `line` (given with its line end).
int count_lines(const std::string& text, const std::string& line) {
  int n = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(at, end - at, line) == 0) ++n;
    at = end;
  }
  return n;
}

struct Case {
  const char* name;
  const char* folder;
  const char* fault;  // a vconsole setting, or empty
  bool bytes_arrive;  // the event comes once bytes are on disk (else: on a silent link)
};

// 2 MiB from the ROM on (half a MiB of varied bytes, then unmapped space that reads as
// zeros), far more than the tool's 64 KiB write buffer, so the .part grows on disk while
// the download runs.
constexpr const char* kAddress = "BFC00000";
constexpr const char* kSize = "200000";
// The slowest console: it reacts up to 1000 port accesses late. The whole download then
// takes seconds (about 13 s on an idle machine), and the event comes after its first 64 KiB.
constexpr const char* kLatency = "latency=1000";

void check(const Case& c, const std::string& vconsole) {
  std::printf("-- %s\n", c.name);
  std::fflush(stdout);
  const int failures_before = g_failures;
  const std::string dir = c.folder;
  ::CreateDirectoryA(dir.c_str(), nullptr);
  ::CreateDirectoryA((dir + "\\out").c_str(), nullptr);
  const std::string vc = dir + "\\vc";
  const std::string target = dir + "\\out\\rom.bin";
  const std::string out = dir + "\\tool.out";
  const std::string err = dir + "\\tool.err";
  std::vector<std::string> init = {vconsole, "init", vc, "adapter=commslink", kLatency};
  if (*c.fault != '\0') init.push_back(c.fault);
  if (!run(init, dir + "\\init.log")) return;
  const std::string expected_file = dir + "\\expected.bin";
  if (!run({vconsole, "ram", vc, kAddress, kSize, expected_file}, dir + "\\ram.log")) return;
  const Bytes expected = read_bytes(expected_file);
  const Bytes old_target = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e', '\r', '\n', 0, 0xFF};
  write_bytes(target, old_target);

  const std::string link = std::to_string(int{ost::link::LINK_COMMSLINK});
  Handle runner =
      start({vconsole, "run", vc, "--", "ostram", link, "378", "0", "0", kAddress, kSize, target},
            out, err);
  if (runner.get() == nullptr) return;
  Handle tool = child_of(runner);
  if (tool.get() == nullptr) return;

  const std::string part = target + ".part";
  bool part_before_event = false;
  bool reached;
  if (c.bytes_arrive) {
    reached = wait_until(
        tool, [&] { return file_size(part) > 0; }, "bytes reached " + part);
  } else {
    // With a console the tool waits for a silent link without end, and says so after a few
    // seconds: from then on it is sure to be waiting, before any byte of the body.
    reached = wait_until(
        tool, [&] { return read_text(err).find("waiting for the console") != std::string::npos; },
        "the tool said it waits for the console");
    part_before_event = file_size(part) >= 0;
  }
  if (reached && !::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
    fail("GenerateConsoleCtrlEvent: error " + std::to_string(::GetLastError()));

  const std::optional<DWORD> runner_code = wait_for(runner);
  // vconsole run has ended: the tool must have ended before it.
  const bool tool_ended = ::WaitForSingleObject(tool.get(), 0) == WAIT_OBJECT_0;
  DWORD tool_code = 0;
  ::GetExitCodeProcess(tool.get(), &tool_code);
  if (!tool_ended) {
    fail("vconsole run ended while the tool still ran");
    ::WaitForSingleObject(tool.get(), static_cast<DWORD>(kLimit.count() * 1000));
  }
  if (!runner_code) {
    fail("vconsole run did not end after the event");
  } else {
    if (tool_code != kControlCExit)
      fail("the tool's exit status " + std::to_string(tool_code) + " is not Ctrl+C's");
    if (*runner_code != tool_code)
      fail("vconsole run's exit status " + std::to_string(*runner_code) + " is not the tool's, " +
           std::to_string(tool_code));
  }

  if (read_bytes(target) != old_target) fail("the old target changed");
  const std::string errors = read_text(err);
  const long long kept = file_size(part);
  std::vector<std::string> expected_names = {"rom.bin"};
  if (c.bytes_arrive) {
    expected_names.push_back("rom.bin.part");
    if (kept <= 0 || kept >= static_cast<long long>(expected.size())) {
      fail("rom.bin.part holds " + std::to_string(kept) + " bytes, expected part of " +
           std::to_string(expected.size()));
    } else {
      const Bytes bytes = read_bytes(part);
      if (!std::equal(bytes.begin(), bytes.end(), expected.begin()))
        fail("rom.bin.part is not the start of the console's memory");
      const std::string line =
          ost::link::kept_download_message(static_cast<std::uint64_t>(kept), target);
      if (count_lines(errors, line) != 1) fail("standard error lacks the one line: " + line);
    }
  } else {
    if (!part_before_event) fail("no rom.bin.part while the tool waited");
    if (errors.find(".part") != std::string::npos) fail("a .part is named on standard error");
  }
  if (folder_names(dir + "\\out") != expected_names) {
    std::string names;
    for (const std::string& n : folder_names(dir + "\\out"))
      names += " " + n;
    fail("beside the target:" + names);
  }
  if (g_failures != failures_before)
    std::printf("tool's standard error:\n%s\ntool's standard output:\n%s\n", errors.c_str(),
                read_text(out).c_str());
  else
    std::printf("ok (%lld bytes kept)\n", kept < 0 ? 0 : kept);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: console_event_driver VCONSOLE.exe\n");
    return 2;
  }
  DWORD mode = 0;
  if (!::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode)) {
    std::printf("no console to send an event on: skipped\n");
    return 77;
  }
  ::SetConsoleCtrlHandler(take_event, TRUE);
  const Case cases[] = {
      {"bytes arrived, the download still running", "arrived", "", true},
      // CommsLink moves 16 bytes before the body.
      {"nothing arrived yet, the link silent", "silent", "fault.silent_after=16", false},
  };
  for (const Case& c : cases)
    check(c, argv[1]);
  return g_failures == 0 ? 0 : 1;
}
