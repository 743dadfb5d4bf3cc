// Turns the bytes a terminal sends for key presses into keys. A key that is not a character
// (an arrow, a function key, Home, End ...) arrives as an escape sequence: ESC [ parameters
// final (CSI), ESC O final (SS3), ESC [ [ letter (the Linux console's F1-F5). Such a sequence
// is one key, kExtendedKey plus a code, so none of its bytes is ever taken for a character.
// Kept apart from the system calls so it can be checked with tables.
#pragma once

#include <cstddef>
#include <span>

namespace ost::platform::posix {

// An unfinished escape sequence this long is taken as one key without waiting for its end, so
// the bytes waiting to be decoded never fill their buffer.
inline constexpr std::size_t kMaxKeySequence = 32;

// The code after kExtendedKey of a sequence this decoder does not name (and of Alt with a
// character, ESC followed by it).
inline constexpr int kUnnamedKeyCode = 0xFF;

struct DecodedKey {
  int key = -1;            // the key, or -1 when the bytes do not make a whole key yet
  std::size_t length = 0;  // how many bytes the key takes
};

// The first key of `bytes` (not empty). A byte other than ESC is that character. ESC begins an
// escape sequence; while the sequence is not whole, the result is no key, unless
// `no_more_coming` (the rest did not come in time, or the terminal has gone): then a lone ESC
// is the Escape key (0x1B) and the unfinished sequence one extended key.
//
// Named keys get the codes a PC keyboard's extended keys have (Up 0x48, Down 0x50, Left 0x4B,
// Right 0x4D, Home 0x47, End 0x4F, Page Up 0x49, Page Down 0x51, Insert 0x52, Delete 0x53,
// F1-F10 0x3B-0x44, F11 0x85, F12 0x86, Shift+Tab 0x0F), whatever modifiers the sequence
// carries; other sequences kUnnamedKeyCode.
DecodedKey decode_terminal_key(std::span<const unsigned char> bytes, bool no_more_coming);

}  // namespace ost::platform::posix
