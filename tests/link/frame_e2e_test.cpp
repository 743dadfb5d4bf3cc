// The tool frame end to end: a small transfer tool run on a pseudo-terminal against the
// virtual console, for each way a run can end (message, exit status, key wait). Where the
// runner cannot give the tool a terminal, the tool runs detached and must not wait at all.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ost/link/frame.hpp"
#include "ost/platform/system.hpp"
#include "tool_runner.hpp"

namespace {

using ost::test::can_type_keys;
using ost::test::init_console;
using ost::test::kNoKeysReason;
using ost::test::RunOptions;
using ost::test::RunResult;
using ost::test::TempDir;
using ost::test::tool_text;

const std::string kBanner = "LINKCHECK for ostrel (test tool)\r\n";
const std::string kRuler =
    "-------+-------+-------+-------+-------+-------+-------+-------+-------+\r\n";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// SIGHUP, which only POSIX headers define; it is 1 on every POSIX system, the only ones
// where the signal cases run.
constexpr int kHangUp = 1;

RunOptions probing(const std::string& after) {
  RunOptions o;
  o.probe_key_wait_after = after;
  return o;
}

TEST(Frame, SuccessOnEveryAdapter) {
  const char* adapters[] = {"commslink", "exstand", "freewing", "xlink"};
  for (int link = 0; link < 4; ++link) {
    TempDir dir;
    init_console(dir.file("vc"), {std::string("adapter=") + adapters[link], "latency=4"});
    RunResult r = ost::test::run_with_console(
        dir.file("vc"), "linkcheck", {std::to_string(link), "378", "1", "5", dir.file("out.txt")},
        probing("\r\n\r\n"));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, kBanner + kRuler + std::string(72, '>') + "\r\n");
    EXPECT_FALSE(r.waited_for_key);
    EXPECT_EQ(read_file(dir.file("out.txt")), "5");
  }
}

TEST(Frame, FailuresPrintTheirMessageWaitForAKeyAndExit) {
  struct Case {
    const char* fault;
    const char* message;
    int exit_code;
  };
  for (Case c : {Case{"fault.greeting1=78", "通信に失敗しました\r\n", 2},
                 Case{"fault.greeting2=00", "通信に失敗しました\r\n", 2},
                 Case{"fault.mode_status=1", "制御に失敗しました\r\n", 4}}) {
    TempDir dir;
    init_console(dir.file("vc"), {"adapter=exstand", c.fault});
    const std::string message = tool_text(c.message);
    RunResult r = ost::test::run_with_console(
        dir.file("vc"), "linkcheck", {"1", "378", "1", "3", dir.file("out.txt")}, probing(message));
    EXPECT_EQ(r.exit_code, c.exit_code) << c.fault;
    EXPECT_EQ(r.output, kBanner + kRuler + message) << c.fault;
    EXPECT_EQ(r.waited_for_key, can_type_keys()) << c.fault;
  }
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

TEST(Frame, AbortWithAExitsAtOnceAndLeavesTheTargetAsItWas) {
  if (!can_type_keys()) GTEST_SKIP() << kNoKeysReason;
  TempDir dir;
  // The console goes silent after the first command, so the tool waits until A.
  init_console(dir.file("vc"), {"adapter=xlink", "fault.silent_after=12"});
  std::ofstream(dir.file("out.txt")) << "old contents";
  RunOptions o = probing(tool_text("強制終了しました"));
  o.keys.push_back({kRuler, "xqA"});
  RunResult r = ost::test::run_with_console(dir.file("vc"), "linkcheck",
                                            {"3", "378", "1", "3", dir.file("out.txt")}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, kBanner + kRuler + std::string(24, '>') + tool_text("強制終了しました\r\n"));
  EXPECT_FALSE(r.waited_for_key);
  // linkcheck writes only at the end, so nothing had arrived: the target is unchanged and
  // nothing is left beside it.
  EXPECT_EQ(read_file(dir.file("out.txt")), "old contents");
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt.part")));
}

TEST(Frame, OnlyTheAKeyAbortsAndASilentConsoleIsExplained) {
  if (!can_type_keys()) GTEST_SKIP() << kNoKeysReason;
  TempDir dir;
  init_console(dir.file("vc"), {"adapter=xlink", "fault.silent_after=12"});
  RunOptions o;
  // Arrow, application-mode arrow, Shift+Up, the Linux console's F1, F5, Home, End, Insert, F1
  // and a lone Escape: many of them end in an A byte, none of them is the A key.
  o.keys.push_back({kRuler, "\x1b[A\x1bOA\x1b[1;2A\x1b[[A\x1b[15~\x1b[H\x1b[F\x1b[2~\x1bOP\x1b"});
  // After a few silent seconds the tool says what it waits for; only then is A typed.
  const std::string hint =
      "\nWaiting for the console (XLink at port 0x378): no answer for 5 s. Check power, "
      "cable, adapter and port; press A to abort.\n";
  o.keys.push_back({hint, "A"});
  RunResult r = ost::test::run_with_console(dir.file("vc"), "linkcheck",
                                            {"3", "378", "1", "3", dir.file("out.txt")}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output,
            kBanner + kRuler + std::string(24, '>') + hint + tool_text("強制終了しました\r\n"));
}

TEST(Frame, SilentConsoleWithoutATerminalFailsAfterTheLinkTimeout) {
  TempDir dir;
  init_console(dir.file("vc"), {"adapter=xlink", "fault.silent_after=12"});
  std::ofstream(dir.file("out.txt")) << "old contents";
  RunOptions o;
  o.terminal = false;
  o.separate_error = true;
  o.env.push_back("OST_LINK_TIMEOUT=1");
  RunResult r = ost::test::run_with_console(dir.file("vc"), "linkcheck",
                                            {"3", "378", "1", "3", dir.file("out.txt")}, o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.output,
            kBanner + kRuler + std::string(24, '>') + tool_text("通信に失敗しました\r\n"));
  EXPECT_NE(r.error.find("No answer from the console (XLink at port 0x378) for 1 s, and without a "
                         "terminal no A can end the wait"),
            std::string::npos)
      << r.error;
  EXPECT_EQ(read_file(dir.file("out.txt")), "old contents");

  // A value that is not a number of seconds is said to be wrong at once, and the default
  // time-out holds (the console answers this time, so the run succeeds).
  TempDir dir2;
  init_console(dir2.file("vc"), {"adapter=xlink"});
  o.env = {"OST_LINK_TIMEOUT=soon"};
  r = ost::test::run_with_console(dir2.file("vc"), "linkcheck",
                                  {"3", "378", "1", "3", dir2.file("out.txt")}, o);
  EXPECT_EQ(r.exit_code, 0) << r.error;
  EXPECT_EQ(r.error,
            "OST_LINK_TIMEOUT='soon' is not a number of seconds from 0 to 1000000; the time-out "
            "is 60 s.\n");
}

TEST(Frame, TerminalModeIsRestoredOnEveryWayOut) {
  // The tool switches the terminal to key mode at once; whether it ends normally, by an
  // abort or by a signal, line mode is back afterwards.
  if (!can_type_keys()) GTEST_SKIP() << kNoKeysReason << "; signals are POSIX only";
  struct Case {
    const char* name;
    std::vector<std::string> settings;
    std::string keys;
    int signal_number;
  };
  for (const Case& c : {Case{"success", {}, "", 0}, Case{"abort", {"fault.silent_after=3"}, "A", 0},
                        Case{"terminate", {"fault.silent_after=3"}, "", SIGTERM},
                        Case{"interrupt", {"fault.silent_after=3"}, "", SIGINT},
                        Case{"hang-up", {"fault.silent_after=3"}, "", kHangUp}}) {
    TempDir dir;
    std::vector<std::string> settings = {"adapter=freewing"};
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    init_console(dir.file("vc"), settings);
    RunOptions o;
    if (!c.keys.empty()) o.keys.push_back({kRuler, c.keys});
    if (c.signal_number != 0) {
      o.signal_after = kRuler;
      o.signal_number = c.signal_number;
    }
    RunResult r = ost::test::run_with_console(dir.file("vc"), "linkcheck",
                                              {"2", "378", "1", "3", dir.file("out.txt")}, o);
    EXPECT_FALSE(r.timed_out) << c.name;
    EXPECT_EQ(r.signal, c.signal_number) << c.name;
    EXPECT_TRUE(r.terminal_line_mode_after) << c.name;
  }
}

TEST(Frame, WrongArgumentCountShowsUsageAndTouchesNothing) {
  TempDir dir;
  init_console(dir.file("vc"), {"adapter=xlink", "transcript=t.txt"});
  RunResult r = ost::test::run_with_console(dir.file("vc"), "linkcheck", {"3", "378", "1"},
                                            probing("file\r\n"));
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.output, kBanner + "linkcheck link port mode rounds file\r\n");
  EXPECT_EQ(r.waited_for_key, can_type_keys());
  EXPECT_FALSE(std::filesystem::exists(dir.file("vc/t.txt")));
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

TEST(Frame, FileThatCannotBeCreated) {
  TempDir dir;
  init_console(dir.file("vc"), {"adapter=xlink"});
  RunResult r = ost::test::run_with_console(
      dir.file("vc"), "linkcheck", {"3", "378", "1", "3", dir.file("no/such/folder/out.txt")},
      probing(tool_text("ファイル関係で失敗しました")));
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.output, kBanner + tool_text("ファイル関係で失敗しました\r\n"));
  EXPECT_EQ(r.waited_for_key, can_type_keys());
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

TEST(Frame, WithoutATerminalNoKeyWaitHolds) {
  TempDir dir;
  init_console(dir.file("vc"), {"adapter=commslink", "fault.greeting1=00"});
  RunOptions o;
  o.terminal = false;
  RunResult r = ost::test::run_with_console(dir.file("vc"), "linkcheck",
                                            {"0", "378", "1", "3", dir.file("out.txt")}, o);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_FALSE(r.timed_out);
}

// A copy of the tool in a folder of its own finds no port library beside it.
std::string lone_copy(const TempDir& dir) {
  const std::filesystem::path built = ost::test::built_program("linkcheck");
  const std::string copy = dir.file(built.filename().string());
  std::filesystem::copy_file(built, copy);
  return copy;
}

TEST(Frame, MissingPortLibrary) {
  TempDir dir;
  RunOptions o = probing("not found");
  o.env.push_back("OSTREL_PORT_LIBRARY=");  // empty: looked for by its usual names
  // A download's target is left as it was, and nothing else is left behind: an existing file
  // keeps its bytes, a missing one stays missing.
  std::ofstream(dir.file("old.txt")) << "old contents";
  const std::string tool = lone_copy(dir);
  for (const char* target : {"old.txt", "new.txt"}) {
    SCOPED_TRACE(target);
    RunResult r = ost::test::run_program(tool, {"3", "378", "1", "3", dir.file(target)}, o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("inpout32.dll not found"), std::string::npos) << r.output;
    EXPECT_FALSE(r.waited_for_key);
    EXPECT_FALSE(std::filesystem::exists(dir.file(target) + ".part"));
  }
  EXPECT_EQ(read_file(dir.file("old.txt")), "old contents");
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.txt")));
}

TEST(Frame, PortLibraryLackingAFunctionIsTreatedAsMissing) {
  TempDir dir;
  RunOptions o;
  o.env.push_back(std::string("OSTREL_PORT_LIBRARY=") + OST_HALF_PORT_LIB);
  RunResult r =
      ost::test::run_program(lone_copy(dir), {"3", "378", "1", "3", dir.file("out.txt")}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.output.find("inpout32.dll not found"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("DlPortWritePortUchar"), std::string::npos) << r.output;
}

TEST(Frame, RealPortLibraryRefusesAnUnreachablePort) {
  if (ost::platform::kWindows)
    GTEST_SKIP() << "no port library is built for Windows: the user's own driver plays its part";
  TempDir dir;
  RunOptions o;
  o.terminal = false;
  // Beside the built tools lies the real port library; this machine has no parallel port at
  // 0x2F8 (nor raw I/O to it), which must be said before any byte moves.
  RunResult r = ost::test::run_program(ost::test::built_program("linkcheck"),
                                       {"3", "2F8", "1", "3", dir.file("out.txt")}, o);
  if (r.exit_code == 0) GTEST_SKIP() << "a port is reachable at 0x2F8 here";
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("port 0x2F8"), std::string::npos) << r.output;
}

}  // namespace
