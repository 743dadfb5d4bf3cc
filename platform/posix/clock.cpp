#include "ost/platform/clock.hpp"

#include <time.h>

namespace ost::platform {

std::uint64_t monotonic_ms() {
  struct timespec t {};
  // CLOCK_MONOTONIC is read without a system call on Linux (vDSO).
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000u +
         static_cast<std::uint64_t>(t.tv_nsec) / 1000000u;
}

}  // namespace ost::platform
