// The window on Qt's offscreen platform, driving real programs: the recording program logs
// what it was started with, so the tests see order, waiting, hiding and working directories.
// The last test runs the built droprun itself with a path on its command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "env_guard.hpp"
#include "files.hpp"
#include "launcher_window.hpp"
#include "ost/platform/process.hpp"
#include "test_support.hpp"
#include "tool_runner.hpp"

// The sanitizers' leak check reports the font configuration library's process-wide caches,
// which the toolkit never frees. Only stacks through that library are let pass.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace ost::droprun {
namespace {

namespace fs = std::filesystem;
using test::EnvGuard;
using test::LogLine;
using test::read_log;
using Strings = std::vector<std::string>;

QApplication& app() {
  static QApplication* instance = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");  // also for the droprun started by a test
    static int argc = 1;
    static char name[] = "launcher_window_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *instance;
}

// Ten list file lines for one entry.
std::string entry(const std::string& name, const Strings& fields) {
  std::string s = "----\n" + name + "\n";
  for (std::size_t i = 0; i < 8; ++i)
    s += (i < fields.size() ? fields[i] : "") + "\n";
  return s;
}

const std::string kRec = OST_RECORDER;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    cwd_ = fs::current_path();
  }
  void TearDown() override { fs::current_path(cwd_); }

  std::unique_ptr<LauncherWindow> make_window(const std::string& list_text) {
    test::write_text(list, list_text);
    WindowSetup setup{list, {"/usr/bin", "/home/u/Desktop", "/opt/ost"}, "droprun"};
    return std::make_unique<LauncherWindow>(setup);
  }
  static QLineEdit* edit(LauncherWindow& w, const char* name) {
    return w.findChild<QLineEdit*>(name);
  }
  static Strings shown_fields(LauncherWindow& w) {
    Strings out;
    for (const char* n : {"command1", "command2", "command3", "command4", "working_directory",
                          "hide_window", "no_wait", "tail_filter"})
      out.push_back(edit(w, n)->text().toStdString());
    return out;
  }
  static void drop(LauncherWindow& w, const Strings& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const auto& p : paths)
      urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &dropped);
    ASSERT_TRUE(dropped.isAccepted());
  }
  // Handles events until `done` holds; false after 60 s (only a hang takes that long,
  // however busy the machine).
  static bool pump_until(const std::function<bool()>& done) {
    return test::wait_until(
        done,
        [] {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
          test::short_sleep();
        },
        60);
  }
  std::vector<LogLine> log_lines() const { return read_log(log); }
  bool logged(const LogLine& line) const {
    for (const auto& l : log_lines())
      if (l == line) return true;
    return false;
  }
  // The start lines in the log, reduced to name and the first argument.
  Strings starts() const {
    Strings out;
    for (const auto& l : log_lines())
      if (l[0] == "start") out.push_back(l[1] + (l.size() > 4 ? " " + l[4] : ""));
    return out;
  }

  test::TempDir dir;
  std::string list = dir.native_file("droprun.lst");
  std::string log = dir.native_file("log");
  std::string release = dir.native_file("release");
  EnvGuard log_env{"OST_RECORDER_LOG", log};
  EnvGuard terminal{"TERMINAL", kRec};
  fs::path cwd_;
};

TEST_F(WindowTest, LoadsTheListIntoAFixedWindow) {
  auto w = make_window(entry("First", {"c1", "c2", "c3", "c4", "wd", "h", "n", ".psx"}) +
                       entry("Second", {"x"}) + entry("Third", {"y"}));
  QComboBox* selector = w->findChild<QComboBox*>("entry_selector");
  ASSERT_NE(selector, nullptr);
  ASSERT_EQ(selector->count(), 3);
  EXPECT_EQ(selector->itemText(0), "First");
  EXPECT_EQ(selector->itemText(2), "Third");
  EXPECT_EQ(selector->currentText(), "First");
  EXPECT_EQ(shown_fields(*w), (Strings{"c1", "c2", "c3", "c4", "wd", "h", "n", ".psx"}));

  EXPECT_EQ(w->windowTitle(), "droprun");
  EXPECT_FALSE(w->windowIcon().isNull());
  EXPECT_EQ(w->minimumSize(), w->maximumSize());
  EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
  auto* help = w->findChild<QLabel*>("help_text");
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->text().startsWith(QString::fromUtf8("%windows% ウィンドウズのディレクトリ\n")));
  EXPECT_TRUE(help->text().endsWith(QString::fromUtf8("%ext% ファイルの拡張子\n")));
  // The controls keep the dialog's arrangement: file field between its two buttons, the
  // eight fields one under another, everything inside the window.
  auto x_of = [&](const char* name) { return w->findChild<QWidget*>(name)->geometry(); };
  EXPECT_LT(x_of("browse_button").right(), x_of("file_field").left());
  EXPECT_LT(x_of("file_field").right(), x_of("run_button").left());
  EXPECT_LT(x_of("command1").bottom(), x_of("command2").top());
  EXPECT_LT(x_of("no_wait").bottom(), x_of("tail_filter").top());
  EXPECT_TRUE(w->rect().contains(x_of("tail_filter")));
  EXPECT_TRUE(w->rect().contains(x_of("run_button")));

  fs::remove(list);
  auto empty = make_window("");
  fs::remove(list);
  auto missing = std::make_unique<LauncherWindow>(WindowSetup{list, {}, "x"});
  for (auto* win : {empty.get(), missing.get()}) {
    EXPECT_EQ(win->findChild<QComboBox*>("entry_selector")->count(), 1);
    EXPECT_EQ(shown_fields(*win), Strings(8));
  }
}

TEST_F(WindowTest, ChoosingAnEntryRereadsTheFile) {
  auto w = make_window(entry("A", {"a1"}) + entry("B", {"b1"}) + entry("C", {"c1", "c2"}));
  auto* selector = w->findChild<QComboBox*>("entry_selector");
  selector->setCurrentIndex(2);
  EXPECT_EQ(shown_fields(*w), (Strings{"c1", "c2", "", "", "", "", "", ""}));
  test::write_text(list, entry("A", {"a1"}) + entry("Renamed", {"new b"}) + entry("C", {"c1"}));
  selector->setCurrentIndex(1);
  EXPECT_EQ(shown_fields(*w)[0], "new b");
  EXPECT_EQ(selector->itemText(1), "B");  // names stay as read at start
}

// A command line over 1023 bytes makes its entry unusable: the window says so, shows no
// field of it, and the line's rest never runs as the next command; the next entry is intact.
TEST_F(WindowTest, OverLongLineMakesItsEntryUnusableWithAMessage) {
  const std::string long_command = std::string(1023, 'x') + kRec + " tail %name%";
  auto w = make_window(entry("bad", {long_command, "", "", "", "", "hide"}) +
                       entry("good", {kRec + " ok %name%", "", "", "", "", "hide"}));
  auto* box = w->findChild<QMessageBox*>("list_problem");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isModal());
  EXPECT_TRUE(box->text().startsWith("Line 3 of the list file is longer than 1023 bytes"))
      << box->text().toStdString();
  EXPECT_EQ(shown_fields(*w), Strings(8));
  drop(*w, {dir.native_file("a.psx")});
  QCoreApplication::processEvents();  // the run, had there been one, waits in here
  EXPECT_EQ(w->runs_in_progress(), 0);
  EXPECT_EQ(starts(), Strings{});

  box->hide();
  w->findChild<QComboBox*>("entry_selector")->setCurrentIndex(1);
  EXPECT_FALSE(box->isVisible());  // the good entry has nothing to say
  drop(*w, {dir.native_file("b.psx")});
  ASSERT_TRUE(pump_until([&] { return !starts().empty() && w->runs_in_progress() == 0; }));
  EXPECT_EQ(starts(), Strings{"ok b.psx"});
}

// Sends this process's standard error to a file while it lives.
class StderrToFile {
 public:
  explicit StderrToFile(std::string path) : path_(std::move(path)) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrToFile() { restore(); }
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;
  // Puts standard error back and returns what was written meanwhile.
  std::string take() {
    restore();
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

TEST_F(WindowTest, CommandThatCannotStartIsShownAndTheRunGoesOn) {
  const std::string plain = dir.native_file("plain");
  test::write_text(plain, "data");
  auto w = make_window(entry("rec", {"ost-no-such-program \"%path%\"", plain + " %name%",
                                     kRec + " after \"%name%\"", "", "", "hide"}));
  int finished = 0;
  QObject::connect(w.get(), &LauncherWindow::finished, [&] { ++finished; });
  StderrToFile err(dir.native_file("stderr"));
  w->run_paths({dir.native_file("a b.psx")});
  const std::string printed = err.take();

  // Both failures, each with its command as expanded and the reason, and the command after
  // them still ran.
  const std::string first = "cannot start 'ost-no-such-program \"" + (dir.native_file("a b.psx")) +
                            "\"': not found on PATH";
  const std::string second = "cannot start '" + plain + " a b.psx': not executable";
  // (The toolkit may add lines of its own.)
  EXPECT_NE(printed.find("droprun: " + first + "\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("droprun: " + second + "\n"), std::string::npos) << printed;
  auto* box = w->findChild<QMessageBox*>("start_problem");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isModal());
  EXPECT_EQ(box->text().toStdString(), first + "\n" + second);
  EXPECT_EQ(starts(), Strings{"after a b.psx"});

  // A failure after the box was dismissed starts a new text.
  box->hide();
  StderrToFile again(dir.native_file("stderr2"));
  w->run_paths({dir.native_file("c.psx")});
  (void)again.take();
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(box->text().startsWith("cannot start 'ost-no-such-program \"" +
                                     QString::fromStdString(dir.native_file("c.psx"))));
  EXPECT_EQ(box->text().count('\n'), 1);

  // Started with a file, the window closes only once the message has been read.
  w->show();
  w->close_when_read();
  QCoreApplication::processEvents();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(finished, 0);
  box->button(QMessageBox::Ok)->click();
  ASSERT_TRUE(pump_until([&] { return finished == 1; }));
  EXPECT_FALSE(w->isVisible());
}

TEST_F(WindowTest, ButtonsSayWhatTheyDo) {
  auto w = make_window(entry("rec", {}));
  for (const char* name : {"browse_button", "run_button"}) {
    auto* b = w->findChild<QPushButton*>(name);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->text().isEmpty()) << name;
    EXPECT_FALSE(b->toolTip().isEmpty()) << name;
  }
}

TEST_F(WindowTest, DroppedFilesRunOneAfterAnotherWhenWaiting) {
  auto w = make_window(entry("rec", {kRec + " first %name% --sleep=60",
                                     kRec + " second %name% --sleep=60", "", "", "", "hide"}));
  drop(*w, {dir.native_file("a.psx"), dir.native_file("b.psx"), dir.native_file("c.psx")});
  EXPECT_EQ(w->runs_in_progress(), 0);  // the drop is released before anything runs
  ASSERT_TRUE(pump_until([&] { return log_lines().size() == 12 && w->runs_in_progress() == 0; }));
  std::vector<LogLine> expected;
  for (const char* file : {"a.psx", "b.psx", "c.psx"}) {
    for (const char* cmd : {"first", "second"}) {
      expected.push_back({"start", cmd, cwd_.string(), "leader", file, "--sleep=60"});
      expected.push_back({"end", cmd});
    }
  }
  EXPECT_EQ(log_lines(), expected);
}

TEST_F(WindowTest, HideFieldChoosesTerminalOrNone) {
  auto w = make_window(entry("rec", {kRec + " one"}));
  struct Case {
    std::string hide;
    bool in_terminal;
  } cases[] = {{"", true}, {"0", false}, {" ", false}};
  for (const auto& c : cases) {
    fs::remove(log);
    edit(*w, "hide_window")->setText(QString::fromStdString(c.hide));
    w->run_paths({dir.native_file("f.psx")});
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), c.in_terminal ? 3u : 2u) << "hide '" << c.hide << "'";
    EXPECT_EQ(lines[0][0], c.in_terminal ? "terminal" : "start");
    EXPECT_EQ(lines.back(), (LogLine{"end", "one"}));
  }
}

TEST_F(WindowTest, NoWaitFieldStartsAllCommandsAtOnce) {
  auto w = make_window(entry("rec", {kRec + " one --hold=" + release,
                                     kRec + " two --hold=" + release, "", "", "", "h", "x"}));
  w->run_paths({dir.native_file("f.psx")});
  EXPECT_EQ(w->runs_in_progress(), 0);
  // Both are running together, neither has ended: nothing waited for the first.
  ASSERT_TRUE(pump_until([&] { return starts().size() == 2; }));
  EXPECT_EQ(log_lines().size(), 2u);
  test::write_text(release, "");
  ASSERT_TRUE(pump_until([&] { return log_lines().size() == 4; }));
}

TEST_F(WindowTest, WorkingDirectoryStaysInForce) {
  fs::create_directories(dir.native_file("one"));
  fs::create_directories(dir.native_file("two"));
  const std::string one = fs::canonical(dir.native_file("one")).string();
  auto w = make_window(entry("rec", {kRec + " wd", "", "", "", "%dir%", "h"}));
  w->run_paths({one + "/f.psx"});
  // An empty field leaves the folder of the earlier run; so does one that cannot be entered.
  edit(*w, "working_directory")->setText("");
  w->run_paths({dir.native_file("two/g.psx")});
  edit(*w, "working_directory")->setText("/nonexistent/%base%");
  w->run_paths({dir.native_file("two/g.psx")});
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 6u);
  for (std::size_t i : {0u, 2u, 4u})
    EXPECT_EQ(lines[i][2], one) << i;
}

TEST_F(WindowTest, BrowseAndRunButtons) {
  auto w = make_window(entry("rec", {kRec + " run %path%", "", "", "", "", "h"}));
  auto* file = edit(*w, "file_field");
  auto* browse = w->findChild<QPushButton*>("browse_button");
  auto* run = w->findChild<QPushButton*>("run_button");
  QString seen;
  std::optional<QString> answer = QString::fromStdString(dir.native_file("chosen.psx"));
  w->set_file_chooser([&](QWidget*, const QString& initial) {
    seen = initial;
    return answer;
  });

  run->click();  // empty file field: nothing runs
  EXPECT_TRUE(log_lines().empty());
  file->setText("/start/here.psx");
  browse->click();
  EXPECT_EQ(seen, "/start/here.psx");
  EXPECT_EQ(file->text().toStdString(), dir.native_file("chosen.psx"));
  answer.reset();
  browse->click();  // cancelled: the field keeps its text
  EXPECT_EQ(file->text().toStdString(), dir.native_file("chosen.psx"));
  run->click();
  EXPECT_EQ(starts(), Strings{"run " + (dir.native_file("chosen.psx"))});
}

TEST_F(WindowTest, DropDuringAWaitRunsInsideIt) {
  auto w = make_window(entry("rec", {kRec + " %name% --hold=" + release, "", "", "", "", "h"}));
  // While a.psx's program is waited for, b.psx is dropped; once b.psx's program has started
  // too, both are let go.
  QTimer driver;
  int stage = 0;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (stage == 0 && logged({"start", "a.psx", cwd_.string(), "leader", "--hold=" + release})) {
      stage = 1;
      drop(*w, {dir.native_file("b.psx")});
    } else if (stage == 1 && starts().size() == 2) {
      stage = 2;
      test::write_text(release, "");
    }
  });
  driver.start(5);
  drop(*w, {dir.native_file("a.psx")});
  ASSERT_TRUE(pump_until([&] { return log_lines().size() == 4 && w->runs_in_progress() == 0; }));
  auto lines = log_lines();
  EXPECT_EQ(lines[0][1], "a.psx");
  EXPECT_EQ(lines[1][0], "start");
  EXPECT_EQ(lines[1][1], "b.psx");
}

TEST_F(WindowTest, ClosingDuringAWaitEndsOnceTheWaitIsOver) {
  auto w =
      make_window(entry("rec", {kRec + " one --hold=" + release, kRec + " two", "", "", "", "h"}));
  int finished = 0;
  int finished_before_release = -1;
  QObject::connect(w.get(), &LauncherWindow::finished, [&] { ++finished; });
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (finished_before_release < 0 && !starts().empty()) {
      w->close();
      finished_before_release = finished;
      test::write_text(release, "");
    }
  });
  driver.start(5);
  drop(*w, {dir.native_file("a.psx"), dir.native_file("b.psx")});
  ASSERT_TRUE(pump_until([&] { return finished > 0; }));
  EXPECT_EQ(finished_before_release, 0);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(w->runs_in_progress(), 0);
  // The awaited program ended; nothing further was started.
  EXPECT_EQ(log_lines(),
            (std::vector<LogLine>{{"start", "one", cwd_.string(), "leader", "--hold=" + release},
                                  {"end", "one"}}));
}

// Runs the built droprun with arguments and waits for it to end; its exit code.
std::optional<int> run_droprun(const std::string& exe, const Strings& args) {
  Strings words{exe};
  words.insert(words.end(), args.begin(), args.end());
  auto p = platform::start_process(words, platform::Visibility::hidden);
  if (!p) return std::nullopt;
  if (!test::wait_until([&] { return p->has_ended(); }, test::short_sleep, 60)) {
    ::kill(p->id(), SIGKILL);
    p->wait();
    return std::nullopt;
  }
  return p->exit_code();
}

TEST_F(WindowTest, ProgramRunsThePathFromItsCommandLineAndEnds) {
  // A copy of the program with its own list file beside it.
  fs::create_directories(dir.native_file("bin"));
  const std::string exe = dir.native_file("bin/droprun");
  fs::copy_file(OST_BIN_DIR "/droprun", exe);
  const std::string lst = entry("cli", {kRec + " cli \"%path%\" %process%", "", "", "", "", "h"});
  test::write_text(dir.native_file("bin/droprun.lst"), lst);

  // A quoted path followed by more arguments: only the quoted path.
  ASSERT_EQ(run_droprun(exe, {dir.native_file("a b.psx"), "extra"}), 0);
  // Quotes that reach it as text: the path is what stands between them.
  ASSERT_EQ(run_droprun(exe, {"\"" + (dir.native_file("q")) + "\"", "extra"}), 0);
  // Two unquoted paths form one path together; this time the list is found in the user's
  // configuration folder, as there is none beside the program.
  fs::remove(dir.native_file("bin/droprun.lst"));
  fs::create_directories(dir.native_file("cfg"));
  test::write_text(dir.native_file("cfg/droprun.lst"), lst);
  EnvGuard cfg{"XDG_CONFIG_HOME", dir.native_file("cfg")};
  ASSERT_EQ(run_droprun(exe, {dir.native_file("c"), "d.psx"}), 0);

  const std::string bin = fs::canonical(dir.native_file("bin")).string();
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0],
            (LogLine{"start", "cli", cwd_.string(), "leader", dir.native_file("a b.psx"), bin}));
  EXPECT_EQ(lines[1], (LogLine{"end", "cli"}));
  EXPECT_EQ(lines[2],
            (LogLine{"start", "cli", cwd_.string(), "leader", dir.native_file("q"), bin}));
  EXPECT_EQ(lines[4],
            (LogLine{"start", "cli", cwd_.string(), "leader", dir.native_file("c d.psx"), bin}));
}

}  // namespace
}  // namespace ost::droprun
