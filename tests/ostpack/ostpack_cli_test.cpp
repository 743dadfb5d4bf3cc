// The ostpack program as a user runs it: arguments, messages, exit statuses, files on disk.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files.hpp"
#include "ost/platform/console.hpp"
#include "ost/platform/paths.hpp"
#include "ost/platform/system.hpp"
#include "tool_runner.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ost::test::read_bytes;
using ost::test::run_tool;
using ost::test::RunOptions;
using ost::test::TempDir;
using ost::test::tool_text;
using ost::test::write_bytes;
namespace fs = std::filesystem;

const std::string kBanner = "OSTPACK.EXE for ostrel 24/10/10\r\n";
const std::vector<std::string> kUtf8 = {"LC_ALL=C.UTF-8"};

Bytes exe(std::size_t program_bytes) {
  Bytes f(2048 + program_bytes, 0);
  const std::string magic = "PS-X EXE";
  std::copy(magic.begin(), magic.end(), f.begin());
  for (std::size_t i = 2048; i < f.size(); ++i)
    f[i] = static_cast<std::uint8_t>(i);
  return f;
}

TEST(OstpackCli, UsageOnAWrongArgumentCount) {
  TempDir dir;
  const std::string usage = tool_text(
      "\r\n機能:\r\n    PS-X EXEファイルをostrelで実行可能な個別セーブデータファイルに変換\r\n\r\n"
      "書式:\r\n    ostpack <srcname> <name> <title> <bmpname>\r\n\r\n"
      "        srcname     変換元のPS-X EXEファイル名\r\n"
      "        name        セーブデータとしてのファイル名\r\n"
      "        title       セーブデータとしてのタイトル\r\n"
      "        bmpname     アイコン用ビットマップファイル名    ※16x16,16色前提\r\n\r\n"
      "用例:\r\n    ostpack TEST.PSX \"TEST_PROGRAM\" \"テストプログラム\" ICON.BMP\r\n");
  for (const auto& args : {std::vector<std::string>{"a", "b", "c"},
                           std::vector<std::string>{"a", "b", "c", "d", "e"}}) {
    const auto r = run_tool("ostpack", args, dir.path(), kUtf8);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + usage);
  }
}

TEST(OstpackCli, RefusedSources) {
  TempDir dir;
  Bytes ninth = exe(10);
  ninth[8] = 'X';
  write_bytes(dir.file("NINTH.PSX"), ninth);
  write_bytes(dir.file("HEADER.PSX"), exe(0));
  for (const char* src : {"NINTH.PSX", "HEADER.PSX", "MISSING.PSX"}) {
    const auto r = run_tool("ostpack", {src, "N", "T", "ICON.BMP"}, dir.path(), kUtf8);
    EXPECT_EQ(r.status, 1) << src;
    EXPECT_EQ(r.out, kBanner + tool_text("異常なPS-X EXEファイルです\r\n")) << src;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(OstpackCli, WritesSegmentFilesBesideTheSource) {
  TempDir dir;
  fs::create_directory(dir.file("DATA.V1"));
  write_bytes(dir.file("DATA.V1/GAME"), exe(122577));
  write_bytes(dir.file("DATA.V1/GAME.M01"), Bytes(200000, 0xEE));  // replaced
  const std::string src = std::string("DATA.V1") + ost::platform::path_separator + "GAME";
  const auto r = run_tool("ostpack", {src, "NAME", "T", "NO.BMP"}, dir.path(), kUtf8);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner);
  const Bytes m0 = read_bytes(dir.file("DATA.V1/GAME.M00"));
  const Bytes m1 = read_bytes(dir.file("DATA.V1/GAME.M01"));
  ASSERT_EQ(m0.size(), 122934u);
  ASSERT_EQ(m1.size(), 8246u);
  EXPECT_EQ(std::string(m1.begin(), m1.begin() + 9), std::string("E01-NAME\0", 9));
  EXPECT_EQ(m1[54 + 262], 1);
  EXPECT_EQ(m1[54 + 263], 1);
  EXPECT_EQ(m1[54 + 304], static_cast<std::uint8_t>(2048 + 122576));  // the last program byte
  EXPECT_EQ(m1[54 + 305], 0);
  // A missing bitmap gives a black palette and an icon of colour 0.
  EXPECT_TRUE(std::all_of(m0.begin() + 54 + 96, m0.begin() + 54 + 256,
                          [](std::uint8_t b) { return b == 0; }));
}

TEST(OstpackCli, TitleTypedInTheLocaleBecomesShiftJis) {
  TempDir dir;
  write_bytes(dir.file("T.PSX"), exe(1));
  struct Case {
    std::vector<std::string> env;
    std::string title;
    Bytes stored;
  };
  // What the user types arrives in the locale's encoding (POSIX, UTF-8 here) or in the ANSI
  // code page (Windows; wine gives 1252 under a C.UTF-8 locale, which cannot hold Japanese,
  // so there ×± stands in: both have Shift-JIS forms).
  const Case typed =
      ost::platform::kWindows
          ? Case{{}, ost::platform::to_console_encoding("×±"), {0x81, 0x7E, 0x81, 0x7D}}
          : Case{kUtf8,
                 "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88",  // テスト
                 {0x83, 0x65, 0x83, 0x58, 0x83, 0x67}};
  const Case cases[] = {
      typed,
      // Bytes that are no text of the locale (already Shift-JIS) are kept as they are.
      {kUtf8, "\x83\x65\x83\x58", {0x83, 0x65, 0x83, 0x58}},
      {kUtf8, "Plain", {'P', 'l', 'a', 'i', 'n'}},
  };
  for (const auto& c : cases) {
    const auto r = run_tool("ostpack", {"T.PSX", "N", c.title, "NO.BMP"}, dir.path(), c.env);
    ASSERT_EQ(r.status, 0);
    const Bytes f = read_bytes(dir.file("T.M00"));
    EXPECT_TRUE(std::equal(c.stored.begin(), c.stored.end(), f.begin() + 54 + 4)) << c.title;
    EXPECT_EQ(f[54 + 4 + c.stored.size()], 0) << c.title;
  }
}

// The first 246 bytes of a 16 x 16, 16-colour BMP: headers, palette, pixel rows.
Bytes icon_bmp() {
  Bytes bmp(246, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[2] = 246;
  bmp[10] = 118;
  bmp[14] = 40;
  bmp[18] = 16;
  bmp[22] = 16;
  bmp[26] = 1;
  bmp[28] = 4;
  return bmp;
}

TEST(OstpackCli, BitmapIsReadIntoTheIcon) {
  TempDir dir;
  write_bytes(dir.file("T.PSX"), exe(1));
  Bytes bmp = icon_bmp();
  bmp[54] = 0xFF;
  bmp[56] = 0x08;
  bmp[118] = 0x12;
  write_bytes(dir.file("ICON.BMP"), bmp);
  ASSERT_EQ(run_tool("ostpack", {"T.PSX", "N", "T", "ICON.BMP"}, dir.path()).status, 0);
  Bytes f = read_bytes(dir.file("T.M00"));
  EXPECT_EQ(f[54 + 96], 0x01);
  EXPECT_EQ(f[54 + 97], 0x7C);
  EXPECT_EQ(f[54 + 128 + 8 * 15], 0x21);
}

// A bitmap that is not what the icon is read from, or a save name that a card's directory
// cannot hold, is refused before anything is written: exit 4, the message naming it, one line
// on standard error saying what is wrong, and the segment files of an earlier run unchanged.
TEST(OstpackCli, IconsAndNamesThatCannotWorkAreRefusedUpFront) {
  TempDir dir;
  write_bytes(dir.file("T.PSX"), exe(1));
  write_bytes(dir.file("T.M00"), Bytes(5, 0xEE));
  Bytes wide = icon_bmp();
  wide[18] = 32;
  write_bytes(dir.file("WIDE.BMP"), wide);
  write_bytes(dir.file("SHORT.BMP"), Bytes(wide.begin(), wide.begin() + 100));
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string problem;  // a part of the line on standard error
  };
  const Case cases[] = {
      {{"T.PSX", "N", "T", "WIDE.BMP"},
       "アイコン用ビットマップファイルが16x16,16色のBMPではありません: WIDE.BMP\r\n",
       "ostpack: WIDE.BMP: 32 x 16 pixels"},
      {{"T.PSX", "N", "T", "SHORT.BMP"},
       "アイコン用ビットマップファイルが16x16,16色のBMPではありません: SHORT.BMP\r\n",
       "ostpack: SHORT.BMP: shorter than 246 bytes"},
      {{"T.PSX", "SEVENTEEN_BYTES_X", "T", "NO.BMP"},
       "セーブデータ名が長すぎます(16バイトまで): SEVENTEEN_BYTES_X\r\n",
       "ostpack: SEVENTEEN_BYTES_X: the save name is longer than 16 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[3]);
    RunOptions o;
    o.terminal = false;
    o.separate_error = true;
    o.cwd = dir.path();
    o.env = kUtf8;
    const auto r = ost::test::run_program(ost::test::built_program("ostpack"), c.args, o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.output, kBanner + tool_text(c.message));
    EXPECT_EQ(r.error.rfind(c.problem, 0), 0u) << r.error;
    EXPECT_EQ(std::count(r.error.begin(), r.error.end(), '\n'), 1) << r.error;
    EXPECT_EQ(read_bytes(dir.file("T.M00")), Bytes(5, 0xEE));
  }
  // Sixteen bytes fill the card directory's 20 with "E00-".
  ASSERT_EQ(run_tool("ostpack", {"T.PSX", "SIXTEEN_BYTES_XX", "T", "NO.BMP"}, dir.path()).status,
            0);
  EXPECT_EQ(read_bytes(dir.file("T.M00")).size(), 8246u);
}

// Only a bitmap that is not there at all gives a black icon. A name that leads to something
// that cannot be read is refused like the other inputs that cannot be read: exit 1, the
// message naming it, one line on standard error saying why, nothing written.
TEST(OstpackCli, AnIconThatIsThereButCannotBeReadIsRefused) {
  TempDir dir;
  write_bytes(dir.file("T.PSX"), exe(1));
  write_bytes(dir.file("T.M00"), Bytes(5, 0xEE));
  std::error_code no_link;
  fs::create_symlink(dir.file("LOOP2.BMP"), dir.file("LOOP1.BMP"), no_link);
  if (!no_link) fs::create_symlink(dir.file("LOOP1.BMP"), dir.file("LOOP2.BMP"), no_link);
  const bool loop = !no_link;
  fs::create_directory(dir.file("FOLDER.BMP"));
  write_bytes(dir.file("LOCKED.BMP"), icon_bmp());
  fs::permissions(dir.file("LOCKED.BMP"), fs::perms::all, fs::perm_options::remove);
  // Root, and Windows (where these bits do not deny reading), read the file all the same.
  const bool locked = !std::ifstream(dir.file("LOCKED.BMP")).is_open();
  const struct {
    const char* name;
    bool made;
  } cases[] = {{"LOOP1.BMP", loop}, {"FOLDER.BMP", true}, {"LOCKED.BMP", locked}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.made) continue;
    RunOptions o;
    o.terminal = false;
    o.separate_error = true;
    o.cwd = dir.path();
    o.env = kUtf8;
    const auto r =
        ost::test::run_program(ost::test::built_program("ostpack"), {"T.PSX", "N", "T", c.name}, o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.output,
              kBanner + tool_text("アイコン用ビットマップファイルを読み込めませんでした: " +
                                  std::string(c.name) + "\r\n"));
    EXPECT_EQ(r.error.rfind("ostpack: " + std::string(c.name) + ": cannot be read: ", 0), 0u)
        << r.error;
    EXPECT_EQ(std::count(r.error.begin(), r.error.end(), '\n'), 1) << r.error;
    EXPECT_EQ(read_bytes(dir.file("T.M00")), Bytes(5, 0xEE));
  }
  fs::permissions(dir.file("LOCKED.BMP"), fs::perms::owner_all, fs::perm_options::add);
  if (!loop) GTEST_SKIP() << "the loop of symbolic links could not be made here";
  if (!locked) GTEST_SKIP() << "this user reads a file without read permission (root)";
}

TEST(OstpackCli, FailuresAreReported) {
  TempDir dir;
  write_bytes(dir.file("T.PSX"), exe(1));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string message;
    bool needs_full_device = false;
  };
  fs::create_directory(dir.file("T.M00"));  // cannot be created as a file
  write_bytes(dir.file("U.PSX"), exe(1));
  const auto full = ost::test::full_device();
  if (full) fs::create_symlink(*full, dir.file("U.M00"));  // cannot be written
  write_bytes(dir.file("V.M00"), exe(1));
  const Case cases[] = {
      {"segment file cannot be created",
       {"T.PSX", "N", "T", "B"},
       "出力ファイルを作成できませんでした: T.M00\r\n"},
      {"segment file cannot be written",
       {"U.PSX", "N", "T", "B"},
       "出力ファイルに書き込めませんでした: U.M00\r\n",
       true},
      {"source would be overwritten",
       {"V.M00", "N", "T", "B"},
       "出力ファイルが変換元ファイルと同じです: V.M00\r\n"},
  };
  for (const auto& c : cases) {
    if (c.needs_full_device && !full) continue;
    const auto r = run_tool("ostpack", c.args, dir.path(), kUtf8);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, kBanner + tool_text(c.message)) << c.what;
  }
  EXPECT_EQ(read_bytes(dir.file("V.M00")), exe(1));
  if (!full) GTEST_SKIP() << "the full-device row is not run: " << ost::test::kNoFullDeviceReason;
}

// The segment files of one program replace the old ones together or not at all: when the
// second cannot be written, the first keeps its old contents and no temporary is left.
TEST(OstpackCli, SegmentFilesAreReplacedAllTogetherOrNotAtAll) {
  TempDir dir;
  write_bytes(dir.file("T.PSX"), exe(122577));
  write_bytes(dir.file("T.M00"), Bytes(5, 0xEE));
  fs::create_directory(dir.file("T.M01"));
  auto r = run_tool("ostpack", {"T.PSX", "N", "T", "NO.BMP"}, dir.path(), kUtf8);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + tool_text("出力ファイルを作成できませんでした: T.M01\r\n"));
  EXPECT_EQ(read_bytes(dir.file("T.M00")), Bytes(5, 0xEE));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);

  if (!ost::test::can_limit_file_size()) GTEST_SKIP() << ost::test::kNoFileSizeLimitReason;
  // A full disk while the first file is written: nothing changes either.
  fs::remove(dir.file("T.M01"));
  RunOptions o;
  o.terminal = false;
  o.cwd = dir.path();
  o.file_size_limit = 65536;
  const auto full =
      ost::test::run_program(ost::test::built_program("ostpack"), {"T.PSX", "N", "T", "NO.BMP"}, o);
  EXPECT_EQ(full.exit_code, 1);
  EXPECT_EQ(full.output, kBanner + tool_text("出力ファイルに書き込めませんでした: T.M00\r\n"));
  EXPECT_EQ(read_bytes(dir.file("T.M00")), Bytes(5, 0xEE));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(OstpackCli, MoreThanAHundredSegmentsIsRefused) {
  TempDir dir;
  write_bytes(dir.file("BIG.PSX"), exe(0));
  fs::resize_file(dir.file("BIG.PSX"), 2048 + 100ull * 122576 + 1);  // sparse
  const auto r = run_tool("ostpack", {"BIG.PSX", "N", "T", "B"}, dir.path(), kUtf8);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.out,
      kBanner + tool_text("PS-X EXEファイルが大きすぎます(セーブデータファイル100個まで)\r\n"));
  EXPECT_FALSE(fs::exists(dir.file("BIG.M00")));
}

}  // namespace
