// Standard output into a temporary file. The console layer looks up the standard output
// handle once and keeps it, so the file is made at the first capture and stays the process's
// standard output from then on; a capture reads on from where the last one stopped. The C
// runtime's own stdout (gtest's report) keeps its original handle.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "stdout_capture.hpp"

namespace ost::test {

struct StdoutCapture::State {
  HANDLE read = nullptr;
};

namespace {

// The read handle of the file that standard output now writes to.
HANDLE capture_file() {
  static HANDLE read_end = [] {
    char dir[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    if (::GetTempPathA(sizeof dir, dir) == 0 || ::GetTempFileNameA(dir, "out", 0, name) == 0)
      std::abort();
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE w = ::CreateFileA(name, GENERIC_WRITE, kShare, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    HANDLE r = ::CreateFileA(name, GENERIC_READ, kShare, nullptr, OPEN_EXISTING, 0, nullptr);
    if (w == INVALID_HANDLE_VALUE || r == INVALID_HANDLE_VALUE) std::abort();
    std::fflush(stdout);
    ::SetStdHandle(STD_OUTPUT_HANDLE, w);
    return r;
  }();
  return read_end;
}

std::string read_rest(HANDLE file) {
  std::string s;
  char buf[4096];
  DWORD n = 0;
  while (::ReadFile(file, buf, sizeof buf, &n, nullptr) && n > 0)
    s.append(buf, n);
  return s;
}

}  // namespace

StdoutCapture::StdoutCapture() : state_(std::make_unique<State>()) {
  state_->read = capture_file();
  read_rest(state_->read);  // what earlier captures left unread
}

StdoutCapture::~StdoutCapture() = default;

std::string StdoutCapture::take() {
  return read_rest(state_->read);
}

}  // namespace ost::test
