// The outputs that a terminating signal must settle, shared by the code that registers them
// and the signal handler.
#pragma once

#include <atomic>

namespace ost::platform {
class UnfinishedOutput;
}

namespace ost::platform::detail {

// Enough for every segment file of the largest program ostpack converts, and a download.
inline constexpr int kUnfinishedSlots = 256;
// A slot holds a registered output or null. Written by the program, read by the handler.
extern std::atomic<const UnfinishedOutput*> g_unfinished[kUnfinishedSlots];

// Makes the terminating signals run the handler that settles the registered outputs, also
// when there is no terminal (idempotent). Nothing on Windows.
void install_terminate_handlers();
// Settles every registered output; called by that handler. Async-signal-safe.
void settle_unfinished_outputs_after_signal();

}  // namespace ost::platform::detail
