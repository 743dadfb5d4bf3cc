// VRAM commands: see vram_commands.hpp.
#include "ost/link/vram_commands.hpp"

namespace ost::link {

namespace {
constexpr std::uint8_t kVramDownload = 0x11;
constexpr std::uint8_t kVramUpload = 0x12;

// The header is eight bytes after the command: x, y, width and height, each high byte first.
Result begin_vram_transfer(std::uint8_t command, const VramRect& rect) {
  if (Result r = begin_command(command)) return r;
  if (Result r = send_u16(rect.x)) return r;
  if (Result r = send_u16(rect.y)) return r;
  if (Result r = send_u16(rect.width)) return r;
  if (Result r = send_u16(rect.height)) return r;
  reset_transfer_checksum();
  return RESULT_OK;
}
}  // namespace

std::uint32_t vram_byte_count(const VramRect& rect) {
  // Two bytes for each unit of area, so 320 by 240 gives 153600. The cast comes first so that the
  // product is computed in 32 unsigned bits.
  return static_cast<std::uint32_t>(rect.width) * rect.height * 2u;
}

Result begin_vram_download(const VramRect& rect) {
  return begin_vram_transfer(kVramDownload, rect);
}

// Neither VRAM transfer has a closing exchange, so the running checksum is not compared.
Result end_vram_download() {
  return RESULT_OK;
}

Result begin_vram_upload(const VramRect& rect) {
  return begin_vram_transfer(kVramUpload, rect);
}

Result end_vram_upload() {
  return RESULT_OK;
}

}  // namespace ost::link
