// The outputs that a terminating signal or console event must settle, shared by the code that
// registers them and the handler.
#pragma once

#include <atomic>
#include <cstddef>

namespace ost::platform {
class UnfinishedOutput;
}

namespace ost::platform::detail {

// Enough for every segment file of the largest program ostpack converts, and a download.
inline constexpr int kUnfinishedSlots = 256;
// A slot holds a registered output or null. Written by the program, read by the handler.
extern std::atomic<const UnfinishedOutput*> g_unfinished[kUnfinishedSlots];

// Makes the terminating signals (POSIX) or console control events (Windows) run the handler
// that settles the registered outputs, also when there is no terminal (idempotent).
void install_terminate_handlers();
// Settles every registered output; called by that handler. Async-signal-safe.
void settle_unfinished_outputs_after_signal();
// What settling uses of the system, also async-signal-safe: writing to standard error and
// removing a file by name.
void error_output_after_signal(const char* data, std::size_t size);
void remove_after_signal(const char* path);

// Held while the program writes an unfinished output's file, closes it, puts it in place or
// changes what the handler sees of it; the handler holds it while it settles.
//
// POSIX: holds nothing. The signal handler runs on the thread it interrupts, so the program
// is stopped wherever it was, and the settling copes with every such point.
// Windows: a recursive lock. The console event handler runs on a thread of its own while the
// program's thread goes on; the lock makes it wait until no write, close or replacement of
// an output is under way, and it keeps the lock until the process has ended, so every later
// such step of the program waits for ever (the process ends meanwhile).
class OutputLock {
 public:
  OutputLock();
  ~OutputLock();
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;

  // True once the outputs were settled and the process is ending: what runs on the
  // handler's own thread from then on (the exit-time code of the runtime) must leave the
  // outputs alone, or it could undo the settling. Never true on POSIX.
  static bool settled();
};

}  // namespace ost::platform::detail
