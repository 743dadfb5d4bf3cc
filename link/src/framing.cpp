// Command framing: the greeting, firmware modes, wire numbers, body bytes with the running
// transfer checksum, and the closings shared by the transfer commands.
#include "ost/link/link.hpp"

namespace ost::link {

namespace {
// Holds the latest answer to a greeting byte, so after a failed greeting it still has the byte
// that came in place of the right one.
std::uint8_t g_greeting = 0;
// Running sum of the body bytes in either direction. Header fields and closings go through
// send_byte() and receive_byte() directly and never enter it.
std::uint16_t g_checksum = 0;
std::uint32_t g_transfer_size = 0;
LinkRecord g_record;

constexpr std::uint8_t kGreet1 = 0x43;   // 'C'
constexpr std::uint8_t kAnswer1 = 0x64;  // 'd'
constexpr std::uint8_t kGreet2 = 0x4C;   // 'L'
constexpr std::uint8_t kAnswer2 = 0x6F;  // 'o'
constexpr std::uint8_t kEnterMode = 0x01;
constexpr std::uint8_t kLeaveMode = 0x02;
}  // namespace

const LinkRecord& link_record() {
  return g_record;
}
void note_link_step(LinkStep step) {
  g_record.step = step;
}
// Like the other note functions, this leaves the step alone, so the record shows both what went
// wrong and at which point of the command.
void note_wrong_byte(std::uint8_t expected, std::uint8_t received) {
  g_record.fault = LinkFault::wrong_byte;
  g_record.expected = expected;
  g_record.received = received;
}
void note_status(std::uint8_t status) {
  g_record.fault = LinkFault::status;
  g_record.received = status;
}
// With short_sum set, both sums are single bytes; otherwise they are full 16-bit values.
void note_checksum(std::uint16_t console_sum, std::uint16_t pc_sum, bool short_sum) {
  g_record.fault = LinkFault::checksum;
  g_record.console_sum = console_sum;
  g_record.pc_sum = pc_sum;
  g_record.short_sum = short_sum;
}
void note_silence(std::uint32_t seconds) {
  g_record.fault = LinkFault::silent;
  g_record.silent_seconds = seconds;
}
void reset_link_record() {
  g_record = LinkRecord{};
}

std::uint16_t transfer_checksum() {
  return g_checksum;
}
void reset_transfer_checksum() {
  g_checksum = 0;
  // Every begin operation resets the checksum last: what follows is the transfer's body.
  g_record.step = LinkStep::body;
  g_record.body_bytes = 0;
}
void add_to_checksum(std::uint8_t byte) {
  // The sum wraps at 16 bits: 0xFFFF plus 0x02 gives 0x0001.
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

// Exchanges the two greeting bytes, checking each answer before going on, then sends the command
// byte. Success means only that the command byte went out; any reply to it is left for the caller
// to read.
Result begin_command(std::uint8_t command) {
  g_record.step = LinkStep::greeting;
  g_record.command = command;
  // Only the fault kind is cleared. The expected, received and sum fields keep older values, so
  // they mean something only together with the matching fault.
  g_record.fault = LinkFault::none;
  if (Result r = exchange_byte(kGreet1, &g_greeting)) return r;
  if (g_greeting != kAnswer1) {
    note_wrong_byte(kAnswer1, g_greeting);
    return RESULT_COMM_FAILED;
  }
  if (Result r = exchange_byte(kGreet2, &g_greeting)) return r;
  if (g_greeting != kAnswer2) {
    note_wrong_byte(kAnswer2, g_greeting);
    return RESULT_COMM_FAILED;
  }
  g_record.step = LinkStep::command;
  return send_byte(command);
}

Result enter_mode(std::uint8_t mode) {
  // Recorded before the greeting, so the record names the requested mode even when the command
  // fails.
  g_record.mode = mode;
  g_record.mode_asked = true;
  if (Result r = begin_command(kEnterMode)) return r;
  if (Result r = send_byte(mode)) return r;
  std::uint8_t status = 0;
  if (Result r = receive_byte(&status)) return r;
  // Zero is the only status taken as success; any other value is kept in the record.
  if (status != 0) {
    note_status(status);
    return RESULT_CONTROL_FAILED;
  }
  return RESULT_OK;
}

Result leave_mode() {
  return begin_command(kLeaveMode);
}

// High byte first: 0x1234 goes out as 0x12, then 0x34.
Result send_u16(std::uint16_t value) {
  if (Result r = send_byte(static_cast<std::uint8_t>(value >> 8))) return r;
  return send_byte(static_cast<std::uint8_t>(value));
}

Result send_u32(std::uint32_t value) {
  // The shift must be signed: after the last byte it drops from 0 to -8, which ends the loop.
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (Result r = send_byte(static_cast<std::uint8_t>(value >> shift))) return r;
  }
  return RESULT_OK;
}

// The target is written only once both bytes have arrived, so a failure leaves it unchanged. A
// null pointer reads the value and drops it.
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
    // Each new byte pushes the earlier ones up, so the first to arrive ends as the highest.
    v = (v << 8) | b;
  }
  if (value != nullptr) *value = v;
  return RESULT_OK;
}

Result send_body_byte(std::uint8_t byte) {
  add_to_checksum(byte);
  if (Result r = send_byte(byte)) return r;
  // Counts only bytes whose send succeeded, so after a failure the record shows how far the body
  // got.
  ++g_record.body_bytes;
  return RESULT_OK;
}

// A null pointer drops the byte, but it is still counted and summed, which keeps the checksum in
// step with the sender.
Result receive_body_byte(std::uint8_t* byte) {
  std::uint8_t b = 0;
  if (Result r = receive_byte(&b)) return r;
  ++g_record.body_bytes;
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

// On failure, the bytes received so far stay in the front of the buffer. An empty buffer succeeds
// without touching the link.
Result receive_block(std::span<std::uint8_t> buffer) {
  for (std::uint8_t& b : buffer) {
    if (Result r = receive_body_byte(&b)) return r;
  }
  return RESULT_OK;
}

Result close_with_short_checksum() {
  g_record.step = LinkStep::closing;
  std::uint8_t sum = 0;
  if (Result r = receive_byte(&sum)) return r;
  // Only the low byte of the running sum is compared: a sum of 0x0234 matches a received 0x34.
  if (sum != static_cast<std::uint8_t>(g_checksum)) {
    note_checksum(sum, static_cast<std::uint8_t>(g_checksum), true);
    return RESULT_CHECKSUM_MISMATCH;
  }
  return RESULT_OK;
}

Result close_with_long_checksum() {
  g_record.step = LinkStep::closing;
  std::uint16_t sum = 0;
  if (Result r = receive_u16(&sum)) return r;
  if (sum != g_checksum) {
    note_checksum(sum, g_checksum, false);
    return RESULT_CHECKSUM_MISMATCH;
  }
  // Two more bytes follow a matching sum and must be taken off the link, or the next read would
  // get them.
  return receive_ignored_bytes(2);
}

Result send_checksum() {
  g_record.step = LinkStep::closing;
  return send_u16(g_checksum);
}

Result receive_ignored_bytes(unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    if (Result r = receive_byte(nullptr)) return r;
  }
  return RESULT_OK;
}

}  // namespace ost::link
