// ostram, ostcheat and ostvid end to end: the built tools run on a pseudo-terminal against
// the virtual console, checked by their exact output, exit status, key waits, the files they
// write and what the console holds and logged afterwards. Also the vconsole verbs that show
// what the tools moved. Where the runner cannot give the tools a terminal, they run detached
// and must not wait for a key.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <vector>

#include "failure_lines.hpp"
#include "files.hpp"
#include "ost/bytes.hpp"
#include "ost/formats/vram_bmp.hpp"
#include "ost/link/frame.hpp"
#include "ost/platform/system.hpp"
#include "ost/vconsole/memory.hpp"
#include "ost/vconsole/vram.hpp"
#include "tool_runner.hpp"

namespace {

using ost::test::Bytes;
using ost::test::can_type_keys;
using ost::test::Console;
using ost::test::kAborted;
using ost::test::kChecksumMismatch;
using ost::test::kCommFailed;
using ost::test::kControlFailed;
using ost::test::kFileFailed;
using ost::test::kMarks;
using ost::test::kNoKeysReason;
using ost::test::kRuler;
using ost::test::read_bytes;
using ost::test::read_text;
using ost::test::RunOptions;
using ost::test::RunResult;
using ost::test::tool_text;
using ost::test::write_bytes;

const std::string kRam = "OSTRAM.EXE for ostrel 24/10/10\r\n";
const std::string kCheat = "OSTCHEAT.EXE for ostrel 24/10/10\r\n";
const std::string kVid = "OSTVID.EXE for ostrel 24/10/10\r\n";

Bytes pattern(std::size_t n, unsigned seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<std::uint8_t>(i * seed + (i >> 8) + 7);
  return b;
}

// The pixel bytes of a rectangle of a fresh console's picture, as the firmware sends them.
Bytes picture_bytes(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> vram;
  ost::vconsole::Vram::make_picture(vram);
  Bytes out;
  for (std::uint32_t row = 0; row < h; ++row)
    for (std::uint32_t col = 0; col < w; ++col) {
      const std::size_t at = (((y + row) % 512) * 1024 + (x + col) % 1024) * 2;
      out.push_back(vram[at]);
      out.push_back(vram[at + 1]);
    }
  return out;
}

// ---- ostram ---------------------------------------------------------------------------

TEST(Ostram, UsageExampleDumpsTheWholeRom) {
  Console console("xlink", {"port=3BC"});
  const std::string out = console.file("OSROM.BIN");
  RunResult r = console.raw_run("ostram", {"3", "3BC", "0", "0", "BFC00000", "80000", out});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, kRam + kRuler + kMarks + "\r\n");
  std::vector<std::uint8_t> rom;
  ost::vconsole::MemoryMap::make_rom(rom);
  EXPECT_EQ(read_bytes(out), rom);
}

TEST(Ostram, ModeAndLoadArgumentsSelectFirmwareModeAndCommand) {
  struct Case {
    const char* mode;
    const char* load;
    const char* expected;  // the console's log of the transfer
  };
  const Case cases[] = {
      {"0", "0", "enter_mode 0\nmemory_download 80010000 length 4"},
      {"2", "1", "enter_mode 0\nmemory_upload 80010000 length 4"},
      {"FF", "2", "enter_mode 0\nmemory_upload 80010000 length 4"},
      {"1", "0", "enter_mode 6\ningame_download 80010000 length 4"},
      {"$1", "80000000", "enter_mode 6\ningame_upload 80010000 length 4"},
      {"0x01", "0", "enter_mode 6\ningame_download 80010000 length 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("mode ") + c.mode + " load " + c.load);
    Console console("commslink", {"latency=0"});
    write_bytes(console.file("in.bin"), {1, 2, 3, 4});
    RunResult r = console.run("ostram", {c.mode, c.load, "80010000", "4", console.file("in.bin")});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(console.log().find(c.expected), std::string::npos) << console.log();
  }
}

// Up in one execution mode, down in the other: the same bytes come back, and a transfer of
// 0x90 bytes prints the ruler and all 72 marks.
TEST(Ostram, RoundTripsAcrossBothExecutionModes) {
  for (auto [adapter, up_mode, down_mode] :
       {std::tuple{"exstand", "0", "1"}, std::tuple{"freewing", "1", "0"},
        std::tuple{"xlink", "1", "1"}}) {
    SCOPED_TRACE(std::string(adapter) + " up in mode " + up_mode + ", down in " + down_mode);
    Console console(adapter);
    const Bytes data = pattern(0x90, 29);
    write_bytes(console.file("up.bin"), data);
    RunResult up = console.run("ostram", {up_mode, "1", "80123450", "90", console.file("up.bin")});
    EXPECT_EQ(up.exit_code, 0) << up.output;
    EXPECT_EQ(up.output, kRam + kRuler + kMarks + "\r\n");
    RunResult down =
        console.run("ostram", {down_mode, "0", "A0123450", "90", console.file("down.bin")});
    EXPECT_EQ(down.exit_code, 0) << down.output;
    EXPECT_EQ(down.output, kRam + kRuler + kMarks + "\r\n");
    EXPECT_EQ(read_bytes(console.file("down.bin")), data);
  }
}

TEST(Ostram, SizeZeroStillBeginsClosesAndLeaves) {
  struct Case {
    const char* mode;
    const char* load;
    const char* expected;
  };
  for (const Case& c : {Case{"0", "0", "memory_download 80000000 length 0 sum 00\nleave_mode 0"},
                        Case{"0", "1", "memory_upload 80000000 length 0 sum 00\nleave_mode 0"},
                        Case{"1", "0", "ingame_download 80000000 length 0 sum 00\nleave_mode 6"},
                        Case{"1", "1", "ingame_upload 80000000 length 0 sum 00\nleave_mode 6"}}) {
    SCOPED_TRACE(std::string("mode ") + c.mode + " load " + c.load);
    Console console("xlink");
    // A download empties it; an upload of size 0 takes an empty file.
    write_bytes(console.file("f.bin"), std::string(c.load) == "0" ? Bytes{9, 9, 9} : Bytes{});
    RunResult r = console.run("ostram", {c.mode, c.load, "80000000", "0", console.file("f.bin")});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, kRam + kRuler + "\r\n");
    EXPECT_NE(console.log().find(c.expected), std::string::npos) << console.log();
    EXPECT_EQ(read_bytes(console.file("f.bin")).size(), 0u);
  }
}

// An upload file shorter than the size still sends size bytes: zero bytes past its end.
TEST(Ostram, ShortUploadFileIsFilledWithZeroBytes) {
  for (const char* mode : {"0", "1"}) {
    SCOPED_TRACE(std::string("mode ") + mode);
    Console console("freewing");
    write_bytes(console.file("ee.bin"), Bytes(16, 0xEE));
    ASSERT_EQ(console.run("ostram", {"0", "1", "80001000", "10", console.file("ee.bin")}).exit_code,
              0);
    write_bytes(console.file("short.bin"), {1, 2, 3});
    RunResult r = console.run("ostram", {mode, "1", "80001000", "A", console.file("short.bin")});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, kRam + kRuler + kMarks + "\r\n");
    ASSERT_EQ(
        console.run("ostram", {"0", "0", "80001000", "10", console.file("back.bin")}).exit_code, 0);
    EXPECT_EQ(read_bytes(console.file("back.bin")),
              (Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  }
}

TEST(Ostram, InGameDownloadAnsweredOkInLowerCaseFailsWith2) {
  Console console("exstand", {"fault.ingame_ok=4F6B"});
  RunResult r =
      console.run("ostram", {"1", "0", "BFC00000", "20", console.file("rom.bin")}, kCommFailed);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(ost::test::without_explanation(r.output, "ostram", ost::link::Failure::comm_failed),
            kRam + kRuler + kMarks + kCommFailed +
                ost::link::kept_download_message(0x20, console.file("rom.bin")));
  EXPECT_EQ(r.waited_for_key, can_type_keys());
  EXPECT_FALSE(std::filesystem::exists(console.file("rom.bin")));
  EXPECT_EQ(read_bytes(console.file("rom.bin.part")).size(), 0x20u);
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

// A wrong checksum byte is found after the whole body: every byte was moved, then message 2
// and exit 3. A download leaves its target as it was and keeps the bytes beside it; an
// upload's file is only read.
TEST(Transfers, ChecksumMismatchFailsWith3AfterTheWholeBody) {
  struct Case {
    const char* fault;
    const char* tool;
    std::vector<std::string> args;  // after link and port; "F" stands for the file
    const std::string& banner;
    std::size_t kept;  // bytes a download keeps in F.part, 0 for an upload
  };
  const Case cases[] = {
      {"fault.memory_checksum=01", "ostram", {"0", "0", "BFC00000", "40", "F"}, kRam, 0x40},
      {"fault.memory_checksum=80", "ostram", {"0", "1", "80000000", "40", "F"}, kRam, 0},
      {"fault.ingame_checksum=01", "ostram", {"1", "0", "BFC00000", "40", "F"}, kRam, 0x40},
      {"fault.cheat_checksum=01", "ostcheat", {"0", "F"}, kCheat, 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault + std::string(" ") + c.tool);
    Console console("commslink", {c.fault});
    write_bytes(console.file("f.bin"), Bytes(0x40, 0x55));
    std::vector<std::string> args = c.args;
    args.back() = console.file("f.bin");
    RunResult r = console.run(c.tool, args, kChecksumMismatch);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(
        ost::test::without_explanation(r.output, c.tool, ost::link::Failure::checksum_mismatch),
        c.banner + kRuler + kMarks + kChecksumMismatch +
            (c.kept ? ost::link::kept_download_message(c.kept, console.file("f.bin")) : ""));
    EXPECT_EQ(r.waited_for_key, can_type_keys());
    EXPECT_EQ(read_bytes(console.file("f.bin")), Bytes(0x40, 0x55));
    EXPECT_EQ(std::filesystem::exists(console.file("f.bin.part")), c.kept != 0);
    if (c.kept) {
      EXPECT_EQ(read_bytes(console.file("f.bin.part")).size(), c.kept);
    }
  }
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

TEST(Transfers, AbortWithAExitsAtOnceAndKeepsWhatWasDownloadedBesideTheTarget) {
  if (!can_type_keys()) GTEST_SKIP() << kNoKeysReason;
  // Enter mode takes 5 slots and the command 11 on CommsLink: the console falls silent after
  // 84 body bytes, and the tool waits until A. The A may also arrive earlier, while bytes
  // still move; either way the file keeps every byte received, and the marks match them.
  Console console("commslink", {"fault.silent_after=100"});
  RunResult r = console.run("ostram", {"0", "0", "80000000", "1000", console.file("part.bin")},
                            kAborted, {{kRuler, "zA"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(r.waited_for_key);
  const std::size_t received = read_bytes(console.file("part.bin.part")).size();
  EXPECT_LE(received, 84u);
  EXPECT_FALSE(std::filesystem::exists(console.file("part.bin")));
  EXPECT_EQ(
      ost::test::without_explanation(r.output, "ostram", ost::link::Failure::aborted),
      kRam + kRuler + std::string(received * 72 / 0x1000, '>') + kAborted +
          (received ? ost::link::kept_download_message(received, console.file("part.bin")) : ""));
}

// A terminating signal during a download leaves the target as it was. The bytes that arrived,
// still in the tool's buffer when the signal came, are written out to F.part and one line says
// so; when none had arrived, nothing is left beside the target. The same without a terminal.
TEST(Transfers, SignalDuringADownloadLeavesTheTargetAndKeepsWhatArrived) {
  if (ost::platform::kWindows) GTEST_SKIP() << "terminating signals are POSIX only";
  // SIGHUP and SIGQUIT, which only POSIX headers define; the same numbers on every POSIX
  // system, the only ones where this runs.
  constexpr int kHangUp = 1;
  constexpr int kQuit = 3;
  struct Case {
    const char* name;
    int signal_number;
    bool terminal;
    const char* silent_after;  // CommsLink: 16 slots before the body, then body bytes
    std::string after;         // the signal comes once the output holds this
  };
  const Case cases[] = {
      {"terminate after bytes arrived", SIGTERM, true, "100", kRuler + ">"},
      {"interrupt without a terminal", SIGINT, false, "100", kRuler + ">"},
      {"hang-up", kHangUp, true, "100", kRuler + ">"},
      {"quit before any byte arrived", kQuit, false, "16", kRuler},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console("commslink", {std::string("fault.silent_after=") + c.silent_after});
    const std::string target = console.file("f.bin");
    write_bytes(target, Bytes(10, 0x55));
    RunOptions o;
    o.terminal = c.terminal;
    o.signal_after = c.after;
    o.signal_number = c.signal_number;
    RunResult r = ost::test::run_with_console(
        console.vc(), "ostram", {console.link(), "378", "0", "0", "80000000", "1000", target}, o);
    EXPECT_EQ(r.signal, c.signal_number) << r.output;
    EXPECT_EQ(read_bytes(target), Bytes(10, 0x55));
    const bool kept = std::string(c.silent_after) != "16";
    ASSERT_EQ(std::filesystem::exists(target + ".part"), kept);
    if (!kept) continue;
    // At least one mark's worth (57 bytes) arrived, and at most what the console sent.
    const Bytes part = read_bytes(target + ".part");
    EXPECT_GE(part.size(), 57u);
    EXPECT_LE(part.size(), 84u);
    EXPECT_EQ(part, Bytes(part.size(), 0)) << "fresh RAM reads as zero bytes";
    EXPECT_TRUE(r.output.ends_with(ost::link::kept_download_message(part.size(), target)))
        << r.output;
  }
}

// A download to a symbolic link writes the file the link leads to; the link stays a link.
TEST(Transfers, DownloadThroughASymbolicLinkKeepsTheLink) {
  if (ost::platform::kWindows) GTEST_SKIP() << "symbolic links need privileges on Windows";
  Console console("xlink");
  std::filesystem::create_directory(console.file("roms"));
  const std::string file = console.file("roms/rom.bin");
  write_bytes(file, Bytes(4, 1));
  std::filesystem::create_symlink("roms/rom.bin", console.file("rom.bin"));
  RunResult r = console.run("ostram", {"0", "0", "BFC00000", "100", console.file("rom.bin")});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(std::filesystem::is_symlink(console.file("rom.bin")));
  EXPECT_EQ(read_bytes(file).size(), 0x100u);
  EXPECT_FALSE(std::filesystem::exists(file + ".part"));
}

// A download that succeeds puts the new file in place of the old one with the old file's
// permissions; one that fills the disk leaves the old file and no temporary behind.
TEST(Transfers, ReplacedFileKeepsItsPermissionsAndAFullDiskLeavesItAlone) {
  if (ost::platform::kWindows) GTEST_SKIP() << "POSIX permission bits";
  Console console("xlink");
  const std::string target = console.file("rom.bin");
  write_bytes(target, Bytes(4, 1));
  std::filesystem::permissions(target, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
  RunResult r = console.run("ostram", {"0", "0", "BFC00000", "100", target});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_bytes(target).size(), 0x100u);
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write |
                                                               std::filesystem::perms::group_read);

  if (!ost::test::can_limit_file_size()) GTEST_SKIP() << ost::test::kNoFileSizeLimitReason;
  const Bytes before = read_bytes(target);
  RunOptions o;
  o.terminal = false;
  o.file_size_limit = 4096;
  r = ost::test::run_with_console(
      console.vc(), "ostram", {console.link(), "378", "0", "0", "80000000", "20000", target}, o);
  EXPECT_EQ(r.exit_code, 4) << r.output;
  EXPECT_NE(r.output.find(kFileFailed), std::string::npos) << r.output;
  EXPECT_EQ(read_bytes(target), before);
  EXPECT_FALSE(std::filesystem::exists(target + ".part"));
}

TEST(Transfers, WrongArgumentCountShowsTheUsageAndTouchesNothing) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    const std::string& banner;
    const char* syntax;
    const char* example;
  };
  const Case cases[] = {
      {"ostram",
       {"3", "378", "0", "0", "BFC00000", "80000"},
       kRam,
       "    ostram <link> <port> <mode> <load> <addr> <size> <filename>\r\n",
       "    ostram 3 3BC 0 0 BFC00000 80000 OSROM.BIN\r\n"},
      {"ostcheat",
       {"3", "378", "0", "CODE.BIN", "extra"},
       kCheat,
       "    ostcheat <link> <port> <load> <filename>\r\n",
       "    ostcheat 3 3BC 0 CODE.BIN\r\n"},
      {"ostvid",
       {},
       kVid,
       "    ostvid <link> <port> <load> <x> <y> <w> <h> <filename>\r\n",
       "    ostvid 3 3BC 0 8 16 320 240 320X240.BMP\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    Console console("xlink", {"transcript=t.txt"});
    RunResult r = console.raw_run(c.tool, c.args, tool_text("キー\r\n"));
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.output.rfind(c.banner + tool_text("\r\n機能:\r\n"), 0), 0u) << r.output;
    EXPECT_NE(r.output.find(tool_text("\r\n書式:\r\n") + c.syntax), std::string::npos);
    EXPECT_NE(r.output.find(tool_text("\r\n用例:\r\n") + c.example + tool_text("\r\n備考:\r\n")),
              std::string::npos);
    EXPECT_TRUE(
        r.output.ends_with(tool_text("\r\n    強制終了は'A'キー\r\n") + ost::test::key_prompt()))
        << r.output;
    EXPECT_EQ(r.waited_for_key, can_type_keys());
    EXPECT_FALSE(std::filesystem::exists(console.vc() + "/t.txt"));
  }
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

// Every transfer tool's usage text lists the adapters of the adapter table by number.
TEST(Transfers, UsageListsTheAdapters) {
  Console console("xlink");
  RunOptions detached;
  detached.terminal = false;
  for (const char* tool : {"ostrun", "ostmem", "ostsave", "ostcheat", "ostram", "ostvid"}) {
    SCOPED_TRACE(tool);
    const std::string usage = ost::test::run_with_console(console.vc(), tool, {}, detached).output;
    std::string list;
    for (const ost::link::AdapterInfo& a : ost::link::kAdapters)
      list += std::string(24, ' ') + std::to_string(a.number) + ": " + std::string(a.name) + "\r\n";
    EXPECT_NE(usage.find(list), std::string::npos) << usage;
  }
}

// An argument that is not a number its field takes is refused as a wrong count is: the
// usage text, then one line on standard error naming the argument and what is wrong, a key
// wait and status 4, before any file is created or the console hears anything.
TEST(Transfers, WrongArgumentsShowTheUsageAndOneLineAndTouchNothing) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;  // "OUT" is a file in the scratch folder
    const char* line;               // how the line on standard error starts
  };
  const Case cases[] = {
      {"ostmem", {"3", "378", "0", "2", "OUT"}, "Argument slot '2': it is more than 1; "},
      {"ostsave", {"4", "378", "0", "OUT"}, "Argument link '4': it is more than 3; "},
      {"ostram",
       {"3", "0x378", "0", "0", "80000000", "512K", "OUT"},
       "Argument size '512K': 'K' is not a hexadecimal digit; "},
      {"ostram",
       {"3", "378", "101", "0", "80000000", "4", "OUT"},
       "Argument mode '101': it is more than FF; "},
      {"ostcheat", {"3", "12378", "0", "OUT"}, "Argument port '12378': it is more than FFFF; "},
      {"ostcheat", {"3", "378", "", "OUT"}, "Argument load '': it is empty; "},
      {"ostrun",
       {"3", "378", "4", "10", "1801FFF00", "1", "OUT"},
       "Argument stack '1801FFF00': it is more than FFFFFFFF; "},
      {"ostvid",
       {"3", "378", "0", "8", "16", "0", "240", "OUT"},
       "Argument w '0': it is less than 1; "},
      {"ostvid",
       {"3", "378", "0", "-1", "16", "320", "240", "OUT"},
       "Argument x '-1': '-' is not a decimal digit; "},
      {"ostvid",
       {"3", "378", "0", "8", "300", "320", "240", "OUT"},
       "Argument h '240': with y 300 the rectangle ends at 540, past video memory's 512; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Console console("xlink", {"transcript=t.txt"});
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
      if (a == "OUT") a = console.file("OUT");
    // The banner and usage text, as a run without arguments prints them (detached, so it
    // does not wait for a key).
    RunOptions detached;
    detached.terminal = false;
    const std::string usage =
        ost::test::run_with_console(console.vc(), c.tool, {}, detached).output;
    const RunResult r = console.raw_run(c.tool, args, c.line);
    EXPECT_EQ(r.exit_code, 4);
    // The line names the program first; the key prompt follows where a key is awaited.
    const std::string starts = usage + c.tool + ": " + c.line;
    ASSERT_EQ(r.output.rfind(starts, 0), 0u) << r.output;
    const std::string prompt = ost::test::key_prompt();
    ASSERT_TRUE(r.output.ends_with(prompt)) << r.output;
    const std::string line =
        r.output.substr(usage.size(), r.output.size() - usage.size() - prompt.size());
    EXPECT_TRUE(line.ends_with(".\n")) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(r.waited_for_key, can_type_keys());
    EXPECT_FALSE(std::filesystem::exists(console.file("OUT")));
    EXPECT_FALSE(std::filesystem::exists(console.file("OUT.part")));
    EXPECT_FALSE(std::filesystem::exists(console.vc() + "/t.txt"));
    EXPECT_EQ(console.log(), "");
  }
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

// Every file operation is checked: a file that cannot be opened is reported before the port
// is touched; a read or write that fails during the transfer, or a download whose bytes
// cannot all be written out at the end, is reported with the file message and exit 4.
TEST(Transfers, FileFailuresAreReportedWithTheFileMessage) {
  struct Case {
    const char* name;
    const char* tool;
    // After link and port; "DIR" is the scratch folder, "FULL" a device that is always full
    // and "UNREADABLE" a file whose reads fail.
    std::vector<std::string> args;
    std::string output;  // after the banner
    bool console_used;
    // The line on standard error that names the file starts with this after its name.
    std::string problem = "";
  };
  const Case cases[] = {
      {"download into a missing folder",
       "ostram",
       {"0", "0", "80000000", "10", "DIR/no/such/out.bin"},
       kFileFailed,
       false},
      {"upload of a missing file",
       "ostcheat",
       {"1", "DIR/missing.bin"},
       kFileFailed,
       false,
       "for reading: "},
      // An unusable download name is refused before the port is touched.
      {"an empty download name", "ostcheat", {"0", ""}, kFileFailed, false, "the name is empty"},
      {"a download name that names a folder",
       "ostvid",
       {"0", "0", "0", "4", "4", "DIR/pictures/"},
       kFileFailed,
       false,
       "the name ends in a folder separator"},
      {"header write to a full disk",
       "ostvid",
       {"0", "0", "0", "4", "4", "FULL"},
       kFileFailed,
       false},
      {"read failing during an upload",
       "ostram",
       {"0", "1", "80000000", "10", "UNREADABLE"},
       kRuler + kFileFailed,
       true},
      // The first 64 KiB are buffered; writing them out fails with the next byte.
      {"write failing during a download",
       "ostram",
       {"0", "0", "80000000", "20000", "FULL"},
       kRuler + std::string(36, '>') + kFileFailed,
       true},
      {"write failing once the download is complete",
       "ostram",
       {"1", "0", "80000000", "10", "FULL"},
       kRuler + kMarks + "\r\n" + kFileFailed,
       true},
  };
  const auto full = ost::test::full_device();
  const auto unreadable = ost::test::unreadable_file();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.args.back() == "FULL" && !full) || (c.args.back() == "UNREADABLE" && !unreadable))
      continue;
    Console console("freewing", {"latency=0"});
    std::vector<std::string> args = c.args;
    for (auto& a : args) {
      if (a.rfind("DIR", 0) == 0) a = console.file("") + a.substr(3);
      if (a == "FULL") a = *full;
      if (a == "UNREADABLE") a = *unreadable;
    }
    RunResult r = console.run(c.tool, args, kFileFailed);
    const std::string tool = c.tool;
    const std::string& banner = tool == "ostram" ? kRam : tool == "ostcheat" ? kCheat : kVid;
    // The explanation line names the file; a file that cannot be opened is named with the
    // system's reason.
    EXPECT_EQ(ost::test::without_explanation(r.output, tool, ost::link::Failure::file_failed),
              banner + c.output);
    if (c.problem.starts_with("the name")) {
      EXPECT_NE(r.output.find("'" + args.back() + "'"), std::string::npos) << r.output;
      EXPECT_NE(r.output.find(c.problem), std::string::npos) << r.output;
    } else if (!c.problem.empty()) {
      EXPECT_NE(r.output.find(tool + ": cannot open '" + args.back() + "' " + c.problem),
                std::string::npos)
          << r.output;
    } else {
      EXPECT_NE(r.output.find("'" + args.back() + "'"), std::string::npos) << r.output;
    }
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.waited_for_key, can_type_keys());
    EXPECT_EQ(console.log().find("enter_mode") != std::string::npos, c.console_used);
  }
  if (!full) GTEST_SKIP() << "the full-device rows are not run: " << ost::test::kNoFullDeviceReason;
  if (!unreadable)
    GTEST_SKIP() << "the read failure rows are not run: " << ost::test::kNoUnreadableFileReason;
  if (!can_type_keys()) GTEST_SKIP() << "the key waits are not observed: " << kNoKeysReason;
}

// An input must be a regular file that the transfer carries whole: a folder, a device or a
// FIFO is refused at once (a FIFO without a writer used to hold the tool for ever), and so
// is an ostram upload file longer than its size. Nothing reaches the console.
TEST(Transfers, InputsThatCannotBeCarriedAreRefusedAtOnce) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;  // after link and port, without the file
    const char* file;               // "FOLDER", "DEVICE", "FIFO" or bytes to write
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"ostram", {"0", "1", "80000000", "4"}, "FOLDER", "a folder, not a file"},
      {"ostvid", {"1", "0", "0", "4", "2"}, "DEVICE", "a device, not a regular file"},
      {"ostcheat", {"1"}, "DEVICE", "a device, not a regular file"},
      {"ostram", {"1", "1", "80000000", "4"}, "FIFO", "a pipe (FIFO), not a regular file"},
      {"ostvid", {"1", "0", "0", "4", "2"}, "FIFO", "a pipe (FIFO), not a regular file"},
      {"ostram",
       {"0", "1", "80000000", "4"},
       "12345",
       "it is 5 bytes long, more than the 4 bytes (size 4) the upload moves"},
      {"ostram",
       {"1", "1", "80000000", "0"},
       "1",
       "it is 1 bytes long, more than the 0 bytes (size 0) the upload moves"},
  };
  bool fifo_run = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.file);
    Console console("xlink");
    const std::string file = c.file;
    std::string path = console.file("in.bin");
    if (file == "FOLDER") {
      path = console.file("");
    } else if (file == "DEVICE") {
      path = ost::platform::kNullDevice;
    } else if (file == "FIFO") {
      if (!ost::test::make_fifo(path)) continue;
      fifo_run = true;
    } else {
      write_bytes(path, Bytes(file.begin(), file.end()));
    }
    std::vector<std::string> args = c.args;
    args.push_back(path);
    RunResult r = console.run(c.tool, args, kFileFailed);
    const std::string tool = c.tool;
    const std::string& banner = tool == "ostram" ? kRam : tool == "ostcheat" ? kCheat : kVid;
    EXPECT_EQ(r.exit_code, 4) << r.output;
    EXPECT_EQ(r.output, banner + kFileFailed + ost::test::refusal_lines(tool, path, c.problem));
    EXPECT_EQ(r.waited_for_key, can_type_keys());
    EXPECT_EQ(console.log().find("enter_mode"), std::string::npos) << console.log();
  }
  if (!fifo_run) GTEST_SKIP() << "the FIFO rows are not run: " << ost::test::kNoFifoReason;
  if (!can_type_keys()) GTEST_SKIP() << "the key waits are not observed: " << kNoKeysReason;
}

// ---- ostcheat -------------------------------------------------------------------------

// A well-formed cheat code list: one game holding cheats of `codes[i]` code lines each, the
// code lines' bytes from a pattern, then the end byte.
Bytes cheat_list(const std::vector<unsigned>& codes) {
  Bytes b = {'G', 'A', 'M', 'E', 0, static_cast<std::uint8_t>(0x30 + codes.size()), 0x30};
  unsigned seed = 1;
  for (unsigned n : codes) {
    b.insert(b.end(), {'C', 0, static_cast<std::uint8_t>(0x30 + n), 0x31});
    while (b.size() % 4 != 0)
      b.push_back(0);
    const Bytes lines = pattern(8 * n, seed += 2);
    b.insert(b.end(), lines.begin(), lines.end());
  }
  b.push_back(0xFF);
  return b;
}

TEST(Ostcheat, ListGoesBothWaysByteForByteIncludingAnEmptyOne) {
  Console console("xlink", {"transcript=t.txt"});
  RunResult first = console.run("ostcheat", {"0", console.file("fresh.bin")});
  EXPECT_EQ(first.exit_code, 0) << first.output;
  EXPECT_EQ(first.output, kCheat + kRuler + kMarks + "\r\n");
  const Bytes fresh = read_bytes(console.file("fresh.bin"));
  ASSERT_EQ(fresh.size(), 53u);
  EXPECT_EQ(std::string(fresh.begin(), fresh.begin() + 22), "OSTREL VIRTUAL CONSOLE");
  EXPECT_EQ(fresh.back(), 0xFF);

  // A list goes up unchanged, whatever its code lines hold.
  const Bytes list = cheat_list({200, 180});
  ASSERT_GT(list.size(), 3000u);
  write_bytes(console.file("list.bin"), list);
  RunResult up = console.run("ostcheat", {"1", console.file("list.bin")});
  EXPECT_EQ(up.exit_code, 0) << up.output;
  EXPECT_EQ(up.output, kCheat + kRuler + kMarks + "\r\n");
  ASSERT_EQ(console.run("ostcheat", {"0", console.file("back.bin")}).exit_code, 0);
  EXPECT_EQ(read_bytes(console.file("back.bin")), list);

  // An empty file: length 0, no body, checksum 0x0000, the status byte, then leave_mode.
  write_bytes(console.file("empty.bin"), {});
  RunResult empty_up = console.run("ostcheat", {"2", console.file("empty.bin")});
  EXPECT_EQ(empty_up.exit_code, 0) << empty_up.output;
  EXPECT_EQ(empty_up.output, kCheat + kRuler + "\r\n");
  const std::string wire_up = ost::test::lf_line_ends(read_text(console.vc() + "/t.txt"));
  EXPECT_NE(wire_up.find("S 1A\nR 00\nR 01\nR 00\nR 00\nS 00\nS 00\nS 00\nS 00\nS 00\nS 00\n"
                         "R 00\nS 43\nR 64\nS 4C\nR 6F\nS 02\n"),
            std::string::npos)
      << wire_up;

  // Downloading the empty list: the length 0 and no checksum byte before leave_mode.
  write_bytes(console.file("old.bin"), {1, 2, 3});
  RunResult empty_down = console.run("ostcheat", {"0", console.file("old.bin")});
  EXPECT_EQ(empty_down.exit_code, 0) << empty_down.output;
  EXPECT_EQ(empty_down.output, kCheat + kRuler + "\r\n");
  EXPECT_TRUE(read_bytes(console.file("old.bin")).empty());
  const std::string wire_down = ost::test::lf_line_ends(read_text(console.vc() + "/t.txt"));
  EXPECT_NE(wire_down.find("S 1B\nR 00\nR 00\nR 00\nR 00\nS 43\nR 64\nS 4C\nR 6F\nS 02\n"),
            std::string::npos)
      << wire_down;
}

TEST(Ostcheat, RefusedUploadFailsWith4AndTheListStays) {
  Console console("exstand", {"fault.cheat_status=1"});
  write_bytes(console.file("list.bin"), cheat_list({10}));
  RunResult r = console.run("ostcheat", {"1", console.file("list.bin")}, kControlFailed);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(
      ost::test::without_explanation(r.output, "ostcheat", ost::link::Failure::control_failed),
      kCheat + kRuler + kMarks + kControlFailed);
  EXPECT_EQ(r.waited_for_key, can_type_keys());
  ASSERT_EQ(console.run("ostcheat", {"0", console.file("now.bin")}).exit_code, 0);
  EXPECT_EQ(read_bytes(console.file("now.bin")).size(), 53u);
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

// A file that is no whole cheat code list, or more than the link's 32-bit length can carry,
// is refused before the port is touched: the file message, one line on standard error naming
// the file and what is wrong, exit 4, and the console's list unchanged.
TEST(Ostcheat, UploadOfABrokenOrOversizedListIsRefusedBeforeTheLinkIsUsed) {
  Console console("xlink");
  Bytes cut = cheat_list({3});
  cut.resize(30);  // the third code line is cut short
  write_bytes(console.file("cut.bin"), cut);
  write_bytes(console.file("random.bin"), pattern(100, 3));
  write_bytes(console.file("huge.bin"), cheat_list({1}));
  std::filesystem::resize_file(console.file("huge.bin"), (std::uint64_t{1} << 32) + 32);
  struct Case {
    const char* file;
    std::string problem;
  };
  const Case cases[] = {
      {"cut.bin", "the cheat code list breaks at offset 30"},
      {"random.bin", "the cheat code list breaks at offset"},
      {"huge.bin", "4294967328 bytes, more than the link can send"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RunOptions o;
    o.terminal = false;
    o.separate_error = true;
    RunResult r = ost::test::run_with_console(
        console.vc(), "ostcheat", {console.link(), "378", "1", console.file(c.file)}, o);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.output, kCheat + kFileFailed);
    EXPECT_EQ(
        r.error.rfind("ostcheat: " + ost::link::refusal_facts(console.file(c.file), c.problem), 0),
        0u)
        << r.error;
    // One line, and nothing else.
    EXPECT_EQ(ost::test::without_explanation(r.error, "ostcheat", ost::link::Failure::file_failed),
              "");
  }
  EXPECT_EQ(console.log().find("enter_mode"), std::string::npos) << console.log();
}

// The virtual console's state files are written beside themselves and put in place when
// complete: when a write fails (here a file size limit, as on a full disk) the state of the
// last run stays and nothing is left beside it.
TEST(VconsoleState, AFailingWriteLeavesTheLastState) {
  if (!ost::test::can_limit_file_size()) GTEST_SKIP() << ost::test::kNoFileSizeLimitReason;
  Console console("xlink");
  write_bytes(console.file("a.bin"), Bytes(16, 0xAA));
  write_bytes(console.file("b.bin"), Bytes(16, 0xBB));
  ASSERT_EQ(console.run("ostram", {"0", "1", "80000000", "10", console.file("a.bin")}).exit_code,
            0);
  const Bytes ram = read_bytes(console.vc() + "/ram.bin");
  ASSERT_EQ(ram.size(), 0x200000u);
  ASSERT_EQ(Bytes(ram.begin(), ram.begin() + 16), Bytes(16, 0xAA));
  const std::string settings = read_text(console.vc() + "/settings");
  auto names = [&] {
    std::vector<std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(console.vc()))
      all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  };
  const auto before = names();

  RunOptions o;
  o.terminal = false;
  o.file_size_limit = 64;  // below the RAM image and the settings with one more line
  ost::test::run_with_console(
      console.vc(), "ostram",
      {console.link(), "378", "0", "1", "80000000", "10", console.file("b.bin")}, o);
  EXPECT_EQ(read_bytes(console.vc() + "/ram.bin"), ram);
  const RunResult set = ost::test::run_program(
      ost::test::built_program("vconsole"),
      {"set", console.vc(), "transcript=a-transcript-file-with-a-long-name.txt"}, o);
  EXPECT_NE(set.exit_code, 0);
  EXPECT_EQ(read_text(console.vc() + "/settings"), settings);
  EXPECT_EQ(names(), before);
}

// ---- ostvid ---------------------------------------------------------------------------

struct BmpHeader {
  std::uint32_t file_size, offset, info_size, width, height, image_size;
  std::uint16_t planes, bits;
};

BmpHeader header_of(const Bytes& file) {
  EXPECT_GE(file.size(), 54u);
  if (file.size() < 54) return {};
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  for (std::size_t at : {6u, 8u, 30u, 38u, 42u, 46u, 50u})
    EXPECT_EQ(ost::get_le16(file, at), 0) << "offset " << at;
  return {ost::get_le32(file, 2),  ost::get_le32(file, 10), ost::get_le32(file, 14),
          ost::get_le32(file, 18), ost::get_le32(file, 22), ost::get_le32(file, 34),
          ost::get_le16(file, 26), ost::get_le16(file, 28)};
}

TEST(Ostvid, UsageExampleRectangle) {
  Console console("xlink", {"port=3BC"});
  const std::string out = console.file("320X240.BMP");
  RunResult r = console.raw_run("ostvid", {"3", "3BC", "0", "8", "16", "320", "240", out});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, kVid + kRuler + kMarks + "\r\n");
  const Bytes file = read_bytes(out);
  ASSERT_EQ(file.size(), 153654u);
  const BmpHeader h = header_of(file);
  EXPECT_EQ(h.file_size, 153654u);
  EXPECT_EQ(h.offset, 54u);
  EXPECT_EQ(h.info_size, 40u);
  EXPECT_EQ(h.width, 320u);
  EXPECT_EQ(h.height, 240u);
  EXPECT_EQ(h.planes, 1);
  EXPECT_EQ(h.bits, 16);
  EXPECT_EQ(h.image_size, 153600u);
  EXPECT_EQ(Bytes(file.begin() + 54, file.end()), picture_bytes(8, 16, 320, 240));
}

TEST(Ostvid, RowsAreNotPaddedUpToTheCornerOfVideoMemory) {
  struct Case {
    std::vector<std::string> rect;
    const char* logged;
    std::uint32_t x, y;
  };
  for (const Case& c :
       {Case{{"600", "500", "3", "2"}, "vram_download 600 500 3x2 bytes 12", 600, 500},
        Case{{"1021", "0510", "3", "2"}, "vram_download 1021 510 3x2 bytes 12", 1021, 510}}) {
    SCOPED_TRACE(c.logged);
    Console console("commslink");
    std::vector<std::string> args{"0"};
    args.insert(args.end(), c.rect.begin(), c.rect.end());
    args.push_back(console.file("small.bmp"));
    RunResult r = console.run("ostvid", args);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(console.log().find(c.logged), std::string::npos) << console.log();
    const Bytes file = read_bytes(console.file("small.bmp"));
    ASSERT_EQ(file.size(), 66u);
    const BmpHeader h = header_of(file);
    EXPECT_EQ(h.file_size, 66u);
    EXPECT_EQ(h.width, 3u);
    EXPECT_EQ(h.height, 2u);
    EXPECT_EQ(h.image_size, 12u);
    // Two rows of six bytes back to back; the second starts at offset 60.
    EXPECT_EQ(Bytes(file.begin() + 54, file.end()), picture_bytes(c.x, c.y, 3, 2));
  }
}

// A downloaded file goes back unchanged to another place and comes down again the same.
TEST(Ostvid, UploadSendsEveryPixelByteAfterTheHeader) {
  Console console("freewing");
  ASSERT_EQ(console.run("ostvid", {"0", "8", "16", "20", "10", console.file("a.bmp")}).exit_code,
            0);
  RunResult up = console.run("ostvid", {"1", "500", "300", "20", "10", console.file("a.bmp")});
  EXPECT_EQ(up.exit_code, 0) << up.output;
  EXPECT_EQ(up.output, kVid + kRuler + kMarks + "\r\n");
  ASSERT_EQ(console.run("ostvid", {"0", "500", "300", "20", "10", console.file("b.bmp")}).exit_code,
            0);
  EXPECT_EQ(read_bytes(console.file("b.bmp")), read_bytes(console.file("a.bmp")));
}

// An upload's header must describe exactly the rectangle at 16 bits per pixel, uncompressed,
// pixels at byte 54, and the file must hold them all; otherwise the file is refused before
// the console is touched. Each row changes one thing in a good 4 x 2 file (70 bytes).
TEST(Ostvid, UploadRefusesAFileThatIsNotExactlyTheRectangle) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    std::string problem;  // empty: accepted
    std::vector<std::string> rect = {"4", "2"};
  };
  auto le32 = [](std::size_t at, std::uint32_t v) {
    return [=](Bytes& f) { ost::put_le32(f, at, v); };
  };
  auto le16 = [](std::size_t at, std::uint16_t v) {
    return [=](Bytes& f) { ost::put_le16(f, at, v); };
  };
  const std::vector<Case> cases = {
      {"image size 0 is allowed", le32(34, 0), ""},
      {"longer than its header says is allowed", [](Bytes& f) { f.push_back(0); }, ""},
      {"no BM", [](Bytes& f) { f[0] = 'X'; }, "it is not a BMP file (no \"BM\")"},
      {"version 4 information header", le32(14, 108),
       "its information header is 108 bytes long, not the 40 bytes of an uncompressed BMP"},
      {"pixels elsewhere", le32(10, 66), "its pixels start at byte 66, not at byte 54"},
      {"24 bits per pixel", le16(28, 24), "it has 24 bits per pixel, not 16"},
      {"bit fields", le32(30, 3), "it is compressed (method 3), not plain pixels"},
      {"two planes", le16(26, 2), "it has 2 planes, not 1"},
      {"other width", le32(18, 5), "its header describes 5 x 2 pixels, the rectangle is 4 x 2"},
      {"rows from the top", le32(22, 0xFFFFFFFEu),
       "its header describes 4 x -2 pixels, the rectangle is 4 x 2"},
      {"rows padded to four bytes", le32(2, 78),
       "its header gives a file size of 78 bytes, not 70 (54 + 4 x 2 x 2)"},
      {"other image size", le32(34, 24), "its header gives 24 pixel bytes, not 16"},
      {"a pixel byte missing", [](Bytes& f) { f.pop_back(); },
       "it is 69 bytes long, too short for the 16 pixel bytes after its header"},
      {"no whole header", [](Bytes& f) { f.resize(53); },
       "it is 53 bytes long, shorter than the 54-byte BMP header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Console console("commslink");
    Bytes file(54 + 16, 0x33);
    const auto header = ost::vrambmp::make_header(4, 2, 16);
    std::copy(header.begin(), header.end(), file.begin());
    c.change(file);
    const std::string path = console.file("up.bmp");
    write_bytes(path, file);
    RunResult r = console.run("ostvid", {"1", "0", "0", c.rect[0], c.rect[1], path}, kFileFailed);
    if (c.problem.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.output;
      EXPECT_NE(console.log().find("vram_upload 0 0 4x2 bytes 16"), std::string::npos);
      continue;
    }
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.output, kVid + kFileFailed + ost::test::refusal_lines("ostvid", path, c.problem));
    EXPECT_EQ(r.waited_for_key, can_type_keys());
    EXPECT_EQ(console.log().find("enter_mode"), std::string::npos) << console.log();
  }
  if (!can_type_keys()) GTEST_SKIP() << "the key waits are not observed: " << kNoKeysReason;
}

// ---- vconsole verbs ---------------------------------------------------------------------

TEST(VconsoleVerbs, VramShowsWhatOstvidMovedInTrueColours) {
  Console console("commslink");
  // One red pixel (red in bits 0-4) and one blue one go to the top-left corner.
  const auto header = ost::vrambmp::make_header(2, 1, 4);
  Bytes file(header.begin(), header.end());
  for (std::uint8_t b : Bytes{0x1F, 0x00, 0x00, 0x7C})
    file.push_back(b);
  write_bytes(console.file("px.bmp"), file);
  ASSERT_EQ(console.run("ostvid", {"1", "0", "0", "2", "1", console.file("px.bmp")}).exit_code, 0);
  ost::test::RunOptions o;
  o.terminal = false;
  RunResult r = ost::test::run_program(
      ost::test::built_program("vconsole"),
      {"vram", console.vc(), console.file("view.bmp"), "0", "0", "3", "2"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  const Bytes view = read_bytes(console.file("view.bmp"));
  ASSERT_EQ(view.size(), 54u + 2 * 12);  // rows of 9 bytes padded to 12
  const BmpHeader h = header_of(view);
  EXPECT_EQ(h.width, 3u);
  EXPECT_EQ(h.height, 2u);
  EXPECT_EQ(h.bits, 24);
  // The file's last row is the top of the picture: red, blue, then the white bar (B, G, R).
  EXPECT_EQ(Bytes(view.begin() + 66, view.end()),
            (Bytes{0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0}));
  // A rectangle outside VRAM is refused with a reason.
  r = ost::test::run_program(ost::test::built_program("vconsole"),
                             {"vram", console.vc(), console.file("bad.bmp"), "0", "0", "0", "2"},
                             o);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_FALSE(std::filesystem::exists(console.file("bad.bmp")));
}

TEST(VconsoleVerbs, RamDumpsMemoryAsHexOrRawBytes) {
  Console console("commslink");
  ost::test::RunOptions o;
  o.terminal = false;
  RunResult r = ost::test::run_program(ost::test::built_program("vconsole"),
                                       {"ram", console.vc(), "BFC00000", "14"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ost::test::lf_line_ends(r.output),
            "BFC00000  4F 73 74 72 65 6C 20 76 69 72 74 75 61 6C 20 63  |Ostrel virtual c|\n"
            "BFC00010  6F 6E 73 6F                                      |onso|\n");
  r = ost::test::run_program(ost::test::built_program("vconsole"),
                             {"ram", console.vc(), "1FFFFFFE", "4"}, o);
  EXPECT_EQ(ost::test::lf_line_ends(r.output),
            "1FFFFFFE  -- -- -- --" + std::string(12 * 3, ' ') + "  |    |\n");
  r = ost::test::run_program(ost::test::built_program("vconsole"),
                             {"ram", console.vc(), "BFC00000", "100", console.file("rom.bin")}, o);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<std::uint8_t> rom;
  ost::vconsole::MemoryMap::make_rom(rom);
  EXPECT_EQ(read_bytes(console.file("rom.bin")), Bytes(rom.begin(), rom.begin() + 0x100));
  r = ost::test::run_program(ost::test::built_program("vconsole"),
                             {"ram", console.vc(), "BFC00000", "1G"}, o);
  EXPECT_EQ(r.exit_code, 2);
}

}  // namespace
