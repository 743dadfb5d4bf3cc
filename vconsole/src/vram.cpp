#include "ost/vconsole/vram.hpp"

#include <array>

#include "ost/bytes.hpp"

namespace ost::vconsole {

namespace {

std::size_t offset_of(std::uint32_t x, std::uint32_t y) {
  return (static_cast<std::size_t>(y % Vram::kHeight) * Vram::kWidth + x % Vram::kWidth) * 2;
}

void put(std::vector<std::uint8_t>& bytes, std::uint32_t x, std::uint32_t y, std::uint16_t v) {
  put_le16(bytes, offset_of(x, y), v);
}

// 5 x 7 letters of the word drawn into the test picture, one row per byte (bit 4 leftmost).
constexpr std::array<std::array<std::uint8_t, 7>, 6> kLetters = {{
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // O
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},  // S
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // T
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},  // R
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // E
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},  // L
}};

}  // namespace

Vram::Vram(StateStore& state) : bytes_(state.blob("vram.bin", kBytes, make_picture)) {}

std::uint16_t Vram::pixel(std::uint32_t x, std::uint32_t y) const {
  return get_le16(bytes_, offset_of(x, y));
}

void Vram::set_pixel(std::uint32_t x, std::uint32_t y, std::uint16_t value) {
  put(bytes_, x, y, value);
}

void Vram::make_picture(std::vector<std::uint8_t>& bytes) {
  bytes.assign(kBytes, 0);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const bool light = ((x / 64) + (y / 64)) % 2 != 0;
      put(bytes, x, y, light ? rgb555(6, 6, 8) : rgb555(3, 3, 5));
    }
  }
  // Colour bars over the upper two thirds of the display area, white on the left.
  constexpr std::array<std::uint16_t, 8> bars = {
      rgb555(31, 31, 31), rgb555(31, 31, 0), rgb555(0, 31, 31), rgb555(0, 31, 0),
      rgb555(31, 0, 31),  rgb555(31, 0, 0),  rgb555(0, 0, 31),  rgb555(0, 0, 0)};
  for (std::uint32_t y = 0; y < 160; ++y)
    for (std::uint32_t x = 0; x < 320; ++x)
      put(bytes, x, y, bars[x / 40]);
  // A grey ramp from black on the left to white on the right.
  for (std::uint32_t y = 160; y < 200; ++y)
    for (std::uint32_t x = 0; x < 320; ++x) {
      const unsigned level = x / 10;
      put(bytes, x, y, rgb555(level, level, level));
    }
  // The word OSTREL, white on black, each letter pixel 4 x 4 screen pixels.
  for (std::uint32_t y = 200; y < 240; ++y)
    for (std::uint32_t x = 0; x < 320; ++x)
      put(bytes, x, y, 0);
  constexpr std::uint32_t kScale = 4;
  constexpr std::uint32_t kLeft = (320 - 6 * 6 * kScale) / 2;
  constexpr std::uint32_t kTop = 206;
  for (std::uint32_t letter = 0; letter < kLetters.size(); ++letter)
    for (std::uint32_t row = 0; row < 7; ++row)
      for (std::uint32_t col = 0; col < 5; ++col) {
        if ((kLetters[letter][row] & (0x10u >> col)) == 0) continue;
        for (std::uint32_t dy = 0; dy < kScale; ++dy)
          for (std::uint32_t dx = 0; dx < kScale; ++dx)
            put(bytes, kLeft + (letter * 6 + col) * kScale + dx, kTop + row * kScale + dy,
                rgb555(31, 31, 31));
      }
}

std::vector<std::uint8_t> Vram::viewable_bmp(const PixelRect& rect) const {
  const std::size_t row_bytes = (static_cast<std::size_t>(rect.width) * 3 + 3) & ~std::size_t{3};
  const std::size_t image = row_bytes * rect.height;
  std::vector<std::uint8_t> out(54 + image, 0);
  out[0] = 'B';
  out[1] = 'M';
  put_le32(out, 2, static_cast<std::uint32_t>(out.size()));
  put_le32(out, 10, 54);
  put_le32(out, 14, 40);
  put_le32(out, 18, rect.width);
  put_le32(out, 22, rect.height);  // positive: the last row of the picture comes first
  put_le16(out, 26, 1);
  put_le16(out, 28, 24);
  put_le32(out, 34, static_cast<std::uint32_t>(image));
  const auto widen = [](unsigned five) {
    return static_cast<std::uint8_t>((five << 3) | (five >> 2));
  };
  for (std::uint32_t row = 0; row < rect.height; ++row) {
    std::size_t at = 54 + row_bytes * (rect.height - 1 - row);
    for (std::uint32_t col = 0; col < rect.width; ++col) {
      const std::uint16_t p = pixel(rect.x + col, rect.y + row);
      out[at++] = widen((p >> 10) & 31u);  // blue, green, red
      out[at++] = widen((p >> 5) & 31u);
      out[at++] = widen(p & 31u);
    }
  }
  return out;
}

}  // namespace ost::vconsole
