// Keys from a terminal's bytes: escape sequences of arrow, function and editing keys are one
// key each and never a character, a lone Escape is a key once nothing follows it, and an
// unfinished or broken sequence never leaks its bytes as characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ost/platform/keyboard.hpp"
#include "posix/terminal_keys.hpp"

namespace {

using ost::platform::kExtendedKey;
using ost::platform::posix::decode_terminal_key;
using ost::platform::posix::kUnnamedKeyCode;

constexpr int ext(int code) {
  return kExtendedKey + code;
}

// Every key the bytes make, decoding as a key check does when no more bytes will come.
std::vector<int> keys_of(const std::string& text) {
  std::vector<int> keys;
  std::vector<unsigned char> bytes(text.begin(), text.end());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto d = decode_terminal_key(std::span(bytes).subspan(at), true);
    EXPECT_GT(d.length, 0u);
    if (d.length == 0) break;
    keys.push_back(d.key);
    at += d.length;
  }
  return keys;
}

TEST(TerminalKeys, SequencesAreOneKeyEach) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"characters", "aA\r", {'a', 'A', '\r'}},
      {"Up, Down, Right, Left",
       "\x1b[A\x1b[B\x1b[C\x1b[D",
       {ext(0x48), ext(0x50), ext(0x4D), ext(0x4B)}},
      {"application mode arrows", "\x1bOA\x1bOD", {ext(0x48), ext(0x4B)}},
      {"Ctrl+Up and Shift+Left", "\x1b[1;5A\x1b[1;2D", {ext(0x48), ext(0x4B)}},
      {"Home and End",
       "\x1b[H\x1b[F\x1bOH\x1b[1~\x1b[4~",
       {ext(0x47), ext(0x4F), ext(0x47), ext(0x47), ext(0x4F)}},
      {"Insert, Delete, Page Up, Page Down",
       "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {ext(0x52), ext(0x53), ext(0x49), ext(0x51)}},
      {"F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {ext(0x3B), ext(0x3C), ext(0x3D), ext(0x3E)}},
      {"F5, F10, F11, F12",
       "\x1b[15~\x1b[21~\x1b[23~\x1b[24~",
       {ext(0x3F), ext(0x44), ext(0x85), ext(0x86)}},
      {"Shift+F5", "\x1b[15;2~", {ext(0x3F)}},
      {"Linux console F1 and F5", "\x1b[[A\x1b[[E", {ext(0x3B), ext(0x3F)}},
      {"Shift+Tab", "\x1b[Z", {ext(0x0F)}},
      {"unnamed sequences",
       "\x1b[200~\x1b[?1;2c\x1b[99~",
       {ext(kUnnamedKeyCode), ext(kUnnamedKeyCode), ext(kUnnamedKeyCode)}},
      {"Alt+A is not A",
       "\x1b"
       "A\x1b"
       "a",
       {ext(kUnnamedKeyCode), ext(kUnnamedKeyCode)}},
      {"lone Escape, then A", "\x1b", {0x1B}},
      {"Escape twice", "\x1b\x1b[A", {0x1B, ext(0x48)}},
      {"sequence broken by a control byte", "\x1b[1\rA", {ext(kUnnamedKeyCode), '\r', 'A'}},
      {"unfinished sequence when nothing more comes", "\x1b[1;5", {ext(kUnnamedKeyCode)}},
      {"unfinished SS3", "\x1bO", {ext(kUnnamedKeyCode)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keys_of(c.bytes), c.keys) << c.what;
  }
}

TEST(TerminalKeys, UnfinishedSequenceWaitsForItsRest) {
  // While more may come, an unfinished sequence is no key yet; once it is whole it is one.
  for (const std::string start : {"\x1b", "\x1b[", "\x1b[1;", "\x1b[1;5", "\x1bO", "\x1b[["}) {
    std::vector<unsigned char> bytes(start.begin(), start.end());
    EXPECT_EQ(decode_terminal_key(bytes, false).key, -1) << start.size();
  }
  const std::string whole = "\x1b[1;5Ax";
  std::vector<unsigned char> bytes(whole.begin(), whole.end());
  const auto d = decode_terminal_key(bytes, false);
  EXPECT_EQ(d.key, ext(0x48));
  EXPECT_EQ(d.length, 6u);
}

TEST(TerminalKeys, LongSequences) {
  // Whole, however long: one key, its final letter included.
  EXPECT_EQ(keys_of("\x1b[" + std::string(100, '1') + "A"), std::vector<int>{ext(0x48)});
  // Unfinished and long: a key of its own without waiting for more.
  const std::string start = "\x1b[" + std::string(40, '1');
  std::vector<unsigned char> bytes(start.begin(), start.end());
  const auto d = decode_terminal_key(bytes, false);
  EXPECT_EQ(d.key, ext(kUnnamedKeyCode));
  EXPECT_EQ(d.length, bytes.size());
}

}  // namespace
