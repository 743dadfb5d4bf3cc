#include "ost/vconsole/memory.hpp"

#include <cstring>

namespace ost::vconsole {

namespace {

// Physical address of a KUSEG/KSEG0/KSEG1 address.
std::uint32_t physical(std::uint32_t address) {
  const std::uint32_t segment = address >> 29;
  if (segment == 4 || segment == 5) return address & 0x1FFFFFFFu;  // KSEG0, KSEG1
  if (segment == 0) return address;                                // KUSEG
  return 0xFFFFFFFFu;                                              // KSEG2: unmapped here
}

}  // namespace

MemoryMap::MemoryMap(StateStore& state)
    : ram_(state.blob("ram.bin", kRamSize, nullptr)),
      rom_(state.blob(
          "rom.bin", kRomSize, [](std::vector<std::uint8_t>& r) { make_rom(r); }, false)) {}

void MemoryMap::make_rom(std::vector<std::uint8_t>& rom) {
  rom.assign(kRomSize, 0);
  static constexpr char kHeader[] = "Ostrel virtual console BIOS (synthetic)";
  std::memcpy(rom.data(), kHeader, sizeof kHeader);
  std::uint32_t x = 0x12345678u;
  for (std::size_t i = 0x100; i < rom.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    rom[i] = static_cast<std::uint8_t>(x >> 24);
  }
}

std::optional<std::uint8_t> MemoryMap::read(std::uint32_t address) const {
  const std::uint32_t p = physical(address);
  if (p < 0x00800000u) return ram_[p & (kRamSize - 1)];
  if (p >= 0x1FC00000u && p < 0x1FC00000u + kRomSize) return rom_[p - 0x1FC00000u];
  return std::nullopt;
}

bool MemoryMap::write(std::uint32_t address, std::uint8_t value) {
  const std::uint32_t p = physical(address);
  if (p < 0x00800000u) {
    ram_[p & (kRamSize - 1)] = value;
    return true;
  }
  return false;
}

}  // namespace ost::vconsole
