// The firmware's end of the link: the byte slots the firmware offers, and the adapter's
// calls that complete them. The firmware mirrors the PC: when the PC exchanges, it
// exchanges; when the PC sends, it receives; when the PC receives, it sends.
#pragma once

#include <coroutine>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace ost::vconsole {

class LinkEnd {
 public:
  enum class Op : std::uint8_t { exchange, send, receive };

  explicit LinkEnd(bool full_duplex) : full_duplex_(full_duplex) {}

  struct Awaiter {
    LinkEnd& link;
    Op op;
    std::uint8_t out;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) noexcept { link.post(op, out, h); }
    std::uint8_t await_resume() const noexcept { return link.last_in_; }
  };

  // Firmware side. An exchange answers `out` to the byte it receives: on the full-duplex
  // adapters in the same slot (so `out` is latched before the PC's byte arrives), on XLink
  // as a receive followed by a send.
  Awaiter exchange(std::uint8_t out) { return {*this, Op::exchange, out}; }
  Awaiter send(std::uint8_t out) { return {*this, Op::send, out}; }
  Awaiter receive() { return {*this, Op::receive, 0}; }

  // Adapter side. A slot can complete only when the firmware has posted its half and the
  // link has not gone silent.
  bool ready() const { return waiting_ && moved_ < silent_after_; }
  // On XLink: whether the posted half is a receive (the PC sends) or a send.
  bool console_receives() const { return receiving_; }
  // The byte the console offers in the posted slot.
  std::uint8_t out() const { return flips_now() && !flips_pc_byte() ? out_ ^ 0x01 : out_; }
  // Completes the posted slot with the PC's byte (ignored when the console sends on XLink)
  // and runs the firmware to its next slot.
  void complete(std::uint8_t from_pc);

  bool full_duplex() const { return full_duplex_; }
  std::uint64_t slots_completed() const { return moved_; }
  // From this many completed slots on the console says nothing more.
  void set_silent_after(std::uint64_t slots) { silent_after_ = slots; }
  // The byte that moves in this slot (1-based; 0 for none) arrives with its lowest bit
  // flipped: the PC's byte when the console receives, else the console's byte.
  void set_flip_slot(std::uint64_t slot) { flip_slot_ = slot; }
  // Every completed slot is written as a line: "X pc console" on the full-duplex adapters,
  // "S pc" (the PC sent) and "R console" (the PC received) on XLink.
  void set_transcript(std::FILE* file) { transcript_ = file; }

 private:
  void post(Op op, std::uint8_t out, std::coroutine_handle<> h) {
    handle_ = h;
    op_ = op;
    out_ = op == Op::receive ? 0x00 : out;
    receiving_ = op != Op::send;
    waiting_ = true;
  }

  bool flips_now() const { return flip_slot_ != 0 && moved_ + 1 == flip_slot_; }
  bool flips_pc_byte() const { return full_duplex_ ? op_ == Op::receive : receiving_; }

  bool full_duplex_;
  bool waiting_ = false;
  bool receiving_ = false;
  Op op_ = Op::receive;
  std::uint8_t out_ = 0;
  std::uint8_t last_in_ = 0;
  std::coroutine_handle<> handle_;
  std::uint64_t moved_ = 0;
  std::uint64_t silent_after_ = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t flip_slot_ = 0;
  std::FILE* transcript_ = nullptr;
};

}  // namespace ost::vconsole
