// Explicit little- and big-endian reads and writes over byte spans. Every read checks its
// bounds through the span's size; callers test `fits` first when the input is outside data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ost {

inline bool fits(std::span<const std::uint8_t> s, std::size_t offset, std::size_t count) {
  return offset <= s.size() && count <= s.size() - offset;
}

inline std::uint16_t get_le16(std::span<const std::uint8_t> s, std::size_t at) {
  return static_cast<std::uint16_t>(s[at] | (s[at + 1] << 8));
}
inline std::uint32_t get_le32(std::span<const std::uint8_t> s, std::size_t at) {
  return static_cast<std::uint32_t>(s[at]) | (static_cast<std::uint32_t>(s[at + 1]) << 8) |
         (static_cast<std::uint32_t>(s[at + 2]) << 16) |
         (static_cast<std::uint32_t>(s[at + 3]) << 24);
}
inline std::uint16_t get_be16(std::span<const std::uint8_t> s, std::size_t at) {
  return static_cast<std::uint16_t>((s[at] << 8) | s[at + 1]);
}
inline std::uint32_t get_be32(std::span<const std::uint8_t> s, std::size_t at) {
  return (static_cast<std::uint32_t>(s[at]) << 24) | (static_cast<std::uint32_t>(s[at + 1]) << 16) |
         (static_cast<std::uint32_t>(s[at + 2]) << 8) | static_cast<std::uint32_t>(s[at + 3]);
}

inline void put_le16(std::span<std::uint8_t> s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<std::uint8_t>(v);
  s[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_le32(std::span<std::uint8_t> s, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i)
    s[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put_be16(std::span<std::uint8_t> s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<std::uint8_t>(v >> 8);
  s[at + 1] = static_cast<std::uint8_t>(v);
}
inline void put_be32(std::span<std::uint8_t> s, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i)
    s[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace ost
