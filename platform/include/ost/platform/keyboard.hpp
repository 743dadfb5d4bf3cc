// The keyboard of the controlling terminal, for key polling inside transfer loops.
//
// While a tool runs the terminal is in non-canonical, no-echo mode so that a single key is
// seen at once; the previous mode is restored on every exit path (normal exit, exit(),
// and the terminating signals). With no controlling terminal no key is ever waiting.
#pragma once

#include <optional>
#include <string>

namespace ost::platform {

// Puts the controlling terminal into key mode (idempotent). Called by the first key check;
// tools may call it early so that keys typed during start-up are not echoed.
void keyboard_begin();
// Restores the terminal mode saved by keyboard_begin (idempotent; also runs at exit).
void keyboard_end();

// True when a key is waiting. Cheap: no system call unless the terminal signalled input.
bool key_waiting();
// Reads one waiting key (blocks until one is there when none is waiting). -1 without a
// terminal.
int read_key();
// Blocks until a key is waiting, without reading it. Returns at once without a terminal.
void wait_until_key_waiting();

// Reads one line from standard input with the terminal in its normal line mode (echo and
// editing on), for programs that ask the user for text. The line end is not included.
// Nothing at end of input.
std::optional<std::string> read_input_line();

// True when the process has a controlling terminal that keys can come from.
bool has_terminal();

}  // namespace ost::platform
