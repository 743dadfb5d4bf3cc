// Unfinished outputs on Windows: a console control event (Ctrl+C, Ctrl+Break, a closed
// console window, logoff, shutdown) settles them before the process ends, as a terminating
// signal does on POSIX.
//
// The system runs a console control handler on a new thread while the program's thread goes
// on, possibly in the middle of writing the very file the handler is to settle. The two meet
// at the output lock (detail::OutputLock): every step that writes an unfinished output's
// file, closes it, puts it in place or changes the handler's view of it holds the lock, and
// the handler takes it before it looks at anything. So the handler starts only between such
// steps: no write is half done, no handle it uses is closed under it, and no replacement is
// half done. It then keeps the lock for good; a later step of the program waits on it until
// the process has ended, so nothing is written twice or after the settling.
//
// The program's thread is not suspended instead: suspended, it could hold a lock of the
// system's own (the heap's, say) that the handler's calls need, and the handler would wait
// for ever. Held off by the output lock, it can only go on filling the download's buffer
// behind the bytes the handler writes out, which the buffer's count (stored after each
// byte) keeps apart; what it adds later is never written, and the count printed is what
// the file holds.
#include <windows.h>

#include <cstring>

#include "common/unfinished_registry.hpp"
#include "ost/platform/output_file.hpp"

namespace ost::platform {

namespace {

void write_all(HANDLE h, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD done = 0;
    if (!::WriteFile(h, p, chunk, &done, nullptr) || done == 0) return;
    p += done;
    size -= done;
  }
}

// Recursive: commit_all discards outputs while it holds the lock, and should the handler's
// ending of the process fail, the exit-time code of the runtime runs on the handler's thread,
// which keeps it.
struct Lock {
  CRITICAL_SECTION section;
  Lock() { ::InitializeCriticalSection(&section); }
};

CRITICAL_SECTION& output_lock() {
  // Never destroyed: the handler holds it while the process ends.
  static Lock* lock = new Lock;
  return lock->section;
}

std::atomic<bool> g_settled{false};

// STATUS_CONTROL_C_EXIT: how a program ended by a console event reports it.
constexpr UINT kControlCExit = 0xC000013A;

BOOL WINAPI settle_on_console_event(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  // Taken and never given back: see the top of this file.
  ::EnterCriticalSection(&output_lock());
  if (!g_settled.load()) {
    detail::settle_unfinished_outputs_after_signal();
    g_settled.store(true);
  }
  // The process ends here, with the status the system's own handler gives after Ctrl+C.
  // Going on to that handler would end it through ExitProcess on this thread, which first
  // stops the program's thread wherever it is; wine has been seen to hang for good there
  // (this thread left waiting on a lock of its own, the tool never ending) while the
  // program's thread was polling the console. Nothing is left to do in the process: the
  // outputs are settled, and later writes wait on the output lock.
  ::TerminateProcess(::GetCurrentProcess(), kControlCExit);
  return FALSE;
}

}  // namespace

std::int64_t ByteWriter::write_out_after_signal() const {
  if (!file_.valid()) return -1;
  HANDLE h = reinterpret_cast<HANDLE>(file_.handle_);
  // The handler holds the output lock, so no drain is under way (draining_ is 0) and the
  // file position is where the buffer goes. The count is read once: bytes the writer adds
  // meanwhile come after it and are left out.
  const std::size_t n = len_.load(std::memory_order_acquire);
  if (n > 0 && !failed_) write_all(h, buf_, n);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size)) return -1;
  return size.QuadPart;
}

void detail::error_output_after_signal(const char* data, std::size_t size) {
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  write_all(err, data, size);
}

void detail::remove_after_signal(const char* path) {
  // The program's handle may still be open: files this process creates share deletion,
  // so the name goes now (or, on older systems, when the process has ended).
  ::DeleteFileA(path);
}

DeferTerminatingSignals::DeferTerminatingSignals() {
  ::EnterCriticalSection(&output_lock());
}

DeferTerminatingSignals::~DeferTerminatingSignals() {
  ::LeaveCriticalSection(&output_lock());
}

detail::OutputLock::OutputLock() {
  ::EnterCriticalSection(&output_lock());
}

detail::OutputLock::~OutputLock() {
  ::LeaveCriticalSection(&output_lock());
}

bool detail::OutputLock::settled() {
  return g_settled.load();
}

void detail::install_terminate_handlers() {
  // Added once, by the first unfinished output. A handler added later (the one that lets a
  // program started in this one's place take Ctrl+C and Ctrl+Break) is asked first.
  static const bool installed = ::SetConsoleCtrlHandler(settle_on_console_event, TRUE) != 0;
  (void)installed;
  (void)output_lock();
}

std::string final_target(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return path;
  // Opening follows the links; the name of what was opened is the final file's.
  HANDLE h = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;
  char buf[4096];
  const DWORD n = ::GetFinalPathNameByHandleA(h, buf, sizeof buf, FILE_NAME_NORMALIZED);
  ::CloseHandle(h);
  if (n == 0 || n >= sizeof buf) return path;
  std::string name(buf, n);
  // The name comes in its long form (\\?\C:\... or \\?\UNC\server\...); the short form is
  // the one every other call here and every message uses.
  if (name.starts_with("\\\\?\\UNC\\")) return "\\\\" + name.substr(8);
  if (name.starts_with("\\\\?\\")) return name.substr(4);
  return name;
}

}  // namespace ost::platform
