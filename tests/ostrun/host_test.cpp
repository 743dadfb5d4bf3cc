// Host services driven by script programs on an in-process virtual console: the console
// makes the requests and checks every reply against the script's expectations; the test
// looks at the console's verdict and at the PC's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "files.hpp"
#include "host.hpp"
#include "host_system.hpp"
#include "ost/bytes.hpp"
#include "ost/link/exec_commands.hpp"
#include "ost/link/memory_commands.hpp"
#include "ost/platform/system.hpp"
#include "ost/vconsole/host_script.hpp"
#include "port_fixture.hpp"
#include "stdout_capture.hpp"
#include "tool_runner.hpp"

namespace ost {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::deque<std::string> g_lines;
std::optional<std::string> scripted_line() {
  if (g_lines.empty()) return std::nullopt;
  std::string l = g_lines.front();
  g_lines.pop_front();
  return l;
}

// Every name the scripts send names a path inside the test's folders; a relative one would
// land in the working folder and means the test itself is wrong.
std::string checked_name(std::string_view console_name) {
  std::string path = ostrun::native_name(console_name);
  if (!fs::path(path).is_absolute()) ADD_FAILURE() << "relative name from the script: " << path;
  return path;
}

struct Session {
  link::Result result = -1;
  std::vector<std::string> log;
  int checks = -1;
  int failed = -1;
  std::size_t files_left_open = 0;
  ostrun::LostWrites lost;
  std::string script;

  std::string failures() const {
    std::string out;
    for (const auto& l : log)
      if (l.find("CHECK FAILED") != std::string::npos || l.find("program:") == 0) out += l + "\n";
    return out;
  }
  bool logged(const std::string& text) const {
    for (const auto& l : log)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// Uploads the script as a program and starts it with hooks, as ostrun does; false (each
// failing step reported) when that does not work.
bool start_script_program(const std::string& script) {
  std::string error;
  const auto exe = vconsole::make_script_program(script, vconsole::kScriptLoadAddress, &error);
  if (!exe) {
    ADD_FAILURE() << "script: " << error;
    return false;
  }
  const std::span<const std::uint8_t> program(exe->data() + 2048, exe->size() - 2048);
  std::array<std::uint32_t, 15> words{};
  words[0] = words[2] = vconsole::kScriptLoadAddress;
  bool ok = true;
  auto step = [&ok](link::Result result) {
    EXPECT_EQ(result, link::RESULT_OK);
    ok = ok && result == link::RESULT_OK;
  };
  step(link::enter_mode(0));
  step(link::install_hooks());
  step(link::set_hooks(true));
  step(link::begin_memory_upload(words[2], static_cast<std::uint32_t>(program.size())));
  step(link::send_block(program));
  step(link::end_memory_upload());
  step(link::execute_program(4, 0x10, 0x801FFF00u, words, 1));
  return ok;
}

// Uploads the script as a program, starts it with hooks and serves it; after a session
// that ended well the hooks are taken down as ostrun does.
Session run_script(const std::string& script, const std::string& adapter = "commslink",
                   std::deque<std::string> input = {}) {
  Session s;
  s.script = script;
  test::InProcessConsole console(test::InProcessConsole::settings(adapter, 1, 1));
  if (!start_script_program(script)) return s;

  g_lines = std::move(input);
  ostrun::set_line_reader(&scripted_line);
  ostrun::set_name_mapper(&checked_name);
  ostrun::close_host_state();
  s.result = ostrun::run_hook_mode();
  s.lost = ostrun::lost_writes();
  ostrun::set_name_mapper(nullptr);
  s.files_left_open = ostrun::open_file_count();
  ostrun::close_host_state();
  ostrun::set_line_reader(nullptr);
  if (s.result == link::RESULT_OK) {
    EXPECT_EQ(link::set_hooks(false), link::RESULT_OK);
    EXPECT_EQ(link::end_hook_session(), link::RESULT_OK);
    EXPECT_EQ(link::leave_mode(), link::RESULT_OK);
  }
  s.log = console->state().log_lines();
  for (const auto& l : s.log) {
    int requests = 0, checks = 0, failed = 0;
    if (std::sscanf(l.c_str(), "program: end: %d requests, %d checks, %d failed", &requests,
                    &checks, &failed) == 3) {
      s.checks = checks;
      s.failed = failed;
    }
  }
  return s;
}

// The number of checks a script makes: one per stated expectation, plus the result flag of
// open and creat and the zero bytes of every directory record.
int expected_checks(const std::string& script) {
  const auto parsed = vconsole::parse_script(script, nullptr);
  int n = 0;
  for (const auto& st : parsed->steps) {
    n += st.status.has_value() + st.character.has_value() + st.bytes.has_value() +
         st.pos.has_value() + st.attr.has_value() + st.size.has_value() + st.text.has_value() +
         st.data.has_value() + st.name.has_value() + st.blocks.has_value();
    using Op = vconsole::ScriptOp;
    if (st.op == Op::open || st.op == Op::creat || st.op == Op::findfirst || st.op == Op::findnext)
      ++n;
  }
  return n;
}

// Every expectation of the script was checked and held.
void expect_all_checks_pass(const Session& s) {
  EXPECT_EQ(s.result, link::RESULT_OK);
  EXPECT_EQ(s.failed, 0) << s.failures();
  EXPECT_EQ(s.checks, expected_checks(s.script)) << s.failures();
}

// A name for the console, written into the script: the PC path with backslashes (each one
// escaped in the script's text).
std::string dos(const std::string& path) {
  std::string out;
  for (char c : path)
    out += c == '/' ? std::string("\\\\") : std::string(1, c);
  return out;
}

// Takes every write permission away (the read-only attribute on Windows).
void make_read_only(const std::string& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

std::string pattern(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<char>(i % 251);
  return out;
}

TEST(HostServices, FilesRoundTripOnEveryAdapter) {
  for (const char* adapter : {"commslink", "exstand", "freewing", "xlink"}) {
    SCOPED_TRACE(adapter);
    TempDir dir;
    const std::string f = dos(dir.file("out.txt"));
    const std::string script = "creat f \"" + f +
                               "\" 0 status=ok\n"
                               "write f \"hello, host\" status=0 blocks=11\n"
                               "seek f 0 7 pos=7 status=0\n"
                               "write f \"HOST\" status=0\n"
                               "close f status=0\n"
                               "open g \"" +
                               f +
                               "\" 2 status=ok\n"
                               "seek g 2 -4 pos=7\n"
                               "read g 100 data=\"HOST\" blocks=4 status=0\n"
                               "seek g 0 0 pos=0\n"
                               "read g 5 data=\"hello\"\n"
                               "seek g 1 2 pos=7\n"
                               "close g status=0\n"
                               "rename \"" +
                               f + "\" \"" + dos(dir.file("moved.txt")) +
                               "\" status=0\n"
                               "open h \"" +
                               f +
                               "\" 0 status=2\n"
                               "exit\n";
    const Session s = run_script(script, adapter);
    expect_all_checks_pass(s);
    EXPECT_EQ(ost::test::read_text(dir.file("moved.txt")), "hello, HOST");
    EXPECT_FALSE(fs::exists(dir.file("out.txt")));
  }
}

TEST(HostServices, FileTableHas256SlotsAndHandles1To256) {
  TempDir dir;
  ost::test::write_text(dir.file("a.txt"), "abc");
  const std::string a = dos(dir.file("a.txt"));
  std::string script = "open bad \"" + a + "\" 3 status=0x0C\n";
  for (int i = 1; i <= 256; ++i)
    script += "open h" + std::to_string(i) + " \"" + a + "\" 0 status=ok\n";
  script += "open full \"" + a +
            "\" 0 status=4\n"
            "creat full \"" +
            dos(dir.file("new.txt")) +
            "\" 0 status=4\n"
            // The handle 256 goes over the link as 01 00.
            "read h256 10 data=\"abc\" status=0\n"
            "seek 256 0 1 pos=1 status=0\n"
            "close h5 status=0\n"
            "open again \"" +
            a +
            "\" 0 status=ok\n"
            "read again 1 data=\"a\"\n"
            "close 5 status=0\n"
            "close 5 status=6\n";
  for (const char* h : {"0", "257", "0xFFFF"}) {
    const std::string hs = h;
    script += "read " + hs +
              " 10 bytes=0 status=6\n"
              "write " +
              hs +
              " \"x\" status=6\n"
              "seek " +
              hs +
              " 0 0 pos=0 status=6\n"
              "close " +
              hs + " status=6\n";
  }
  script += "exit\n";
  const Session s = run_script(script);
  expect_all_checks_pass(s);
  // The program left 255 files open; hook mode's end closes them.
  EXPECT_EQ(s.files_left_open, 255u);
  EXPECT_EQ(ostrun::open_file_count(), 0u);
}

TEST(HostServices, ReadAndWriteMoveBlocksOfAtMost4096Bytes) {
  TempDir dir;
  ost::test::write_text(dir.file("small.bin"), std::string(100, 'x'));
  ost::test::write_text(dir.file("big.bin"), pattern(9000));
  const std::string script = "open s \"" + dos(dir.file("small.bin")) +
                             "\" 0\n"
                             "read s 0 bytes=0 status=0\n"
                             "read s 10000 blocks=100 status=0\n"
                             "read s 10 bytes=0 status=0\n"
                             "open b \"" +
                             dos(dir.file("big.bin")) +
                             "\" 0\n"
                             "read b 5000 blocks=4096,904 status=0\n"
                             "creat w \"" +
                             dos(dir.file("written.bin")) +
                             "\" 0\n"
                             "write w 0 status=0\n"
                             "write w 5000 blocks=4096,904 status=0\n"
                             "exit\n";
  const Session s = run_script(script, "xlink");
  expect_all_checks_pass(s);
  EXPECT_EQ(ost::test::read_text(dir.file("written.bin")), pattern(5000));
}

TEST(HostServices, BlockWithABadSumEndsTheTransferAndIsNotWritten) {
  TempDir dir;
  ost::test::write_text(dir.file("data.bin"), pattern(6000));
  const std::string script =
      "open r \"" + dos(dir.file("data.bin")) +
      "\" 0\n"
      "read r 6000 blocks=4096 status=0xFF badsum\n"
      // The file stays open and its position is after the block that went out.
      "read r 10 bytes=10 status=0\n"
      "creat w \"" +
      dos(dir.file("out.bin")) +
      "\" 0\n"
      "write w \"good\" status=0\n"
      "write w 5000 blocks=4096 status=0xFF badsum\n"
      "write w \"!\" status=0\n"
      "exit\n";
  const Session s = run_script(script);
  expect_all_checks_pass(s);
  // The garbled block never reached the file, and the run is told so; the garbled read lost
  // nothing of the PC's.
  EXPECT_EQ(ost::test::read_text(dir.file("out.bin")), "good!");
  EXPECT_EQ(s.lost.count, 1u);
  EXPECT_EQ(s.lost.first_failure, link::Failure::checksum_mismatch);
  EXPECT_TRUE(s.lost.first.starts_with("write of 5000 bytes to handle 2")) << s.lost.first;
}

// Folders, devices and pipes are refused at once for every way of opening, never waited on
// and never written; a folder is not deleted.
TEST(HostServices, OnlyPlainFilesOpen) {
  TempDir dir;
  fs::create_directory(dir.file("folder"));
  std::vector<std::string> names = {dos(dir.file("folder"))};
  // A device by its absolute path (Windows names its devices without one).
  if (!platform::kWindows) names.push_back(platform::kNullDevice);
  const bool fifo = test::make_fifo(dir.file("pipe"));
  if (fifo) names.push_back(dos(dir.file("pipe")));
  std::string script;
  for (const auto& n : names)
    script += "open f \"" + n + "\" 0 status=2\nopen f \"" + n + "\" 1 status=5\nopen f \"" + n +
              "\" 2 status=5\ncreat f \"" + n + "\" 0 status=5\n";
  script += "delete \"" + dos(dir.file("folder")) + "\" status=2\nexit\n";
  const Session s = run_script(script);
  expect_all_checks_pass(s);
  EXPECT_EQ(s.files_left_open, 0u);
  EXPECT_TRUE(fs::is_directory(dir.file("folder")));
  if (!fifo) GTEST_SKIP() << "no pipe could be made in the file system";
  EXPECT_TRUE(fs::is_fifo(dir.file("pipe")));
}

TEST(HostServices, AFileThatDoesNotTakeABlockIsReported) {
  TempDir dir;
  const std::string f = dos(dir.file("out.bin"));
  const std::string script = "creat f \"" + f +
                             "\" 0 status=ok\n"
                             "write f \"good\" status=0\n"
                             "write f \"lost\" status=0x1D\n"
                             "exit\n";
  Session s;
  {
    const test::FileSizeLimit limit(4);
    if (!limit.active()) GTEST_SKIP() << "the system cannot limit the size of files";
    s = run_script(script);
  }
  expect_all_checks_pass(s);
  EXPECT_EQ(ost::test::read_text(dir.file("out.bin")), "good");
  EXPECT_EQ(s.lost.count, 1u);
  EXPECT_EQ(s.lost.first_failure, link::Failure::file_failed);
  EXPECT_TRUE(s.lost.first.starts_with("write of 4 bytes to handle 1 ('")) << s.lost.first;
}

// A file that nobody may write keeps its bytes whichever request names it and whatever
// letter case the name has, even for a PC user whom the system lets write anything.
TEST(HostServices, ReadOnlyFilesAreNeverEmptiedOrWritten) {
  TempDir dir;
  ost::test::write_text(dir.file("ro.txt"), "keep");
  make_read_only(dir.file("ro.txt"));
  const auto perms = fs::status(dir.file("ro.txt")).permissions();
  const std::string ro = dos(dir.file("ro.txt"));
  const std::string ro_upper = dos(dir.file("RO.TXT"));
  const std::string script = "open f \"" + ro + "\" 1 status=5\n" + "open f \"" + ro +
                             "\" 2 status=5\n" + "creat f \"" + ro + "\" 0 status=5\n" +
                             "creat f \"" + ro + "\" 1 status=5\n" + "open f \"" + ro_upper +
                             "\" 1 status=5\n" + "open r \"" + ro + "\" 0 status=ok\n" +
                             "read r 10 data=\"keep\" status=0\n" + "exit\n";
  const Session s = run_script(script);
  expect_all_checks_pass(s);
  EXPECT_EQ(ost::test::read_text(dir.file("ro.txt")), "keep");
  EXPECT_EQ(fs::status(dir.file("ro.txt")).permissions(), perms);
  if (!platform::kWindows) {
    EXPECT_FALSE(fs::exists(dir.file("RO.TXT")));
  }
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Names the console sends find files and folders whatever their letter case, as on a file
// system that ignores it; a new file keeps the case it was given.
TEST(HostServices, NamesFindFilesWhateverTheirCase) {
  TempDir dir;
  const std::string data = dir.file("Data");
  fs::create_directory(data);
  ost::test::write_text(data + "/ReadMe.TXT", "hello");
  const std::string d = dos(dir.path());
  std::string script = "open a \"" + d + "\\\\DATA\\\\readme.txt\" 0 status=ok\n" +
                       "read a 10 data=\"hello\"\n" + "close a\n" +  //
                       "open b \"" + d + "\\\\data\\\\README.TXT\" 2 status=ok\n" +
                       "seek b 2 0 pos=5\n" + "write b \" world\" status=0\n" + "close b\n" +  //
                       "creat c \"" + d + "\\\\DATA\\\\NewFile.Txt\" 0 status=ok\n" + "close c\n" +
                       // A new name that differs from the old one only in case renames the file
                       // itself; a new name that another file has in another case is taken.
                       "rename \"" + d + "\\\\data\\\\newfile.txt\" \"" + d +
                       "\\\\DATA\\\\NEWFILE.TXT\" status=0\n" + "rename \"" + d +
                       "\\\\data\\\\readme.txt\" \"" + d + "\\\\data\\\\newfile.txt\" status=2\n" +
                       "findfirst 0x10 \"" + d +
                       "\\\\DATA\\\\readme.*\" name=\"ReadMe.TXT\" size=11\n" + "delete \"" + d +
                       "\\\\data\\\\NEWfile.txt\" status=0\n";
  if (!platform::kWindows) {
    // Two names that differ only in case: an exact name takes its own file, any other
    // spelling is ambiguous and fails.
    ost::test::write_text(data + "/twin.txt", "lower");
    ost::test::write_text(data + "/TWIN.TXT", "upper");
    script += "open t \"" + d + "\\\\data\\\\Twin.Txt\" 0 status=2\n" + "open t \"" + d +
              "\\\\Data\\\\twin.txt\" 0 status=ok\n" + "read t 10 data=\"lower\"\n" + "delete \"" +
              d + "\\\\data\\\\TWIN.txt\" status=2\n" + "open t \"" + d +
              "\\\\data\\\\twin.TXT\" 1 status=5\n";
  }
  script += "exit\n";
  const Session s = run_script(script);
  expect_all_checks_pass(s);
  EXPECT_EQ(ost::test::read_text(data + "/ReadMe.TXT"), "hello world");
  const std::vector<std::string> expected =
      platform::kWindows ? std::vector<std::string>{"ReadMe.TXT"}
                         : std::vector<std::string>{"ReadMe.TXT", "TWIN.TXT", "twin.txt"};
  EXPECT_EQ(names_in(data), expected);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Data"});
  if (!platform::kWindows) {
    EXPECT_EQ(ost::test::read_text(data + "/twin.txt"), "lower");
    EXPECT_EQ(ost::test::read_text(data + "/TWIN.TXT"), "upper");
  }
}

// A rename to another file system copies the file, with its permissions, and removes the
// original; one that cannot be done leaves both sides as they were, with no partial copy.
TEST(HostServices, RenameMovesFilesAcrossFileSystems) {
  TempDir dir;
  const test::OtherFileSystemDir other(dir.path());
  if (!other.available()) GTEST_SKIP() << "no second file system to move files to";
  ost::test::write_text(dir.file("a.txt"), "across");
  fs::permissions(dir.file("a.txt"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ost::test::write_text(dir.file("b.txt"), "B");
  ost::test::write_text(other.file("b.txt"), "other B");
  fs::create_directory(dir.file("sub"));
  const std::string script = "rename \"" + dos(dir.file("a.txt")) + "\" \"" +
                             dos(other.file("a.txt")) + "\" status=0\n" + "rename \"" +
                             dos(dir.file("b.txt")) + "\" \"" + dos(other.file("b.txt")) +
                             "\" status=2\n" + "rename \"" + dos(dir.file("sub")) + "\" \"" +
                             dos(other.file("sub")) + "\" status=2\n" + "exit\n";
  const Session s = run_script(script);
  expect_all_checks_pass(s);
  EXPECT_EQ(ost::test::read_text(other.file("a.txt")), "across");
  EXPECT_EQ(fs::status(other.file("a.txt")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(ost::test::read_text(dir.file("b.txt")), "B");
  EXPECT_EQ(ost::test::read_text(other.file("b.txt")), "other B");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"b.txt", "sub"}));
  EXPECT_EQ(names_in(other.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// A rename moves a symbolic link as the link itself, never as a copy of what it leads to; to
// another file system, where only such a copy could arrive, the link is refused and stays.
TEST(HostServices, RenameKeepsASymbolicLinkALink) {
  TempDir dir;
  ost::test::write_text(dir.file("target.txt"), "target");
  std::error_code no_link;
  fs::create_symlink("target.txt", dir.file("link.txt"), no_link);
  if (no_link) GTEST_SKIP() << "no symbolic link can be made here: " << no_link.message();
  const test::OtherFileSystemDir other(dir.path());
  std::string script = "rename \"" + dos(dir.file("link.txt")) + "\" \"" +
                       dos(dir.file("moved.txt")) + "\" status=0\n";
  if (other.available())
    script += "rename \"" + dos(dir.file("moved.txt")) + "\" \"" + dos(other.file("moved.txt")) +
              "\" status=2\n";
  const Session s = run_script(script + "exit\n");
  expect_all_checks_pass(s);
  EXPECT_TRUE(fs::is_symlink(dir.file("moved.txt")));
  EXPECT_EQ(fs::read_symlink(dir.file("moved.txt")), fs::path("target.txt"));
  EXPECT_FALSE(fs::is_symlink(dir.file("target.txt")));
  EXPECT_EQ(ost::test::read_text(dir.file("target.txt")), "target");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"moved.txt", "target.txt"}));
  if (!other.available()) GTEST_SKIP() << "no second file system to move the link to";
  EXPECT_TRUE(names_in(other.path()).empty());
}

TEST(HostServices, SeekEndsAtTheEndOfTheFile) {
  TempDir dir;
  ost::test::write_text(dir.file("fifty.bin"), std::string(50, 'z'));
  const std::string script = "open f \"" + dos(dir.file("fifty.bin")) +
                             "\" 0\n"
                             "seek f 0 100 pos=50 status=0\n"
                             "seek f 0 -1 pos=50 status=0\n"
                             "seek f 0 20 pos=20\n"
                             "seek f 1 5 pos=25\n"
                             "seek f 1 -30 pos=50\n"
                             "seek f 2 -10 pos=40\n"
                             "seek f 2 1 pos=50\n"
                             "seek f 9 3 pos=3\n"
                             "exit\n";
  const Session s = run_script(script);
  expect_all_checks_pass(s);
}

TEST(HostServices, DirectorySearchMasksAndRecords) {
  TempDir dir;
  const std::string d = dir.file("d");
  fs::create_directory(d);
  ost::test::write_text(d + "/plain.txt", std::string(300, 'p'));
  ost::test::write_text(d + "/.hidden", "h");
  ost::test::write_text(d + "/ro.txt", "r");
  make_read_only(d + "/ro.txt");
  ost::test::write_text(d + "/thirteen_char", "");
  fs::create_directory(d + "/sub");
  const std::string all = dos(d + "/*");
  const std::string script =
      // Mask 0 matches nothing.
      "findfirst 0 \"" + all +
      "\" status=2 attr=0 name=\"\"\n"
      "findnext status=0x12\n"
      // Read-only entries only.
      "findfirst 1 \"" +
      all +
      "\" name=\"ro.txt\" attr=1 size=1 status=0\n"
      "findnext status=0x12 name=\"\"\n"
      // Directories and every plain file; the hidden one stays out.
      "findfirst 0x10 \"" +
      all +
      "\" name=\".\" attr=0x10\n"
      "findnext name=\"..\" attr=0x10\n"
      "findnext name=\"plain.txt\" attr=0 size=300\n"
      "findnext name=\"ro.txt\" attr=0\n"
      "findnext name=\"sub\" attr=0x10 size=0\n"
      "findnext name=\"thirteen_cha\" attr=0\n"
      "findnext status=0x12\n"
      // Hidden entries and plain files; the mask keeps only its own bits (0x17).
      "findfirst 0xFF02 \"" +
      all +
      "\" name=\".hidden\" attr=2\n"
      "findnext name=\"plain.txt\"\n"
      // "*.*" takes names without a dot too; "?" stands for one character.
      "findfirst 0x10 \"" +
      dos(d + "/*.*") +
      "\" name=\".\"\n"
      "findfirst 0 \"" +
      dos(d + "/nothing*") +
      "\" status=2\n"
      "findfirst 1 \"" +
      dos(d + "/r?.TXT") +
      "\" name=\"ro.txt\"\n"
      "findfirst 0x10 \"" +
      dos(dir.file("missing") + "/*") +
      "\" status=2\n"
      "exit\n";
  const Session s = run_script(script);
  expect_all_checks_pass(s);
}

TEST(HostServices, NamesLongerThan511BytesAreConsumedAndFail) {
  TempDir dir;
  ost::test::write_text(dir.file("keep.txt"), "kept");
  const std::string tail = dos(dir.file("x"));
  const std::string script =
      "open f \"a\"*600 0 status=2\n"
      "open f \"a\"*600 1 status=5\n"
      "creat f \"b\"*5000 0 status=5\n"
      "delete \"c\"*512 status=2\n"
      "rename \"" +
      dos(dir.file("keep.txt")) +
      "\" \"d\"*700 status=2\n"
      "findfirst 0x10 \"e\"*1000 status=2\n"
      "chdir \"f\"*600 status=3\n"
      // The requests after them are still in step.
      "open k \"" +
      dos(dir.file("keep.txt")) +
      "\" 0 status=ok\n"
      "read k 10 data=\"kept\"\n"
      "exit\n";
  const Session s = run_script(script);
  expect_all_checks_pass(s);
  EXPECT_EQ(ost::test::read_text(dir.file("keep.txt")), "kept");
}

TEST(HostServices, RenameAndDeleteKeepOtherFilesSafe) {
  TempDir dir;
  ost::test::write_text(dir.file("a.txt"), "A");
  ost::test::write_text(dir.file("b.txt"), "B");
  ost::test::write_text(dir.file("ro.txt"), "R");
  make_read_only(dir.file("ro.txt"));
  fs::create_directory(dir.file("sub"));
  const std::string script =
      // A rename onto an existing file fails instead of replacing it.
      "rename \"" + dos(dir.file("a.txt")) + "\" \"" + dos(dir.file("b.txt")) +
      "\" status=2\n"
      "rename \"" +
      dos(dir.file("a.txt")) + "\" \"" + dos(dir.file("sub/a.txt")) +
      "\" status=0\n"
      "rename \"" +
      dos(dir.file("none")) + "\" \"" + dos(dir.file("other")) +
      "\" status=2\n"
      "delete \"" +
      dos(dir.file("ro.txt")) +
      "\" status=2\n"
      "delete \"" +
      dos(dir.file("b.txt")) +
      "\" status=0\n"
      "delete \"" +
      dos(dir.file("b.txt")) +
      "\" status=2\n"
      "creat r \"" +
      dos(dir.file("made-ro.txt")) +
      "\" 1 status=ok\n"
      "write r \"still writable\" status=0\n"
      "close r\n"
      "findfirst 1 \"" +
      dos(dir.file("made-ro.txt")) +
      "\" attr=1 size=14\n"
      "exit\n";
  const Session s = run_script(script);
  expect_all_checks_pass(s);
  EXPECT_EQ(ost::test::read_text(dir.file("sub/a.txt")), "A");
  EXPECT_EQ(ost::test::read_text(dir.file("ro.txt")), "R");
  EXPECT_FALSE(fs::exists(dir.file("b.txt")));
}

TEST(HostServices, FixedRepliesAndUnknownKinds) {
  const std::string script =
      "chdir \"\\\\games\" status=3\n"
      "curdir 0 status=0x0F\n"
      "chdrv 2 status=1\n"
      "curdrv status=3\n"
      "raw 0\n"
      "raw 18\n"
      "raw 255\n"
      "close 1 status=6\n"
      "exit\n";
  const Session s = run_script(script, "freewing");
  expect_all_checks_pass(s);
  // The console took exactly one zero byte (the empty folder name) before curdir's status.
  EXPECT_TRUE(s.logged("curdir 0 -> \"\" status 0F"));
}

TEST(HostServices, GetcTakesTypedLinesAndEndsAtEscape) {
  const std::string script =
      "getline text=\"abc\"\n"
      "getc char=0x0A\n"  // the empty second line
      "getc char=0x0A\n"  // Escape arrives as a line feed and ends hook mode
      "print \"never\"\n";
  const Session s = run_script(script, "xlink", {"abc\n", "\n", "\x1bxyz\n"});
  EXPECT_EQ(s.result, link::RESULT_OK);
  // The PC left hook mode; the console took its set_hooks and end_hook_session.
  EXPECT_TRUE(s.logged("the PC greets for a firmware command")) << s.failures();
  EXPECT_TRUE(s.logged("set_hooks 0"));
  EXPECT_TRUE(s.logged("end_hook_session"));
  EXPECT_EQ(s.failed, 0) << s.failures();
  EXPECT_EQ(s.checks, expected_checks(script));

  // At the end of input getc answers 0xFF.
  const Session eof = run_script("getc char=0xFF\ngetc char=0xFF\nexit\n", "commslink", {});
  expect_all_checks_pass(eof);

  // The bytes typed pass as they are: a last line that the input ended without a line end
  // gets none added.
  const Session last = run_script(
      "getc char=0x61\ngetc char=0x0A\ngetc char=0x62\ngetc char=0x63\ngetc char=0xFF\nexit\n",
      "commslink", {"a\n", "bc"});
  expect_all_checks_pass(last);
}

TEST(HostServices, WrongGreetingAnswerEndsHookModeWithCommFailure) {
  test::ScriptedPort port;
  link::select_link(link::LINK_COMMSLINK);
  port.script(2, {0x00});
  port.script(0, {0x64, 0x78});  // 'd', then not 'o'
  EXPECT_EQ(ostrun::run_hook_mode(), link::RESULT_COMM_FAILED);
  std::vector<std::uint8_t> sent;
  for (const auto& a : port.log())
    if (a.kind == 'W' && a.offset == 0) sent.push_back(a.value);
  EXPECT_EQ(sent, (std::vector<std::uint8_t>{'P', 'R'}));
}

// The A key while the link is silent in the middle of a session: hook mode ends with 1 and
// the files the program opened are still there for the exit path to close.
std::uint64_t g_abort_from_slot = 0;
vconsole::VirtualConsole* g_console = nullptr;
bool abort_key_waiting() {
  return g_console->link().slots_completed() >= g_abort_from_slot;
}
int abort_key() {
  return 'A';
}

TEST(HostServices, AbortInTheMiddleOfASession) {
  TempDir dir;
  ost::test::write_text(dir.file("a.txt"), "abc");
  test::InProcessConsole console(test::InProcessConsole::settings("exstand", 2, 0));
  const std::string script = "open f \"" + dos(dir.file("a.txt")) + "\" 0\nread f 3\nexit\n";
  ASSERT_TRUE(start_script_program(script));
  // The open request is 3 greeting slots, the name, its zero byte, the mode and 3 reply
  // bytes; the read request's greeting then meets a silent console.
  const std::uint64_t start = console->link().slots_completed();
  const std::uint64_t open_slots = 3 + dir.file("a.txt").size() + 1 + 1 + 3;
  console->link().set_silent_after(start + open_slots + 2);
  g_console = &*console;
  g_abort_from_slot = start + open_slots;
  link::set_key_functions(&abort_key_waiting, &abort_key);
  ostrun::close_host_state();
  EXPECT_EQ(ostrun::run_hook_mode(), link::RESULT_ABORTED);
  link::reset_key_functions();
  EXPECT_EQ(ostrun::open_file_count(), 1u);
  ostrun::close_host_state();
  EXPECT_EQ(ostrun::open_file_count(), 0u);
}

// What the program prints is on the screen as soon as it arrives, without waiting for a line
// end: the console prints a prompt and falls silent, and the text must be there while the
// PC waits for it (the A key then ends the wait).
std::string g_seen_text;
test::StdoutCapture* g_capture = nullptr;
std::uint64_t g_quiet_from_slot = 0;
int g_polls_after_text = 0;
bool text_seen_or_given_up() {
  if (g_console->link().slots_completed() < g_quiet_from_slot) return false;
  g_seen_text += g_capture->take();
  return g_seen_text.find("Wait") != std::string::npos || ++g_polls_after_text > 200000;
}

TEST(HostServices, PrintedTextIsShownAtOnce) {
  if (platform::kWindows)
    GTEST_SKIP() << "the console layer keeps the standard output it saw first, so a capture "
                    "made after other tests printed does not see its text";
  test::InProcessConsole console(test::InProcessConsole::settings("exstand", 2, 0));
  ASSERT_TRUE(start_script_program("print \"Wait\"\nexit\n"));
  // Each putc is 3 greeting slots and the character; the exit request never comes.
  const std::uint64_t start = console->link().slots_completed();
  console->link().set_silent_after(start + 4 * 4);
  g_console = &*console;
  g_quiet_from_slot = start + 4 * 4;
  g_seen_text.clear();
  g_polls_after_text = 0;
  link::Result r = -1;
  {
    test::StdoutCapture capture;
    g_capture = &capture;
    link::set_key_functions(&text_seen_or_given_up, &abort_key);
    ostrun::close_host_state();
    r = ostrun::run_hook_mode();
    link::reset_key_functions();
    g_capture = nullptr;
  }
  EXPECT_EQ(r, link::RESULT_ABORTED);
  EXPECT_EQ(g_seen_text, "Wait");
}

TEST(HostServices, ConsoleNamesUseBackslashesButNotInShiftJisCharacters) {
  // Windows takes the console's names as they are; POSIX turns the separators round.
  const bool windows = ost::platform::kWindows;
  EXPECT_EQ(ostrun::native_name("dir\\sub\\file.txt"),
            windows ? "dir\\sub\\file.txt" : "dir/sub/file.txt");
  // 0x95 0x5C is one Shift-JIS character whose second byte looks like a backslash.
  EXPECT_EQ(ostrun::native_name("a\\\x95\x5C\\b"), windows ? "a\\\x95\x5C\\b" : "a/\x95\x5C/b");
  EXPECT_EQ(ostrun::native_name("\\\\"), windows ? "\\\\" : "//");
}

}  // namespace
}  // namespace ost

namespace ost {
namespace {

TEST(ScriptPrograms, MalformedScriptsAreRefusedWithTheirLine) {
  struct Case {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"print \"a\"\nfly away\n", "line 2: unknown request 'fly'"},
      {"open f \"x\"\n", "line 1: too few arguments for 'open'"},
      {"print \"open\n", "line 1: unterminated text"},
      {"write f 99999999999\n", "line 1: number out of range"},
      {"write f -1\n", "line 1: number out of range"},
      {"print \"ab\"*999999999\n", "line 1: bad repeat count"},
      {"close f pos=3\n", "line 1: 'close' takes no pos="},
      {"read 70000 1\n", "line 1: expected a handle"},
      {"read f 1 badsum=1\n", "line 1: 'read' takes no badsum="},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(vconsole::parse_script(c.script, &error)) << c.script;
    EXPECT_EQ(error, c.error) << c.script;
  }
}

TEST(ScriptPrograms, ProgramIsAPsxExeWithTheScriptAtItsLoadAddress) {
  const std::string script = "# comment\nprint \"hi\\x21\"*2\nexit\n";
  std::string error;
  const auto exe = vconsole::make_script_program(script, 0x80040000u, &error);
  ASSERT_TRUE(exe) << error;
  ASSERT_EQ(exe->size(), 4096u);
  EXPECT_EQ(std::string(exe->begin(), exe->begin() + 9), std::string("PS-X EXE\0", 9));
  EXPECT_EQ(get_le32(*exe, 0x10), 0x80040000u);
  EXPECT_EQ(get_le32(*exe, 0x18), 0x80040000u);
  const std::string body(exe->begin() + 2048, exe->end());
  EXPECT_EQ(body.substr(0, vconsole::kScriptMarker.size() + script.size() + 1),
            std::string(vconsole::kScriptMarker) + script + std::string(1, '\0'));
  const auto parsed = vconsole::parse_script(script, &error);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->steps.size(), 2u);
  EXPECT_EQ(parsed->steps[0].texts[0], "hi!hi!");
  EXPECT_EQ(parsed->steps[0].line, 2);
}

}  // namespace
}  // namespace ost
