#include "launcher_dialog.hpp"

#include <commdlg.h>
#include <shellapi.h>

#include <array>
#include <cstdint>
#include <cstdio>

#include "ost/launcher/list_file.hpp"
#include "resource_ids.h"

namespace ost::droprun {

namespace {

constexpr int field_id(std::size_t index) {
  return IDC_FIRST_FIELD + static_cast<int>(index);
}
static_assert(field_id(launcher::kFieldCount - 1) == IDC_LAST_FIELD);

// The browse dialog's buffer, and so the longest path it can hand back with its zero byte.
constexpr std::size_t kPathBuffer = launcher::kTextMax + 1;

LPARAM text_param(const std::string& text) {
  return reinterpret_cast<LPARAM>(text.c_str());
}

}  // namespace

LauncherDialog::~LauncherDialog() {
  close();
}

bool LauncherDialog::create(HINSTANCE instance) {
  instance_ = instance;
  // A Unicode dialog, so that the template's labels and help text show as written on any
  // system; the list file's texts go in and out through the ANSI calls, which the system
  // converts with its code page, so they come back as the same bytes.
  HWND created =
      ::CreateDialogParamW(instance, L"MAIN", nullptr, dialog_proc, reinterpret_cast<LPARAM>(this));
  return created != nullptr;
}

void LauncherDialog::show(int show_state) {
  if (window_ != nullptr) ::ShowWindow(window_, show_state);
}

void LauncherDialog::close() {
  if (window_ != nullptr) ::DestroyWindow(window_);
}

INT_PTR CALLBACK LauncherDialog::dialog_proc(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrW(window, DWLP_USER, lparam);
    auto* self = reinterpret_cast<LauncherDialog*>(lparam);
    self->window_ = window;
    self->initialise();
    return TRUE;  // the first control gets the focus
  }
  auto* self = reinterpret_cast<LauncherDialog*>(::GetWindowLongPtrW(window, DWLP_USER));
  if (self == nullptr) return FALSE;  // messages before WM_INITDIALOG
  return self->handle(message, wparam, lparam) ? TRUE : FALSE;
}

bool LauncherDialog::handle(UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_COMMAND: {
      const auto id = static_cast<int>(wparam & 0xFFFF);
      const auto code = static_cast<unsigned>((wparam >> 16) & 0xFFFF);
      if (id == IDC_ENTRY_SELECTOR && code == CBN_SELCHANGE) {
        LRESULT index = ::SendDlgItemMessageA(window_, IDC_ENTRY_SELECTOR, CB_GETCURSEL, 0, 0);
        if (index >= 0) load_entry(static_cast<std::size_t>(index));
        return true;
      }
      if (id == IDC_BROWSE && code == BN_CLICKED) {
        browse();
        return true;
      }
      if (id == IDC_RUN && code == BN_CLICKED) {
        run_file_field();
        return true;
      }
      return false;
    }
    case kShowProblem:
      if (pending_problem_) {
        const std::string text = std::move(*pending_problem_);
        pending_problem_.reset();
        ::MessageBoxA(window_, text.c_str(), setup_.title.c_str(), MB_OK | MB_ICONWARNING);
      }
      return true;
    case kShowStartFailures:
      show_pending_reports();
      return true;
    case WM_DROPFILES:
      drop(reinterpret_cast<HDROP>(wparam));
      return true;
    case WM_CLOSE:
      close();
      return true;
    case WM_DESTROY:
      window_ = nullptr;
      closed_ = true;
      finish_if_done();
      return true;
    default:
      return false;
  }
}

void LauncherDialog::initialise() {
  // The large icon from the resources; the system scales it for the title bar.
  HICON icon = ::LoadIconW(instance_, L"ICON");
  ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  ::SetWindowPos(window_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ::SetWindowTextA(window_, setup_.title.c_str());

  // The names of all entries, in the file's order, and the fields of the first.
  launcher::ListContents list = launcher::read_list(launcher::file_source(setup_.list_file));
  for (const std::string& name : list.names)
    ::SendDlgItemMessageA(window_, IDC_ENTRY_SELECTOR, CB_ADDSTRING, 0, text_param(name));
  ::SetDlgItemTextA(window_, IDC_ENTRY_SELECTOR, list.names.front().c_str());
  show_entry(list.first);

  ::DragAcceptFiles(window_, TRUE);
}

void LauncherDialog::load_entry(std::size_t index) {
  show_entry(launcher::read_entry(launcher::file_source(setup_.list_file), index));
}

void LauncherDialog::show_entry(const launcher::Entry& entry) {
  show_fields(entry.fields);
  if (!entry.problem) return;
  if (problem_reporter_) {
    problem_reporter_(*entry.problem);
    return;
  }
  // The message box has a message loop of its own: it is shown once the window has
  // finished what it is doing (it may still be in its creation).
  pending_problem_ = *entry.problem;
  ::PostMessageW(window_, kShowProblem, 0, 0);
}

void LauncherDialog::show_fields(const launcher::EntryFields& fields) {
  for (std::size_t i = 0; i < launcher::kFieldCount; ++i)
    ::SetDlgItemTextA(window_, field_id(i), fields[i].c_str());
}

std::string LauncherDialog::item_text(int id) const {
  HWND item = ::GetDlgItem(window_, id);
  if (item == nullptr) return {};
  // The length in the system code page may be over-estimated; the copy says how much it is.
  std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(item)) + 1, '\0');
  int copied = ::GetWindowTextA(item, text.data(), static_cast<int>(text.size()));
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

launcher::EntryFields LauncherDialog::read_fields() const {
  // Read whole: a field over the launcher's limit is refused by the core, not cut.
  launcher::EntryFields fields;
  for (std::size_t i = 0; i < launcher::kFieldCount; ++i)
    fields[i] = item_text(field_id(i));
  return fields;
}

void LauncherDialog::browse() {
  std::array<char, kPathBuffer> path{};
  // The file field's text is the initial name when it fits the buffer.
  const std::string initial = item_text(IDC_FILE);
  if (initial.size() < path.size()) initial.copy(path.data(), initial.size());

  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window_;
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  if (::GetOpenFileNameA(&dialog) && window_ != nullptr)
    ::SetDlgItemTextA(window_, IDC_FILE, path.data());
}

void LauncherDialog::run_file_field() {
  std::string path = item_text(IDC_FILE);
  if (!path.empty()) run_paths({std::move(path)});
}

void LauncherDialog::drop(HDROP drop) {
  // The paths are taken in the order the system lists them and the drop is released before
  // the first program starts, so a long wait never holds it.
  std::vector<std::string> paths;
  const UINT count = ::DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::string path(::DragQueryFileA(drop, i, nullptr, 0) + std::size_t{1}, '\0');
    UINT copied = ::DragQueryFileA(drop, i, path.data(), static_cast<UINT>(path.size()));
    path.resize(copied);
    paths.push_back(std::move(path));
  }
  ::DragFinish(drop);
  run_paths(paths);
}

void LauncherDialog::run_paths(const std::vector<std::string>& paths) {
  if (closed_) return;
  ++runs_;
  for (const std::string& path : paths) {
    if (closed_) break;
    (void)launcher::run_file(read_fields(), path, setup_.dirs, *this);
  }
  --runs_;
  finish_if_done();
}

void LauncherDialog::finish_if_done() {
  if (closed_ && runs_ == 0 && !finished_) {
    finished_ = true;
    ::PostQuitMessage(0);
  }
}

void LauncherDialog::message_loop() {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (window_ == nullptr || !::IsDialogMessageW(window_, &message)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
}

void LauncherDialog::change_directory(const std::string& dir) {
  (void)platform::change_directory(dir);
}

std::optional<std::string> LauncherDialog::start(const launcher::Command& command, bool hidden,
                                                 bool wait) {
  const auto visibility = hidden ? platform::Visibility::hidden : platform::Visibility::shown;
  std::string reason;
  if (!wait) {
    if (platform::start_detached_command(command.text, command.words, visibility, &reason))
      return std::nullopt;
    return reason;
  }
  auto process = platform::start_command(command.text, command.words, visibility, &reason);
  if (!process) return reason;
  wait_keeping_messages(*process);
  return std::nullopt;
}

void LauncherDialog::report(const std::string& message) {
  const std::string line = "droprun: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  if (start_reporter_) {
    start_reporter_(message);
    return;
  }
  // The message box has a message loop of its own, so it is shown once the window has
  // finished what it is doing; failures that come up before then share the box.
  const bool posted = !pending_reports_.empty();
  if (posted) pending_reports_ += '\n';
  pending_reports_ += message;
  if (!posted && window_ != nullptr) ::PostMessageW(window_, kShowStartFailures, 0, 0);
}

void LauncherDialog::show_pending_reports() {
  if (pending_reports_.empty()) return;
  const std::string text = std::move(pending_reports_);
  pending_reports_.clear();
  ::MessageBoxA(window_, text.c_str(), setup_.title.c_str(), MB_OK | MB_ICONWARNING);
}

void LauncherDialog::wait_keeping_messages(platform::Process& process) {
  // The process handle wakes the wait when the program ends; without one, look every 20 ms.
  HANDLE handle =
      process.wait_handle() == -1 ? nullptr : reinterpret_cast<HANDLE>(process.wait_handle());
  while (!process.has_ended()) {
    DWORD woke =
        handle != nullptr
            ? ::MsgWaitForMultipleObjectsEx(1, &handle, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE)
            : ::MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_FAILED) handle = nullptr;
    dispatch_pending();
  }
  // A quit request that arrived meanwhile is for the outer message loop.
  if (pending_quit_) {
    ::PostQuitMessage(*pending_quit_);
    pending_quit_.reset();
  }
}

void LauncherDialog::dispatch_pending() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      pending_quit_ = static_cast<int>(message.wParam);
      continue;
    }
    if (window_ == nullptr || !::IsDialogMessageW(window_, &message)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
}

}  // namespace ost::droprun
