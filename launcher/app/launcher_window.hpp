// The launcher's window: the entry selector, the file field with its browse and run buttons,
// the eight fields of the chosen entry and the help text. Files dropped onto it, the file
// field and the path it was started with are run through the core, one after another.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ost/launcher/list_file.hpp"
#include "ost/launcher/runner.hpp"

class QComboBox;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace ost::droprun {

struct WindowSetup {
  std::string list_file;  // the list file, read at start and on every change of entry
  launcher::SystemDirs dirs;
  QString title;
};

class LauncherWindow final : public QWidget, private launcher::RunHost {
  Q_OBJECT

 public:
  explicit LauncherWindow(WindowSetup setup, QWidget* parent = nullptr);

  // Runs the shown entry on each path in turn. While a started program is waited for, the
  // window keeps handling its events, so a further run may begin inside this one.
  void run_paths(const std::vector<std::string>& paths);

  // Asks the user for a file, starting from `initial`; nothing when the user cancels.
  using FileChooser =
      std::function<std::optional<QString>(QWidget* parent, const QString& initial)>;
  void set_file_chooser(FileChooser chooser) { chooser_ = std::move(chooser); }

  int runs_in_progress() const { return runs_; }

  // Closes the window, but when it shows commands that could not be started, only once the
  // user has dismissed that message, so that it can be read.
  void close_when_read();

 signals:
  // The window has been closed and no run is in progress any more: the program may end.
  void finished();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void change_directory(const std::string& dir) override;
  std::optional<std::string> start(const launcher::Command& command, bool hidden,
                                   bool wait) override;
  // Shows the message in the window (added to the ones still shown) and on standard error.
  void report(const std::string& message) override;
  bool stopping() const override { return closed_; }

  void build_controls();
  void load_list();
  void load_entry(int index);
  // Fills the eight fields; an entry that cannot be used also shows its problem.
  void show_entry(const launcher::Entry& entry);
  void show_problem(const std::string& text);
  launcher::EntryFields read_fields() const;
  void browse();
  void run_file_field();
  void finish_if_done();

  WindowSetup setup_;
  FileChooser chooser_;
  QComboBox* entry_ = nullptr;
  QLineEdit* file_ = nullptr;
  std::vector<QLineEdit*> fields_;
  QMessageBox* problem_box_ = nullptr;  // the list file's problems, made when first needed
  QMessageBox* start_box_ = nullptr;    // commands that could not be started
  int runs_ = 0;
  bool closed_ = false;
  bool finished_ = false;
};

// The font the window is laid out with.
QFont dialog_font();

}  // namespace ost::droprun
