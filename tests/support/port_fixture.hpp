// Binds the link library's port functions to a test double: a scripted register file that
// records every access, or a virtual console running in process.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ost/link/link.hpp"
#include "ost/vconsole/console.hpp"

namespace ost::test {

struct PortAccess {
  char kind;  // 'R' or 'W'
  unsigned offset;
  std::uint8_t value;
  bool operator==(const PortAccess&) const = default;
};

// A register file whose reads come from a script: each read of an offset takes the next
// scripted value for it (the last one repeats). Every access is recorded.
class ScriptedPort {
 public:
  explicit ScriptedPort(std::uint16_t base = 0x378) : base_(base) {
    instance() = this;
    link::bind_port_functions(&read_tramp, &write_tramp);
    link::set_link_port(base);
  }
  ~ScriptedPort() { instance() = nullptr; }

  void script(unsigned offset, std::vector<std::uint8_t> values) {
    reads_[offset] = std::deque<std::uint8_t>(values.begin(), values.end());
  }
  // Called after every access with the number of accesses so far.
  std::function<void(std::size_t)> on_access;
  const std::vector<PortAccess>& log() const { return log_; }
  std::size_t reads_of(unsigned offset) const {
    std::size_t n = 0;
    for (const auto& a : log_)
      n += a.kind == 'R' && a.offset == offset;
    return n;
  }

 private:
  static ScriptedPort*& instance() {
    static ScriptedPort* p = nullptr;
    return p;
  }
  static std::uint8_t read_tramp(std::uint16_t port) {
    ScriptedPort& self = *instance();
    const unsigned offset = static_cast<std::uint16_t>(port - self.base_);
    auto& q = self.reads_[offset];
    std::uint8_t v = 0xFF;
    if (!q.empty()) {
      v = q.front();
      if (q.size() > 1) q.pop_front();
    }
    self.record({'R', offset, v});
    if (self.on_access) self.on_access(self.log_.size());
    return v;
  }
  static void write_tramp(std::uint16_t port, std::uint8_t value) {
    ScriptedPort& self = *instance();
    self.record({'W', static_cast<std::uint16_t>(port - self.base_), value});
    if (self.on_access) self.on_access(self.log_.size());
  }

  // A wait that never ends in a test is a fault of the test or of the driver: stop it.
  void record(PortAccess a) {
    if (log_.size() >= 1'000'000) throw std::runtime_error("port script: runaway wait");
    log_.push_back(a);
  }

  std::uint16_t base_;
  std::deque<std::uint8_t> reads_[8];
  std::vector<PortAccess> log_;
};

// A virtual console in process, bound as the link library's port.
class InProcessConsole {
 public:
  explicit InProcessConsole(vconsole::Settings settings, std::string state_dir = {})
      : console_(
            std::make_unique<vconsole::VirtualConsole>(std::move(settings), std::move(state_dir))) {
    instance() = console_.get();
    link::bind_port_functions(&read_tramp, &write_tramp);
    link::set_link_port(console_->base_port());
    link::select_link(static_cast<std::uint8_t>(console_->adapter()));
  }
  ~InProcessConsole() { instance() = nullptr; }
  vconsole::VirtualConsole& operator*() { return *console_; }
  vconsole::VirtualConsole* operator->() { return console_.get(); }

  // Settings for an adapter with the given noise.
  static vconsole::Settings settings(std::string adapter, unsigned latency = 3, unsigned bounce = 2,
                                     unsigned seed = 1) {
    vconsole::Settings s;
    s.set("adapter", adapter);
    s.set("latency", std::to_string(latency));
    s.set("bounce", std::to_string(bounce));
    s.set("seed", std::to_string(seed));
    return s;
  }

 private:
  static vconsole::VirtualConsole*& instance() {
    static vconsole::VirtualConsole* p = nullptr;
    return p;
  }
  static std::uint8_t read_tramp(std::uint16_t port) { return instance()->read_port(port); }
  static void write_tramp(std::uint16_t port, std::uint8_t value) {
    instance()->write_port(port, value);
  }
  std::unique_ptr<vconsole::VirtualConsole> console_;
};

// Keys for the link library's waits: a queue that the test fills, optionally only from a
// given number of key checks on.
class ScriptedKeys {
 public:
  ScriptedKeys() {
    instance() = this;
    link::set_key_functions(&waiting_tramp, &read_tramp);
  }
  ~ScriptedKeys() {
    instance() = nullptr;
    link::reset_key_functions();
  }
  void press(int key) { keys_.push_back(key); }
  std::size_t checks() const { return checks_; }
  std::size_t keys_read() const { return read_; }
  bool empty() const { return keys_.empty(); }

 private:
  static ScriptedKeys*& instance() {
    static ScriptedKeys* p = nullptr;
    return p;
  }
  static bool waiting_tramp() {
    ++instance()->checks_;
    return !instance()->keys_.empty();
  }
  static int read_tramp() {
    ScriptedKeys& self = *instance();
    if (self.keys_.empty()) return -1;
    int k = self.keys_.front();
    self.keys_.pop_front();
    ++self.read_;
    return k;
  }
  std::deque<int> keys_;
  std::size_t checks_ = 0;
  std::size_t read_ = 0;
};

}  // namespace ost::test
