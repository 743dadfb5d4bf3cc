#include "ost/platform/clock.hpp"

#include <windows.h>

namespace ost::platform {

std::uint64_t monotonic_ms() {
  // The tick count is read from shared memory, without a call into the kernel.
  return ::GetTickCount64();
}

}  // namespace ost::platform
