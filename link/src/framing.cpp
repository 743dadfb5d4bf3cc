// Command framing: the greeting, firmware modes, wire numbers, body bytes with the running
// transfer checksum, and the closings shared by the transfer commands.
#include "ost/link/link.hpp"

namespace ost::link {

namespace {
std::uint8_t g_greeting = 0;
std::uint16_t g_checksum = 0;
std::uint32_t g_transfer_size = 0;

constexpr std::uint8_t kGreet1 = 0x43;   // 'C'
constexpr std::uint8_t kAnswer1 = 0x64;  // 'd'
constexpr std::uint8_t kGreet2 = 0x4C;   // 'L'
constexpr std::uint8_t kAnswer2 = 0x6F;  // 'o'
constexpr std::uint8_t kEnterMode = 0x01;
constexpr std::uint8_t kLeaveMode = 0x02;
}  // namespace

std::uint16_t transfer_checksum() {
  return g_checksum;
}
void reset_transfer_checksum() {
  g_checksum = 0;
}
void add_to_checksum(std::uint8_t byte) {
  g_checksum = static_cast<std::uint16_t>(g_checksum + byte);
}
std::uint32_t transfer_size() {
  return g_transfer_size;
}
void set_transfer_size(std::uint32_t size) {
  g_transfer_size = size;
}
std::uint8_t greeting_byte() {
  return g_greeting;
}

Result begin_command(std::uint8_t command) {
  if (Result r = exchange_byte(kGreet1, &g_greeting)) return r;
  if (g_greeting != kAnswer1) return RESULT_COMM_FAILED;
  if (Result r = exchange_byte(kGreet2, &g_greeting)) return r;
  if (g_greeting != kAnswer2) return RESULT_COMM_FAILED;
  return send_byte(command);
}

Result enter_mode(std::uint8_t mode) {
  if (Result r = begin_command(kEnterMode)) return r;
  if (Result r = send_byte(mode)) return r;
  std::uint8_t status = 0;
  if (Result r = receive_byte(&status)) return r;
  return status != 0 ? RESULT_CONTROL_FAILED : RESULT_OK;
}

Result leave_mode() {
  return begin_command(kLeaveMode);
}

Result send_u16(std::uint16_t value) {
  if (Result r = send_byte(static_cast<std::uint8_t>(value >> 8))) return r;
  return send_byte(static_cast<std::uint8_t>(value));
}

Result send_u32(std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (Result r = send_byte(static_cast<std::uint8_t>(value >> shift))) return r;
  }
  return RESULT_OK;
}

Result receive_u16(std::uint16_t* value) {
  std::uint8_t hi = 0, lo = 0;
  if (Result r = receive_byte(&hi)) return r;
  if (Result r = receive_byte(&lo)) return r;
  if (value != nullptr) *value = static_cast<std::uint16_t>((hi << 8) | lo);
  return RESULT_OK;
}

Result receive_u32(std::uint32_t* value) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint8_t b = 0;
    if (Result r = receive_byte(&b)) return r;
    v = (v << 8) | b;
  }
  if (value != nullptr) *value = v;
  return RESULT_OK;
}

Result send_body_byte(std::uint8_t byte) {
  add_to_checksum(byte);
  return send_byte(byte);
}

Result receive_body_byte(std::uint8_t* byte) {
  std::uint8_t b = 0;
  if (Result r = receive_byte(&b)) return r;
  add_to_checksum(b);
  if (byte != nullptr) *byte = b;
  return RESULT_OK;
}

Result send_block(std::span<const std::uint8_t> data) {
  for (std::uint8_t b : data) {
    if (Result r = send_body_byte(b)) return r;
  }
  return RESULT_OK;
}

Result receive_block(std::span<std::uint8_t> buffer) {
  for (std::uint8_t& b : buffer) {
    if (Result r = receive_body_byte(&b)) return r;
  }
  return RESULT_OK;
}

Result close_with_short_checksum() {
  std::uint8_t sum = 0;
  if (Result r = receive_byte(&sum)) return r;
  return sum != static_cast<std::uint8_t>(g_checksum) ? RESULT_CHECKSUM_MISMATCH : RESULT_OK;
}

Result close_with_long_checksum() {
  std::uint16_t sum = 0;
  if (Result r = receive_u16(&sum)) return r;
  if (sum != g_checksum) return RESULT_CHECKSUM_MISMATCH;
  return receive_ignored_bytes(2);
}

Result send_checksum() {
  return send_u16(g_checksum);
}

Result receive_ignored_bytes(unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    if (Result r = receive_byte(nullptr)) return r;
  }
  return RESULT_OK;
}

}  // namespace ost::link
