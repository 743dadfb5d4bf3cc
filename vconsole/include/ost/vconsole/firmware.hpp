// The firmware model: the greeting, firmware modes and a table of command handlers per
// mode. Each family of commands lives in its own source file and registers its handlers
// from register_all_commands().
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ost/vconsole/link_end.hpp"
#include "ost/vconsole/settings.hpp"
#include "ost/vconsole/state.hpp"
#include "ost/vconsole/task.hpp"

namespace ost::vconsole {

class Firmware;
using CommandHandler = Task<void> (*)(Firmware&);

class Firmware {
 public:
  // No firmware mode is in force until the PC enters one.
  static constexpr int kNoMode = -1;
  static constexpr int kAnyMode = -2;
  static constexpr int kModeCount = 8;

  Firmware(LinkEnd& link, StateStore& state, const Settings& settings);

  // Registers a handler for a command byte in one firmware mode (or in every mode).
  void register_command(int mode, std::uint8_t command, CommandHandler handler);
  // Starts the firmware: it runs until it waits for its first byte.
  void start();

  LinkEnd& link() { return link_; }
  StateStore& state() { return state_; }
  const Settings& settings() const { return settings_; }
  int mode() const { return mode_; }
  void set_mode(int mode) { mode_ = mode; }
  void log(const std::string& line) { state_.log(line); }

  // Wire numbers, most significant byte first.
  Task<std::uint16_t> receive_u16();
  Task<std::uint32_t> receive_u32();
  Task<void> send_u16(std::uint16_t value);
  Task<void> send_u32(std::uint32_t value);

 private:
  Task<void> main_loop();
  CommandHandler find(std::uint8_t command) const;

  LinkEnd& link_;
  StateStore& state_;
  const Settings& settings_;
  int mode_ = kNoMode;
  std::array<CommandHandler, 256> any_mode_{};
  std::array<std::array<CommandHandler, 256>, kModeCount> by_mode_{};
  Task<void> main_;
};

// A number in upper-case hexadecimal, at least `width` digits, for the console's log.
std::string hex(std::uint64_t value, int width = 1);

// Body bytes from the PC written to memory from `address` on, and memory sent to the PC,
// each with the low 8 bits of the bytes' sum, as the memory commands of both modes move them.
struct MemoryBodyIn {
  std::uint8_t sum = 0;
  std::uint32_t not_writable = 0;  // bytes that fell on ROM or unmapped addresses
};
class MemoryMap;
Task<MemoryBodyIn> receive_into_memory(Firmware& fw, MemoryMap& memory, std::uint32_t address,
                                       std::uint32_t length);
// Unmapped addresses give 0: the virtual console models no bus error.
Task<std::uint8_t> send_from_memory(Firmware& fw, const MemoryMap& memory, std::uint32_t address,
                                    std::uint32_t length);

// Registers every command family the virtual console knows.
void register_all_commands(Firmware& firmware);
// The commands every mode shares: enter_mode and leave_mode.
void register_mode_commands(Firmware& firmware);

}  // namespace ost::vconsole
