// Which kind of system the program is built for, for the few places outside this library
// that must choose at compile time (expected texts, names of devices).
#pragma once

namespace ost::platform {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// The file that discards everything written to it.
inline constexpr const char* kNullDevice = kWindows ? "NUL" : "/dev/null";

}  // namespace ost::platform
