#include "ost/platform/keyboard.hpp"

#include <array>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "console_decode.hpp"

namespace ost::platform {

namespace {

constexpr UINT kShiftJis = 932;

}  // namespace

namespace win32 {

namespace {

// The code a C runtime gives after the 0x00/0xE0 prefix, for a key without a character,
// by modifier: none, Shift, Ctrl, Alt. 0: that combination gives no key.
struct ExtendedCodes {
  WORD virtual_key;
  int plain, shift, ctrl, alt;
};

constexpr ExtendedCodes kExtendedCodes[] = {
    {VK_F1, 0x3B, 0x54, 0x5E, 0x68},     {VK_F2, 0x3C, 0x55, 0x5F, 0x69},
    {VK_F3, 0x3D, 0x56, 0x60, 0x6A},     {VK_F4, 0x3E, 0x57, 0x61, 0x6B},
    {VK_F5, 0x3F, 0x58, 0x62, 0x6C},     {VK_F6, 0x40, 0x59, 0x63, 0x6D},
    {VK_F7, 0x41, 0x5A, 0x64, 0x6E},     {VK_F8, 0x42, 0x5B, 0x65, 0x6F},
    {VK_F9, 0x43, 0x5C, 0x66, 0x70},     {VK_F10, 0x44, 0x5D, 0x67, 0x71},
    {VK_F11, 0x85, 0x87, 0x89, 0x8B},    {VK_F12, 0x86, 0x88, 0x8A, 0x8C},
    {VK_HOME, 0x47, 0x47, 0x77, 0x97},   {VK_UP, 0x48, 0x48, 0x8D, 0x98},
    {VK_PRIOR, 0x49, 0x49, 0x84, 0x99},  {VK_LEFT, 0x4B, 0x4B, 0x73, 0x9B},
    {VK_CLEAR, 0x4C, 0x4C, 0x8F, 0},     {VK_RIGHT, 0x4D, 0x4D, 0x74, 0x9D},
    {VK_END, 0x4F, 0x4F, 0x75, 0x9F},    {VK_DOWN, 0x50, 0x50, 0x91, 0xA0},
    {VK_NEXT, 0x51, 0x51, 0x76, 0xA1},   {VK_INSERT, 0x52, 0x52, 0x92, 0xA2},
    {VK_DELETE, 0x53, 0x53, 0x93, 0xA3},
};

int extended_code(WORD virtual_key, DWORD modifiers) {
  for (const ExtendedCodes& e : kExtendedCodes) {
    if (e.virtual_key != virtual_key) continue;
    if (modifiers & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) return e.alt;
    if (modifiers & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) return e.ctrl;
    if (modifiers & SHIFT_PRESSED) return e.shift;
    return e.plain;
  }
  return 0;
}

// The code page 932 bytes of one UTF-16 unit. The high half of a surrogate pair gives
// nothing and the low half '?': no character beyond the first plane has such bytes.
std::string character_bytes(wchar_t ch) {
  if (ch < 0x80) return std::string(1, static_cast<char>(ch));
  if (ch >= 0xD800 && ch <= 0xDBFF) return {};
  if (ch >= 0xDC00 && ch <= 0xDFFF) return "?";
  char buf[8];
  BOOL used_default = FALSE;
  // No look-alike substitutes: an accented capital A must not become the abort key.
  const int n = ::WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, &ch, 1, buf, sizeof buf,
                                      nullptr, &used_default);
  if (n <= 0 || used_default) return "?";
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::vector<int> keys_of_input_record(const INPUT_RECORD& record) {
  std::vector<int> keys;
  if (record.EventType != KEY_EVENT) return keys;
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  if (!key.bKeyDown) return keys;
  std::vector<int> one;
  const wchar_t ch = key.uChar.UnicodeChar;
  if (ch != 0) {
    for (char b : character_bytes(ch))
      one.push_back(static_cast<unsigned char>(b));
  } else if (const int code = extended_code(key.wVirtualKeyCode, key.dwControlKeyState)) {
    one.push_back(kExtendedKey + code);
  }
  const unsigned repeats = key.wRepeatCount > 0 ? key.wRepeatCount : 1u;
  keys.reserve(one.size() * repeats);
  for (unsigned i = 0; i < repeats; ++i)
    keys.insert(keys.end(), one.begin(), one.end());
  return keys;
}

}  // namespace win32

namespace {

// The console's input queue, opened by name so keys come from the console window even
// when standard input is redirected.
class ConsoleInput {
 public:
  ConsoleInput() = default;
  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;
  ~ConsoleInput() { close(); }

  // True when a console is there to read keys from.
  bool open() {
    HANDLE h =
        ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    if (!::GetConsoleMode(h, &mode)) {
      ::CloseHandle(h);
      return false;
    }
    handle_ = h;
    return true;
  }
  void close() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = nullptr;
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

struct Keyboard {
  ConsoleInput input;
  bool started = false;
  // Keys read from the console but not yet taken; keys beyond its size are dropped.
  std::array<int, 256> keys{};
  std::size_t head = 0;
  std::size_t count = 0;
  // Most checks only count: every kChecksPerClockRead-th check reads the performance
  // counter, and the console is looked at when a millisecond has passed since the last
  // look. So a key is seen within about a millisecond at little cost per check.
  unsigned checks = 0;
  LONGLONG look_interval = 0;
  LONGLONG last_look = 0;
};

constexpr unsigned kChecksPerClockRead = 16;

Keyboard& keyboard() {
  static Keyboard k;
  return k;
}

void push_key(Keyboard& k, int key) {
  if (k.count == k.keys.size()) return;
  k.keys[(k.head + k.count) % k.keys.size()] = key;
  ++k.count;
}

// Moves every queued console event into the key queue (events that are not keys are
// dropped here, so they do not keep the console signalled).
void drain_console(Keyboard& k) {
  HANDLE h = k.input.get();
  if (h == nullptr) return;
  DWORD pending = 0;
  if (!::GetNumberOfConsoleInputEvents(h, &pending)) {
    // The console went away: no key will come any more.
    k.input.close();
    return;
  }
  std::array<INPUT_RECORD, 32> records{};
  while (pending > 0) {
    const DWORD want = pending < records.size() ? pending : static_cast<DWORD>(records.size());
    DWORD got = 0;
    if (!::ReadConsoleInputW(h, records.data(), want, &got) || got == 0) return;
    for (DWORD i = 0; i < got; ++i)
      for (int key : win32::keys_of_input_record(records[i]))
        push_key(k, key);
    pending -= got < pending ? got : pending;
  }
}

LONGLONG now() {
  LARGE_INTEGER t;
  ::QueryPerformanceCounter(&t);
  return t.QuadPart;
}

// Set while standard input reached a Ctrl+Z: no further line comes from a file or pipe.
bool g_input_ended = false;

constexpr char kEndOfInput = 0x1A;  // Ctrl+Z

// `ended`: the line had its line end (a CR LF pair counts as one).
std::optional<std::string> finish_line(std::string line, bool got_any, bool ended, bool* line_end) {
  if (line_end != nullptr) *line_end = ended;
  if (!got_any) return std::nullopt;
  if (ended && !line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A line typed on the console, with line input and echo on for the read. Ctrl+Z (typed
// then Enter) at the start of a line is the end of input; later in a line it ends the line.
std::optional<std::string> read_console_line(HANDLE h, bool* line_end) {
  DWORD old_mode = 0;
  ::GetConsoleMode(h, &old_mode);
  const DWORD mode = old_mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
  if (mode != old_mode) ::SetConsoleMode(h, mode);
  std::wstring wide;
  bool got_any = false;
  for (;;) {
    std::array<wchar_t, 256> buf{};
    DWORD got = 0;
    if (!::ReadConsoleW(h, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr) || got == 0)
      break;
    got_any = true;
    wide.append(buf.data(), got);
    if (wide.back() == L'\n') break;
  }
  if (mode != old_mode) ::SetConsoleMode(h, old_mode);
  bool ended = !wide.empty() && wide.back() == L'\n';
  if (ended) wide.pop_back();
  const std::size_t eof = wide.find(L'\x1A');
  if (eof == 0) {
    if (line_end != nullptr) *line_end = false;
    return std::nullopt;
  }
  if (eof != std::wstring::npos) {
    wide.resize(eof);
    ended = false;
  }
  // The console program reads Shift-JIS, whatever the console's own code page is.
  std::string line;
  if (!wide.empty()) {
    const int length = wide.size() < INT_MAX ? static_cast<int>(wide.size()) : INT_MAX;
    const int needed =
        ::WideCharToMultiByte(kShiftJis, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed > 0) {
      line.resize(static_cast<std::size_t>(needed));
      const int written = ::WideCharToMultiByte(kShiftJis, 0, wide.data(), length, line.data(),
                                                needed, nullptr, nullptr);
      line.resize(written > 0 ? static_cast<std::size_t>(written) : 0u);
    }
  }
  return finish_line(std::move(line), got_any, ended, line_end);
}

// A line from a redirected standard input, read a byte at a time so nothing past the line
// is taken; bytes pass unchanged. Ctrl+Z ends the input, as in a C program's text mode.
std::optional<std::string> read_redirected_line(HANDLE h, bool* line_end) {
  if (line_end != nullptr) *line_end = false;
  if (g_input_ended) return std::nullopt;
  std::string line;
  bool got_any = false;
  bool ended = false;
  for (;;) {
    char c = 0;
    DWORD got = 0;
    if (!::ReadFile(h, &c, 1, &got, nullptr) || got == 0) break;
    if (c == kEndOfInput) {
      g_input_ended = true;
      break;
    }
    got_any = true;
    if (c == '\n') {
      ended = true;
      break;
    }
    line += c;
  }
  return finish_line(std::move(line), got_any, ended, line_end);
}

}  // namespace

void keyboard_begin() {
  Keyboard& k = keyboard();
  if (k.started) return;
  k.started = true;
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  k.look_interval = frequency.QuadPart / 1000;
  // Key presses are read as input events, which the console delivers in any input mode:
  // no mode needs changing.
  k.input.open();
}

// Nothing was changed in keyboard_begin, so there is nothing to restore.
void keyboard_end() {}

bool has_terminal() {
  keyboard_begin();
  return keyboard().input.get() != nullptr;
}

bool key_waiting() {
  Keyboard& k = keyboard();
  if (!k.started) keyboard_begin();
  if (k.count > 0) return true;
  if (k.input.get() == nullptr) return false;
  if (++k.checks < kChecksPerClockRead) return false;
  k.checks = 0;
  const LONGLONG t = now();
  if (t - k.last_look < k.look_interval) return false;
  k.last_look = t;
  drain_console(k);
  return k.count > 0;
}

void wait_until_key_waiting() {
  Keyboard& k = keyboard();
  if (!k.started) keyboard_begin();
  drain_console(k);
  while (k.count == 0 && k.input.get() != nullptr) {
    // The console handle is signalled while events are queued.
    if (::WaitForSingleObject(k.input.get(), 200) == WAIT_FAILED) ::Sleep(10);
    drain_console(k);
  }
}

int read_key() {
  wait_until_key_waiting();
  Keyboard& k = keyboard();
  if (k.count == 0) return -1;
  const int key = k.keys[k.head];
  k.head = (k.head + 1) % k.keys.size();
  --k.count;
  return key;
}

std::optional<std::string> read_input_line(bool* line_end) {
  keyboard_begin();
  std::fflush(stdout);
  if (line_end != nullptr) *line_end = false;
  HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return std::nullopt;
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode)) return read_console_line(h, line_end);
  return read_redirected_line(h, line_end);
}

}  // namespace ost::platform
