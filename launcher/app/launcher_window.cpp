#include "launcher_window.hpp"

#include <QComboBox>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <memory>

#include "ost/platform/process.hpp"

namespace ost::droprun {

namespace {

// The window's size and the controls' places, in dialog units: a quarter of the font's
// average character width across, an eighth of its height down.
constexpr int kWidthDu = 268;
constexpr int kHeightDu = 256;

struct Place {
  int x, y, w, h;
};

constexpr Place kEntrySelector{8, 8, 252, 14};
constexpr int kEntryListHeightDu = 256;  // the selector with its drop-down list open
constexpr Place kBrowseButton{8, 24, 12, 14};
constexpr Place kFileField{24, 24, 220, 14};
constexpr Place kRunButton{248, 24, 12, 14};
// Fields 132 to 139: x 60, y from 40 in steps of 16, 200 by 14.
constexpr Place kFirstField{60, 40, 200, 14};
constexpr int kFieldStepDu = 16;

struct LabelText {
  Place place;
  const char* utf8;
};
constexpr LabelText kLabels[] = {
    {{8, 42, 48, 14}, "コマンドライン:"},    {{8, 106, 48, 14}, "作業ディレクトリ:"},
    {{8, 122, 48, 14}, "ウィンドウ非表示:"}, {{8, 138, 48, 14}, "終了を待たない:"},
    {{8, 154, 48, 14}, "末尾フィルタ:"},
};
constexpr Place kHelpLabel{8, 170, 252, 256};
constexpr const char* kHelpText =
    "%windows% ウィンドウズのディレクトリ\n"
    "%desktop% デスクトップのディレクトリ\n"
    "%process% プロセスのディレクトリ\n"
    "%path% ファイルのフルパス\n"
    "%dir% ファイルのディレクトリ\n"
    "%name% ファイルの名前\n"
    "%base% 拡張子を除いたファイルの名前\n"
    "%ext% ファイルの拡張子\n";

constexpr const char* kFieldNames[launcher::kFieldCount] = {
    "command1",          "command2",    "command3", "command4",
    "working_directory", "hide_window", "no_wait",  "tail_filter",
};

// Converts dialog units to pixels for a font, rounding as the units are defined.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font) {
    QFontMetrics fm(font);
    int avg = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    base_x_ = std::max(1, (avg / 26 + 1) / 2);
    base_y_ = std::max(1, fm.height());
  }
  int x(int du) const { return (du * base_x_ + 2) / 4; }
  int y(int du) const { return (du * base_y_ + 4) / 8; }
  QRect rect(const Place& p) const { return {x(p.x), y(p.y), x(p.w), y(p.h)}; }

 private:
  int base_x_ = 1;
  int base_y_ = 1;
};

std::string to_bytes(const QString& text) {
  return text.toUtf8().toStdString();
}
QString from_bytes(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::optional<QString> choose_with_dialog(QWidget* parent, const QString& initial) {
  QString chosen = QFileDialog::getOpenFileName(parent, QString(), initial);
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}

// Waits for the program to end while the window goes on handling its events. The process's
// wait handle wakes the loop when it ends; a slow timer also looks, in case no handle exists.
void wait_keeping_events(platform::Process& process) {
  QEventLoop loop;
  std::unique_ptr<QSocketNotifier> ended;
  if (process.wait_handle() >= 0) {
    ended = std::make_unique<QSocketNotifier>(process.wait_handle(), QSocketNotifier::Read);
    QObject::connect(ended.get(), &QSocketNotifier::activated, &loop, [&] {
      ended->setEnabled(false);  // the handle stays readable; do not spin on it
      loop.quit();
    });
  }
  QTimer look;
  look.setInterval(ended ? 250 : 20);
  QObject::connect(&look, &QTimer::timeout, &loop, &QEventLoop::quit);
  look.start();
  while (!process.has_ended()) {
    if (ended) ended->setEnabled(true);
    loop.exec();
  }
}

}  // namespace

QFont dialog_font() {
  QFont font;
  font.setFamilies({QStringLiteral("MS UI Gothic"), QStringLiteral("IPAPGothic"),
                    QStringLiteral("IPAGothic"), QStringLiteral("VL PGothic"),
                    QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Sans Serif")});
  font.setPointSize(9);
  return font;
}

LauncherWindow::LauncherWindow(WindowSetup setup, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      setup_(std::move(setup)),
      chooser_(choose_with_dialog) {
  setFont(dialog_font());
  build_controls();
  setWindowIcon(QIcon(QStringLiteral(":/droprun/droprun.png")));
  setWindowTitle(setup_.title);
  load_list();
  setAcceptDrops(true);

  // Centred on the mouse pointer, kept on the pointer's screen.
  QPoint pointer = QCursor::pos();
  QScreen* screen = QGuiApplication::screenAt(pointer);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  QRect frame(QPoint(0, 0), size());
  frame.moveCenter(pointer);
  if (screen != nullptr) {
    QRect area = screen->availableGeometry();
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
  }
  move(frame.topLeft());
}

void LauncherWindow::build_controls() {
  DialogUnits du(font());
  setFixedSize(du.x(kWidthDu), du.y(kHeightDu));

  entry_ = new QComboBox(this);
  entry_->setObjectName(QStringLiteral("entry_selector"));
  entry_->setEditable(true);
  entry_->setInsertPolicy(QComboBox::NoInsert);
  entry_->setGeometry(du.rect(kEntrySelector));
  entry_->setMaxVisibleItems(std::max(
      1, du.y(kEntryListHeightDu - kEntrySelector.h) / std::max(1, fontMetrics().height() + 2)));

  auto* browse = new QPushButton(QStringLiteral("..."), this);
  browse->setObjectName(QStringLiteral("browse_button"));
  browse->setAccessibleName(QStringLiteral("browse"));
  browse->setToolTip(QStringLiteral("Choose a file"));
  browse->setGeometry(du.rect(kBrowseButton));
  connect(browse, &QPushButton::clicked, this, &LauncherWindow::browse);

  file_ = new QLineEdit(this);
  file_->setObjectName(QStringLiteral("file_field"));
  file_->setGeometry(du.rect(kFileField));

  auto* run = new QPushButton(QStringLiteral(">"), this);
  run->setObjectName(QStringLiteral("run_button"));
  run->setAccessibleName(QStringLiteral("run"));
  run->setToolTip(QStringLiteral("Run the entry on this file"));
  run->setGeometry(du.rect(kRunButton));
  connect(run, &QPushButton::clicked, this, &LauncherWindow::run_file_field);

  for (std::size_t i = 0; i < launcher::kFieldCount; ++i) {
    auto* f = new QLineEdit(this);
    f->setObjectName(QString::fromLatin1(kFieldNames[i]));
    Place p = kFirstField;
    p.y += static_cast<int>(i) * kFieldStepDu;
    f->setGeometry(du.rect(p));
    fields_.push_back(f);
  }

  for (const auto& l : kLabels) {
    auto* label = new QLabel(QString::fromUtf8(l.utf8), this);
    label->setGeometry(du.rect(l.place));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Fonts other than the one the layout was drawn for can be wider: such a label gets a
    // smaller size so that its text still shows whole on one line.
    QFont small = font();
    while (QFontMetrics(small).horizontalAdvance(label->text()) > label->width() &&
           small.pointSizeF() > 6.0)
      small.setPointSizeF(small.pointSizeF() - 0.5);
    label->setFont(small);
  }
  auto* help = new QLabel(QString::fromUtf8(kHelpText), this);
  help->setObjectName(QStringLiteral("help_text"));
  QRect help_rect = du.rect(kHelpLabel);
  help_rect.setBottom(std::min(help_rect.bottom(), height() - 1));  // the window clips it
  help->setGeometry(help_rect);
  help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  help->setWordWrap(true);

  // Drops anywhere on the window run files; the edit fields do not take them as text.
  entry_->setAcceptDrops(false);
  if (entry_->lineEdit() != nullptr) entry_->lineEdit()->setAcceptDrops(false);
  file_->setAcceptDrops(false);
  for (auto* f : fields_)
    f->setAcceptDrops(false);
}

void LauncherWindow::load_list() {
  launcher::ListContents list = launcher::read_list(launcher::file_source(setup_.list_file));
  for (const auto& name : list.names)
    entry_->addItem(from_bytes(name));
  entry_->setCurrentIndex(0);
  entry_->setEditText(from_bytes(list.names.front()));
  show_entry(list.first);
  connect(entry_, &QComboBox::currentIndexChanged, this, &LauncherWindow::load_entry);
}

void LauncherWindow::load_entry(int index) {
  if (index < 0) return;
  show_entry(launcher::read_entry(launcher::file_source(setup_.list_file),
                                  static_cast<std::size_t>(index)));
}

void LauncherWindow::show_entry(const launcher::Entry& entry) {
  for (std::size_t i = 0; i < launcher::kFieldCount; ++i)
    fields_[i]->setText(from_bytes(entry.fields[i]));
  if (entry.problem) show_problem(*entry.problem);
}

void LauncherWindow::show_problem(const std::string& text) {
  // One box, shown beside the window without holding it up; a later problem replaces the
  // text.
  if (problem_box_ == nullptr) {
    problem_box_ =
        new QMessageBox(QMessageBox::Warning, setup_.title, QString(), QMessageBox::Ok, this);
    problem_box_->setObjectName(QStringLiteral("list_problem"));
    problem_box_->setModal(false);
  }
  problem_box_->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  problem_box_->show();
}

launcher::EntryFields LauncherWindow::read_fields() const {
  launcher::EntryFields fields;
  for (std::size_t i = 0; i < launcher::kFieldCount; ++i)
    fields[i] = to_bytes(fields_[i]->text());
  return fields;
}

void LauncherWindow::browse() {
  if (auto chosen = chooser_(this, file_->text())) file_->setText(*chosen);
}

void LauncherWindow::run_file_field() {
  if (file_->text().isEmpty()) return;
  run_paths({QFile::encodeName(file_->text()).toStdString()});
}

void LauncherWindow::run_paths(const std::vector<std::string>& paths) {
  if (closed_) return;
  ++runs_;
  for (const auto& path : paths) {
    if (closed_) break;
    (void)launcher::run_file(read_fields(), path, setup_.dirs, *this);
  }
  --runs_;
  finish_if_done();
}

void LauncherWindow::change_directory(const std::string& dir) {
  (void)platform::change_directory(dir);
}

std::optional<std::string> LauncherWindow::start(const launcher::Command& command, bool hidden,
                                                 bool wait) {
  auto visibility = hidden ? platform::Visibility::hidden : platform::Visibility::shown;
  std::string reason;
  if (!wait) {
    if (platform::start_detached_process(command.words, visibility, &reason)) return std::nullopt;
    return reason;
  }
  auto process = platform::start_process(command.words, visibility, &reason);
  if (!process) return reason;
  wait_keeping_events(*process);
  return std::nullopt;
}

void LauncherWindow::report(const std::string& message) {
  const std::string line = "droprun: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // One box beside the window that does not hold up the run; while it is shown, later
  // failures are added to it.
  if (start_box_ == nullptr) {
    start_box_ =
        new QMessageBox(QMessageBox::Warning, setup_.title, QString(), QMessageBox::Ok, this);
    start_box_->setObjectName(QStringLiteral("start_problem"));
    start_box_->setModal(false);
  }
  QString text = from_bytes(message);
  if (start_box_->isVisible()) text = start_box_->text() + QLatin1Char('\n') + text;
  start_box_->setText(text);
  start_box_->show();
}

void LauncherWindow::close_when_read() {
  if (start_box_ == nullptr || !start_box_->isVisible()) {
    close();
    return;
  }
  connect(start_box_, &QMessageBox::finished, this, &QWidget::close);
}

void LauncherWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void LauncherWindow::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
  event->acceptProposedAction();
  // The drop is released first; the files run from the event loop, in the order given.
  if (!paths.empty()) QTimer::singleShot(0, this, [this, paths] { run_paths(paths); });
}

void LauncherWindow::closeEvent(QCloseEvent* event) {
  closed_ = true;
  QWidget::closeEvent(event);
  finish_if_done();
}

void LauncherWindow::finish_if_done() {
  if (closed_ && runs_ == 0 && !finished_) {
    finished_ = true;
    emit finished();
  }
}

}  // namespace ost::droprun
