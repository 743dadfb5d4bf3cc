// ostmem end to end: the built tool on a pseudo-terminal against the virtual console, held
// to its exact output, exit status, key waits, the image file and the console's cards. Where
// the runner cannot give the tool a terminal, it runs detached and must not wait for a key.
#include <gtest/gtest.h>

#include <filesystem>

#include "card_fixture.hpp"
#include "failure_lines.hpp"
#include "ost/link/frame.hpp"
#include "ost/platform/system.hpp"

namespace {

using namespace ost::test::cards;
using ost::test::can_type_keys;
using ost::test::kNoKeysReason;
using ost::test::TempDir;
using ost::test::tool_text;

const std::string kBanner = "OSTMEM.EXE for ostrel 24/10/10\r\n";

TEST(Ostmem, UsageOnAWrongArgumentCountTouchesNothing) {
  TempDir dir;
  const std::string vc = console(dir, {"adapter=commslink"});
  const auto r = run(vc, "ostmem", {"0", "378", "0", "0"}, tool_text("'A'キー\r\n"));
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.waited_for_key, can_type_keys());
  EXPECT_EQ(
      r.output,
      kBanner +
          tool_text(
              "\r\n機能:\r\n    ostrelでメモリーカードイメージを送受信\r\n\r\n書式:\r\n"
              "    ostmem <link> <port> <load> <slot> <filename>\r\n\r\n"
              "        link        通信方法\r\n                        0: CommsLink\r\n"
              "                        1: ExStand\r\n                        2: FreeWing\r\n"
              "                        3: XLink\r\n"
              "        port        使用ポート  ※LPT1なら378,3BC等\r\n"
              "        load        転送方向\r\n                        0: ダウンロード\r\n"
              "                        1: アップロード\r\n"
              "        slot        転送元(先)スロット\r\n                        0: SLOT1\r\n"
              "                        1: SLOT2\r\n"
              "        filename    転送先(元)ファイル名\r\n\r\n"
              "用例:\r\n    ostmem 3 3BC 0 1 SLOT2.MEM\r\n\r\n備考:\r\n    強制終了は'A'キー\r\n") +
          ost::test::key_prompt());
  EXPECT_FALSE(std::filesystem::exists(vc + "/console.log"));
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

// Upload an image into slot 2 (load 2 uploads too; the card is read back after it), then
// download it again: the same bytes come back, and each listing shows what the card held at
// that moment.
TEST(Ostmem, ImageRoundTripOnEveryAdapter) {
  const char* adapters[] = {"commslink", "exstand", "freewing", "xlink"};
  const Bytes image = card_with({{"BESLPS-00001SAVE", "\x83\x65\x83\x58\x83\x67", 2},
                                 {"E00-TEST_PROGRAM", "TEST PROGRAM", 1}});
  for (int link = 0; link < 4; ++link) {
    SCOPED_TRACE(adapters[link]);
    TempDir dir;
    const std::string vc = console(dir, {std::string("adapter=") + adapters[link]});
    write_bytes(dir.file("in.mem"), image);
    const std::string done = kMarks + "\r\n";
    auto r = run(vc, "ostmem", {std::to_string(link), "378", "2", "1", dir.file("in.mem")},
                 kRuler + done + kRuler + done);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.waited_for_key);
    EXPECT_EQ(r.output, kBanner + listing(1, {}) + kRuler + done + kRuler + done);
    EXPECT_EQ(read_bytes(card_path(vc, 1)), image);
    EXPECT_TRUE(files_of(read_bytes(card_path(vc, 0))).empty());

    r = run(vc, "ostmem", {std::to_string(link), "378", "0", "1", dir.file("out.mem")}, done);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, kBanner +
                            listing(1, {{"BESLPS-00001SAVE", tool_text("テスト")},
                                        {"E00-TEST_PROGRAM", "TEST PROGRAM"}}) +
                            kRuler + done);
    EXPECT_EQ(read_bytes(dir.file("out.mem")), image);
  }
}

// Names and captions are the console's Shift-JIS: shown in the locale's encoding, character
// by character, with bytes that are no character there kept as they are. The C locale can
// show no Japanese, so there the listing holds the card's own bytes.
TEST(Ostmem, ListingShowsShiftJisInTheLocalesEncoding) {
  if (ost::platform::kWindows)
    GTEST_SKIP() << "Windows shows console text by the console window, not by a locale";
  // テスト, half-width ｱｲ, then bytes that are no Shift-JIS character (a pair from an
  // unassigned row, 0xFD, 0x80, 0xA0), and a lead byte that ends the text.
  const std::string title = "\x83\x65\x83\x58\x83\x67 \xB1\xB2 \x85\x40\xFD\x80\xA0 \x83";
  const Bytes image = card_with({{"BESLPS-\xB1\xB2", title, 1}, {"PLAIN", "plain~\\", 1}});
  struct Case {
    const char* locale;
    std::string name;
    std::string caption;
  };
  const Case cases[] = {
      {"C.UTF-8", "BESLPS-ｱｲ", "テスト ｱｲ \x85\x40\xFD\x80\xA0 \x83"},
      {"C", "BESLPS-\xB1\xB2", title},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    TempDir dir;
    const std::string vc = console(dir, {"adapter=xlink"});
    write_bytes(card_path(vc, 0), image);
    ost::test::RunOptions o;
    o.terminal = false;
    o.env.push_back(std::string("LC_ALL=") + c.locale);
    const auto r =
        ost::test::run_with_console(vc, "ostmem", {"3", "378", "0", "0", dir.file("out.mem")}, o);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, kBanner + listing(0, {{c.name, c.caption}, {"PLAIN", "plain~\\"}}) +
                            kRuler + kMarks + "\r\n");
    EXPECT_EQ(read_bytes(dir.file("out.mem")), image) << "the image keeps the card's bytes";
  }
}

TEST(Ostmem, ListingOfElevenFiles) {
  TempDir dir;
  const std::string vc = console(dir, {"adapter=freewing"});
  std::vector<CardEntry> entries;
  std::vector<std::pair<std::string, std::string>> shown;
  for (int i = 0; i < 11; ++i) {
    entries.push_back({"FILE" + std::to_string(i), "title " + std::to_string(i), 1});
    shown.emplace_back(entries.back().name, entries.back().title);
  }
  write_bytes(card_path(vc, 0), card_with(entries));
  const auto r = run(vc, "ostmem", {"2", "378", "0", "0", dir.file("out.mem")}, kMarks);
  EXPECT_EQ(r.exit_code, 0);
  const std::string text = listing(0, shown);
  EXPECT_NE(text.find("[09] FILE9\r\n - title 9\r\n[10] FILE10\r\n"), std::string::npos);
  EXPECT_EQ(r.output, kBanner + text + kRuler + kMarks + "\r\n");
  EXPECT_EQ(read_bytes(dir.file("out.mem")), card_with(entries));
}

// A card image inside a container header: recognised by its magic and exact size, and only
// the raw card inside reaches the console.
TEST(Ostmem, HeaderedImagesUploadTheCardInside) {
  struct Case {
    const char* what;
    std::string magic;
    std::size_t header;
  };
  const std::vector<Case> cases = {
      {"DexDrive", "123-456-STD", 3904},
      {"VgsM", "VgsM", 64},
      {"PSP", std::string("\0PMV", 4), 128},
  };
  const Bytes image = card_with({{"INSIDE", "inside", 2}});
  TempDir dir;
  const std::string vc = console(dir, {"adapter=xlink"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file(c.header, 0xA5);  // header bytes that would garble the card if sent
    std::copy(c.magic.begin(), c.magic.end(), file.begin());
    file.insert(file.end(), image.begin(), image.end());
    write_bytes(dir.file("in.img"), file);
    write_bytes(card_path(vc, 0), card_with({}));
    const auto r = run(vc, "ostmem", {"3", "378", "1", "0", dir.file("in.img")}, kRuler + kMarks);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output,
              kBanner + listing(0, {}) + kRuler + kMarks + "\r\n" + kRuler + kMarks + "\r\n");
    EXPECT_EQ(read_bytes(card_path(vc, 0)), image);
  }
}

// Files that are not a card image are refused before the link is used: the file message, one
// line naming the file and what is wrong, status 4, and the card untouched.
TEST(Ostmem, RefusedImagesNeverReachTheLink) {
  const Bytes image = card_with({{"KEEP", "kept", 1}});
  auto headered = [&](const std::string& magic, std::size_t header, std::ptrdiff_t extra) {
    Bytes f(header, 0);
    std::copy(magic.begin(), magic.end(), f.begin());
    f.insert(f.end(), image.begin(), image.end());
    if (extra > 0) f.insert(f.end(), static_cast<std::size_t>(extra), 0);
    if (extra < 0) f.erase(f.end() - static_cast<std::ptrdiff_t>(-extra), f.end());
    return f;
  };
  const std::string sizes =
      "; a card image is 131072 bytes, or a DexDrive, VgsM or PSP card "
      "image with its header";
  struct Case {
    const char* what;
    Bytes file;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"one byte short", headered("", 0, -1), "131071 bytes" + sizes},
      {"one byte long", headered("", 0, 1), "131073 bytes" + sizes},
      {"empty", Bytes{}, "0 bytes" + sizes},
      {"DexDrive header, cut", headered("123-456-STD", 3904, -1),
       "134975 bytes, but a DexDrive (.gme) card image is 134976 bytes"},
      {"VgsM size without the header", headered("NotV", 64, 0),
       "131136 bytes, the size of a VgsM (.mem, .vgs) card image, but without its header"},
      {"PSP header, lengthened", headered(std::string("\0PMV", 4), 128, 128),
       "131328 bytes, but a PSP (.vmp) card image is 131200 bytes"},
  };
  TempDir dir;
  const std::string vc = console(dir, {"adapter=xlink"});
  const Bytes before = read_bytes(card_path(vc, 0));  // nothing yet: the console makes it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(dir.file("bad.mem"), c.file);
    const auto r = run(vc, "ostmem", {"3", "378", "1", "0", dir.file("bad.mem")}, kFileFailed);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.waited_for_key, can_type_keys());
    EXPECT_EQ(r.output, kBanner + kFileFailed +
                            ost::test::refusal_lines("ostmem", dir.file("bad.mem"),
                                                     "not a card image: " + c.problem));
  }
  EXPECT_FALSE(std::filesystem::exists(vc + "/console.log"));
  EXPECT_EQ(read_bytes(card_path(vc, 0)), before);
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

// The card is read back after an upload: a byte that arrived corrupted, or that the card did
// not keep, is a checksum failure, never a success.
TEST(Ostmem, UploadThatTheCardDoesNotHoldIsAChecksumFailure) {
  struct Case {
    const char* what;
    std::string setting;
    std::size_t offset;
  };
  // CommsLink moves one byte per slot: 5 for enter_mode, 8 for the empty directory, 10 to
  // begin the upload; slot 24 carries image byte 0.
  const std::vector<Case> cases = {
      {"corrupted on the link", "fault.flip_slot=" + std::to_string(24 + 0x100), 0x100},
      {"not kept by the card", "fault.card_store_flip=1FFFF", 0x1FFFF},
  };
  const Bytes image = card_with({{"NEW", "new", 3}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string vc = console(dir, {"adapter=commslink", c.setting});
    write_bytes(dir.file("in.mem"), image);
    const auto r = run(vc, "ostmem", {"0", "378", "1", "0", dir.file("in.mem")}, kChecksumMismatch);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.waited_for_key, can_type_keys());
    char facts[160];
    std::snprintf(facts, sizeof facts,
                  "the card in SLOT1 does not hold the uploaded image: byte 0x%05zX was sent as "
                  "%02X and reads back as %02X",
                  c.offset, image[c.offset], image[c.offset] ^ 1);
    EXPECT_EQ(r.output,
              kBanner + listing(0, {}) + kRuler + kMarks + "\r\n" + kRuler + kMarks + "\r\n" +
                  kChecksumMismatch +
                  ost::test::failure_lines("ostmem", ost::link::Failure::checksum_mismatch, facts));
    Bytes expected = image;
    expected[c.offset] ^= 1;
    EXPECT_EQ(read_bytes(card_path(vc, 0)), expected);
  }
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

TEST(Ostmem, FailureRows) {
  struct Case {
    const char* what;
    std::vector<std::string> settings;
    std::string load;
    std::string file;  // relative to the test folder; "<full>" the full device
    std::string expected_after_banner;
    int exit_code;
    bool key_wait;
    std::size_t kept = 0;  // bytes that stay in out.mem.part, with a line that says so
  };
  const std::string empty = listing(0, {});
  const std::vector<Case> cases = {
      {"wrong greeting", {"fault.greeting1=78"}, "0", "out.mem", kCommFailed, 2, true},
      {"mode refused", {"fault.mode_status=1"}, "0", "out.mem", kControlFailed, 4, true},
      {"directory checksum",
       {"fault.card_directory_checksum=1"},
       "0",
       "out.mem",
       listing(0, {{"A", "a"}}) + kChecksumMismatch,
       3,
       true},
      {"image checksum",
       {"fault.card_image_checksum=100"},
       "0",
       "out.mem",
       listing(0, {{"A", "a"}}) + kRuler + kMarks + kChecksumMismatch,
       3,
       true,
       std::size_t{128 * 1024}},
      {"missing upload file", {}, "1", "missing.mem", kFileFailed, 4, true},
      {"download into a missing folder", {}, "0", "no/such/folder.mem", kFileFailed, 4, true},
      // The first write that reaches the device fails: 64 KiB are buffered, 36 marks out.
      {"download onto a full device",
       {},
       "0",
       "<full>",
       listing(0, {{"A", "a"}}) + kRuler + std::string(36, '>') + kFileFailed,
       4,
       true},
  };
  const auto full = ost::test::full_device();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.file == "<full>" && !full) continue;
    TempDir dir;
    std::vector<std::string> settings = c.settings;
    settings.push_back("adapter=exstand");
    const std::string vc = console(dir, settings);
    write_bytes(card_path(vc, 0), card_with({{"A", "a", 1}}));
    const std::string last = c.expected_after_banner.substr(c.expected_after_banner.size() - 8);
    const std::string file = c.file == "<full>" ? *full : dir.file(c.file);
    const auto r = run(vc, "ostmem", {"1", "378", c.load, "0", file}, last);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.waited_for_key, c.key_wait && can_type_keys());
    // A file that cannot be opened is also named on standard error, with the system's reason.
    // The explanation line names the file and the system's reason when it cannot be opened.
    if (c.load == "1") {
      EXPECT_NE(r.output.find("ostmem: cannot open '" + file + "' for reading: "),
                std::string::npos)
          << r.output;
    }
    const ost::link::Failure failure = c.exit_code == 2   ? ost::link::Failure::comm_failed
                                       : c.exit_code == 3 ? ost::link::Failure::checksum_mismatch
                                       : c.expected_after_banner.ends_with(kFileFailed)
                                           ? ost::link::Failure::file_failed
                                           : ost::link::Failure::control_failed;
    const std::string output = ost::test::without_explanation(r.output, "ostmem", failure);
    // A failed download never writes its target; what arrived stays beside it.
    EXPECT_EQ(output, kBanner + c.expected_after_banner +
                          (c.kept ? ost::link::kept_download_message(c.kept, file) : ""));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.mem")));
    if (c.kept) {
      EXPECT_EQ(read_bytes(dir.file("out.mem.part")), read_bytes(card_path(vc, 0)));
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir.file("out.mem.part")));
    }
  }
  if (!full) GTEST_SKIP() << "the full-device row is not run: " << ost::test::kNoFullDeviceReason;
  if (!can_type_keys()) GTEST_SKIP() << "the key waits are not observed: " << kNoKeysReason;
}

TEST(Ostmem, AbortWithAExitsAtOnceAndKeepsWhatWasReceivedBesideTheTarget) {
  if (!can_type_keys()) GTEST_SKIP() << kNoKeysReason;
  TempDir dir;
  // CommsLink moves one byte per slot: 5 for enter_mode, 8 for the empty directory, 10 to
  // begin the download, then the link goes silent after 50973 image bytes, the byte that
  // prints the 28th mark. A is typed once that mark is out, so it meets the silent link.
  const std::string vc = console(dir, {"adapter=commslink", "fault.silent_after=50996"});
  const auto r = run(vc, "ostmem", {"0", "378", "0", "0", dir.file("part.mem")}, kAborted,
                     {{std::string(28, '>'), "xA"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(r.waited_for_key);
  EXPECT_EQ(ost::test::without_explanation(r.output, "ostmem", ost::link::Failure::aborted),
            kBanner + listing(0, {}) + kRuler + std::string(28, '>') + kAborted +
                ost::link::kept_download_message(50973, dir.file("part.mem")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("part.mem")));
  const Bytes part = read_bytes(dir.file("part.mem.part"));
  ASSERT_EQ(part.size(), 50973u);
  const Bytes card = read_bytes(card_path(vc, 0));
  EXPECT_TRUE(std::equal(part.begin(), part.end(), card.begin()));
}

}  // namespace
