// Console text: how Shift-JIS bytes split into characters, a character cut between writes
// included, and what a program writes to a pipe in a UTF-8 and in the C locale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/shift_jis.hpp"
#include "ost/platform/system.hpp"
#include "tool_runner.hpp"

namespace {

using ost::platform::ShiftJisSplitter;

// The characters of the pieces fed in order, each in brackets, then what is still held.
std::string split(const std::vector<std::string>& pieces) {
  ShiftJisSplitter s;
  std::string out;
  for (const auto& piece : pieces)
    s.feed(piece, [&](std::string_view ch) { out += "[" + std::string(ch) + "]"; });
  if (s.holding()) out += "held " + s.release();
  EXPECT_FALSE(s.holding());
  return out;
}

TEST(ShiftJisSplitter, CharactersWholeOrCutBetweenPieces) {
  struct Case {
    std::vector<std::string> pieces;
    std::string characters;
  };
  const Case cases[] = {
      {{"ab"}, "[a][b]"},
      {{"\x92\xca\x90M"}, "[\x92\xca][\x90M]"},              // 通信, the second trail byte 'M'
      {{"\x92", "\xca", "\x90", "M"}, "[\x92\xca][\x90M]"},  // a byte at a time
      {{"x\x92", "\xca"}, "[x][\x92\xca]"},
      {{"\x95\x5C"}, "[\x95\x5C]"},               // a trail byte that looks like a backslash
      {{"\x81\x81\x81"}, "[\x81\x81]held \x81"},  // a trail byte that looks like a lead byte
      {{"\xB1\xDF"}, "[\xB1][\xDF]"},             // half-width katakana are one byte each
      {{"\x92\r\n"}, "[\x92][\r][\n]"},           // a lead byte before a byte that cannot end it
      {{"\x92", "\x7F"}, "[\x92][\x7F]"},         // ... also when it was held
      {{"\x92", ""}, "held \x92"},                // an empty piece changes nothing
      {{"\xFD\x80\xA0"}, "[\xFD][\x80][\xA0]"},
  };
  for (const auto& c : cases) {
    std::string where;
    for (const auto& p : c.pieces)
      where += "{" + p + "}";
    EXPECT_EQ(split(c.pieces), c.characters) << where;
  }
}

// The probe's output on a pipe, with the locale set for it.
ost::test::RunResult probe(const std::string& mode, const std::string& locale) {
  ost::test::RunOptions o;
  o.terminal = false;
  o.separate_error = true;
  o.env.push_back("LC_ALL=" + locale);
  return ost::test::run_program(OST_CONSOLE_PROBE, {mode}, o);
}

TEST(ConsoleText, ShiftJisIsShownInTheLocalesEncodingOnAPipe) {
  if (ost::platform::kWindows)
    GTEST_SKIP() << "Windows shows console text by the console window, not by a locale";
  struct Case {
    const char* locale;
    std::string text;  // the probe's "text" mode: fixed texts and a character cut in two
    std::string sjis;  // its "sjis" mode: a byte at a time, bytes that are no character
  };
  const Case cases[] = {
      {"C.UTF-8", "通信に失敗しました\r\n[通信]>a\r\nb\n",
       "テスト ｱ|\x85\x40\xFD\x80\x92\r\n\x92!\r\nテ\x83"},
      // The C locale has no Japanese: fixed texts keep their UTF-8, as most terminals show
      // it, and console text its own bytes.
      {"C", "通信に失敗しました\r\n[\x92\xca\x90M]>a\r\nb\n",
       "\x83\x65\x83\x58\x83\x67 \xB1|\x85\x40\xFD\x80\x92\r\n\x92!\r\n\x83\x65\x83"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    auto r = probe("text", c.locale);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, c.text);
    EXPECT_EQ(r.error, "強制終了しました\r\n");
    r = probe("sjis", c.locale);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, c.sjis);
  }
}

}  // namespace
