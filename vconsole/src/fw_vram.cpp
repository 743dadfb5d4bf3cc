// Mode 2 VRAM commands of the firmware: 0x11 sends a rectangle of video memory to the PC,
// 0x12 writes the PC's bytes into one. The rectangle comes as x, y, width and height (16
// bits each); the body is width x height x 2 bytes counted in 32 bits, like the PC counts
// them, rows from the top, each row from the left, each pixel low byte first. There is no
// checksum and no closing.
//
// A rectangle that reaches past the right or bottom edge wraps around to the left or top
// (x modulo 1024, y modulo 512): the virtual console never refuses a rectangle, since the PC
// moves the announced bytes in any case and has no way to hear a refusal.
#include <string>

#include "ost/vconsole/firmware.hpp"
#include "ost/vconsole/vram.hpp"

namespace ost::vconsole {

namespace {

struct Rect {
  std::uint16_t x, y, width, height;
  std::uint32_t bytes() const { return static_cast<std::uint32_t>(width) * height * 2u; }
  // Pixel k of the rectangle in row order, as VRAM coordinates before wrapping.
  std::uint32_t column(std::uint32_t k) const { return x + k % width; }
  std::uint32_t row(std::uint32_t k) const { return y + k / width; }
  std::string text() const {
    return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + "x" +
           std::to_string(height);
  }
};

Task<Rect> receive_rect(Firmware& fw) {
  Rect r{};
  r.x = co_await fw.receive_u16();
  r.y = co_await fw.receive_u16();
  r.width = co_await fw.receive_u16();
  r.height = co_await fw.receive_u16();
  co_return r;
}

Task<void> vram_download(Firmware& fw) {
  const Rect rect = co_await receive_rect(fw);
  const Vram& vram = fw.state().component<Vram>();
  const std::uint32_t count = rect.bytes();
  for (std::uint32_t n = 0; n < count; n += 2) {
    const std::uint32_t k = n / 2;
    const std::uint16_t p = vram.pixel(rect.column(k), rect.row(k));
    co_await fw.link().send(static_cast<std::uint8_t>(p));
    co_await fw.link().send(static_cast<std::uint8_t>(p >> 8));
  }
  fw.log("vram_download " + rect.text() + " bytes " + std::to_string(count));
}

Task<void> vram_upload(Firmware& fw) {
  const Rect rect = co_await receive_rect(fw);
  Vram& vram = fw.state().component<Vram>();
  const std::uint32_t count = rect.bytes();
  for (std::uint32_t n = 0; n < count; n += 2) {
    const unsigned lo = co_await fw.link().receive();
    const unsigned hi = co_await fw.link().receive();
    const std::uint32_t k = n / 2;
    vram.set_pixel(rect.column(k), rect.row(k), static_cast<std::uint16_t>(lo | (hi << 8)));
  }
  fw.log("vram_upload " + rect.text() + " bytes " + std::to_string(count));
}

}  // namespace

void register_vram_commands(Firmware& firmware) {
  firmware.register_command(2, 0x11, vram_download);
  firmware.register_command(2, 0x12, vram_upload);
}

}  // namespace ost::vconsole
