#include "ost/vconsole/link_end.hpp"

namespace ost::vconsole {

void LinkEnd::complete(std::uint8_t from_pc) {
  const std::uint8_t console_byte = out();
  if (flips_now() && flips_pc_byte()) from_pc ^= 0x01;
  ++moved_;
  if (full_duplex_) {
    if (transcript_ != nullptr) std::fprintf(transcript_, "X %02X %02X\n", from_pc, console_byte);
    last_in_ = from_pc;
  } else if (receiving_) {
    if (transcript_ != nullptr) std::fprintf(transcript_, "S %02X\n", from_pc);
    last_in_ = from_pc;
    if (op_ == Op::exchange) {
      // The answer half of an XLink exchange follows; the firmware resumes after it.
      receiving_ = false;
      return;
    }
  } else {
    if (transcript_ != nullptr) std::fprintf(transcript_, "R %02X\n", console_byte);
  }
  waiting_ = false;
  std::coroutine_handle<> h = handle_;
  handle_ = {};
  h.resume();
}

}  // namespace ost::vconsole
