// The cheat list and VRAM commands on the wire (a scripted CommsLink port: one data register
// write and one read per byte slot), and the virtual console's cheat list store, video
// memory and in-game memory view driven through the link library on every adapter.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "ost/link/cheat_commands.hpp"
#include "ost/link/memory_commands.hpp"
#include "ost/link/vram_commands.hpp"
#include "ost/vconsole/memory.hpp"
#include "ost/vconsole/vram.hpp"
#include "port_fixture.hpp"

namespace ost {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Runs `op` on CommsLink with the console answering `from_console`, one byte per slot, and
// returns the bytes the PC put on the data register.
template <typename Op>
Bytes run_wire(const Bytes& from_console, Op op, link::Result* result) {
  test::ScriptedPort port;
  link::select_link(link::LINK_COMMSLINK);
  port.script(2, {0x00});  // the console is always ready
  port.script(0, from_console);
  *result = op();
  Bytes sent;
  for (const auto& a : port.log())
    if (a.kind == 'W' && a.offset == 0) sent.push_back(a.value);
  return sent;
}

const Bytes kGreeting = {0x64, 0x6F, 0x00};   // answers to C and L, and the command byte slot
const Bytes kCommsReceive4 = Bytes(4, 0x00);  // a CommsLink receive sends 0x00

TEST(CheatCommands, UploadSendsLengthBodyAndChecksumThenJudgesTheStatus) {
  // 0xFF + 0xFF = 0x01FE goes to the firmware as 0x01, 0xFE.
  for (auto [status, expected] :
       {std::pair{0x00, link::RESULT_OK}, std::pair{0x07, link::RESULT_CONTROL_FAILED}}) {
    SCOPED_TRACE(status);
    const Bytes console = concat({kGreeting, Bytes{0xDE, 0xAD, 0xBE, 0xEF}, Bytes(4 + 2 + 2, 0),
                                  Bytes{static_cast<std::uint8_t>(status)}});
    link::Result r = -1;
    const Bytes sent = run_wire(
        console,
        [] {
          link::add_to_checksum(0x33);  // left over from an earlier transfer
          if (auto r1 = link::begin_cheat_upload(2)) return r1;
          if (link::transfer_checksum() != 0) return -1;
          for (std::uint8_t b : Bytes{0xFF, 0xFF})
            if (auto r2 = link::send_body_byte(b)) return r2;
          return link::end_cheat_upload();
        },
        &r);
    EXPECT_EQ(r, expected);
    EXPECT_EQ(sent, concat({Bytes{0x43, 0x4C, 0x1A}, kCommsReceive4, Bytes{0x00, 0x00, 0x00, 0x02},
                            Bytes{0xFF, 0xFF, 0x01, 0xFE, 0x00}}));
  }
}

TEST(CheatCommands, DownloadTakesTheAnnouncedLengthAndChecksOnlyANonEmptyList) {
  struct Case {
    const char* name;
    Bytes length;      // as announced
    std::size_t body;  // bytes that follow
    Bytes closing;     // what the console sends after the body
    link::Result expected;
    std::size_t slots;  // slots after the greeting and command byte
  };
  // 256 bytes of 0x01 sum to 0x0100: the checksum byte must be 0x00.
  const Case cases[] = {
      {"256 bytes", {0x00, 0x00, 0x01, 0x00}, 256, {0x00}, link::RESULT_OK, 4 + 256 + 1},
      {"checksum differs",
       {0x00, 0x00, 0x01, 0x00},
       256,
       {0x01},
       link::RESULT_CHECKSUM_MISMATCH,
       4 + 256 + 1},
      {"empty list: no checksum slot", {0, 0, 0, 0}, 0, {}, link::RESULT_OK, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes console = concat({kGreeting, c.length, Bytes(c.body, 0x01), c.closing, {0x99}});
    std::uint32_t length = 0xFFFFFFFF;
    Bytes got;
    link::Result r = -1;
    const Bytes sent = run_wire(
        console,
        [&] {
          if (auto r1 = link::begin_cheat_download(&length)) return r1;
          for (std::uint32_t i = 0; i < length; ++i) {
            std::uint8_t b = 0;
            if (auto r2 = link::receive_body_byte(&b)) return r2;
            got.push_back(b);
          }
          return link::end_cheat_download();
        },
        &r);
    EXPECT_EQ(r, c.expected);
    EXPECT_EQ(length, c.body);
    EXPECT_EQ(link::transfer_size(), c.body);
    EXPECT_EQ(got, Bytes(c.body, 0x01));
    EXPECT_EQ(sent.size(), 3 + c.slots);
  }
}

TEST(VramCommands, RectangleGoesAsFourBigEndianWordsAndCountsItsBytesIn32Bits) {
  using Begin = link::Result (*)(const link::VramRect&);
  for (auto [command, begin] : {std::pair<int, Begin>{0x11, link::begin_vram_download},
                                std::pair<int, Begin>{0x12, link::begin_vram_upload}}) {
    link::Result r = -1;
    const Bytes sent = run_wire(
        kGreeting,
        [&] {
          link::add_to_checksum(0x44);
          return begin(link::VramRect{8, 16, 320, 240});
        },
        &r);
    EXPECT_EQ(r, link::RESULT_OK);
    EXPECT_EQ(sent, (Bytes{0x43, 0x4C, static_cast<std::uint8_t>(command), 0x00, 0x08, 0x00, 0x10,
                           0x01, 0x40, 0x00, 0xF0}));
    EXPECT_EQ(link::transfer_checksum(), 0);
  }
  EXPECT_EQ(link::vram_byte_count({8, 16, 320, 240}), 153600u);
  EXPECT_EQ(link::vram_byte_count({0, 0, 0, 240}), 0u);
  EXPECT_EQ(link::vram_byte_count({0, 0, 3, 2}), 12u);
  // 65535 x 65535 x 2 does not fit in 32 bits; both ends keep the low 32 bits.
  EXPECT_EQ(link::vram_byte_count({0, 0, 65535, 65535}), 4294705154u);
  link::Result r = -1;
  EXPECT_TRUE(run_wire(
                  {}, [] { return link::end_vram_download(); }, &r)
                  .empty());
  EXPECT_TRUE(run_wire(
                  {}, [] { return link::end_vram_upload(); }, &r)
                  .empty());
}

constexpr const char* kAdapters[] = {"commslink", "exstand", "freewing", "xlink"};

Bytes pattern(std::size_t n, unsigned seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<std::uint8_t>(i * seed + (i >> 8) + 1);
  return b;
}

// A rectangle that crosses the bottom-right corner of video memory wraps to the top-left, and
// comes back down unchanged in the same order.
TEST(VirtualConsoleVram, RectangleRoundTripWrapsAtTheEdges) {
  for (const char* adapter : kAdapters) {
    SCOPED_TRACE(adapter);
    test::InProcessConsole console(test::InProcessConsole::settings(adapter));
    const link::VramRect rect{1020, 510, 8, 4};
    const Bytes up = pattern(link::vram_byte_count(rect), 13);
    ASSERT_EQ(link::enter_mode(2), link::RESULT_OK);
    ASSERT_EQ(link::begin_vram_upload(rect), link::RESULT_OK);
    ASSERT_EQ(link::send_block(up), link::RESULT_OK);
    ASSERT_EQ(link::end_vram_upload(), link::RESULT_OK);

    const auto& vram = console->state().component<vconsole::Vram>();
    // Pixel 0 of the rectangle sits at (1020, 510); pixel 13 (row 1, column 5) at (1, 511);
    // pixel 30 (row 3, column 6) at (2, 1).
    for (auto [k, x, y] :
         {std::tuple{0u, 1020u, 510u}, std::tuple{13u, 1u, 511u}, std::tuple{30u, 2u, 1u}}) {
      EXPECT_EQ(vram.pixel(x, y), up[2 * k] | (up[2 * k + 1] << 8)) << k;
    }

    Bytes down(up.size());
    ASSERT_EQ(link::begin_vram_download(rect), link::RESULT_OK);
    ASSERT_EQ(link::receive_block(down), link::RESULT_OK);
    EXPECT_EQ(link::end_vram_download(), link::RESULT_OK);
    EXPECT_EQ(down, up);
    EXPECT_EQ(link::leave_mode(), link::RESULT_OK);
  }
}

// The fresh console's picture: the top-left pixel is white, the next bar yellow, the
// checkerboard outside the display area is neither.
TEST(VirtualConsoleVram, FreshConsoleShowsTheTestPicture) {
  test::InProcessConsole console(test::InProcessConsole::settings("freewing"));
  ASSERT_EQ(link::enter_mode(2), link::RESULT_OK);
  ASSERT_EQ(link::begin_vram_download({0, 0, 2, 1}), link::RESULT_OK);
  Bytes white(4);
  ASSERT_EQ(link::receive_block(white), link::RESULT_OK);
  EXPECT_EQ(white, (Bytes{0xFF, 0x7F, 0xFF, 0x7F}));
  const auto& vram = console->state().component<vconsole::Vram>();
  EXPECT_EQ(vram.pixel(45, 10), vconsole::rgb555(31, 31, 0));
  EXPECT_NE(vram.pixel(500, 300), vram.pixel(0, 0));
  EXPECT_EQ(vram.pixel(1024 + 45, 512 + 10), vram.pixel(45, 10));
}

struct CheatRun {
  link::Result result;
  Bytes list;  // the list downloaded afterwards
};

// Uploads `data` (adding `checksum_error` to the checksum the PC sends), then downloads the
// list the console holds.
CheatRun upload_then_download(const Bytes& data, std::uint8_t checksum_error) {
  CheatRun run{};
  EXPECT_EQ(link::enter_mode(0), link::RESULT_OK);
  EXPECT_EQ(link::begin_cheat_upload(static_cast<std::uint32_t>(data.size())), link::RESULT_OK);
  EXPECT_EQ(link::send_block(data), link::RESULT_OK);
  link::add_to_checksum(checksum_error);
  run.result = link::end_cheat_upload();
  std::uint32_t length = 0;
  EXPECT_EQ(link::begin_cheat_download(&length), link::RESULT_OK);
  run.list.resize(length);
  EXPECT_EQ(link::receive_block(run.list), link::RESULT_OK);
  EXPECT_EQ(link::end_cheat_download(), link::RESULT_OK);
  EXPECT_EQ(link::leave_mode(), link::RESULT_OK);
  return run;
}

TEST(VirtualConsoleCheats, UploadReplacesTheListOnlyWhenTheFirmwareAcceptsIt) {
  const Bytes fresh_list = [] {
    test::InProcessConsole console(test::InProcessConsole::settings("exstand"));
    return upload_then_download({}, 1).list;  // refused: shows the untouched list
  }();
  ASSERT_FALSE(fresh_list.empty());
  EXPECT_EQ(fresh_list.back(), 0xFF);

  struct Case {
    const char* name;
    const char* capacity;
    const char* status_fault;
    Bytes data;
    std::uint8_t checksum_error;
    link::Result expected;
    bool replaced;
  };
  const Bytes list = pattern(700, 5);
  const Case cases[] = {
      {"accepted", "10000", "0", list, 0, link::RESULT_OK, true},
      {"empty list accepted", "10000", "0", {}, 0, link::RESULT_OK, true},
      {"checksum mismatch", "10000", "0", list, 1, link::RESULT_CONTROL_FAILED, false},
      {"longer than the capacity", "2BB", "0", list, 0, link::RESULT_CONTROL_FAILED, false},
      {"exactly the capacity", "2BC", "0", list, 0, link::RESULT_OK, true},
      {"status fault", "10000", "5", list, 0, link::RESULT_CONTROL_FAILED, false},
  };
  for (const auto& c : cases) {
    for (const char* adapter : kAdapters) {
      SCOPED_TRACE(std::string(c.name) + " on " + adapter);
      auto settings = test::InProcessConsole::settings(adapter);
      settings.set("cheat.capacity", c.capacity);
      settings.set("fault.cheat_status", c.status_fault);
      test::InProcessConsole console(settings);
      const CheatRun run = upload_then_download(c.data, c.checksum_error);
      EXPECT_EQ(run.result, c.expected);
      EXPECT_EQ(run.list, c.replaced ? c.data : fresh_list);
    }
  }
}

TEST(VirtualConsoleCheats, DownloadChecksumFaultIsReportedAfterTheWholeList) {
  auto settings = test::InProcessConsole::settings("xlink");
  settings.set("fault.cheat_checksum", "80");
  test::InProcessConsole console(settings);
  ASSERT_EQ(link::enter_mode(0), link::RESULT_OK);
  std::uint32_t length = 0;
  ASSERT_EQ(link::begin_cheat_download(&length), link::RESULT_OK);
  Bytes list(length);
  ASSERT_EQ(link::receive_block(list), link::RESULT_OK);
  EXPECT_EQ(list.back(), 0xFF);
  EXPECT_EQ(link::end_cheat_download(), link::RESULT_CHECKSUM_MISMATCH);
}

// Mode 6 sees the same memory as mode 0: an in-game upload lands in RAM and an in-game
// download reads RAM and ROM, closing with the checksum, the eight zeros and "OK".
TEST(VirtualConsoleIngame, UploadAndDownloadShareTheConsolesMemory) {
  for (const char* adapter : kAdapters) {
    SCOPED_TRACE(adapter);
    test::InProcessConsole console(test::InProcessConsole::settings(adapter));
    const Bytes data = pattern(200, 11);
    ASSERT_EQ(link::enter_mode(6), link::RESULT_OK);
    ASSERT_EQ(link::begin_ingame_upload(0x800F0000u, 200), link::RESULT_OK);
    ASSERT_EQ(link::send_block(data), link::RESULT_OK);
    ASSERT_EQ(link::end_ingame_upload(), link::RESULT_OK);
    // No closing: the next command's greeting is answered at once.
    Bytes back(200);
    ASSERT_EQ(link::begin_ingame_download(0x000F0000u, 200), link::RESULT_OK);
    ASSERT_EQ(link::receive_block(back), link::RESULT_OK);
    EXPECT_EQ(link::end_ingame_download(), link::RESULT_OK);
    EXPECT_EQ(back, data);
    Bytes rom(6);
    ASSERT_EQ(link::begin_ingame_download(0xBFC00000u, 6), link::RESULT_OK);
    ASSERT_EQ(link::receive_block(rom), link::RESULT_OK);
    EXPECT_EQ(link::end_ingame_download(), link::RESULT_OK);
    EXPECT_EQ(std::string(rom.begin(), rom.end()), "Ostrel");
    ASSERT_EQ(link::leave_mode(), link::RESULT_OK);

    ASSERT_EQ(link::enter_mode(0), link::RESULT_OK);
    ASSERT_EQ(link::begin_memory_download(0x800F0000u, 200), link::RESULT_OK);
    ASSERT_EQ(link::receive_block(back), link::RESULT_OK);
    EXPECT_EQ(link::end_memory_download(), link::RESULT_OK);
    EXPECT_EQ(back, data);
  }
}

TEST(VirtualConsoleIngame, ClosingFaultsGiveTheirResults) {
  struct Case {
    const char* key;
    const char* value;
    link::Result expected;
  };
  for (const Case& c : {Case{"fault.ingame_checksum", "01", link::RESULT_CHECKSUM_MISMATCH},
                        Case{"fault.ingame_ok", "4F6B", link::RESULT_COMM_FAILED},
                        Case{"fault.ingame_ok", "004B", link::RESULT_COMM_FAILED}}) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    auto settings = test::InProcessConsole::settings("commslink");
    settings.set(c.key, c.value);
    test::InProcessConsole console(settings);
    ASSERT_EQ(link::enter_mode(6), link::RESULT_OK);
    ASSERT_EQ(link::begin_ingame_download(0xBFC00000u, 32), link::RESULT_OK);
    Bytes rom(32);
    ASSERT_EQ(link::receive_block(rom), link::RESULT_OK);
    EXPECT_EQ(link::end_ingame_download(), c.expected);
  }
}

}  // namespace
}  // namespace ost
