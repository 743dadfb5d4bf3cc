// Cheat list commands: see cheat_commands.hpp for the wire sequences.
#include "ost/link/cheat_commands.hpp"

namespace ost::link {

namespace {
constexpr std::uint8_t kCheatUpload = 0x1A;
constexpr std::uint8_t kCheatDownload = 0x1B;
}  // namespace

Result begin_cheat_upload(std::uint32_t length) {
  if (Result r = begin_command(kCheatUpload)) return r;
  if (Result r = receive_ignored_bytes(4)) return r;
  if (Result r = send_u32(length)) return r;
  reset_transfer_checksum();
  return RESULT_OK;
}

Result end_cheat_upload() {
  if (Result r = send_checksum()) return r;
  std::uint8_t status = 0;
  if (Result r = receive_byte(&status)) return r;
  if (status != 0) {
    note_status(status);
    return RESULT_CONTROL_FAILED;
  }
  return RESULT_OK;
}

Result begin_cheat_download(std::uint32_t* length) {
  if (Result r = begin_command(kCheatDownload)) return r;
  std::uint32_t announced = 0;
  if (Result r = receive_u32(&announced)) return r;
  set_transfer_size(announced);
  if (length != nullptr) *length = announced;
  reset_transfer_checksum();
  return RESULT_OK;
}

std::string cheat_length_facts(std::uint32_t announced) {
  return "the console announced a cheat list of " + std::to_string(announced) +
         " bytes, more than its 2 MiB of memory can hold: the announcement or the command was "
         "garbled on the way";
}

Result end_cheat_download() {
  if (transfer_size() == 0) return RESULT_OK;
  return close_with_short_checksum();
}

}  // namespace ost::link
