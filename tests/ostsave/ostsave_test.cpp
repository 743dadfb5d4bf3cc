// ostsave end to end: the built tool on a pseudo-terminal against the virtual console (and,
// for what the virtual console never sends, against a scripted console), held to its exact
// output, exit status, key waits, the console's log and the card it leaves. Where the runner
// cannot give the tool a terminal, the tool runs detached and must not wait for a key.
#include <gtest/gtest.h>

#include <filesystem>

#include "card_fixture.hpp"
#include "failure_lines.hpp"
#include "ost/platform/console.hpp"
#include "ost/platform/system.hpp"

namespace {

using namespace ost::test::cards;
using ost::test::can_type_keys;
using ost::test::kNoKeysReason;
using ost::test::TempDir;
using ost::test::tool_text;

const std::string kBanner = "OSTSAVE.EXE for ostrel 24/10/10\r\n";

// A single save file: the 54-byte header with the name, then the save data.
Bytes save_file(const std::string& name, const Bytes& data) {
  Bytes f(54, 0);
  std::copy(name.begin(), name.end(), f.begin());
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// The line that says where the card's old save is kept.
std::string kept_line(const std::string& name, const std::string& path) {
  return "The old '" + name + "' on the card in SLOT1 is kept in '" + path + "'.\n";
}

// A card image read: the ruler and all its marks.
const std::string kImageRead = kRuler + kMarks + "\r\n";

bool logged(const std::string& vc, const std::string& text) {
  return read_text(vc + "/console.log").find(text) != std::string::npos;
}

TEST(Ostsave, UsageOnAWrongArgumentCount) {
  TempDir dir;
  const std::string vc = console(dir, {});
  const auto r =
      run(vc, "ostsave", {"3", "378", "0", "A.M00", "extra"}, tool_text("上書きは各自で注意\r\n"));
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.waited_for_key, can_type_keys());
  EXPECT_EQ(
      r.output,
      kBanner +
          tool_text("\r\n機能:\r\n    ostrelで個別セーブデータファイルを送信\r\n\r\n書式:\r\n"
                    "    ostsave <link> <port> <slot> <filename>\r\n\r\n"
                    "        link        通信方法\r\n                        0: CommsLink\r\n"
                    "                        1: ExStand\r\n                        2: FreeWing\r\n"
                    "                        3: XLink\r\n"
                    "        port        使用ポート  ※LPT1なら378,3BC等\r\n"
                    "        slot        転送先スロット\r\n                        0: SLOT1\r\n"
                    "                        1: SLOT2\r\n"
                    "        filename    転送元ファイル名\r\n\r\n"
                    "用例:\r\n    ostsave 3 3BC 0 SAVEDATA.M00\r\n\r\n"
                    "備考:\r\n    強制終了は'A'キー\r\n    上書きは各自で注意\r\n") +
          ost::test::key_prompt());
  EXPECT_FALSE(std::filesystem::exists(vc + "/console.log"));
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

TEST(Ostsave, RefusedFilesNeverReachTheLink) {
  const Bytes good = save_file("SAVE", save_data(8192, "t", 1));
  Bytes wrong_magic = good;
  wrong_magic[55] = 'D';
  struct Case {
    const char* what;
    Bytes bytes;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"127 bytes", Bytes(good.begin(), good.begin() + 127),
       "127 bytes, fewer than the 128 of a save header and the start of a title frame"},
      {"122935 bytes", save_file("SAVE", save_data(15 * 8192 + 1, "t", 1)),
       "122935 bytes, more than the 122934 of a save header and 15 blocks"},
      {"no zero in the save header", save_file(std::string(54, 'N'), save_data(8192, "t", 1)),
       "the save name has no zero byte in the 54-byte save header"},
      {"empty save name", save_file("", save_data(8192, "t", 1)), "the save name is empty"},
      {"no SC", wrong_magic, "no \"SC\" at the start of the save data (byte 54)"},
      // Once padded with zeros and written; a cut or foreign file is not a save file.
      {"part of a block", save_file("PAD", save_data(8192 + 100, "t", 7)),
       "8346 bytes: the save data after the 54-byte header is not a whole number of 8192-byte "
       "blocks"},
  };
  TempDir dir;
  const std::string vc = console(dir, {"adapter=xlink"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(dir.file("S.M00"), c.bytes);
    const auto r = run(vc, "ostsave", {"3", "378", "0", dir.file("S.M00")}, kFileFailed);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.waited_for_key, can_type_keys());
    EXPECT_EQ(r.output, kBanner + kFileFailed +
                            ost::test::refusal_lines("ostsave", dir.file("S.M00"),
                                                     "not a save file: " + c.problem));
  }
  const auto r = run(vc, "ostsave", {"3", "378", "0", dir.file("MISSING.M00")}, kFileFailed);
  EXPECT_EQ(r.exit_code, 4);
  // A file that cannot be opened is named on standard error with the system's reason.
  const std::string named = kBanner + kFileFailed + "ostsave: cannot open '" +
                            dir.file("MISSING.M00") + "' for reading: ";
  EXPECT_EQ(r.output.substr(0, named.size()), named);
  EXPECT_FALSE(std::filesystem::exists(vc + "/console.log"));
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

// One block with a lower-case "sc": written, then seen in the next listing and in a
// downloaded image.
TEST(Ostsave, WrittenSaveShowsInTheListingAndTheImage) {
  TempDir dir;
  const std::string vc = console(dir, {"adapter=exstand"});
  Bytes data = save_data(8192, "\x83\x65\x83\x58\x83\x67", 5);
  data[0] = 's';
  data[1] = 'c';
  const Bytes file = save_file("BESLPS-00001SAVE", data);
  ASSERT_EQ(file.size(), 8246u);
  write_bytes(dir.file("SAVE.M00"), file);
  const std::string done = kMarks + "\r\n";
  // The save is written, then the card is read back to confirm it.
  auto r = run(vc, "ostsave", {"1", "378", "1", dir.file("SAVE.M00")}, kRuler + done + kRuler);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(r.waited_for_key);
  EXPECT_EQ(r.output, kBanner + listing(1, {}) + kRuler + done + kRuler + done);

  const std::vector<std::pair<std::string, std::string>> shown = {
      {"BESLPS-00001SAVE", "\x83\x65\x83\x58\x83\x67"}};
  EXPECT_EQ(files_of(read_bytes(card_path(vc, 1))), shown);
  ost::test::RunOptions plain;
  plain.terminal = false;
  plain.env.push_back("LC_ALL=C.UTF-8");
  const auto cards =
      ost::test::run_program(ost::test::built_program("vconsole"), {"cards", vc}, plain);
  EXPECT_EQ(cards.exit_code, 0);
  // The title in the locale's encoding: UTF-8 here on POSIX, the ANSI code page on Windows
  // (\xNN escapes where that code page cannot show it).
  const std::string title =
      ost::platform::kWindows ? ost::platform::shift_jis_to_locale_text("\x83\x65\x83\x58\x83\x67")
                                    .value_or("\\x83e\\x83X\\x83g")
                              : "テスト";
  EXPECT_EQ(ost::test::lf_line_ends(cards.output),
            "SLOT1 (card0.mcr): 0 files, 15 of 15 blocks free\n"
            "SLOT2 (card1.mcr): 1 file, 14 of 15 blocks free\n"
            "  [00] BESLPS-00001SAVE  block 1 (size field 8192)\n"
            "       " +
                title + "\n");
  r = run(vc, "ostmem", {"1", "378", "0", "1", dir.file("CARD.MEM")}, done);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "OSTMEM.EXE for ostrel 24/10/10\r\n" +
                          listing(1, {{"BESLPS-00001SAVE", ost::test::tool_text("テスト")}}) +
                          kRuler + done);
  const Bytes image = read_bytes(dir.file("CARD.MEM"));
  ASSERT_EQ(image.size(), 131072u);
  EXPECT_EQ(files_of(image), shown);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin() + 8192));  // block 1
}

// The other single save forms: an .mcs (the first directory frame, then the blocks) and a
// .psv (its 132-byte header, then the blocks) go onto the card like a save file, under the
// name their header holds; a damaged one is refused before the link is used.
TEST(Ostsave, McsAndPsvSavesAreWrittenToo) {
  TempDir dir;
  const std::string vc = console(dir, {"adapter=xlink"});
  const Bytes two_blocks = save_data(2 * 8192, "MCS", 3);
  Bytes mcs(128, 0);
  mcs[0] = 0x51;
  mcs[5] = 0x40;  // size 16384
  const std::string mcs_name = "BASLUS-00001MCS";
  std::copy(mcs_name.begin(), mcs_name.end(), mcs.begin() + 10);
  mcs.insert(mcs.end(), two_blocks.begin(), two_blocks.end());
  const Bytes one_block = save_data(8192, "PSV", 4);
  Bytes psv(0x84, 0);
  psv[1] = 'V';
  psv[2] = 'S';
  psv[3] = 'P';
  psv[0x38] = 0x14;
  psv[0x3C] = 1;
  psv[0x41] = 0x20;  // data size 8192
  psv[0x44] = 0x84;  // data offset
  const std::string psv_name = "BESLES-00002PSV";
  std::copy(psv_name.begin(), psv_name.end(), psv.begin() + 0x64);
  psv.insert(psv.end(), one_block.begin(), one_block.end());
  write_bytes(dir.file("A.mcs"), mcs);
  write_bytes(dir.file("B.psv"), psv);
  const std::string done = kMarks + "\r\n";
  for (const char* file : {"A.mcs", "B.psv"}) {
    const auto r = run(vc, "ostsave", {"3", "378", "0", dir.file(file)}, kRuler + done + kRuler);
    EXPECT_EQ(r.exit_code, 0) << file << r.output;
  }
  const Bytes image = read_bytes(card_path(vc, 0));
  const std::vector<std::pair<std::string, std::string>> shown = {{mcs_name, "MCS"},
                                                                  {psv_name, "PSV"}};
  EXPECT_EQ(files_of(image), shown);
  EXPECT_TRUE(std::equal(two_blocks.begin(), two_blocks.end(), image.begin() + 8192));
  EXPECT_TRUE(std::equal(one_block.begin(), one_block.end(), image.begin() + 3 * 8192));

  psv[0x45] = 0x10;  // data offset beyond the file
  write_bytes(dir.file("C.psv"), psv);
  const auto r = run(vc, "ostsave", {"3", "378", "0", dir.file("C.psv")}, kFileFailed);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_NE(r.output.find("lies outside the file"), std::string::npos) << r.output;
}

// A card keeps one save per name: one that already holds two of the name is refused before
// anything is removed or written (which of them to replace is the user's choice).
TEST(Ostsave, CardWithTwoSavesOfTheNameIsLeftAsItIs) {
  TempDir dir;
  const std::string vc = console(dir, {"adapter=commslink"});
  const Bytes card =
      card_with({{"SAVE", "old one", 1}, {"OTHER", "other", 1}, {"SAVE", "old two", 1}});
  write_bytes(card_path(vc, 0), card);
  write_bytes(dir.file("NEW.M00"), save_file("SAVE", save_data(8192, "new", 9)));
  const auto r = run(vc, "ostsave", {"0", "378", "0", dir.file("NEW.M00")}, kControlFailed);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.output,
            kBanner + listing(0, {{"SAVE", "old one"}, {"OTHER", "other"}, {"SAVE", "old two"}}) +
                kControlFailed +
                ost::test::failure_lines(
                    "ostsave", ost::link::Failure::control_failed,
                    "the card in SLOT1 already holds 2 saves named 'SAVE'; nothing was removed "
                    "or written. Copy the card with ostmem, delete the ones you do not want "
                    "with ostcard delete, write the card back, then run ostsave again"));
  EXPECT_EQ(read_bytes(card_path(vc, 0)), card);
  EXPECT_FALSE(logged(vc, "card_remove"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("NEW.old.M00")));
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

// The directory command's slot byte arrives flipped (byte 9 of the run on CommsLink): the
// other, empty slot is listed, nothing is removed, and the firmware writes the new save
// beside the old one. The read-back finds two saves of the name and the run fails.
TEST(Ostsave, SecondSaveOfTheNameAfterTheWriteIsAFailure) {
  TempDir dir;
  const std::string vc = console(dir, {"adapter=commslink", "fault.flip_slot=9"});
  write_bytes(card_path(vc, 0), card_with({{"SAVE", "old", 1}}));
  write_bytes(dir.file("NEW.M00"), save_file("SAVE", save_data(8192, "new", 9)));
  ost::test::RunOptions options;
  options.terminal = false;
  options.separate_error = true;
  const auto r =
      ost::test::run_with_console(vc, "ostsave", {"0", "378", "0", dir.file("NEW.M00")}, options);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.error.find("the card in SLOT1 now holds 2 saves named 'SAVE', 1 of them equal to "
                         "the one sent; the directory read before the write showed none"),
            std::string::npos)
      << r.error;
  EXPECT_EQ(files_of(read_bytes(card_path(vc, 0))),
            (std::vector<std::pair<std::string, std::string>>{{"SAVE", "old"}, {"SAVE", "new"}}));
}

// Only the exact name is replaced, and the old save is kept under a free name.
TEST(Ostsave, ReplacesOnlyAnExactName) {
  TempDir dir;
  const std::string vc = console(dir, {"adapter=commslink"});
  const Bytes card = card_with({{"OTHER", "other", 1}, {"SAVE", "old", 1}, {"save", "lower", 1}});
  write_bytes(card_path(vc, 0), card);
  write_bytes(dir.file("NEW.M00"), save_file("SAVE", save_data(2 * 8192, "new", 9)));
  // The first name for the kept save is taken: it stays as it is and the next one is used.
  write_bytes(dir.file("NEW.old.M00"), {1, 2, 3});
  auto r = run(vc, "ostsave", {"0", "378", "0", dir.file("NEW.M00")},
               kRuler + kMarks + "\r\n" + kRuler + kMarks);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output,
            kBanner + listing(0, {{"OTHER", "other"}, {"SAVE", "old"}, {"save", "lower"}}) +
                kImageRead + kept_line("SAVE", dir.file("NEW.old2.M00")) + kImageRead + kImageRead);
  EXPECT_TRUE(logged(vc, "card_remove slot 0 position 1: removed SAVE"));
  EXPECT_EQ(read_bytes(dir.file("NEW.old.M00")), Bytes({1, 2, 3}));
  // The kept save is the card's second file (block 2) as a single save file.
  EXPECT_EQ(read_bytes(dir.file("NEW.old2.M00")),
            save_file("SAVE", Bytes(card.begin() + 2 * 8192, card.begin() + 3 * 8192)));
  // The new file takes the freed block 2 and the next free one, 4.
  const std::vector<std::pair<std::string, std::string>> after = {
      {"OTHER", "other"}, {"SAVE", "new"}, {"save", "lower"}};
  EXPECT_EQ(files_of(read_bytes(card_path(vc, 0))), after);

  // A name that differs only in letter case removes nothing.
  write_bytes(dir.file("CASE.M00"), save_file("Save", save_data(8192, "case", 2)));
  std::filesystem::remove(vc + "/console.log");
  r = run(vc, "ostsave", {"0", "378", "0", dir.file("CASE.M00")},
          kRuler + kMarks + "\r\n" + kRuler);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(logged(vc, "card_remove"));
  EXPECT_EQ(files_of(read_bytes(card_path(vc, 0))).size(), 4u);
  EXPECT_FALSE(std::filesystem::exists(dir.file("CASE.old.M00")));
}

// A nearly full card: the old save's blocks count as room once it is gone. When even they
// are not enough, nothing is removed, nothing is kept and nothing is written.
TEST(Ostsave, NearlyFullCard) {
  // 13 blocks of other files and a one-block SAVE: one block free.
  const Bytes card = card_with({{"BIG", "big", 12}, {"SAVE", "old", 1}, {"ONE", "one", 1}});
  struct Case {
    const char* what;
    std::size_t blocks;
    int exit_code;
  };
  for (const Case& c : std::vector<Case>{{"two blocks fit", 2, 0}, {"three do not", 3, 4}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string vc = console(dir, {"adapter=xlink"});
    write_bytes(card_path(vc, 0), card);
    const Bytes data = save_data(c.blocks * 8192, "new", 5);
    write_bytes(dir.file("S.M00"), save_file("SAVE", data));
    const std::string head =
        kBanner + listing(0, {{"BIG", "big"}, {"SAVE", "old"}, {"ONE", "one"}}) + kImageRead;
    if (c.exit_code == 0) {
      const auto r =
          run(vc, "ostsave", {"3", "378", "0", dir.file("S.M00")}, kImageRead + kImageRead);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.output,
                head + kept_line("SAVE", dir.file("S.old.M00")) + kImageRead + kImageRead);
      EXPECT_EQ(read_bytes(dir.file("S.old.M00")),
                save_file("SAVE", Bytes(card.begin() + 13 * 8192, card.begin() + 14 * 8192)));
      EXPECT_EQ(files_of(read_bytes(card_path(vc, 0))),
                (std::vector<std::pair<std::string, std::string>>{
                    {"BIG", "big"}, {"SAVE", "new"}, {"ONE", "one"}}));
    } else {
      const auto r = run(vc, "ostsave", {"3", "378", "0", dir.file("S.M00")}, kControlFailed);
      EXPECT_EQ(r.exit_code, 4);
      EXPECT_EQ(r.waited_for_key, can_type_keys());
      EXPECT_EQ(r.output,
                head + kControlFailed +
                    ost::test::failure_lines("ostsave", ost::link::Failure::control_failed,
                                             "the card in SLOT1 has 1 free blocks and "
                                             "the old 'SAVE' holds 1: the new save "
                                             "needs 3; nothing was removed"));
      EXPECT_EQ(read_bytes(card_path(vc, 0)), card);
      EXPECT_FALSE(logged(vc, "card_remove"));
      EXPECT_TRUE(logged(vc, "leave_mode 1"));
      EXPECT_FALSE(std::filesystem::exists(dir.file("S.old.M00")));
    }
  }
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

// An old save whose block links are broken cannot be kept whole: nothing is removed.
TEST(Ostsave, DamagedOldSaveIsNotRemoved) {
  TempDir dir;
  const std::string vc = console(dir, {"adapter=xlink"});
  Bytes card = card_with({{"SAVE", "old", 2}});
  card[2 * 128 + 127] ^= 0xFF;  // the directory frame of the file's second block
  write_bytes(card_path(vc, 0), card);
  write_bytes(dir.file("S.M00"), save_file("SAVE", save_data(8192, "new", 3)));
  const auto r = run(vc, "ostsave", {"3", "378", "0", dir.file("S.M00")}, kControlFailed);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.output, kBanner + listing(0, {{"SAVE", "old"}}) + kImageRead + kControlFailed +
                          ost::test::failure_lines("ostsave", ost::link::Failure::control_failed,
                                                   "the card in SLOT1 holds 'SAVE' with broken "
                                                   "block links, so it cannot be kept; nothing "
                                                   "was removed"));
  EXPECT_EQ(read_bytes(card_path(vc, 0)), card);
  EXPECT_FALSE(std::filesystem::exists(dir.file("S.old.M00")));
}

// The card is read back after the write: a body that arrived corrupted (the firmware drops
// the file) or that the card did not keep is a failure, never a success, and the old save
// stays on the PC.
TEST(Ostsave, CorruptedBodyIsAFailure) {
  struct Case {
    const char* what;
    std::vector<std::string> settings;
    bool old_save;
    std::string line;
    std::string message;
    int exit_code;
  };
  // CommsLink slots on an empty card: 5 enter_mode, 8 the directory, 14 to begin the write
  // of SAVE; slot 28 carries data byte 0.
  const std::vector<Case> cases = {
      {"corrupted on the link",
       {"fault.flip_slot=128"},
       false,
       "the card in SLOT1 holds no 'SAVE' after the write",
       kControlFailed,
       4},
      {"not kept by the card",
       {"fault.card_store_flip=1FFF"},
       true,
       "the card in SLOT1 does not hold 'SAVE' as it was sent",
       kChecksumMismatch,
       3},
      {"no blocks granted after the removal",
       {"fault.card_full=1"},
       true,
       "the console granted no blocks for 'SAVE': nothing was written",
       kControlFailed,
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> settings = c.settings;
    settings.push_back("adapter=commslink");
    const std::string vc = console(dir, settings);
    const Bytes card = card_with(c.old_save ? std::vector<CardEntry>{{"SAVE", "old", 1}}
                                            : std::vector<CardEntry>{});
    write_bytes(card_path(vc, 0), card);
    write_bytes(dir.file("S.M00"), save_file("SAVE", save_data(8192, "new", 3)));
    const auto r = run(vc, "ostsave", {"0", "378", "0", dir.file("S.M00")}, c.message);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.waited_for_key, can_type_keys());
    const std::string kept = dir.file("S.old.M00");
    const bool granted = c.settings[0] != "fault.card_full=1";
    std::string expected = kBanner + listing(0, files_of(card));
    if (c.old_save) expected += kImageRead + kept_line("SAVE", kept);
    expected += kRuler + (granted ? kMarks : "") + "\r\n";
    if (granted) expected += kImageRead;
    const auto failure = c.exit_code == 3 ? ost::link::Failure::checksum_mismatch
                                          : ost::link::Failure::control_failed;
    expected += c.message + ost::test::failure_lines(
                                "ostsave", failure,
                                c.line + (c.old_save ? " (the old save is kept in '" + kept + "')"
                                                     : std::string()));
    EXPECT_EQ(r.output, expected);
    EXPECT_TRUE(logged(vc, "leave_mode 1"));
    if (c.old_save) {
      EXPECT_EQ(read_bytes(kept),
                save_file("SAVE", Bytes(card.begin() + 8192, card.begin() + 2 * 8192)));
    }
  }
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

// No blocks granted: the write's protocol runs to its end (no data, no checksum, two bytes,
// the mode left), then the run is reported as a control failure.
TEST(Ostsave, NoBlocksGrantedIsAFailure) {
  std::vector<CardEntry> full;
  for (int i = 0; i < 15; ++i)
    full.push_back({"F" + std::to_string(i), "", 1});
  struct Case {
    const char* what;
    std::vector<std::string> settings;
    Bytes card;
    std::string name;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"card full fault", {"fault.card_full=1"}, card_with({}), "SAVE", "card full (fault"},
      {"no free block", {}, card_with(full), "SAVE", "card full"},
      {"name too long for the card", {}, card_with({}), std::string(21, 'L'), "file name longer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> settings = c.settings;
    settings.push_back("adapter=xlink");
    const std::string vc = console(dir, settings);
    write_bytes(card_path(vc, 0), c.card);
    write_bytes(dir.file("S.M00"), save_file(c.name, save_data(8192, "t", 3)));
    const auto r = run(vc, "ostsave", {"3", "378", "0", dir.file("S.M00")}, kControlFailed);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.waited_for_key, can_type_keys());
    EXPECT_EQ(r.output, kBanner + listing(0, files_of(c.card)) + kRuler + "\r\n" + kControlFailed +
                            ost::test::failure_lines("ostsave", ost::link::Failure::control_failed,
                                                     "the console granted no blocks for '" +
                                                         c.name + "': nothing was written"));
    EXPECT_TRUE(logged(vc, "no blocks granted (" + c.reason));
    EXPECT_TRUE(logged(vc, "leave_mode 1"));
    EXPECT_EQ(read_bytes(card_path(vc, 0)), c.card);
  }
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

TEST(Ostsave, LinkFailures) {
  struct Case {
    const char* what;
    std::string setting;
    std::string after_banner;
    int exit_code;
  };
  const Bytes card = card_with({{"SAVE", "old", 1}});
  const std::vector<Case> cases = {
      {"wrong greeting", "fault.greeting2=00", kCommFailed, 2},
      {"mode refused", "fault.mode_status=4", kControlFailed, 4},
      {"directory checksum", "fault.card_directory_checksum=8000",
       listing(0, {{"SAVE", "old"}}) + kChecksumMismatch, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string vc = console(dir, {"adapter=exstand", c.setting});
    write_bytes(card_path(vc, 0), card);
    write_bytes(dir.file("S.M00"), save_file("SAVE", save_data(8192, "new", 3)));
    const auto r = run(vc, "ostsave", {"1", "378", "0", dir.file("S.M00")},
                       c.after_banner.substr(c.after_banner.size() - 8));
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.waited_for_key, can_type_keys());
    const auto failure = c.exit_code == 2   ? ost::link::Failure::comm_failed
                         : c.exit_code == 3 ? ost::link::Failure::checksum_mismatch
                                            : ost::link::Failure::control_failed;
    EXPECT_EQ(ost::test::without_explanation(r.output, "ostsave", failure),
              kBanner + c.after_banner);
    EXPECT_EQ(read_bytes(card_path(vc, 0)), card);  // nothing removed, nothing written
  }
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

TEST(Ostsave, AbortDuringTheDataLeavesTheOldSaveOnThePC) {
  if (!can_type_keys()) GTEST_SKIP() << kNoKeysReason;
  TempDir dir;
  // CommsLink slots: 5 enter_mode, 3 + 1 + 2 + 128 + 4 the one-record directory, 10 + 131072
  // + 4 the card image read, 7 the removal, 3 + 1 + 5 + 4 + 1 to begin the file write;
  // silent after 4096 data bytes (the 36th mark).
  const std::string vc = console(dir, {"adapter=commslink", "fault.silent_after=135346"});
  const Bytes card = card_with({{"SAVE", "old", 1}});
  write_bytes(card_path(vc, 0), card);
  write_bytes(dir.file("S.M00"), save_file("SAVE", save_data(8192, "new", 3)));
  const std::string kept = kept_line("SAVE", dir.file("S.old.M00"));
  const auto r = run(vc, "ostsave", {"0", "378", "0", dir.file("S.M00")}, kAborted,
                     {{kept + kRuler + std::string(36, '>'), "A"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(r.waited_for_key);
  EXPECT_EQ(ost::test::without_explanation(r.output, "ostsave", ost::link::Failure::aborted),
            kBanner + listing(0, {{"SAVE", "old"}}) + kImageRead + kept + kRuler +
                std::string(36, '>') + kAborted);
  EXPECT_TRUE(files_of(read_bytes(card_path(vc, 0))).empty());
  EXPECT_EQ(read_bytes(dir.file("S.old.M00")),
            save_file("SAVE", Bytes(card.begin() + 8192, card.begin() + 2 * 8192)));
}

// A console that announces more records than one byte can number: the match at position
// 300 cannot be named to the removal command, so nothing is removed and the run fails.
TEST(Ostsave, MatchBeyondOneByteRemovesNothing) {
  TempDir dir;
  Bytes console_bytes = {0x64, 0x6F, 0, 0, 0x00};        // enter_mode, status 0
  const Bytes greeted = {0x64, 0x6F, 0, 0, 0x01, 0x2C};  // directory: 300 records
  console_bytes.insert(console_bytes.end(), greeted.begin(), greeted.end());
  std::uint16_t sum = 0;
  for (int i = 0; i < 300; ++i) {
    Bytes rec(128, 0);
    const std::string name = i == 299 ? "SAVE" : "F";
    std::copy(name.begin(), name.end(), rec.begin() + 10);
    for (auto b : rec)
      sum = static_cast<std::uint16_t>(sum + b);
    console_bytes.insert(console_bytes.end(), rec.begin(), rec.end());
  }
  console_bytes.push_back(static_cast<std::uint8_t>(sum >> 8));
  console_bytes.push_back(static_cast<std::uint8_t>(sum));
  console_bytes.push_back(0);
  console_bytes.push_back(0);
  write_bytes(dir.file("console.bin"), console_bytes);
  write_bytes(dir.file("S.M00"), save_file("SAVE", save_data(8192, "new", 3)));

  ost::test::RunOptions o;
  o.env = {"LC_ALL=C.UTF-8", "OSTREL_PORT_LIBRARY=" + std::string(OST_SCRIPTED_PORT_LIB),
           "OST_SCRIPTED_CONSOLE=" + dir.file("console.bin"),
           "OST_SCRIPTED_WIRE=" + dir.file("wire.bin")};
  o.probe_key_wait_after = kControlFailed;
  const auto r = ost::test::run_program(ost::test::built_program("ostsave"),
                                        {"0", "378", "0", dir.file("S.M00")}, o);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.waited_for_key, can_type_keys());
  EXPECT_NE(r.output.find("[299] SAVE\r\n - \r\n" + kControlFailed), std::string::npos);
  // The PC moved exactly the bytes of enter_mode and the directory, and nothing after them.
  EXPECT_EQ(read_bytes(dir.file("wire.bin")).size(), console_bytes.size());
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

}  // namespace
