// The Windows launcher window driven in this process, and the built droprun.exe started with
// a path, both running the recording program, which logs what it was started with.
//
// Both need a display. Under wine they run on a virtual X server of their own
// (wine-with-display.sh); where no window at all can be created, each test is skipped with
// that reason.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files.hpp"
#include "launcher_dialog.hpp"
#include "ost/platform/paths.hpp"
#include "ost/platform/process.hpp"
#include "resource_ids.h"
#include "test_support.hpp"
#include "tool_runner.hpp"

namespace ost::droprun {
namespace {

namespace fs = std::filesystem;
using test::LogLine;
using Strings = std::vector<std::string>;

// Ten list file lines for one entry.
std::string entry(const std::string& name, const Strings& fields) {
  std::string s = "----\r\n" + name + "\r\n";
  for (std::size_t i = 0; i < 8; ++i)
    s += (i < fields.size() ? fields[i] : "") + "\r\n";
  return s;
}

// A full Windows path, so a command line finds the program from any current folder.
std::string full_path(const std::string& path) {
  char buf[MAX_PATH];
  DWORD n = ::GetFullPathNameA(path.c_str(), MAX_PATH, buf, nullptr);
  return n > 0 && n < MAX_PATH ? std::string(buf, n) : path;
}

const std::string& recorder() {
  static const std::string path = full_path(OST_RECORDER);
  return path;
}

// Whether this process can have windows at all (wine without a display cannot).
bool have_display() {
  HWND probe = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                 nullptr);
  if (probe == nullptr) return false;
  ::DestroyWindow(probe);
  return true;
}

#define SKIP_WITHOUT_DISPLAY()                                                       \
  if (!have_display())                                                               \
  GTEST_SKIP() << "no window can be created here (under wine: no X display; run it " \
                  "through tests/launcher/wine-with-display.sh)"

// Set once a quit message has been taken off this thread's queue.
bool quit_seen = false;

// Handles this thread's messages, as the program's loop does, until `done` holds; false
// after 60 s (only a hang takes that long, however busy the machine).
bool pump_until(const std::function<bool()>& done) {
  return test::wait_until(
      done,
      [] {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
          if (msg.message == WM_QUIT) quit_seen = true;
          ::TranslateMessage(&msg);
          ::DispatchMessageW(&msg);
        }
        ::Sleep(5);
      },
      60);
}

// What the system hands a window when files are dropped onto it.
HDROP make_drop(const Strings& paths) {
  std::size_t size = sizeof(DROPFILES) + 1;
  for (const auto& p : paths)
    size += p.size() + 1;
  HGLOBAL memory = ::GlobalAlloc(GHND, size);
  auto* files = static_cast<DROPFILES*>(::GlobalLock(memory));
  files->pFiles = sizeof(DROPFILES);
  files->fWide = FALSE;
  char* out = reinterpret_cast<char*>(files) + sizeof(DROPFILES);
  for (const auto& p : paths) {
    p.copy(out, p.size());
    out += p.size() + 1;
  }
  ::GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

// A thread timer calling `tick` every 5 ms while messages are dispatched.
class Ticker {
 public:
  explicit Ticker(std::function<void()> tick) {
    current() = std::move(tick);
    id_ = ::SetTimer(nullptr, 0, 5, [](HWND, UINT, UINT_PTR, DWORD) { current()(); });
  }
  ~Ticker() {
    ::KillTimer(nullptr, id_);
    current() = nullptr;
  }
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

 private:
  static std::function<void()>& current() {
    static std::function<void()> f;
    return f;
  }
  UINT_PTR id_ = 0;
};

class LauncherDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd_ = full_path(".");
    // A window destroyed by an earlier test asked its loop to end; that request is old.
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    quit_seen = false;
    ASSERT_TRUE(platform::set_environment("OST_RECORDER_LOG", log));
  }
  void TearDown() override {
    (void)platform::set_environment("OST_RECORDER_LOG", "");
    (void)platform::change_directory(cwd_);
  }

  // The window over a list file; hidden (a shown window adds nothing the tests look at).
  std::unique_ptr<LauncherDialog> make_dialog(const std::string& list_text) {
    test::write_text(list, list_text);
    return make_dialog_on(list);
  }
  std::unique_ptr<LauncherDialog> make_dialog_on(const std::string& list_file) {
    auto d = std::make_unique<LauncherDialog>(
        DialogSetup{list_file, {"C:\\windows", "C:\\desk", "C:\\opt"}, "droprun"});
    EXPECT_TRUE(d->create(::GetModuleHandleW(nullptr)));
    return d;
  }
  static std::string text(HWND w, int id) {
    char buf[2048] = "";
    ::GetDlgItemTextA(w, id, buf, sizeof buf);
    return buf;
  }
  static std::wstring wide_text(HWND w, int id) {
    wchar_t buf[1024] = L"";
    ::GetDlgItemTextW(w, id, buf, 1024);
    return buf;
  }
  static Strings fields(HWND w) {
    Strings out;
    for (int id = IDC_FIRST_FIELD; id <= IDC_LAST_FIELD; ++id)
      out.push_back(text(w, id));
    return out;
  }
  static void command(HWND w, int id, WORD code) {
    ::SendMessageW(w, WM_COMMAND, MAKEWPARAM(id, code),
                   reinterpret_cast<LPARAM>(::GetDlgItem(w, id)));
  }
  static void select_entry(HWND w, int index) {
    ::SendDlgItemMessageW(w, IDC_ENTRY_SELECTOR, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    command(w, IDC_ENTRY_SELECTOR, CBN_SELCHANGE);
  }
  static void drop(HWND w, const Strings& paths) {
    ::PostMessageW(w, WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop(paths)), 0);
  }

  std::vector<LogLine> log_lines() const { return test::read_log(log); }
  // The start lines in the log, reduced to name and first argument.
  Strings starts() const {
    Strings out;
    for (const auto& l : log_lines())
      if (l[0] == "start") out.push_back(l[1] + (l.size() > 4 ? " " + l[4] : ""));
    return out;
  }
  std::string rec(const std::string& args) const { return "\"" + recorder() + "\" " + args; }

  test::TempDir dir;
  std::string list = dir.native_file("droprun.lst");
  std::string log = dir.native_file("log");
  std::string release = dir.native_file("release");
  std::string cwd_;
};

TEST_F(LauncherDialogTest, BuildsTheWindowFromItsTemplateAndTheList) {
  SKIP_WITHOUT_DISPLAY();
  auto d = make_dialog(entry("First", {"c1", "c2", "c3", "c4", "wd", "h", "n", ".psx"}) +
                       entry("Second", {"x"}) + entry("Third", {"y"}));
  HWND w = d->window();
  ASSERT_NE(w, nullptr);

  EXPECT_EQ(::SendDlgItemMessageW(w, IDC_ENTRY_SELECTOR, CB_GETCOUNT, 0, 0), 3);
  char name[64] = "";
  ::SendDlgItemMessageA(w, IDC_ENTRY_SELECTOR, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(name));
  EXPECT_STREQ(name, "Third");
  EXPECT_EQ(text(w, IDC_ENTRY_SELECTOR), "First");
  EXPECT_EQ(fields(w), (Strings{"c1", "c2", "c3", "c4", "wd", "h", "n", ".psx"}));

  char title[64] = "";
  ::GetWindowTextA(w, title, sizeof title);
  EXPECT_STREQ(title, "droprun");
  EXPECT_NE(::SendMessageW(w, WM_GETICON, ICON_BIG, 0), 0);
  // Fixed size with title bar, system menu and minimize box; not topmost; takes drops.
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(w, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(w, GWL_EXSTYLE));
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
            WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME | WS_CHILD), 0u);
  EXPECT_EQ(ex_style & WS_EX_TOPMOST, 0u);
  EXPECT_NE(ex_style & WS_EX_ACCEPTFILES, 0u);

  // The texts are the template's, whatever the code page this runs under.
  const struct {
    int id;
    const wchar_t* text;
  } labels[] = {
      {IDC_LABEL_COMMAND, L"コマンドライン:"},
      {IDC_LABEL_DIRECTORY, L"作業ディレクトリ:"},
      {IDC_LABEL_HIDE, L"ウィンドウ非表示:"},
      {IDC_LABEL_NO_WAIT, L"終了を待たない:"},
      {IDC_LABEL_FILTER, L"末尾フィルタ:"},
      {IDC_HELP_TEXT,
       L"%windows% ウィンドウズのディレクトリ\n%desktop% デスクトップのディレクトリ\n"
       L"%process% プロセスのディレクトリ\n%path% ファイルのフルパス\n"
       L"%dir% ファイルのディレクトリ\n%name% ファイルの名前\n"
       L"%base% 拡張子を除いたファイルの名前\n%ext% ファイルの拡張子\n"},
  };
  for (const auto& l : labels)
    EXPECT_EQ(wide_text(w, l.id), l.text) << l.id;

  // Every control where the layout puts it, in dialog units of the window's font: x, y,
  // width and height, each converted as the dialog manager does.
  const struct {
    int id;
    RECT du;
  } places[] = {
      {IDC_BROWSE, {8, 24, 12, 14}},
      {IDC_FILE, {24, 24, 220, 14}},
      {IDC_RUN, {248, 24, 12, 14}},
      {132, {60, 40, 200, 14}},
      {135, {60, 88, 200, 14}},
      {139, {60, 152, 200, 14}},
      {IDC_LABEL_COMMAND, {8, 42, 48, 14}},
      {IDC_LABEL_FILTER, {8, 154, 48, 14}},
      {IDC_HELP_TEXT, {8, 170, 252, 256}},
  };
  for (const auto& p : places) {
    RECT want = p.du;
    ::MapDialogRect(w, &want);
    RECT got;
    ::GetWindowRect(::GetDlgItem(w, p.id), &got);
    ::MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&got), 2);
    EXPECT_EQ(got.left, want.left) << p.id;
    EXPECT_EQ(got.top, want.top) << p.id;
    EXPECT_EQ(got.right - got.left, want.right) << p.id;
    EXPECT_EQ(got.bottom - got.top, want.bottom) << p.id;
  }
  RECT client_du{0, 0, 268, 256};
  ::MapDialogRect(w, &client_du);
  RECT client;
  ::GetClientRect(w, &client);
  EXPECT_TRUE(::EqualRect(&client_du, &client));

  // Without a list file, or with an empty one: one entry with no name, all fields empty.
  fs::remove(list);
  auto missing = make_dialog_on(list);
  auto empty = make_dialog("");
  for (auto* other : {missing.get(), empty.get()}) {
    EXPECT_EQ(::SendDlgItemMessageW(other->window(), IDC_ENTRY_SELECTOR, CB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(fields(other->window()), Strings(8));
  }
}

TEST_F(LauncherDialogTest, ChoosingAnEntryRereadsTheFile) {
  SKIP_WITHOUT_DISPLAY();
  auto d = make_dialog(entry("A", {"a1"}) + entry("B", {"b1"}) + entry("C", {"c1", "c2"}));
  HWND w = d->window();
  select_entry(w, 2);
  EXPECT_EQ(fields(w), (Strings{"c1", "c2", "", "", "", "", "", ""}));
  test::write_text(list, entry("A", {"a1"}) + entry("Renamed", {"new b"}) + entry("C", {"c1"}));
  select_entry(w, 1);
  EXPECT_EQ(fields(w)[0], "new b");
  char name[64] = "";
  ::SendDlgItemMessageA(w, IDC_ENTRY_SELECTOR, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(name));
  EXPECT_STREQ(name, "B");  // the names stay as read at start
}

// A command line over 1023 bytes makes its entry unusable: the problem is reported, no
// field of it is shown, and the next entry keeps its place.
TEST_F(LauncherDialogTest, OverLongLineMakesItsEntryUnusableWithAMessage) {
  SKIP_WITHOUT_DISPLAY();
  test::write_text(
      list, entry("bad", {std::string(1030, 'x') + rec("tail")}) + entry("good", {rec("ok")}));
  LauncherDialog d(DialogSetup{list, {"C:\\windows", "C:\\desk", "C:\\opt"}, "droprun"});
  Strings reported;
  d.set_problem_reporter([&](const std::string& text) { reported.push_back(text); });
  ASSERT_TRUE(d.create(::GetModuleHandleW(nullptr)));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].rfind("Line 3 of the list file is longer than 1023 bytes", 0), 0u)
      << reported[0];
  EXPECT_EQ(fields(d.window()), Strings(8));
  select_entry(d.window(), 1);
  EXPECT_EQ(fields(d.window())[0], rec("ok"));
  EXPECT_EQ(reported.size(), 1u);
}

TEST_F(LauncherDialogTest, DroppedFilesRunInOrderOneProgramAfterAnother) {
  SKIP_WITHOUT_DISPLAY();
  auto d =
      make_dialog(entry("rec", {rec("first %name% --sleep=60"), rec("second %name% --sleep=60"), "",
                                "", "", "hide", "", ".psx"}));
  // The file the tail filter keeps out starts nothing.
  drop(d->window(), {"C:\\in\\a.psx", "C:\\in\\b.txt", "C:\\in\\c.PSX"});
  ASSERT_TRUE(pump_until([&] { return log_lines().size() == 8 && d->runs_in_progress() == 0; }));
  std::vector<Strings> order;
  for (const auto& l : log_lines())
    order.push_back(l[0] == "start" ? Strings{l[0], l[1], l.size() > 4 ? l[4] : ""}
                                    : Strings{l[0], l[1]});
  EXPECT_EQ(order, (std::vector<Strings>{{"start", "first", "a.psx"},
                                         {"end", "first"},
                                         {"start", "second", "a.psx"},
                                         {"end", "second"},
                                         {"start", "first", "c.PSX"},
                                         {"end", "first"},
                                         {"start", "second", "c.PSX"},
                                         {"end", "second"}}));
}

// A command line the system cannot start is reported with the command and the system's
// reason, and the next command line still runs. The buttons carry labels.
TEST_F(LauncherDialogTest, CommandThatCannotStartIsReportedAndTheRunGoesOn) {
  SKIP_WITHOUT_DISPLAY();
  auto d = make_dialog(entry(
      "rec", {"ost-no-such-program.exe \"%path%\"", rec("after %name%"), "", "", "", "hide"}));
  Strings reported;
  d->set_start_reporter([&](const std::string& text) { reported.push_back(text); });
  d->run_paths({"C:\\in\\a.psx"});
  ASSERT_EQ(reported.size(), 1u);
  const std::string head = "cannot start 'ost-no-such-program.exe \"C:\\in\\a.psx\"': ";
  EXPECT_EQ(reported[0].rfind(head, 0), 0u) << reported[0];
  EXPECT_GT(reported[0].size(), head.size());  // the system's reason follows
  ASSERT_EQ(log_lines().size(), 2u);
  EXPECT_EQ(log_lines()[0][1], "after");

  for (int id : {IDC_BROWSE, IDC_RUN}) {
    char text[16] = "";
    ::GetDlgItemTextA(d->window(), id, text, sizeof text);
    EXPECT_STRNE(text, "") << id;
  }
}

TEST_F(LauncherDialogTest, RunButtonRunsTheFileFieldWithTheFieldsAsShown) {
  SKIP_WITHOUT_DISPLAY();
  auto d = make_dialog(entry("rec", {rec("listed %path%"), "", "", "", "", "h"}));
  HWND w = d->window();
  command(w, IDC_RUN, BN_CLICKED);  // an empty file field runs nothing
  EXPECT_TRUE(log_lines().empty());
  // What the user typed into the fields counts, not the list file.
  ::SetDlgItemTextA(w, IDC_FIRST_FIELD, rec("edited \"%path%\" %process%").c_str());
  ::SetDlgItemTextA(w, IDC_FILE, "C:\\some dir\\chosen.psx");
  command(w, IDC_RUN, BN_CLICKED);
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_GE(lines[0].size(), 6u);
  EXPECT_EQ(lines[0][1], "edited");
  EXPECT_EQ(lines[0][4], "C:\\some dir\\chosen.psx");
  EXPECT_EQ(lines[0][5], "C:\\opt");
}

// The file name box of the system's file-open dialog, once it is open.
HWND file_name_box(HWND* dialog) {
  *dialog = ::FindWindowW(L"#32770", nullptr);
  if (*dialog == nullptr) return nullptr;
  for (int id : {0x47c /* cmb13 */, 0x480 /* edt1 */})
    if (HWND box = ::GetDlgItem(*dialog, id)) return box;
  return nullptr;
}

TEST_F(LauncherDialogTest, BrowseStartsFromTheFileFieldAndTakesTheChoice) {
  SKIP_WITHOUT_DISPLAY();
  auto d = make_dialog(entry("rec", {}));
  HWND w = d->window();
  const std::string start = full_path(dir.native_file("start.psx"));
  const std::string chosen = full_path(dir.native_file("chosen.psx"));
  test::write_text(chosen, "");
  struct Case {
    const char* answer;  // typed into the file-open dialog; nothing: cancel
    std::string field_after;
  } cases[] = {{chosen.c_str(), chosen}, {nullptr, start}};
  for (const auto& c : cases) {
    ::SetDlgItemTextA(w, IDC_FILE, start.c_str());
    std::string initial;
    bool answered = false;
    Ticker ticker([&] {
      HWND dialog = nullptr;
      HWND box = file_name_box(&dialog);
      if (answered || box == nullptr || !::IsWindowVisible(dialog)) return;
      answered = true;
      char buf[1024] = "";
      ::GetWindowTextA(box, buf, sizeof buf);
      initial = buf;
      if (c.answer != nullptr) ::SetWindowTextA(box, c.answer);
      ::PostMessageW(dialog, WM_COMMAND, c.answer != nullptr ? IDOK : IDCANCEL, 0);
    });
    command(w, IDC_BROWSE, BN_CLICKED);  // returns once the file-open dialog has closed
    EXPECT_TRUE(answered);
    // The dialog starts from the field's path (showing all of it or its name part).
    EXPECT_TRUE(initial.ends_with("start.psx")) << initial;
    EXPECT_EQ(text(w, IDC_FILE), c.field_after);
  }
  EXPECT_TRUE(log_lines().empty());  // choosing a file runs nothing
}

TEST_F(LauncherDialogTest, DropDuringAWaitRunsInsideIt) {
  SKIP_WITHOUT_DISPLAY();
  auto d = make_dialog(entry("rec", {rec("%name% --hold=" + release), "", "", "", "", "h"}));
  // While a.psx's program is waited for, b.psx is dropped; once its program has started too,
  // both are let go.
  int stage = 0;
  Ticker ticker([&] {
    if (stage == 0 && starts().size() == 1) {
      stage = 1;
      drop(d->window(), {"C:\\b.psx"});
    } else if (stage == 1 && starts().size() == 2) {
      stage = 2;
      test::write_text(release, "");
    }
  });
  drop(d->window(), {"C:\\a.psx"});
  ASSERT_TRUE(pump_until([&] { return log_lines().size() == 4 && d->runs_in_progress() == 0; }));
  EXPECT_EQ(starts(), (Strings{"a.psx --hold=" + release, "b.psx --hold=" + release}));
  EXPECT_EQ(log_lines()[1][0], "start");  // b.psx's program started before a.psx's ended
}

TEST_F(LauncherDialogTest, ClosingDuringAWaitEndsOnceTheWaitIsOver) {
  SKIP_WITHOUT_DISPLAY();
  auto d = make_dialog(entry("rec", {rec("one --hold=" + release), rec("two"), "", "", "", "h"}));
  // The window is closed while the first program is waited for; the program is let go a
  // little later.
  int runs_when_closed = -1;
  int ticks_closed = 0;
  bool quit_before_release = false;
  Ticker ticker([&] {
    if (runs_when_closed < 0 && !starts().empty()) {
      d->close();
      runs_when_closed = d->runs_in_progress();
    } else if (runs_when_closed >= 0 && ++ticks_closed == 20) {
      quit_before_release = quit_seen;
      test::write_text(release, "");
    }
  });
  drop(d->window(), {"C:\\a.psx", "C:\\b.psx"});
  // The loop is asked to end only once the awaited program has ended; nothing further was
  // started.
  ASSERT_TRUE(pump_until([&] { return quit_seen; }));
  EXPECT_EQ(runs_when_closed, 1);
  EXPECT_FALSE(quit_before_release);
  EXPECT_EQ(d->window(), nullptr);
  EXPECT_EQ(d->runs_in_progress(), 0);
  EXPECT_EQ(starts(), Strings{"one --hold=" + release});
  EXPECT_EQ(log_lines().size(), 2u);
}

// Starts the built program with a command line; nothing when it cannot be started.
std::optional<platform::Process> start_program(const std::string& command_line) {
  return platform::start_command(command_line, {}, platform::Visibility::hidden);
}

// Waits for a started program; its exit code, or nothing when it is still running after 60 s
// (it is then ended).
std::optional<int> exit_code_of(platform::Process& p) {
  if (!test::wait_until([&] { return p.has_ended(); }, test::short_sleep, 60)) {
    ::TerminateProcess(reinterpret_cast<HANDLE>(p.wait_handle()), 99);
    p.wait();
    return std::nullopt;
  }
  return p.exit_code();
}

std::optional<int> run_program(const std::string& command_line) {
  auto p = start_program(command_line);
  if (!p) return std::nullopt;
  return exit_code_of(*p);
}

// The dialog window of another process, once it has one.
HWND dialog_of(const platform::Process& p) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{static_cast<DWORD>(p.id()), nullptr};
  ::EnumWindows(
      [](HWND w, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD pid = 0;
        ::GetWindowThreadProcessId(w, &pid);
        wchar_t cls[16] = L"";
        ::GetClassNameW(w, cls, 16);
        if (pid != s->pid || std::wstring(cls) != L"#32770") return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST_F(LauncherDialogTest, ProgramRunsThePathOnItsCommandLineAndEnds) {
  SKIP_WITHOUT_DISPLAY();
  // A copy of the program with its own list file beside it: the first entry runs two
  // programs on the file, the second waiting for the first.
  fs::create_directories(dir.native_file("bin"));
  const std::string exe = full_path(dir.native_file("bin/droprun.exe"));
  fs::copy_file(OST_BIN_DIR "/droprun.exe", exe);
  test::write_text(dir.native_file("bin/droprun.lst"),
                   entry("cli", {rec("one \"%path%\" %process% --sleep=100"),
                                 rec("two \"%name%\" \"%windows%\" \"%desktop%\""), "", "", "", "h",
                                 "", ".psx|.exe"}) +
                       entry("other", {rec("wrong")}));

  // A quoted path followed by more words: only the quoted path.
  EXPECT_EQ(run_program("\"" + exe + "\" \"C:\\in dir\\a.psx\" extra"), 0);
  // The tail filter keeps this one out: nothing starts.
  EXPECT_EQ(run_program("\"" + exe + "\" C:\\in\\notes.txt"), 0);
  // Unquoted words form one path together.
  EXPECT_EQ(run_program("\"" + exe + "\"   C:\\in dir\\b c.PSX"), 0);

  const std::string bin = full_path(dir.native_file("bin"));
  char windows[MAX_PATH] = "";
  ::GetWindowsDirectoryA(windows, MAX_PATH);
  char desktop[MAX_PATH] = "";
  ::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop);
  std::vector<Strings> got;
  for (const auto& l : log_lines()) {
    Strings parts{l[0], l[1]};
    if (l[0] == "start") parts.insert(parts.end(), l.begin() + 4, l.end());
    got.push_back(parts);
  }
  EXPECT_EQ(got, (std::vector<Strings>{{"start", "one", "C:\\in dir\\a.psx", bin, "--sleep=100"},
                                       {"end", "one"},
                                       {"start", "two", "a.psx", windows, desktop},
                                       {"end", "two"},
                                       {"start", "one", "C:\\in dir\\b c.PSX", bin, "--sleep=100"},
                                       {"end", "one"},
                                       {"start", "two", "b c.PSX", windows, desktop},
                                       {"end", "two"}}));

  // Without a path the window stays until it is closed; then the program ends with 0.
  auto open = start_program("\"" + exe + "\"");
  ASSERT_TRUE(open);
  HWND window = nullptr;
  ASSERT_TRUE(test::wait_until([&] { return (window = dialog_of(*open)) != nullptr; },
                               test::short_sleep, 60));
  ::Sleep(200);
  EXPECT_FALSE(open->has_ended());
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(exit_code_of(*open), 0);
  EXPECT_EQ(log_lines().size(), 8u);
}

}  // namespace
}  // namespace ost::droprun
