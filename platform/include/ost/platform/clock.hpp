// A monotonic clock for time limits inside polling loops. Cheap enough to read now and then
// from a busy loop (no system call where the system offers a fast clock), but loops should
// still read it only every so many polls.
#pragma once

#include <cstdint>

namespace ost::platform {

// Milliseconds since an arbitrary fixed moment; never goes backwards.
std::uint64_t monotonic_ms();

}  // namespace ost::platform
