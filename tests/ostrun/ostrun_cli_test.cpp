// ostrun end to end: the built program on a pseudo-terminal against the virtual console,
// with and without hooks, and every way a run can fail (message, exit status, key wait).
// Where the runner cannot give the program a terminal, it runs detached and must not wait
// for a key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "failure_lines.hpp"
#include "files.hpp"
#include "ost/bytes.hpp"
#include "ost/platform/system.hpp"
#include "ost/vconsole/host_script.hpp"
#include "tool_runner.hpp"

namespace {

namespace fs = std::filesystem;
using ost::test::can_type_keys;
using ost::test::init_console;
using ost::test::kAborted;
using ost::test::kChecksumMismatch;
using ost::test::kCommFailed;
using ost::test::kControlFailed;
using ost::test::kFileFailed;
using ost::test::kNoKeysReason;
using ost::test::kRuler;
using ost::test::probing;
using ost::test::read_text;
using ost::test::RunOptions;
using ost::test::RunResult;
using ost::test::TempDir;
using ost::test::tool_text;
using ost::test::write_bytes;

const std::string kBanner = "OSTRUN.EXE for ostrel 24/10/10\r\n";
const std::string kRule =
    "========================================================================";

// A PS-X EXE with the given program bytes; start-up word i is 0x01010101 * (i + 1) except
// the load address.
std::vector<std::uint8_t> exe(const std::vector<std::uint8_t>& program, std::uint32_t load,
                              std::uint32_t size_word) {
  std::vector<std::uint8_t> out(2048, 0);
  const std::string magic = "PS-X EXE";
  std::copy(magic.begin(), magic.end(), out.begin());
  for (std::size_t i = 0; i < 15; ++i)
    ost::put_le32(out, 0x10 + 4 * i, 0x01010101u * static_cast<std::uint32_t>(i + 1));
  ost::put_le32(out, 0x18, load);
  ost::put_le32(out, 0x1C, size_word);
  out.insert(out.end(), program.begin(), program.end());
  return out;
}

std::string script_program(const TempDir& dir, const std::string& script) {
  std::string error;
  auto bytes =
      ost::vconsole::make_script_program(script, ost::vconsole::kScriptLoadAddress, &error);
  EXPECT_TRUE(bytes) << error;
  const std::string path = dir.file("prog.exe");
  write_bytes(path, bytes ? *bytes : std::vector<std::uint8_t>{});
  return path;
}

// The console's log lines, and whether `lines` appear in it in this order.
bool logged_in_order(const std::string& vc, const std::vector<std::string>& lines) {
  std::istringstream log(read_text(vc + "/console.log"));
  std::string line;
  std::size_t next = 0;
  while (next < lines.size() && std::getline(log, line))
    if (line.find(lines[next]) != std::string::npos) ++next;
  return next == lines.size();
}

std::string upload_lines(std::size_t marks) {
  return kRuler + std::string(marks, '>') + "\r\n" + kRule + "\r\n";
}

TEST(Ostrun, HookModeServesTheProgramOnEveryAdapter) {
  const char* adapters[] = {"commslink", "exstand", "freewing", "xlink"};
  for (int link = 0; link < 4; ++link) {
    SCOPED_TRACE(adapters[link]);
    TempDir dir;
    const std::string vc = dir.file("vc");
    init_console(vc, {std::string("adapter=") + adapters[link]});
    const std::string note = dir.file("note.txt");
    const std::string prog = script_program(dir,
                                            "print \"Hello from the console\\n\"\n"
                                            "creat f \"" +
                                                note +
                                                "\" 0 status=ok\n"
                                                "write f \"PC file\\n\" status=0\n"
                                                "close f status=0\n"
                                                "open g \"" +
                                                note +
                                                "\" 0 status=ok\n"
                                                "read g 100 data=\"PC file\\n\" status=0\n"
                                                "close g\n"
                                                "chdir \"\\\\games\" status=3\n"
                                                "curdir 0 status=0x0F\n"
                                                "chdrv 1 status=1\n"
                                                "curdrv status=3\n"
                                                "exit\n");
    const RunResult r = ost::test::run_with_console(
        vc, "ostrun", {std::to_string(link), "378", "4", "10", "801FFF00", "1", prog},
        probing("[END]"));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, kBanner + upload_lines(72) + "Hello from the console\r\n" +
                            "[chdir \\games]\r\n[curdir 0]\r\n[chdrv 1]\r\n[curdrv]\r\n" + "\r\n" +
                            kRule + "\r\n[END]\r\n" + ost::test::key_prompt());
    EXPECT_EQ(r.waited_for_key, can_type_keys());
    EXPECT_EQ(read_text(note), "PC file\n");
    EXPECT_TRUE(logged_in_order(
        vc, {"enter_mode 0", "install_hooks", "set_hooks 1", "memory_upload 80010000 length 800",
             "execute_program tcb 00000004 event 00000010 stack 801FFF00",
             "program: end: ", "set_hooks 0", "end_hook_session", "leave_mode 0"}))
        << read_text(vc + "/console.log");
    EXPECT_TRUE(logged_in_order(vc, {" checks, 0 failed"})) << read_text(vc + "/console.log");
  }
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

// A program's text comes one byte per putc, so a Shift-JIS character arrives cut in two: it
// is shown whole in the locale's encoding, bytes that are no character as they came; in the
// C locale every byte as it came. Its trace lines' names are console text too.
TEST(Ostrun, ProgramTextIsShownInTheLocalesEncoding) {
  if (ost::platform::kWindows)
    GTEST_SKIP() << "Windows shows console text by the console window, not by a locale";
  TempDir dir;
  const std::string prog = script_program(dir,
                                          "print \"[\\x92\\xCA\\x90M] \\x85\\x40\\xFD\\x92\\n\"\n"
                                          "chdir \"\\x83\\x65\" status=3\n"
                                          "exit\n");
  const std::pair<const char*, std::string> cases[] = {
      {"C.UTF-8", "[通信] \x85\x40\xFD\x92\r\n[chdir テ]\r\n"},
      {"C", "[\x92\xCA\x90M] \x85\x40\xFD\x92\r\n[chdir \x83\x65]\r\n"},
  };
  for (const auto& [locale, shown] : cases) {
    SCOPED_TRACE(locale);
    const std::string vc = dir.file(std::string("vc-") + locale);
    init_console(vc, {"adapter=xlink"});
    RunOptions o;
    o.terminal = false;
    o.env.push_back(std::string("LC_ALL=") + locale);
    const RunResult r = ost::test::run_with_console(
        vc, "ostrun", {"3", "378", "4", "10", "801FFF00", "1", prog}, o);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find(upload_lines(72) + shown + "\r\n" + kRule), std::string::npos)
        << r.output;
  }
}

TEST(Ostrun, WithoutHooksTheProgramIsUploadedAndStartedAndTheRunEnds) {
  TempDir dir;
  const std::string vc = dir.file("vc");
  init_console(vc, {"adapter=freewing"});
  std::vector<std::uint8_t> program(3000);
  for (std::size_t i = 0; i < program.size(); ++i)
    program[i] = static_cast<std::uint8_t>(i * 13 + 1);
  // The header's size word says 16 bytes; the whole rest of the file goes up all the same.
  write_bytes(dir.file("p.exe"), exe(program, 0x80020000u, 16));
  const RunResult r = ost::test::run_with_console(
      vc, "ostrun", {"2", "378", "$04", "10", "801FFF00", "0", dir.file("p.exe")}, probing(kRule));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, kBanner + upload_lines(72));
  EXPECT_FALSE(r.waited_for_key);

  // RAM holds exactly the uploaded bytes.
  const std::string ram = read_text(vc + "/ram.bin");
  ASSERT_EQ(ram.size(), 2u << 20);
  EXPECT_EQ(ram.substr(0x20000, 3000), std::string(program.begin(), program.end()));
  EXPECT_EQ(ram[0x20000 - 1], '\0');
  EXPECT_EQ(ram[0x20000 + 3000], '\0');

  // "$04" reads as 4; the start-up words go unchanged; the run flag is 1; no leave_mode.
  EXPECT_TRUE(logged_in_order(
      vc, {"execute_program tcb 00000004 event 00000010 stack 801FFF00 words 01010101 02020202 "
           "80020000 00000010 05050505 06060606 07070707 08080808 09090909 0A0A0A0A 0B0B0B0B "
           "0C0C0C0C 0D0D0D0D 0E0E0E0E 0F0F0F0F run 1"}))
      << read_text(vc + "/console.log");
  const std::string log = read_text(vc + "/console.log");
  EXPECT_EQ(log.find("install_hooks"), std::string::npos);
  EXPECT_EQ(log.find("leave_mode"), std::string::npos);
}

TEST(Ostrun, AProgramThatIsNoScriptEndsItsHostSessionAtOnce) {
  TempDir dir;
  const std::string vc = dir.file("vc");
  init_console(vc, {"adapter=xlink"});
  write_bytes(dir.file("p.exe"), exe(std::vector<std::uint8_t>(100, 0x24), 0x80010000u, 100));
  const RunResult r = ost::test::run_with_console(
      vc, "ostrun", {"3", "378", "4", "10", "801FFF00", "1", dir.file("p.exe")}, probing("[END]"));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, kBanner + upload_lines(72) + "\r\n" + kRule + "\r\n[END]\r\n" +
                          ost::test::key_prompt());
  EXPECT_EQ(r.waited_for_key, can_type_keys());
  EXPECT_TRUE(logged_in_order(
      vc, {"run 0", "is not a script program", "set_hooks 0", "end_hook_session", "leave_mode 0"}));
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

TEST(Ostrun, ProgramsOfNoByteAndOfOneByte) {
  struct Case {
    std::vector<std::uint8_t> program;
    std::size_t marks;
    const char* log;
    const char* adapter;
    const char* link;
  };
  const Case cases[] = {
      {{}, 0, "memory_upload 80010000 length 0 sum 00", "adapter=exstand", "1"},
      {{0xA5}, 72, "memory_upload 80010000 length 1 sum A5", "adapter=commslink", "0"}};
  for (const auto& c : cases) {
    TempDir dir;
    const std::string vc = dir.file("vc");
    init_console(vc, {c.adapter});
    write_bytes(dir.file("p.exe"), exe(c.program, 0x80010000u, 0));
    const RunResult r = ost::test::run_with_console(
        vc, "ostrun", {c.link, "378", "4", "10", "801FFF00", "0", dir.file("p.exe")});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, kBanner + upload_lines(c.marks));
    EXPECT_TRUE(logged_in_order(vc, {c.log})) << read_text(vc + "/console.log");
  }
}

TEST(Ostrun, FailuresPrintTheirMessageAndExit) {
  struct Case {
    const char* name;
    std::vector<std::string> settings;
    std::string file;  // "good" (files that cannot be used: InputsThatCannotBeUsed...)
    int argc;
    std::string output_after_banner;
    int exit_code;
    bool touches_console;
  };
  // The whole usage text, line by line, so that a slip anywhere in it shows.
  const std::string usage = tool_text(
      "\r\n機能:\r\n    ostrelでPS-X EXEファイルを送信して実行\r\n\r\n書式:\r\n"
      "    ostrun <link> <port> <tcb> <event> <stack> <hook> <filename>\r\n\r\n"
      "        link        通信方法\r\n"
      "                        0: CommsLink\r\n"
      "                        1: ExStand\r\n"
      "                        2: FreeWing\r\n"
      "                        3: XLink\r\n"
      "        port        使用ポート     ※LPT1なら378,3BC等\r\n"
      "        tcb         TCB数          ※標準は$04\r\n"
      "        event       EVENT数        ※標準は$10\r\n"
      "        stack       STACKアドレス  ※標準は$801FFF00\r\n"
      "        hook        フック処理\r\n"
      "                        0: 何もフックを掛けない\r\n"
      "                        1: 各種フックを掛ける\r\n"
      "        filename    PS-X EXEファイル名\r\n\r\n"
      "用例:\r\n    ostrun 3 3BC 4 10 801FFF00 1 TEST.PSX\r\n\r\n"
      "備考:\r\n    強制終了は'A'キー\r\n");
  const std::string comm_failed = kCommFailed;
  const std::vector<Case> cases = {
      {"usage, no arguments", {}, "good", 0, "", 4, false},
      {"usage, eight arguments", {}, "good", 8, "", 4, false},
      {"wrong greeting", {"fault.greeting1=78"}, "good", 7, comm_failed, 2, true},
      {"refused mode", {"fault.mode_status=1"}, "good", 7, kControlFailed, 4, true},
      // enter_mode, install_hooks, then set_hooks meets a wrong greeting: no upload starts.
      {"set_hooks greeting",
       {"fault.greeting1=78", "fault.greeting_from=3"},
       "good",
       7,
       comm_failed,
       2,
       true},
      {"checksum mismatch",
       {"fault.memory_checksum=01"},
       "good",
       7,
       upload_lines(72) + kChecksumMismatch,
       3,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string vc = dir.file("vc");
    // The transcript file appears once the tool touches the port.
    std::vector<std::string> settings = {"adapter=exstand", "transcript=wire.txt"};
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    init_console(vc, settings);
    write_bytes(dir.file("p.exe"), exe({1, 2, 3}, 0x80010000u, 3));
    std::vector<std::string> args = {"1", "378", "4", "10", "801FFF00", "1", dir.file("p.exe")};
    args.resize(static_cast<std::size_t>(c.argc), "0");
    const RunResult r = ost::test::run_with_console(vc, "ostrun", args, probing(kBanner));
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    if (c.argc != 7) {
      EXPECT_EQ(r.output, kBanner + usage + ost::test::key_prompt());
    } else {
      const auto failure = c.exit_code == 2   ? ost::link::Failure::comm_failed
                           : c.exit_code == 3 ? ost::link::Failure::checksum_mismatch
                                              : ost::link::Failure::control_failed;
      EXPECT_EQ(ost::test::without_explanation(r.output, "ostrun", failure),
                kBanner + c.output_after_banner);
    }
    EXPECT_EQ(r.waited_for_key, can_type_keys());
    EXPECT_EQ(fs::exists(vc + "/wire.txt"), c.touches_console);
  }
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

// A file that cannot be used is refused before the console is touched: the file message,
// one line on standard error naming the file and what is wrong, a key wait, status 4.
// Nothing waits on a FIFO, and a program longer than an upload's 32-bit length is refused
// rather than sent cut short.
TEST(Ostrun, InputsThatCannotBeUsedAreRefusedBeforeTheConsole) {
  struct Case {
    const char* name;
    std::string problem;  // how the line on standard error starts after the file's name
  };
  const std::vector<Case> cases = {
      {"missing", ""},
      {"short", "it is 2047 bytes long, shorter than the 2048-byte PS-X EXE header"},
      {"magic", "it does not begin with \"PS-X EXE\" and a zero byte"},
      {"folder", "a folder, not a file"},
      {"device", "a device, not a regular file"},
      {"fifo", "a pipe (FIFO), not a regular file"},
      {"4 GiB of program bytes",
       "its 4294967296 program bytes are more than an upload can carry (4294967295)"},
  };
  bool fifo_run = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string vc = dir.file("vc");
    init_console(vc, {"adapter=xlink", "transcript=wire.txt"});
    const std::string name = c.name;
    std::string path = dir.file("p.exe");
    std::vector<std::uint8_t> file = exe({1, 2, 3}, 0x80010000u, 3);
    if (name == "short") file.resize(2047);
    if (name == "magic") file[8] = '!';
    if (name == "folder") path = dir.path();
    if (name == "device") path = ost::platform::kNullDevice;
    if (name == "fifo") {
      if (!ost::test::make_fifo(path)) continue;
      fifo_run = true;
    } else if (name != "missing" && name != "folder" && name != "device") {
      write_bytes(path, file);
    }
    if (name.starts_with("4 GiB")) fs::resize_file(path, 2048 + (std::uint64_t{1} << 32));
    const RunResult r = ost::test::run_with_console(
        vc, "ostrun", {"3", "378", "4", "10", "801FFF00", "1", path}, probing(kFileFailed));
    EXPECT_EQ(r.exit_code, 4) << r.output;
    // A missing file is named with the system's reason, which the system words.
    const std::string expected =
        name == "missing"
            ? kBanner + kFileFailed + "ostrun: cannot open '" + path + "' for reading: "
            : kBanner + kFileFailed + ost::test::refusal_lines("ostrun", path, c.problem);
    EXPECT_EQ(r.output.substr(0, expected.size()), expected);
    EXPECT_EQ(ost::test::without_explanation(r.output, "ostrun", ost::link::Failure::file_failed),
              kBanner + kFileFailed);
    EXPECT_EQ(r.waited_for_key, can_type_keys());
    EXPECT_FALSE(fs::exists(vc + "/wire.txt"));
  }
  if (!fifo_run) GTEST_SKIP() << "the FIFO case is not run: " << ost::test::kNoFifoReason;
  if (!can_type_keys()) GTEST_SKIP() << "the key wait is not observed: " << kNoKeysReason;
}

// A request of the running program that fails on the PC gets one line on standard error as it
// happens, naming the request, its file and why; the program gets its status as always. Once
// the session is over, a run in which a write did not reach its PC file ends with the
// failure of the first such write (a garbled block: the checksum's, status 3; anything else:
// the file's, status 4) instead of 0; failures that lost no written data leave the run at 0.
TEST(Ostrun, FailedHostRequestsAreReportedAndLostWritesFailTheRun) {
  TempDir dir;
  const std::string out = dir.file("out.bin");
  const std::string missing = dir.file("missing.txt");
  const std::string long_name(600, 'n');
  struct Case {
    const char* what;
    std::string script;
    std::vector<std::string> lines;  // standard error, less the failure's explanation line
    int status;
    std::string file;  // what out.bin holds afterwards
  };
  const std::string write_request = "ostrun: write of 5000 bytes to handle 1 ('" + out + "'): ";
  const Case cases[] = {
      {"a garbled write block",
       "creat w \"" + out + "\" 0 status=ok\nwrite w \"good\" status=0\n" +
           "write w 5000 blocks=4096 status=0xFF badsum\nwrite w \"!\" status=0\nclose w\n",
       {write_request + "block 1 (4096 bytes) arrived garbled: the console's sum is "},
       3,
       "good!"},
      {"a write to a handle that is not open",
       "creat w \"" + out + "\" 0 status=ok\nclose w\nwrite 1 \"lost\" status=6\n",
       {"ostrun: write of 4 bytes to handle 1: handle 1 is not open (the program gets status "
        "0x06)"},
       4,
       ""},
      {"failed requests that lose no written data",
       "open r \"" + missing + "\" 0 status=2\n" + "open w \"" + long_name + "\" 1 status=5\n" +
           "delete \"" + missing + "\" status=2\n" + "creat w \"" + out +
           "\" 0 status=ok\nclose w\n",
       {"ostrun: open '" + missing + "' for reading: ",
        "ostrun: open '" + long_name.substr(0, 40) +
            "'... for writing: the name is longer than 511 bytes (the program gets status 0x05)",
        "ostrun: delete of '" + missing + "': "},
       0,
       ""},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string vc = dir.file("vc" + std::to_string(++run));
    init_console(vc, {"adapter=xlink"});
    const std::string prog = script_program(dir, c.script + "exit\n");
    RunOptions o;
    o.terminal = false;
    o.separate_error = true;
    const RunResult r = ost::test::run_with_console(
        vc, "ostrun", {"3", "378", "4", "10", "801FFF00", "1", prog}, o);
    EXPECT_EQ(r.exit_code, c.status) << r.error;
    const std::string ended = kBanner + upload_lines(72) + "\r\n" + kRule + "\r\n[END]\r\n";
    std::string error = r.error;
    if (c.status == 0) {
      EXPECT_EQ(r.output, ended);
    } else {
      const auto failure =
          c.status == 3 ? ost::link::Failure::checksum_mismatch : ost::link::Failure::file_failed;
      EXPECT_EQ(r.output, ended + (c.status == 3 ? kChecksumMismatch : kFileFailed));
      // The explanation counts the lost writes and repeats the first one.
      std::string first = c.lines.front().substr(std::string("ostrun: ").size());
      first = first.substr(0, first.find(" (the program gets"));
      EXPECT_NE(r.error.find("ostrun: 1 write of the program did not reach its PC file whole; "
                             "the first: " +
                             first),
                std::string::npos)
          << r.error;
      error = ost::test::without_explanation(r.error, "ostrun", failure);
    }
    // One line per failed request, in order, each starting as given.
    std::istringstream lines(error);
    std::string line;
    std::size_t n = 0;
    while (std::getline(lines, line)) {
      ASSERT_LT(n, c.lines.size()) << error;
      EXPECT_EQ(line.rfind(c.lines[n], 0), 0u) << line;
      EXPECT_TRUE(line.ends_with(")")) << line;
      ++n;
    }
    EXPECT_EQ(n, c.lines.size()) << error;
    EXPECT_EQ(read_text(out), c.file);
    EXPECT_TRUE(logged_in_order(vc, {" checks, 0 failed"})) << read_text(vc + "/console.log");
  }
}

TEST(Ostrun, MissingPortLibraryEndsWithStatus1) {
  TempDir dir;
  // A copy in a folder of its own finds no port library beside it.
  const fs::path built = ost::test::built_program("ostrun");
  const std::string copy = dir.file(built.filename().string());
  fs::copy_file(built, copy);
  write_bytes(dir.file("p.exe"), exe({1, 2, 3}, 0x80010000u, 3));
  const auto& row = ost::link::failure_row(ost::link::Failure::port_library);
  RunOptions o = probing(std::string(ost::link::failure_remedy(row)));
  o.env.push_back("OSTREL_PORT_LIBRARY=");  // empty: looked for by its usual names
  const RunResult r =
      ost::test::run_program(copy, {"3", "378", "4", "10", "801FFF00", "1", dir.file("p.exe")}, o);
  EXPECT_EQ(r.exit_code, row.exit_status);
  EXPECT_NE(r.output.find(ost::link::failure_message(row)), std::string::npos) << r.output;
  EXPECT_EQ(r.waited_for_key, can_type_keys());
}

TEST(Ostrun, AbortWithADuringTheUploadExitsAtOnce) {
  if (!can_type_keys()) GTEST_SKIP() << kNoKeysReason;
  TempDir dir;
  const std::string vc = dir.file("vc");
  // enter_mode takes 5 byte slots and begin_memory_upload 11; then 100 program bytes move
  // and the console falls silent.
  init_console(vc, {"adapter=commslink", "fault.silent_after=116"});
  write_bytes(dir.file("p.exe"), exe(std::vector<std::uint8_t>(1000, 7), 0x80010000u, 1000));
  RunOptions o = probing(kAborted);
  // Typed once the seventh mark (after byte 98) is out; the eighth would follow byte 112.
  o.keys.push_back({kRuler + std::string(7, '>'), "xA"});
  const RunResult r = ost::test::run_with_console(
      vc, "ostrun", {"0", "378", "4", "10", "801FFF00", "0", dir.file("p.exe")}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(ost::test::without_explanation(r.output, "ostrun", ost::link::Failure::aborted),
            kBanner + kRuler + std::string(7, '>') + kAborted);
  EXPECT_FALSE(r.waited_for_key);
}

TEST(Ostrun, TypedLinesReachTheProgramAndEscapeEndsHookMode) {
  if (!can_type_keys()) GTEST_SKIP() << kNoKeysReason;
  TempDir dir;
  const std::string vc = dir.file("vc");
  init_console(vc, {"adapter=xlink"});
  const std::string prog = script_program(dir,
                                          "print \"Your name? \"\n"
                                          "getline text=\"Bob\"\n"
                                          "print \"Hi\\n\"\n"
                                          "print \"Key? \"\n"
                                          "getc char=0x0A\n"
                                          "print \"never\"\n"
                                          "exit\n");
  RunOptions o = probing("[END]");
  // Typed once the program reads a line: keys typed while the PC waits for the next request
  // are taken by the abort-key check.
  o.keys.push_back({"Your name? ", "Bob\n", true});
  o.keys.push_back({"Key? ", "\x1b\n", true});
  const RunResult r =
      ost::test::run_with_console(vc, "ostrun", {"3", "378", "4", "10", "801FFF00", "1", prog}, o);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, kBanner + upload_lines(72) + "Your name? Hi\r\nKey? " + "\r\n" + kRule +
                          "\r\n[END]\r\n" + ost::test::key_prompt());
  EXPECT_TRUE(r.waited_for_key);
  EXPECT_TRUE(
      logged_in_order(vc, {"getline -> \"Bob\"", "getc -> 0A", "greets for a firmware command",
                           "set_hooks 0", "end_hook_session", "leave_mode 0"}))
      << read_text(vc + "/console.log");
  EXPECT_TRUE(logged_in_order(vc, {"checks, 0 failed"}));
}

// getc passes exactly the bytes typed: a line that the user ends with the end-of-input key
// instead of Enter reaches the program without a line end, and the end of input follows.
TEST(Ostrun, GetcAddsNoLineEndThatWasNotTyped) {
  if (!can_type_keys()) GTEST_SKIP() << kNoKeysReason;
  TempDir dir;
  const std::string vc = dir.file("vc");
  init_console(vc, {"adapter=xlink"});
  const std::string prog = script_program(dir,
                                          "print \"Type: \"\n"
                                          "getc char=0x78\n"
                                          "getc char=0x79\n"
                                          "getc char=0xFF\n"
                                          "exit\n");
  RunOptions o = probing("[END]");
  // Ctrl+D after "xy" hands over the line without a line end; the next one ends the input.
  o.keys.push_back({"Type: ", "xy\x04\x04", true});
  const RunResult r =
      ost::test::run_with_console(vc, "ostrun", {"3", "378", "4", "10", "801FFF00", "1", prog}, o);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(logged_in_order(vc, {"getc -> 78", "getc -> 79", "getc -> FF", "checks, 0 failed"}))
      << read_text(vc + "/console.log");
}

}  // namespace
