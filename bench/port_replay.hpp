// Times the PC side's own work: one transfer is run against the virtual console while every
// value the port answers is recorded; the same transfer then runs against the recording, so
// each register access costs only a trivial call and the time left is our own.
#pragma once

#include <cstdint>
#include <vector>

#include "ost/link/link.hpp"
#include "ost/vconsole/console.hpp"

namespace ost::bench {

class PortRecording {
 public:
  // Runs `transfer` against `console` with the link bound through the recorder.
  template <typename Transfer>
  link::Result record(vconsole::VirtualConsole& console, Transfer&& transfer) {
    reads_.clear();
    console_ = &console;
    active() = this;
    link::bind_port_functions(&record_read, &record_write);
    const link::Result r = transfer();
    console_ = nullptr;
    return r;
  }
  // Binds the link to the recording, from its start.
  void replay() {
    next_ = 0;
    active() = this;
    link::bind_port_functions(&replay_read, &replay_write);
  }
  // Whether the last replay took exactly the recorded reads (so it went the same way).
  bool replayed_exactly() const { return next_ == reads_.size(); }

 private:
  static PortRecording*& active() {
    static PortRecording* p = nullptr;
    return p;
  }
  static std::uint8_t record_read(std::uint16_t port) {
    const std::uint8_t v = active()->console_->read_port(port);
    active()->reads_.push_back(v);
    return v;
  }
  static void record_write(std::uint16_t port, std::uint8_t value) {
    active()->console_->write_port(port, value);
  }
  static std::uint8_t replay_read(std::uint16_t) {
    PortRecording& self = *active();
    return self.next_ < self.reads_.size() ? self.reads_[self.next_++] : 0xFF;
  }
  static void replay_write(std::uint16_t, std::uint8_t) {}

  vconsole::VirtualConsole* console_ = nullptr;
  std::vector<std::uint8_t> reads_;
  std::size_t next_ = 0;
};

}  // namespace ost::bench
