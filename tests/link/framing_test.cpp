// Command framing and transfers through the virtual console in process: the greeting and
// its failures, firmware modes, the transfer checksum and the closings, and the same bytes
// moving on all four adapters with timing noise on.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "ost/link/link.hpp"
#include "port_fixture.hpp"

namespace {

using namespace ost::link;
using ost::test::InProcessConsole;
using ost::test::ScriptedKeys;
using ost::test::ScriptedPort;
using ost::vconsole::Firmware;
using ost::vconsole::Task;

// A test command: receives a 16-bit count and that many bytes, answers their 8-bit sum, then
// sends the inverted bytes back with their 16-bit sum and two trailing bytes.
Task<void> echo_command(Firmware& fw) {
  const std::uint16_t n = co_await fw.receive_u16();
  std::vector<std::uint8_t> data;
  std::uint16_t sum = 0;
  for (unsigned i = 0; i < n; ++i) {
    data.push_back(co_await fw.link().receive());
    sum = static_cast<std::uint16_t>(sum + data.back());
  }
  co_await fw.link().send(static_cast<std::uint8_t>(sum));
  std::uint16_t back_sum = 0;
  for (std::uint8_t b : data) {
    const auto inverted = static_cast<std::uint8_t>(~b);
    back_sum = static_cast<std::uint16_t>(back_sum + inverted);
    co_await fw.link().send(inverted);
  }
  co_await fw.send_u16(back_sum);
  co_await fw.send_u16(0xBEEF);
}

constexpr std::uint8_t kEcho = 0x7E;

const char* const kAdapters[] = {"commslink", "exstand", "freewing", "xlink"};

class AllAdapters : public ::testing::TestWithParam<const char*> {};

TEST_P(AllAdapters, SameBytesBothWaysWithNoise) {
  std::vector<std::uint8_t> data(256);
  std::iota(data.begin(), data.end(), 0);
  data.push_back(0x00);
  data.push_back(0xFF);
  for (unsigned seed : {1u, 7u, 1234u}) {
    InProcessConsole console(InProcessConsole::settings(GetParam(), 5, 3, seed));
    console->firmware().register_command(Firmware::kAnyMode, kEcho, echo_command);
    ASSERT_EQ(enter_mode(0), RESULT_OK);
    ASSERT_EQ(begin_command(kEcho), RESULT_OK);
    ASSERT_EQ(send_u16(static_cast<std::uint16_t>(data.size())), RESULT_OK);
    reset_transfer_checksum();
    ASSERT_EQ(send_block(data), RESULT_OK);
    EXPECT_EQ(close_with_short_checksum(), RESULT_OK);
    reset_transfer_checksum();
    std::vector<std::uint8_t> back(data.size());
    ASSERT_EQ(receive_block(back), RESULT_OK);
    EXPECT_EQ(close_with_long_checksum(), RESULT_OK);
    for (std::size_t i = 0; i < data.size(); ++i)
      ASSERT_EQ(back[i], static_cast<std::uint8_t>(~data[i])) << GetParam() << " seed " << seed;
    EXPECT_EQ(leave_mode(), RESULT_OK);
    EXPECT_EQ(console->firmware().mode(), Firmware::kNoMode);
  }
}

TEST_P(AllAdapters, FlippedBodyByteIsCaughtByTheClosing) {
  std::vector<std::uint8_t> data(40, 0x5A);
  for (bool to_console : {true, false}) {
    InProcessConsole console(InProcessConsole::settings(GetParam()));
    console->firmware().register_command(Firmware::kAnyMode, kEcho, echo_command);
    ASSERT_EQ(begin_command(kEcho), RESULT_OK);
    ASSERT_EQ(send_u16(static_cast<std::uint16_t>(data.size())), RESULT_OK);
    // One slot per byte from here: the body to the console, its checksum byte, the body
    // back. Flip the third byte of either body.
    const std::uint64_t before = console->link().slots_completed();
    console->link().set_flip_slot(to_console ? before + 3 : before + data.size() + 1 + 3);
    reset_transfer_checksum();
    ASSERT_EQ(send_block(data), RESULT_OK);
    EXPECT_EQ(close_with_short_checksum(), to_console ? RESULT_CHECKSUM_MISMATCH : RESULT_OK);
    reset_transfer_checksum();
    std::vector<std::uint8_t> back(data.size());
    ASSERT_EQ(receive_block(back), RESULT_OK);
    // Either way the PC sees the inverse of 0x5B there.
    EXPECT_EQ(back[2], 0xA4);
    EXPECT_EQ(back[3], 0xA5);
    EXPECT_EQ(close_with_long_checksum(), to_console ? RESULT_OK : RESULT_CHECKSUM_MISMATCH);
  }
}

TEST_P(AllAdapters, GreetingFailureAtEitherStepSendsNoCommandByte) {
  const bool xlink = std::string(GetParam()) == "xlink";
  for (int step : {1, 2}) {
    auto settings = InProcessConsole::settings(GetParam());
    settings.set(step == 1 ? "fault.greeting1" : "fault.greeting2", "78");
    InProcessConsole console(settings);
    EXPECT_EQ(begin_command(0x01), RESULT_COMM_FAILED);
    EXPECT_EQ(greeting_byte(), 0x78);
    // One slot per greeting step (two on XLink, where an exchange is a send and a receive):
    // nothing after the failed step.
    const unsigned slots_per_step = xlink ? 2 : 1;
    EXPECT_EQ(console->link().slots_completed(), static_cast<std::uint64_t>(step) * slots_per_step);
  }
}

TEST_P(AllAdapters, EnterModeStatus) {
  {
    InProcessConsole console(InProcessConsole::settings(GetParam()));
    EXPECT_EQ(enter_mode(1), RESULT_OK);
    EXPECT_EQ(console->firmware().mode(), 1);
  }
  for (const char* status : {"1", "FF"}) {
    auto settings = InProcessConsole::settings(GetParam());
    settings.set("fault.mode_status", status);
    InProcessConsole console(settings);
    EXPECT_EQ(enter_mode(1), RESULT_CONTROL_FAILED);
    EXPECT_EQ(console->firmware().mode(), Firmware::kNoMode);
  }
}

INSTANTIATE_TEST_SUITE_P(Link, AllAdapters, ::testing::ValuesIn(kAdapters));

TEST(Framing, EnterModeBytesOnTheWire) {
  // Full duplex: C/d, L/o, 01, mode, status slot.
  ScriptedPort port(0x378);
  port.script(2, {0x00});
  port.script(0, {0x64, 0x6F, 0x00, 0x00, 0x00});
  select_link(0);
  EXPECT_EQ(enter_mode(1), RESULT_OK);
  std::vector<std::uint8_t> sent;
  for (const auto& a : port.log())
    if (a.kind == 'W') sent.push_back(a.value);
  EXPECT_EQ(sent, (std::vector<std::uint8_t>{0x43, 0x4C, 0x01, 0x01, 0x00}));
}

TEST(Framing, WireNumbersAreMostSignificantFirst) {
  ScriptedPort port(0x378);
  port.script(2, {0x00});
  port.script(0, {0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF});
  select_link(0);
  std::uint16_t v16 = 0;
  std::uint32_t v32 = 0;
  ASSERT_EQ(receive_u16(&v16), RESULT_OK);
  ASSERT_EQ(receive_u32(&v32), RESULT_OK);
  EXPECT_EQ(v16, 0x1234);
  EXPECT_EQ(v32, 0xDEADBEEFu);
  ASSERT_EQ(send_u32(0x801FFF00u), RESULT_OK);
  std::vector<std::uint8_t> sent;
  for (const auto& a : port.log())
    if (a.kind == 'W') sent.push_back(a.value);
  EXPECT_EQ(std::vector<std::uint8_t>(sent.end() - 4, sent.end()),
            (std::vector<std::uint8_t>{0x80, 0x1F, 0xFF, 0x00}));
}

TEST(Checksum, SumsWrapAndShortClosingComparesLowByte) {
  reset_transfer_checksum();
  add_to_checksum(0x80);
  add_to_checksum(0x80);
  EXPECT_EQ(transfer_checksum(), 0x0100);
  reset_transfer_checksum();
  for (int i = 0; i < 0x20000; ++i)
    add_to_checksum(0xFF);
  EXPECT_EQ(transfer_checksum(), 0x0000);

  // Checksum 0x0100: the firmware's byte must be 0x00.
  ScriptedPort port(0x378);
  port.script(2, {0x00});
  select_link(0);
  for (std::uint8_t answer : {std::uint8_t{0x00}, std::uint8_t{0x01}}) {
    port.script(0, {answer});
    reset_transfer_checksum();
    add_to_checksum(0x80);
    add_to_checksum(0x80);
    EXPECT_EQ(close_with_short_checksum(), answer == 0 ? RESULT_OK : RESULT_CHECKSUM_MISMATCH);
  }
}

TEST(Checksum, LongClosingStopsAtAMismatch) {
  ScriptedPort port(0x378);
  port.script(2, {0x00});
  port.script(0, {0x01, 0x02, 0x00, 0x00});
  select_link(0);
  reset_transfer_checksum();
  add_to_checksum(0xFF);
  add_to_checksum(0x04);  // 0x0103
  EXPECT_EQ(close_with_long_checksum(), RESULT_CHECKSUM_MISMATCH);
  EXPECT_EQ(port.reads_of(0), 2u);  // the two trailing bytes are not read
}

TEST(Checksum, FailedSendIsAlreadyCounted) {
  ScriptedPort port(0x378);
  ScriptedKeys keys;
  keys.press('A');
  // Three exchanges complete, the fourth never does.
  port.script(2, {0x00, 0x00, 0x00, 0x01});
  select_link(0);
  reset_transfer_checksum();
  const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5};
  EXPECT_EQ(send_block(data), RESULT_ABORTED);
  EXPECT_EQ(transfer_checksum(), 1 + 2 + 3 + 4);
}

}  // namespace
