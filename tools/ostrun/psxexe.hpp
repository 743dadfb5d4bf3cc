// The PS-X EXE file: a 2048-byte header followed by the program bytes. The header starts
// with the magic "PS-X EXE" and a zero byte; from byte 16 on it holds fifteen little-endian
// start-up words (entry point, global pointer, load address, ...) that are handed to the
// console unchanged when the program starts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ost::psxexe {

inline constexpr std::size_t kHeaderSize = 2048;
inline constexpr std::size_t kStartupWordsOffset = 0x10;
inline constexpr std::size_t kStartupWordCount = 15;
// The most program bytes one upload carries: its length is a 32-bit number on the link.
inline constexpr std::uint64_t kMaxProgramBytes = 0xFFFFFFFFu;

// Indices of the start-up words that have a name.
enum StartupWord : std::size_t {
  kProgramCounter = 0,
  kGlobalPointer = 1,
  kLoadAddress = 2,
  kProgramSize = 3,
  kDataAddress = 4,
  kDataSize = 5,
  kZeroFillAddress = 6,
  kZeroFillSize = 7,
  kStackBase = 8,
  kStackOffset = 9,
};

struct Header {
  std::array<std::uint32_t, kStartupWordCount> startup_words{};

  std::uint32_t program_counter() const { return startup_words[kProgramCounter]; }
  std::uint32_t load_address() const { return startup_words[kLoadAddress]; }
  // The size the header claims; the tools go by the file length instead.
  std::uint32_t stated_program_size() const { return startup_words[kProgramSize]; }
};

// True when `bytes` begins with "PS-X EXE" followed by a zero byte (the magic is compared
// as a zero-terminated text, so "PS-X EXE!" is refused).
bool has_magic(std::span<const std::uint8_t> bytes);

// Reads the header from the first 2048 bytes of `bytes`. Nothing when fewer than 2048 bytes
// are given or the magic is wrong. Nothing else in the header is checked.
std::optional<Header> parse_header(std::span<const std::uint8_t> bytes);

// The number of program bytes in a file of `file_size` bytes (0 for a file of 2048 bytes
// or less).
inline std::uint64_t program_bytes(std::uint64_t file_size) {
  return file_size > kHeaderSize ? file_size - kHeaderSize : 0;
}

}  // namespace ost::psxexe
