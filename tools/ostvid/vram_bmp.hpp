// The VRAM image file: a 54-byte BMP header (file header and 40-byte information header)
// followed by a rectangle's pixel bytes exactly as the firmware moves them, two bytes per
// pixel, rows not padded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ost::vrambmp {

inline constexpr std::size_t kHeaderSize = 54;
using Header = std::array<std::uint8_t, kHeaderSize>;

// The header a download writes for a width x height rectangle of `pixel_bytes` bytes.
Header make_header(std::uint16_t width, std::uint16_t height, std::uint32_t pixel_bytes);

// Why a file of `file_length` bytes that starts with `header` cannot be uploaded to a width x
// height rectangle, or nothing when it can: its header must describe exactly that rectangle
// at 16 bits per pixel, uncompressed, with the pixels right after the 54 header bytes, and
// the file must hold all width x height x 2 pixel bytes.
std::optional<std::string> upload_problem(std::span<const std::uint8_t, kHeaderSize> header,
                                          std::uint64_t file_length, std::uint16_t width,
                                          std::uint16_t height);

}  // namespace ost::vrambmp
