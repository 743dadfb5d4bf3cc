// The keyboard of the controlling terminal (POSIX) or of the console window (Windows), for
// key polling inside transfer loops.
//
// POSIX: while a tool runs the terminal is in non-canonical, no-echo mode so that a single
// key is seen at once; the previous mode is restored on every exit path (normal exit, exit(),
// and the terminating signals). Windows: key presses are read from the console's input
// queue, also when standard input is redirected. With no terminal or console no key is ever
// waiting.
#pragma once

#include <optional>
#include <string>

namespace ost::platform {

// Puts the controlling terminal into key mode (idempotent). Called by the first key check;
// tools may call it early so that keys typed during start-up are not echoed.
void keyboard_begin();
// Restores the terminal mode saved by keyboard_begin (idempotent; also runs at exit).
void keyboard_end();

// Keys that are not characters (arrows, function keys, ...) are read as one key whose code is
// kExtendedKey plus the key's own code, so no such key is ever taken for a character. On a
// POSIX terminal they arrive as escape sequences, which are read whole; an Escape press on
// its own is the key 0x1B, seen once no further byte of a sequence follows it (a fraction of
// a second).
inline constexpr int kExtendedKey = 0x100;

// True when a key is waiting. Cheap: no system call on most checks.
bool key_waiting();
// Reads one waiting key (blocks until one is there when none is waiting): a character code
// 0-255, or kExtendedKey + code. -1 without a terminal.
int read_key();
// Blocks until a key is waiting, without reading it. Returns at once without a terminal.
void wait_until_key_waiting();

// Reads one line from standard input with the terminal in its normal line mode (echo and
// editing on), for programs that ask the user for text. The line end is not included (a CR
// LF pair counts as one line end); `line_end`, when given, tells whether the line had one, so
// a last line that ended with the input is told apart. Nothing at end of input.
std::optional<std::string> read_input_line(bool* line_end = nullptr);

// True when the process has a controlling terminal (a console on Windows) that keys can
// come from.
bool has_terminal();

}  // namespace ost::platform
