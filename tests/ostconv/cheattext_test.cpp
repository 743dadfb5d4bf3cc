// Cheat code file <-> text conversion, in process.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cheattext.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ost::cheat::Status;

// Drives the in-memory conversion between a cheat list as binary file and as text, in both
// directions. The small helpers wrap a source and a sink around each call: to_text and to_file
// hand back the outcome together with whatever was written, while text_of and file_of also expect
// Status::done. The tests then compare exact bytes, exact text or a round trip, mostly against the
// layout shown by kExample.
Bytes bytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
std::string str(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// The text is filled in whatever the outcome, so the truncation test can look at what was written
// before the data ran out.
ost::cheat::Outcome to_text(const Bytes& file, std::string& text) {
  ost::cheat::SpanSource src(file);
  ost::cheat::VectorSink sink;
  auto r = ost::cheat::file_to_text(src, sink);
  text = str(sink.bytes);
  return r;
}

ost::cheat::Outcome to_file(const std::string& text, Bytes& file) {
  const Bytes in = bytes(text);
  ost::cheat::SpanSource src(in);
  ost::cheat::VectorSink sink;
  auto r = ost::cheat::text_to_file(src, sink);
  file = sink.bytes;
  return r;
}

// A status other than done is recorded as a failure, but the bytes written so far are still
// returned and compared by the caller.
Bytes file_of(const std::string& text) {
  Bytes f;
  EXPECT_EQ(to_file(text, f).status, Status::done) << text;
  return f;
}

std::string text_of(const Bytes& file) {
  std::string t;
  EXPECT_EQ(to_text(file, t).status, Status::done);
  return t;
}

// Title, zero, 0x31 (one cheat), 0x30; then name, zero, 0x31 (one code line), 0x30 for off. That
// header ends at offset 10, so two zeros bring the code to offset 12, where address and value
// follow low byte first: 45 23 01 80 is 80012345. 0xFF ends the list.
const Bytes kExample = {0x41, 0x42, 0x43, 0x00, 0x31, 0x30, 0x58, 0x00, 0x31, 0x30, 0x00,
                        0x00, 0x45, 0x23, 0x01, 0x80, 0x63, 0x00, 0x00, 0x00, 0xFF};
const std::string kExampleText = "\"ABC\"\r\n\"X\" .off\r\n80012345 0063\r\n.end\r\n";

TEST(CheatText, ExampleBothWays) {
  EXPECT_EQ(text_of(kExample), kExampleText);
  EXPECT_EQ(file_of(kExampleText), kExample);
}

// A game with one cheat holding one code line, as a file.
Bytes one_code_file(std::uint32_t address, std::uint32_t value) {
  // Both headers take four bytes, so the code starts at offset 8 without padding. The last 0x31
  // marks the cheat as on, which is why the matching text has no .off.
  Bytes f = {'G', 0, 0x31, 0x30, 'C', 0, 0x31, 0x31};
  for (std::uint32_t w : {address, value})
    for (int i = 0; i < 4; ++i)
      f.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  f.push_back(0xFF);
  return f;
}

TEST(CheatText, CodeLineFormDependsOnTypeAndValue) {
  struct Case {
    std::uint32_t address;
    std::uint32_t value;
    const char* line;
  };
  // Four value digits are written only when the address begins with 3, 8, C or D and the value is
  // below 0x10000. 30001000 with 0x10000 therefore gets eight digits, and so does 20001000 with
  // 0xFF.
  const Case cases[] = {
      {0x30001000, 0x000000FF, "30001000 00FF"},     {0x30001000, 0x00010000, "30001000 00010000"},
      {0x20001000, 0x000000FF, "20001000 000000FF"}, {0x80012345, 0x0000FFFF, "80012345 FFFF"},
      {0xC0000000, 0x00000001, "C0000000 0001"},     {0xD00ABCDE, 0x0000BEEF, "D00ABCDE BEEF"},
      {0xE0000000, 0x00000001, "E0000000 00000001"}, {0x00000000, 0x00000000, "00000000 00000000"},
      {0xFFFFFFFF, 0xFFFFFFFF, "FFFFFFFF FFFFFFFF"},
  };
  for (const auto& c : cases) {
    const std::string expected = std::string("\"G\"\r\n\"C\"\r\n") + c.line + "\r\n.end\r\n";
    EXPECT_EQ(text_of(one_code_file(c.address, c.value)), expected) << c.line;
    EXPECT_EQ(file_of(expected), one_code_file(c.address, c.value)) << c.line;
  }
}

// Code lines inside an open cheat: which ones count, and with which value.
TEST(CheatText, TextLineRules) {
  struct Case {
    const char* line;
    bool accepted;
    std::uint32_t address = 0;
    std::uint32_t value = 0;
  };
  // An accepted line has, after leading blanks, eight hex digits, one separator character and at
  // least four hex digits. The value ends at the first character that is not a hex digit.
  const Case cases[] = {
      {"80012345 0063", true, 0x80012345, 0x63},
      {"80012345:0063", true, 0x80012345, 0x63},
      {"80012345 00000063 comment", true, 0x80012345, 0x63},
      {" \t 80012345 0063", true, 0x80012345, 0x63},
      {"80012345 abcD", true, 0x80012345, 0xABCD},
      {"8001abcd\t12345678", true, 0x8001ABCD, 0x12345678},
      {"80012345 123456789A", true, 0x80012345, 0x3456789A},  // the last eight digits
      {"80012345 0063xyz", true, 0x80012345, 0x63},
      {"80012345 63", false},
      {"80012345 063", false},
      {"8001234 0063", false},
      {"80012345  0063", false},  // the value must start at the tenth character
      {"80012345", false},
      {"80012345\r\n0063", false},  // the value never comes from the next line
      {"80012345 \r\n0063", false},
      {"800123456 0063", false},  // nine address digits
      {"8001234G 0063", false},
      {"; 80012345 0063", false},
      {"", false},
      {".comment 80012345 0063", false},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("\"G\"\r\n\"C\"\r\n") + c.line + "\r\n.end\r\n";
    // A refused line is skipped without an error: the cheat stays, with a code count of 0x30, and
    // file_of still expects done.
    const Bytes expected = c.accepted ? one_code_file(c.address, c.value)
                                      : Bytes{'G', 0, 0x31, 0x30, 'C', 0, 0x30, 0x31, 0xFF};
    EXPECT_EQ(file_of(text), expected) << c.line;
  }
}

TEST(CheatText, OffMarkerAndQuotes) {
  struct Case {
    const char* line;
    const char* name;
    bool on;
  };
  // The marker needs its dot, may be in either case and counts only after the closing quote;
  // inside the quotes it is part of the name.
  const Case cases[] = {
      {"\"X\" .off", "X", false},
      {"\"X\".OFF", "X", false},
      {"\"X\" note .oFf more", "X", false},
      {"\"X\" off", "X", true},
      {"\"X .off\"", "X .off", true},
      {"\"X", "X", true},  // no closing quote: the name runs to the line's end
      {"  \"X\" .Off", "X", false},
      {"\"\"", "", true},
  };
  for (const auto& c : cases) {
    Bytes expected = {'G', 0, 0x31, 0x30};
    for (const char* p = c.name; *p != 0; ++p)
      expected.push_back(static_cast<std::uint8_t>(*p));
    expected.push_back(0);
    expected.push_back(0x30);
    expected.push_back(c.on ? 0x31 : 0x30);
    // Zeros fill up to a multiple of four counted from the file's start, not from the cheat's. The
    // name "X .off" ends its header at 13 and gets three zeros; "X" ends at 8 and gets none.
    while (expected.size() % 4 != 0)
      expected.push_back(0);
    expected.push_back(0xFF);
    EXPECT_EQ(file_of(std::string("\"G\"\r\n") + c.line + "\r\n.end\r\n"), expected) << c.line;
  }
}

TEST(CheatText, LineEndsAndEndLines) {
  const std::string crlf = "\"A\"\r\n\"B\" .off\r\n30001000 00FF\r\n.end\r\n\r\n\"C\"\r\n.end\r\n";
  const Bytes expected = file_of(crlf);
  std::string lf;
  std::string cr;
  // Dropping each CR gives the LF text; turning each LF into a CR as well gives the CR text.
  for (std::size_t i = 0; i < crlf.size(); ++i) {
    if (crlf[i] == '\r') continue;
    lf += crlf[i];
    cr += crlf[i] == '\n' ? '\r' : crlf[i];
  }
  EXPECT_EQ(file_of(lf), expected);
  EXPECT_EQ(file_of(cr), expected);
  // Mixes all three line ends in one text, and shows that the end line is matched in either case
  // and may carry more words.
  EXPECT_EQ(file_of("\"A\"\n\"B\" .off\r30001000 00FF\r\n.END of game\n\n\"C\"\n.eNd"), expected);
  // A game without cheats is its title line followed by the end line.
  EXPECT_EQ(text_of(expected), crlf);
}

TEST(CheatText, TextEndingInsideAGameClosesIt) {
  EXPECT_EQ(file_of("\"ABC\"\r\n\"X\" .off\r\n80012345 0063"), kExample);
  EXPECT_EQ(file_of("\"ABC\""), (Bytes{'A', 'B', 'C', 0, 0x30, 0x30, 0xFF}));
}

TEST(CheatText, ZeroByteEndsTheText) {
  // At a line's start it ends the text; inside a line it ends that line and the text.
  using namespace std::string_literals;
  // The s suffix keeps the bytes after \0 in the string; a plain literal would be cut there on
  // conversion. The game is still open at the zero byte, so it is also closed as at the text's
  // end.
  EXPECT_EQ(file_of("\"ABC\"\r\n\"X\" .off\r\n80012345 0063\r\n\0\"Z\"\r\n.end\r\n"s), kExample);
  EXPECT_EQ(file_of("\"ABC\"\r\n\"X\" .off\r\n80012345 0063\0\r\n\"Z\"\r\n.end\r\n"s), kExample);
}

TEST(CheatText, EmptySources) {
  EXPECT_EQ(file_of(""), Bytes{0xFF});
  EXPECT_EQ(text_of({}), "");
  // A leading 0xFF is an empty list, and the bytes behind it are not read as a game.
  EXPECT_EQ(text_of({0xFF, 'A', 0, 0x30, 0x30, 0xFF}), "");
  // The first game is read even when its title is empty.
  EXPECT_EQ(text_of({0, 0x30, 0x30, 0xFF}), "\"\"\r\n.end\r\n");
}

TEST(CheatText, CountsOfTenAndMore) {
  std::string text = "\"G\"\r\n";
  for (int c = 0; c < 10; ++c) {
    text += "\"c" + std::to_string(c) + "\"\r\n";
    // Only the last cheat has code lines, so the cheats before it keep a fixed size and the
    // offsets below stay simple to compute.
    for (int k = 0; k < (c == 9 ? 12 : 0); ++k)
      text += "8000000" + std::to_string(k % 10) + " 0001\r\n";
  }
  text += ".end\r\n";
  const Bytes f = file_of(text);
  EXPECT_EQ(f[2], 0x3A);
  // Each cheat takes 8 bytes ("cN", zero, count, flag, three alignment bytes).
  EXPECT_EQ(f[4 + 9 * 8 + 3], 0x3C);
  EXPECT_EQ(f.size(), 4 + 10 * 8 + 12 * 8 + 1u);
  EXPECT_EQ(text_of(f), text);
}

TEST(CheatText, CountsOver255StopWithAWellFormedFile) {
  for (bool cheats : {true, false}) {
    std::string text = "\"G\"\r\n";
    if (!cheats) text += "\"C\"\r\n";
    for (int i = 0; i < 256; ++i)
      text += cheats ? "\"n\"\r\n" : "80000000 0001\r\n";
    text += ".end\r\n\"next\"\r\n.end\r\n";
    Bytes f;
    const auto r = to_file(text, f);
    EXPECT_EQ(r.status, Status::too_many);
    EXPECT_EQ(r.where, cheats ? 257u : 258u);  // the line that would be the 256th
    std::string back;
    ASSERT_EQ(to_text(f, back).status, Status::done);
    // The first 255 entries are kept and the game is closed, but the game "next" is not converted.
    std::string expected = "\"G\"\r\n";
    if (!cheats) expected += "\"C\"\r\n";
    for (int i = 0; i < 255; ++i)
      expected += cheats ? "\"n\"\r\n" : "80000000 0001\r\n";
    expected += ".end\r\n";
    EXPECT_EQ(back, expected);
  }
}

TEST(CheatText, TruncatedFileStopsAtTheEndOfTheData) {
  std::string full;
  ASSERT_EQ(to_text(kExample, full).status, Status::done);
  // Starts at 1 because no bytes at all count as an empty list, not as damage.
  for (std::size_t cut = 1; cut < kExample.size(); ++cut) {
    const Bytes part(kExample.begin(), kExample.begin() + static_cast<std::ptrdiff_t>(cut));
    std::string text;
    const auto r = to_text(part, text);
    // Only the end byte may be missing; everything before it belongs to the entry.
    EXPECT_EQ(r.status, cut == kExample.size() - 1 ? Status::done : Status::damaged) << cut;
    // Text written before the break has to be a prefix of the full text, so nothing is invented
    // for the missing bytes.
    EXPECT_EQ(full.compare(0, text.size(), text), 0) << cut;
    if (r.status == Status::damaged) {
      EXPECT_EQ(r.where, cut);
    }
  }
  // Counts far past the end of the data.
  std::string text;
  // 0xFF stands for 207 cheats, and 0x2F, one below 0x30, wraps round to 255 code lines. The title
  // and name are still written, without an end line.
  const auto r = to_text({'A', 0, 0xFF, 0x30, 'B', 0, 0x2F, 0x31}, text);
  EXPECT_EQ(r.status, Status::damaged);
  EXPECT_EQ(text, "\"A\"\r\n\"B\"\r\n");
}

// A generated list: many games, long names, Shift-JIS bytes (including trail bytes that
// look like ASCII), counts above 9, games larger than 8 KiB in either form.
std::string generated_text(unsigned seed) {
  std::mt19937 engine(seed);
  auto rng = [&] { return static_cast<std::uint32_t>(engine()); };
  auto name = [&](std::size_t max_len) {
    // No piece holds a quote, a line end or a zero byte, since these would change how the text is
    // read and break the exact round trip.
    static const std::vector<std::string> pieces = {"\x83\x65\x83\x58\x83\x67",
                                                    "\x96\x5c",
                                                    "\x83\x7c",
                                                    "\x82\xa0",
                                                    "ABC",
                                                    " ",
                                                    "-",
                                                    "x",
                                                    "\xe0\x40",
                                                    "\x81\x40",
                                                    ".off",
                                                    "\xb1\xb2"};
    std::string s;
    const std::size_t len = rng() % (max_len + 1);
    // Whole pieces are added, so a two-byte character is not split and a name can run a few bytes
    // past len.
    while (s.size() < len)
      s += pieces[rng() % pieces.size()];
    return s;
  };
  std::string t;
  const unsigned games = 40 + rng() % 20;
  for (unsigned g = 0; g < games; ++g) {
    if (g > 0) t += "\r\n";
    t += "\"G" + name(300) + "\"\r\n";
    // Game 3 is the large one: 200 cheats of 20 code lines make 32000 bytes of codes alone. There
    // are at least 40 games, so games 3 and 7 exist for every seed.
    const unsigned cheats = g == 3 ? 200 : rng() % 14;
    for (unsigned c = 0; c < cheats; ++c) {
      t += "\"" + name(g == 7 ? 9000 : 80) + "\"" + (rng() % 3 == 0 ? " .off" : "") + "\r\n";
      const unsigned codes = g == 3 ? 20 : rng() % 12;
      for (unsigned k = 0; k < codes; ++k) {
        char line[32];
        const std::uint32_t address = rng();
        const std::uint32_t value = rng() % 2 ? rng() % 0x10000 : rng();
        const unsigned type = address >> 28;
        // Has to follow the converter's own choice of four or eight digits. A longer form would
        // give the same file but come back as different text.
        const bool short_form =
            (type == 3 || type == 8 || type == 0xC || type == 0xD) && value < 0x10000;
        std::snprintf(line, sizeof line, short_form ? "%08X %04X\r\n" : "%08X %08X\r\n",
                      static_cast<unsigned>(address), static_cast<unsigned>(value));
        t += line;
      }
    }
    t += ".end\r\n";
  }
  return t;
}

TEST(CheatText, GeneratedListsRoundTrip) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const std::string text = generated_text(seed);
    // Guards the generator: a list that came out small would pass without testing the large sizes.
    ASSERT_GT(text.size(), 100000u);
    const Bytes file = file_of(text);
    EXPECT_EQ(text_of(file), text) << seed;
    EXPECT_EQ(file_of(text_of(file)), file) << seed;
  }
}

}  // namespace
