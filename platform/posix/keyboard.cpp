#include "ost/platform/keyboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "ost/platform/clock.hpp"
#include "posix/terminal_keys.hpp"

#include "common/unfinished_registry.hpp"

namespace ost::platform {

namespace {

// Everything here is touched by one thread and by the signal handlers below; the handlers
// only use async-signal-safe calls on the saved terminal mode.
int g_tty = -1;
bool g_started = false;
bool g_terminal_gone = false;
volatile std::sig_atomic_t g_raw_active = 0;
struct termios g_saved {};
struct termios g_raw {};
std::atomic<bool> g_input_signalled{true};
unsigned g_checks_since_read = 0;

// Bytes read from the terminal that are not yet a key, and the next whole key (-1: none).
// Keys that are not characters arrive as escape sequences of several bytes and are taken
// whole, so no byte of an arrow or function key is ever seen as a character of its own.
unsigned char g_bytes[256];
std::size_t g_byte_count = 0;
int g_key = -1;

// A key check that saw no signal still reads the terminal now and then, so a terminal that
// does not deliver input signals still has its keys noticed.
constexpr unsigned kChecksPerForcedRead = 1u << 16;

// An ESC with nothing after it is the Escape key only when the rest of a sequence has not
// come within this time; terminals send a sequence's bytes together, but a remote login may
// split them.
constexpr std::uint64_t kEscapeWaitMs = 200;
bool g_escape_pending = false;
std::uint64_t g_escape_since = 0;

void restore_mode_signal_safe() {
  if (g_raw_active && g_tty >= 0) {
    ::tcsetattr(g_tty, TCSANOW, &g_saved);
    g_raw_active = 0;
  }
}

void apply_raw_mode() {
  if (g_tty >= 0 && ::tcsetattr(g_tty, TCSANOW, &g_raw) == 0) g_raw_active = 1;
}

void on_terminate_signal(int sig) {
  restore_mode_signal_safe();
  // Unfinished output files are removed, or kept with a line on standard error.
  detail::settle_unfinished_outputs_after_signal();
  std::signal(sig, SIG_DFL);
  ::raise(sig);
}

void on_stop_signal(int) {
  restore_mode_signal_safe();
  std::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
}

void on_continue_signal(int) {
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTSTP, &sa, nullptr);
  if (g_tty >= 0) {
    ::tcsetattr(g_tty, TCSANOW, &g_raw);
    g_raw_active = 1;
  }
}

void on_input_signal(int) {
  g_input_signalled.store(true, std::memory_order_relaxed);
}

void install(int sig, void (*handler)(int)) {
  struct sigaction old {};
  ::sigaction(sig, nullptr, &old);
  // A signal the caller chose to ignore stays ignored.
  if (old.sa_handler == SIG_IGN && sig != SIGIO && sig != SIGCONT) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
}

void drain_terminal() {
  if (g_tty < 0 || g_terminal_gone) return;
  g_checks_since_read = 0;
  while (g_byte_count < sizeof g_bytes) {
    ssize_t n = ::read(g_tty, g_bytes + g_byte_count, sizeof g_bytes - g_byte_count);
    if (n > 0) {
      g_byte_count += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (n < 0 && errno != EAGAIN)) g_terminal_gone = true;
    break;
  }
}

bool terminal_usable() {
  return g_tty >= 0 && !g_terminal_gone;
}

// Makes the next whole key of the bytes read so far ready in g_key; true when one is ready.
// An unfinished escape sequence becomes a key once its wait is over or the terminal is gone.
bool decode_next_key() {
  if (g_key >= 0) return true;
  if (g_byte_count == 0) return false;
  const std::span<const unsigned char> bytes(g_bytes, g_byte_count);
  posix::DecodedKey d = posix::decode_terminal_key(bytes, !terminal_usable());
  if (d.key < 0) {
    const std::uint64_t now = monotonic_ms();
    if (!g_escape_pending) {
      g_escape_pending = true;
      g_escape_since = now;
      return false;
    }
    if (now - g_escape_since < kEscapeWaitMs) return false;
    d = posix::decode_terminal_key(bytes, true);
  }
  g_escape_pending = false;
  g_key = d.key;
  std::memmove(g_bytes, g_bytes + d.length, g_byte_count - d.length);
  g_byte_count -= d.length;
  return true;
}

// Milliseconds until the wait for the rest of an escape sequence is over.
int escape_wait_left_ms() {
  const std::uint64_t waited = monotonic_ms() - g_escape_since;
  return waited >= kEscapeWaitMs ? 0 : static_cast<int>(kEscapeWaitMs - waited);
}

}  // namespace

void detail::install_terminate_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // A handler that is there already stays: another copy of this library in the process
    // (the virtual console's port library has one) must not take the program's place.
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_DFL) continue;
    install(sig, on_terminate_signal);
  }
}

void keyboard_begin() {
  if (g_started) return;
  g_started = true;
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  if (::tcgetattr(fd, &g_saved) != 0) {
    ::close(fd);
    return;
  }
  g_tty = fd;
  g_raw = g_saved;
  g_raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // VMIN 1 with a non-blocking descriptor: a read with nothing typed fails with EAGAIN,
  // and a read of 0 bytes means the terminal hung up.
  g_raw.c_cc[VMIN] = 1;
  g_raw.c_cc[VTIME] = 0;

  detail::install_terminate_handlers();
  install(SIGTSTP, on_stop_signal);
  install(SIGCONT, on_continue_signal);
  install(SIGIO, on_input_signal);
  std::atexit(keyboard_end);

  // Input arriving on this descriptor raises SIGIO, so a key check needs no system call
  // while nothing was typed. The descriptor is our own open of the terminal, so these flags
  // do not touch standard input shared with the shell.
  ::fcntl(fd, F_SETOWN, ::getpid());
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl | O_ASYNC | O_NONBLOCK);
  apply_raw_mode();
  g_input_signalled.store(true);
}

void keyboard_end() {
  if (g_tty < 0) return;
  restore_mode_signal_safe();
}

bool has_terminal() {
  keyboard_begin();
  return terminal_usable();
}

bool key_waiting() {
  if (!g_started) keyboard_begin();
  if (decode_next_key()) return true;
  if (!terminal_usable()) return false;
  // While an escape sequence is unfinished its rest is read at every check, so it is never
  // decided to be a lone Escape while its bytes are already there.
  if (g_input_signalled.exchange(false, std::memory_order_relaxed) || g_escape_pending ||
      ++g_checks_since_read >= kChecksPerForcedRead) {
    drain_terminal();
  }
  return decode_next_key();
}

void wait_until_key_waiting() {
  while (!key_waiting()) {
    if (!terminal_usable()) return;
    struct pollfd p {
      g_tty, POLLIN, 0
    };
    const int r = ::poll(&p, 1, g_escape_pending ? escape_wait_left_ms() : 200);
    if (r > 0) g_input_signalled.store(true);
  }
}

int read_key() {
  wait_until_key_waiting();
  if (g_key < 0) return -1;
  const int k = g_key;
  g_key = -1;
  return k;
}

std::optional<std::string> read_input_line(bool* line_end) {
  keyboard_begin();
  bool was_raw = g_raw_active != 0;
  if (was_raw) restore_mode_signal_safe();
  std::string line;
  bool got_any = false;
  bool ended = false;
  for (;;) {
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got_any = true;
    if (c == '\n') {
      ended = true;
      break;
    }
    line += c;
  }
  if (ended && !line.empty() && line.back() == '\r') line.pop_back();
  if (was_raw) apply_raw_mode();
  if (line_end != nullptr) *line_end = ended;
  if (!got_any) return std::nullopt;
  return line;
}

}  // namespace ost::platform
