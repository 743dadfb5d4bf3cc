// Memory card commands: directory, image download and upload, file removal and file write.
#include "ost/link/card_commands.hpp"

namespace ost::link {

namespace {

constexpr std::uint8_t kCardDownload = 0x14;
constexpr std::uint8_t kCardUpload = 0x15;
constexpr std::uint8_t kCardDirectory = 0x17;
constexpr std::uint8_t kCardFileWrite = 0x19;
constexpr std::uint8_t kCardRemove = 0x1A;

// Command byte, slot, start and length of an image transfer; the checksum starts over only
// when all of them moved.
Result begin_image(std::uint8_t command, std::uint8_t slot, std::uint16_t start,
                   std::uint32_t length) {
  if (Result r = begin_command(command)) return r;
  if (Result r = send_byte(slot)) return r;
  if (Result r = send_u16(start)) return r;
  if (Result r = send_u32(length)) return r;
  reset_transfer_checksum();
  return RESULT_OK;
}

}  // namespace

Result begin_card_directory(std::uint8_t slot, std::uint16_t* record_count) {
  if (Result r = begin_command(kCardDirectory)) return r;
  if (Result r = send_byte(slot)) return r;
  std::uint16_t count = 0;
  if (Result r = receive_u16(&count)) return r;
  if (record_count != nullptr) *record_count = count;
  set_transfer_size(count);
  reset_transfer_checksum();
  return RESULT_OK;
}

Result end_card_directory() {
  if (transfer_size() != 0) return close_with_long_checksum();
  return receive_ignored_bytes(2);
}

Result begin_card_download(std::uint8_t slot, std::uint16_t start, std::uint32_t length) {
  return begin_image(kCardDownload, slot, start, length);
}

Result end_card_download() {
  return close_with_long_checksum();
}

Result begin_card_upload(std::uint8_t slot, std::uint16_t start, std::uint32_t length) {
  return begin_image(kCardUpload, slot, start, length);
}

Result end_card_upload() {
  if (Result r = send_checksum()) return r;
  return receive_ignored_bytes(2);
}

Result remove_card_file(std::uint8_t slot, std::uint8_t index) {
  if (Result r = begin_command(kCardRemove)) return r;
  if (Result r = send_byte(slot)) return r;
  if (Result r = send_byte(index)) return r;
  return receive_ignored_bytes(2);
}

Result begin_card_file_write(std::uint8_t slot, std::span<const std::uint8_t> name,
                             std::uint32_t length, std::uint32_t* capacity) {
  if (Result r = begin_command(kCardFileWrite)) return r;
  if (Result r = send_byte(slot)) return r;
  for (std::uint8_t c : name) {
    if (c == 0) break;
    if (Result r = send_byte(c)) return r;
  }
  if (Result r = send_byte(0x00)) return r;
  if (Result r = send_u32(length)) return r;
  std::uint8_t blocks = 0;
  if (Result r = receive_byte(&blocks)) return r;
  const std::uint32_t bytes = std::uint32_t{blocks} * kCardBlockSize;
  if (capacity != nullptr) *capacity = bytes;
  set_transfer_size(bytes);
  reset_transfer_checksum();
  return RESULT_OK;
}

Result end_card_file_write() {
  if (transfer_size() != 0) {
    if (Result r = send_checksum()) return r;
  }
  return receive_ignored_bytes(2);
}

}  // namespace ost::link
