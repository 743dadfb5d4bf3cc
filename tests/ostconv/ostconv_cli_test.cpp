// The ostconv program as a user runs it: arguments, messages, exit statuses, files.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files.hpp"
#include "tool_runner.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ost::test::read_bytes;
using ost::test::run_tool;
using ost::test::TempDir;
using ost::test::tool_text;
using ost::test::write_bytes;

const std::string kBanner = "OSTCONV.EXE for ostrel 24/10/10\r\n";
const Bytes kExample = {0x41, 0x42, 0x43, 0x00, 0x31, 0x30, 0x58, 0x00, 0x31, 0x30, 0x00,
                        0x00, 0x45, 0x23, 0x01, 0x80, 0x63, 0x00, 0x00, 0x00, 0xFF};
const std::string kExampleText = "\"ABC\"\r\n\"X\" .off\r\n80012345 0063\r\n.end\r\n";

Bytes bytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

TEST(OstconvCli, UsageOnAWrongArgumentCount) {
  TempDir dir;
  const std::string usage = tool_text(
      "\r\n機能:\r\n    ostrelの改造コードデータとテキストの相互変換\r\n\r\n書式:\r\n"
      "    ostconv <mode> <srcname> <dstname>\r\n\r\n        mode        変換方法\r\n"
      "                        0: バイナリからテキスト\r\n"
      "                        1: テキストからバイナリ\r\n"
      "        srcname     変換元ファイル名\r\n        dstname     変換先ファイル名\r\n\r\n"
      "用例:\r\n    ostconv 0 CODE.BIN CODE.TXT\r\n    ostconv 1 CODE.TXT CODE.BIN\r\n");
  for (const auto& args :
       {std::vector<std::string>{}, std::vector<std::string>{"0", "a", "b", "c"}}) {
    auto r = run_tool("ostconv", args, dir.path(), {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + usage);
  }
}

TEST(OstconvCli, OnlyTheModesFirstCharacterCounts) {
  TempDir dir;
  write_bytes(dir.file("CODE.BIN"), kExample);
  write_bytes(dir.file("CODE.TXT"), bytes(kExampleText));
  struct Case {
    const char* mode;
    const char* src;
    Bytes expected;
  };
  for (const auto& c :
       {Case{"0", "CODE.BIN", bytes(kExampleText)}, Case{"2", "CODE.BIN", bytes(kExampleText)},
        Case{"", "CODE.BIN", bytes(kExampleText)}, Case{"1", "CODE.TXT", kExample},
        Case{"10", "CODE.TXT", kExample}}) {
    auto r = run_tool("ostconv", {c.mode, c.src, "OUT"}, dir.path());
    EXPECT_EQ(r.status, 0) << c.mode;
    EXPECT_EQ(r.out, kBanner) << c.mode;
    EXPECT_EQ(read_bytes(dir.file("OUT")), c.expected) << c.mode;
  }
}

TEST(OstconvCli, FileFailuresAreReported) {
  TempDir dir;
  write_bytes(dir.file("CODE.BIN"), kExample);
  write_bytes(dir.file("KEEP.TXT"), bytes("keep me"));
  std::filesystem::create_directory(dir.file("folder"));

  // A missing source leaves the destination alone.
  auto r = run_tool("ostconv", {"0", "MISSING.BIN", "KEEP.TXT"}, dir.path(), {"LC_ALL=C.UTF-8"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, kBanner + tool_text("変換元ファイルを読み込めませんでした\r\n"));
  EXPECT_EQ(read_bytes(dir.file("KEEP.TXT")), bytes("keep me"));

  // Converting a file onto itself would empty it before it is read.
  r = run_tool("ostconv", {"0", "CODE.BIN", "./CODE.BIN"}, dir.path(), {"LC_ALL=C.UTF-8"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, kBanner + tool_text("変換元と変換先が同じファイルです\r\n"));
  EXPECT_EQ(read_bytes(dir.file("CODE.BIN")), kExample);

  const auto full = ost::test::full_device();
  std::vector<std::string> destinations = {"folder", "no/such/folder/OUT"};
  if (full) destinations.push_back(*full);
  for (const std::string& dst : destinations) {
    r = run_tool("ostconv", {"0", "CODE.BIN", dst}, dir.path(), {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(r.status, 2) << dst;
    EXPECT_EQ(r.out, kBanner + tool_text("変換先ファイルに書き込めませんでした\r\n")) << dst;
  }

  // A source that cannot be read (a folder) is reported too.
  r = run_tool("ostconv", {"1", "folder", "OUT"}, dir.path(), {"LC_ALL=C.UTF-8"});
  EXPECT_EQ(r.status, 2);
  if (!full) GTEST_SKIP() << "the full-device row is not run: " << ost::test::kNoFullDeviceReason;
}

// A source that is not what its mode converts is refused with exit 4, its message and one
// line on standard error naming the file and what is wrong; the destination is not touched.
TEST(OstconvCli, SourcesThatAreNotWhatTheModeReadsAreRefused) {
  TempDir dir;
  write_bytes(dir.file("CUT.BIN"), Bytes(kExample.begin(), kExample.begin() + 14));
  write_bytes(dir.file("CODE.BIN"), kExample);
  write_bytes(dir.file("NOTES.TXT"), bytes("just a note\r\n80012345 0063\r\n"));
  write_bytes(dir.file("BIG.BIN"), kExample);
  std::filesystem::resize_file(dir.file("BIG.BIN"), (std::uint64_t{1} << 32) + 32);  // sparse
  write_bytes(dir.file("OUT"), bytes("old"));
  const std::string broken = "改造コードデータが途中で終わっています(オフセット$E)\r\n";
  const std::string no_text = "改造コードのテキストではありません\r\n";
  struct Case {
    const char* mode;
    const char* source;
    std::string message;
    std::string problem;  // the start of the line on standard error
  };
  const Case cases[] = {
      {"0", "CUT.BIN", broken, "ostconv: CUT.BIN: the cheat code list breaks at offset 14 (0xE)"},
      {"1", "CODE.BIN", no_text, "ostconv: CODE.BIN: no cheat code text"},
      {"1", "NOTES.TXT", no_text, "ostconv: NOTES.TXT: no cheat code text"},
      {"0", "BIG.BIN", "改造コードデータが大きすぎます\r\n",
       "ostconv: BIG.BIN: 4294967328 bytes, more than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    ost::test::RunOptions o;
    o.terminal = false;
    o.separate_error = true;
    o.cwd = dir.path();
    o.env = {"LC_ALL=C.UTF-8"};
    const auto r =
        ost::test::run_program(ost::test::built_program("ostconv"), {c.mode, c.source, "OUT"}, o);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.output, kBanner + tool_text(c.message));
    EXPECT_EQ(r.error.rfind(c.problem, 0), 0u) << r.error;
    EXPECT_EQ(read_bytes(dir.file("OUT")), bytes("old"));
  }
  // An empty text is an empty list, not a refusal.
  write_bytes(dir.file("EMPTY.TXT"), Bytes{});
  EXPECT_EQ(run_tool("ostconv", {"1", "EMPTY.TXT", "OUT"}, dir.path()).status, 0);
  EXPECT_EQ(read_bytes(dir.file("OUT")), Bytes{0xFF});
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            6);
}

// The destination is replaced only by a complete conversion: a full disk leaves the old file
// and nothing beside it.
TEST(OstconvCli, FullDiskLeavesTheDestinationAsItWas) {
  if (!ost::test::can_limit_file_size()) GTEST_SKIP() << ost::test::kNoFileSizeLimitReason;
  TempDir dir;
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += "\"game " + std::to_string(i) + "\"\r\n\"cheat\"\r\n80012345 0063\r\n.end\r\n\r\n";
  write_bytes(dir.file("CODE.TXT"), bytes(text));
  write_bytes(dir.file("CODE.BIN"), kExample);
  ost::test::RunOptions o;
  o.terminal = false;
  o.cwd = dir.path();
  o.file_size_limit = 4096;
  const auto r =
      ost::test::run_program(ost::test::built_program("ostconv"), {"1", "CODE.TXT", "CODE.BIN"}, o);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.output, kBanner + tool_text("変換先ファイルに書き込めませんでした\r\n"));
  EXPECT_EQ(read_bytes(dir.file("CODE.BIN")), kExample);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            2);
}

// A count that does not fit fails the conversion, and like every failure it writes nothing:
// the old destination stays byte for byte, and a new one is not made.
TEST(OstconvCli, CountOver255IsReportedAndNothingIsWritten) {
  std::string cheats = "\"G\"\r\n";
  for (int i = 0; i < 256; ++i)
    cheats += "\"n\"\r\n";
  std::string codes = "\"G\"\r\n\"c\"\r\n";
  for (int i = 0; i < 256; ++i)
    codes += "80012345 0063\r\n";
  const struct {
    const char* what;
    std::string text;
    int line;
  } cases[] = {{"256 cheats in a game", cheats, 257}, {"256 code lines in a cheat", codes, 258}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_bytes(dir.file("BIG.TXT"), bytes(c.text));
    write_bytes(dir.file("OLD.BIN"), kExample);
    for (const char* dst : {"OLD.BIN", "NEW.BIN"}) {
      auto r = run_tool("ostconv", {"1", "BIG.TXT", dst}, dir.path(), {"LC_ALL=C.UTF-8"});
      EXPECT_EQ(r.status, 3);
      EXPECT_EQ(r.out, kBanner + tool_text("改造コードまたはコード行が255個を超えています(" +
                                           std::to_string(c.line) + "行目)\r\n"));
    }
    EXPECT_EQ(read_bytes(dir.file("OLD.BIN")), kExample);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2);
  }
}

// A zero byte ends the text, as on the console; what follows it is not converted, and one
// line on standard error says where the zero byte is and how many bytes went unread. The
// conversion of what came before succeeds as usual.
TEST(OstconvCli, AZeroByteThatEndsTheTextIsReported) {
  const std::string more = "\r\n\"DEF\"\r\n\"Y\"\r\n80012345 0001\r\n.end\r\n";
  const struct {
    const char* what;
    std::string text;
    std::uint64_t at;
    const char* at_hex;
  } cases[] = {
      {"at the start of a line", kExampleText + std::string(1, '\0') + more, 38, "26"},
      // The line ends at the zero byte; the open game is closed as the text's end closes it.
      {"inside a line", kExampleText.substr(0, 32) + ".e" + std::string(1, '\0') + "nd" + more, 34,
       "22"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.text.find('\0'), c.at);
    TempDir dir;
    write_bytes(dir.file("CODE.TXT"), bytes(c.text));
    ost::test::RunOptions o;
    o.terminal = false;
    o.separate_error = true;
    o.cwd = dir.path();
    const auto r =
        ost::test::run_program(ost::test::built_program("ostconv"), {"1", "CODE.TXT", "OUT"}, o);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, kBanner);
    EXPECT_EQ(r.error, "ostconv: CODE.TXT: a zero byte at offset " + std::to_string(c.at) + " (0x" +
                           c.at_hex + ") ends the text; the " +
                           std::to_string(c.text.size() - c.at - 1) +
                           " bytes after it were not read\n");
    EXPECT_EQ(read_bytes(dir.file("OUT")), kExample);
  }
}

}  // namespace
