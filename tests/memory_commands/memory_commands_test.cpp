// The four memory command pairs: byte sequences on a scripted CommsLink port (one data
// register write and one read per byte slot), and the mode 0 pair against the virtual
// console on every adapter.
#include <gtest/gtest.h>

#include <vector>

#include "ost/link/memory_commands.hpp"
#include "ost/vconsole/memory.hpp"
#include "port_fixture.hpp"

namespace ost {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs `op` on CommsLink with the console answering `from_console`, one byte per slot.
// Returns the bytes the PC put on the data register; `slots` receives the number of slots.
template <typename Op>
Bytes run_wire(const Bytes& from_console, Op op, link::Result* result, std::size_t* slots) {
  test::ScriptedPort port;
  link::select_link(link::LINK_COMMSLINK);
  port.script(2, {0x00});  // the console is always ready
  port.script(0, from_console);
  *result = op();
  Bytes sent;
  for (const auto& a : port.log())
    if (a.kind == 'W' && a.offset == 0) sent.push_back(a.value);
  *slots = port.reads_of(0);
  return sent;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kGreeting = {0x64, 0x6F, 0x00};  // answers to C, L and the command byte slot

TEST(MemoryCommands, ModeZeroUploadSendsAddressLengthBodyAndChecksItsSum) {
  // 0x01 + 0x02 + 0xFF = 0x0102: the firmware's byte must be 0x02.
  for (auto [answer, expected] :
       {std::pair{0x02, link::RESULT_OK}, std::pair{0x03, link::RESULT_CHECKSUM_MISMATCH}}) {
    const Bytes console =
        concat({kGreeting, Bytes(8, 0), Bytes(3, 0), Bytes{static_cast<std::uint8_t>(answer)}});
    link::Result r = -1;
    std::size_t slots = 0;
    const Bytes sent = run_wire(
        console,
        [] {
          if (auto r1 = link::begin_memory_upload(0xBFC00000u, 0x80000u)) return r1;
          for (std::uint8_t b : Bytes{0x01, 0x02, 0xFF})
            if (auto r2 = link::send_body_byte(b)) return r2;
          return link::end_memory_upload();
        },
        &r, &slots);
    EXPECT_EQ(r, expected);
    EXPECT_EQ(sent, (Bytes{0x43, 0x4C, 0x14, 0xBF, 0xC0, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x01,
                           0x02, 0xFF, 0x00}));
  }
}

TEST(MemoryCommands, BeginsResetTheChecksumOnlyAfterTheirLastByte) {
  struct Case {
    const char* name;
    link::Result (*begin)(std::uint32_t, std::uint32_t);
    Bytes sent;                 // after the greeting
    std::size_t console_bytes;  // bytes the begin takes from the console after the greeting
  };
  const Case cases[] = {
      {"memory_download",
       link::begin_memory_download,
       {0x15, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x01, 0x00},
       8},
      {"ingame_download",
       link::begin_ingame_download,
       {0x17, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x01, 0x00},
       12},
      {"ingame_upload",
       link::begin_ingame_upload,
       {0x18, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x01, 0x00, 0x00},
       9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link::reset_transfer_checksum();
    link::add_to_checksum(0x55);
    link::Result r = -1;
    std::size_t slots = 0;
    const Bytes console = concat({Bytes{0x64, 0x6F}, Bytes(c.console_bytes + 1, 0xEE)});
    const Bytes sent = run_wire(
        console, [&] { return c.begin(0x12345678u, 0x100u); }, &r, &slots);
    EXPECT_EQ(r, link::RESULT_OK);
    EXPECT_EQ(sent, concat({Bytes{0x43, 0x4C}, c.sent}));
    EXPECT_EQ(link::transfer_checksum(), 0);

    // A greeting answered wrongly leaves the checksum alone and sends no command byte.
    link::add_to_checksum(0x55);
    const Bytes refused = run_wire(
        Bytes{0x64, 0x78}, [&] { return c.begin(1, 1); }, &r, &slots);
    EXPECT_EQ(r, link::RESULT_COMM_FAILED);
    EXPECT_EQ(refused, (Bytes{0x43, 0x4C}));
    EXPECT_EQ(link::transfer_checksum(), 0x55);
  }
}

TEST(MemoryCommands, IngameDownloadClosing) {
  struct Case {
    const char* name;
    Bytes console;  // checksum byte, then what follows the eight zero bytes
    link::Result expected;
    Bytes sent;  // bytes the PC sends in the closing
    std::size_t slots;
  };
  const Bytes zeros(8, 0x00);
  // The body 0x80, 0x80 sums to 0x0100: the checksum byte must be 0x00.
  const Case cases[] = {
      {"good", concat({Bytes{0x00}, zeros, Bytes{'O', 'K'}}), link::RESULT_OK, zeros, 11},
      {"checksum mismatch", Bytes{0x01, 'O', 'K'}, link::RESULT_CHECKSUM_MISMATCH, {}, 1},
      {"lower case k", concat({Bytes{0x00}, zeros, Bytes{'O', 'k'}}), link::RESULT_COMM_FAILED,
       zeros, 11},
      {"no O: K is not read", concat({Bytes{0x00}, zeros, Bytes{'X', 'K'}}),
       link::RESULT_COMM_FAILED, zeros, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link::Result r = -1;
    std::size_t slots = 0;
    const Bytes sent = run_wire(
        c.console,
        [] {
          link::reset_transfer_checksum();
          link::add_to_checksum(0x80);
          link::add_to_checksum(0x80);
          return link::end_ingame_download();
        },
        &r, &slots);
    EXPECT_EQ(r, c.expected);
    // On CommsLink a receive is an exchange of 0x00, so count slots and compare what went out.
    EXPECT_EQ(slots, c.slots);
    EXPECT_EQ(sent, Bytes(c.slots, 0x00));
  }
}

TEST(MemoryCommands, IngameUploadHasNoClosing) {
  link::Result r = -1;
  std::size_t slots = 0;
  const Bytes sent = run_wire(
      Bytes{}, [] { return link::end_ingame_upload(); }, &r, &slots);
  EXPECT_EQ(r, link::RESULT_OK);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(slots, 0u);
}

// The mode 0 pair through the virtual console: what goes up lands in RAM (seen again through
// a mirror) and comes back down with matching checksums, on every adapter.
TEST(MemoryCommands, ModeZeroRoundTripThroughTheVirtualConsole) {
  for (const char* adapter : {"commslink", "exstand", "freewing", "xlink"}) {
    SCOPED_TRACE(adapter);
    test::InProcessConsole console(test::InProcessConsole::settings(adapter));
    Bytes data(300);
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<std::uint8_t>(i * 7 + 3);

    ASSERT_EQ(link::enter_mode(0), link::RESULT_OK);
    ASSERT_EQ(link::begin_memory_upload(0x80010000u, static_cast<std::uint32_t>(data.size())),
              link::RESULT_OK);
    ASSERT_EQ(link::send_block(data), link::RESULT_OK);
    ASSERT_EQ(link::end_memory_upload(), link::RESULT_OK);

    auto& ram = console->state().component<vconsole::MemoryMap>().ram();
    EXPECT_EQ(Bytes(ram.begin() + 0x10000, ram.begin() + 0x10000 + 300), data);
    EXPECT_EQ(ram[0x10000 - 1], 0);
    EXPECT_EQ(ram[0x10000 + 300], 0);

    Bytes back(data.size());
    ASSERT_EQ(link::begin_memory_download(0xA0010000u, static_cast<std::uint32_t>(back.size())),
              link::RESULT_OK);
    ASSERT_EQ(link::receive_block(back), link::RESULT_OK);
    EXPECT_EQ(link::end_memory_download(), link::RESULT_OK);
    EXPECT_EQ(back, data);
    EXPECT_EQ(link::leave_mode(), link::RESULT_OK);
  }
}

TEST(MemoryCommands, WrongChecksumFromTheConsoleIsReported) {
  auto settings = test::InProcessConsole::settings("exstand");
  settings.set("fault.memory_checksum", "01");
  test::InProcessConsole console(settings);
  ASSERT_EQ(link::enter_mode(0), link::RESULT_OK);
  ASSERT_EQ(link::begin_memory_download(0xBFC00000u, 16), link::RESULT_OK);
  Bytes rom(16);
  ASSERT_EQ(link::receive_block(rom), link::RESULT_OK);
  EXPECT_EQ(link::end_memory_download(), link::RESULT_CHECKSUM_MISMATCH);
  // The bytes arrived anyway: the ROM's header text.
  EXPECT_EQ(std::string(rom.begin(), rom.begin() + 6), "Ostrel");
}

}  // namespace
}  // namespace ost
