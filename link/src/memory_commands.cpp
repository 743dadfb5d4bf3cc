// Memory commands: the mode 0 and mode 6 upload and download pairs.
#include "ost/link/memory_commands.hpp"

namespace ost::link {

namespace {

constexpr std::uint8_t kMemoryUpload = 0x14;
constexpr std::uint8_t kMemoryDownload = 0x15;
constexpr std::uint8_t kIngameDownload = 0x17;
constexpr std::uint8_t kIngameUpload = 0x18;
constexpr std::uint8_t kMarkerO = 0x4F;  // 'O'
constexpr std::uint8_t kMarkerK = 0x4B;  // 'K'

// Command byte, address and length; the checksum starts over only when all of them moved.
Result begin_address_length(std::uint8_t command, std::uint32_t address, std::uint32_t length) {
  if (Result r = begin_command(command)) return r;
  if (Result r = send_u32(address)) return r;
  if (Result r = send_u32(length)) return r;
  reset_transfer_checksum();
  return RESULT_OK;
}

}  // namespace

// The length is sent but not kept, so the caller has to move that many body bytes itself before
// calling end_memory_upload().
Result begin_memory_upload(std::uint32_t address, std::uint32_t length) {
  return begin_address_length(kMemoryUpload, address, length);
}

Result end_memory_upload() {
  return close_with_short_checksum();
}

Result begin_memory_download(std::uint32_t address, std::uint32_t length) {
  return begin_address_length(kMemoryDownload, address, length);
}

Result end_memory_download() {
  return close_with_short_checksum();
}

Result begin_ingame_download(std::uint32_t address, std::uint32_t length) {
  if (Result r = begin_command(kIngameDownload)) return r;
  // Four bytes arrive between the command byte and the address. They have to be read here, or
  // later reads would take them for body data.
  if (Result r = receive_ignored_bytes(4)) return r;
  if (Result r = send_u32(address)) return r;
  if (Result r = send_u32(length)) return r;
  reset_transfer_checksum();
  return RESULT_OK;
}

// Closes in three steps: the one-byte checksum is compared, eight zero bytes are sent, and the
// answer must be 'O' followed by 'K'. A checksum mismatch returns before the zeros are sent.
Result end_ingame_download() {
  if (Result r = close_with_short_checksum()) return r;
  for (int i = 0; i < 8; ++i) {
    if (Result r = send_byte(0x00)) return r;
  }
  std::uint8_t marker = 0;
  if (Result r = receive_byte(&marker)) return r;
  if (marker != kMarkerO) {
    note_wrong_byte(kMarkerO, marker);
    return RESULT_COMM_FAILED;
  }
  if (Result r = receive_byte(&marker)) return r;
  if (marker != kMarkerK) {
    note_wrong_byte(kMarkerK, marker);
    return RESULT_COMM_FAILED;
  }
  return RESULT_OK;
}

Result begin_ingame_upload(std::uint32_t address, std::uint32_t length) {
  if (Result r = begin_command(kIngameUpload)) return r;
  if (Result r = send_u32(address)) return r;
  if (Result r = send_u32(length)) return r;
  // This extra zero byte belongs to the header, so it goes out before the reset and is not counted
  // as body.
  if (Result r = send_byte(0x00)) return r;
  reset_transfer_checksum();
  return RESULT_OK;
}

// Nothing is exchanged or compared here, so the record's step stays at body.
Result end_ingame_upload() {
  return RESULT_OK;
}

}  // namespace ost::link
