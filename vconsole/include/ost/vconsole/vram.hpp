// The console's video memory as the VRAM commands see it: 1024 x 512 pixels of 16 bits
// (bits 0-4 red, 5-9 green, 10-14 blue, bit 15 the mask bit), kept in the state store as
// vram.bin, row after row, each pixel low byte first. A fresh console holds a test picture
// in its display area so a grab shows something recognisable.
#pragma once

#include <cstdint>
#include <vector>

#include "ost/vconsole/state.hpp"

namespace ost::vconsole {

struct PixelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class Vram {
 public:
  static constexpr std::uint32_t kWidth = 1024;
  static constexpr std::uint32_t kHeight = 512;
  static constexpr std::uint32_t kBytes = kWidth * kHeight * 2;

  // Use it as state.component<Vram>().
  explicit Vram(StateStore& state);

  // Coordinates wrap at the edges of video memory (x modulo 1024, y modulo 512).
  std::uint16_t pixel(std::uint32_t x, std::uint32_t y) const;
  void set_pixel(std::uint32_t x, std::uint32_t y, std::uint16_t value);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  // The first contents of a fresh console: a dark checkerboard over all of video memory and,
  // in the 320 x 240 display area at (0, 0), colour bars, a grey ramp and the word OSTREL.
  static void make_picture(std::vector<std::uint8_t>& bytes);

  // A rectangle (wrapping like the commands do) as a standard 24-bit BMP file with the
  // colours converted to 8 bits per channel, for a person to look at.
  std::vector<std::uint8_t> viewable_bmp(const PixelRect& rect) const;

 private:
  std::vector<std::uint8_t>& bytes_;
};

// A 15-bit colour from 5-bit red, green and blue.
constexpr std::uint16_t rgb555(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint16_t>((r & 31u) | ((g & 31u) << 5) | ((b & 31u) << 10));
}

}  // namespace ost::vconsole
