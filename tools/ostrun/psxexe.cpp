/*
 * Checks the magic first, then decodes the start-up words from the raw header bytes.
 */
#include "psxexe.hpp"

#include "ost/bytes.hpp"

namespace ost::psxexe {

namespace {
constexpr std::uint8_t kMagic[9] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E', 0};
}  // namespace

bool has_magic(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < sizeof kMagic) return false;
  for (std::size_t i = 0; i < sizeof kMagic; ++i)
    if (bytes[i] != kMagic[i]) return false;
  return true;
}

std::optional<Header> parse_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize || !has_magic(bytes)) return std::nullopt;
  Header h;
  // Word 14, the last, starts at 16 + 4 * 14 = 72, well inside the 2048 bytes required above.
  for (std::size_t i = 0; i < kStartupWordCount; ++i)
    h.startup_words[i] = get_le32(bytes, kStartupWordsOffset + 4 * i);
  return h;
}

}  // namespace ost::psxexe
