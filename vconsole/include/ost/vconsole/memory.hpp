// The console's address space as the memory commands see it: 2 MiB of main RAM at
// 0x80000000, mirrored four times in its 8 MiB window and in the KUSEG (0x00000000) and
// KSEG1 (0xA0000000) segments, and a 512 KiB BIOS ROM at 0xBFC00000 (also 0x1FC00000 and
// 0x9FC00000) with synthetic, deterministic contents. Writes to ROM are ignored; addresses
// outside both read as nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ost/vconsole/state.hpp"

namespace ost::vconsole {

class MemoryMap {
 public:
  static constexpr std::uint32_t kRamSize = 2u << 20;
  static constexpr std::uint32_t kRomSize = 512u << 10;
  static constexpr std::uint32_t kRamBase = 0x80000000u;
  static constexpr std::uint32_t kRomBase = 0xBFC00000u;

  // RAM lives in the state store (ram.bin); ROM is made anew each run. Use it as
  // state.component<MemoryMap>().
  explicit MemoryMap(StateStore& state);

  std::optional<std::uint8_t> read(std::uint32_t address) const;
  // False when nothing writable is at the address (ROM or unmapped).
  bool write(std::uint32_t address, std::uint8_t value);

  std::vector<std::uint8_t>& ram() { return ram_; }
  const std::vector<std::uint8_t>& rom() const { return rom_; }

  // The ROM's contents: a fixed header text, then a deterministic byte pattern.
  static void make_rom(std::vector<std::uint8_t>& rom);

 private:
  std::vector<std::uint8_t>& ram_;
  std::vector<std::uint8_t>& rom_;
};

}  // namespace ost::vconsole
