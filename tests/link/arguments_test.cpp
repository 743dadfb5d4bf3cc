// Reading the transfer tools' arguments: each kind's accepted spellings, its range, and the
// line that names a refused argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ost/link/frame.hpp"

namespace {

using namespace ost::link;
using K = ArgumentKind;

struct Good {
  ArgumentKind kind;
  const char* text;
  std::uint32_t value;
};

TEST(Arguments, AcceptedSpellingsAndEdgesOfEachField) {
  for (Good c : {
           Good{K::link, "0", 0},
           Good{K::link, "3", 3},
           Good{K::link, "$3", 3},
           Good{K::link, "0x02", 2},
           Good{K::link, "0X1", 1},
           Good{K::link, "00000003", 3},
           Good{K::port, "378", 0x378},
           Good{K::port, "3bc", 0x3BC},
           Good{K::port, "0x378", 0x378},
           Good{K::port, "$3BC", 0x3BC},
           Good{K::port, "FFFF", 0xFFFF},
           Good{K::port, "0000FFFF", 0xFFFF},
           Good{K::slot, "0", 0},
           Good{K::slot, "$01", 1},
           Good{K::byte, "$10", 0x10},
           Good{K::byte, "ff", 0xFF},
           Good{K::byte, "0x0", 0},
           Good{K::word, "$04", 4},
           Good{K::word, "$801FFF00", 0x801FFF00},
           Good{K::word, "0xFFFFFFFF", 0xFFFFFFFF},
           Good{K::word, "0000000080000", 0x80000},
           Good{K::vram_x, "0", 0},
           Good{K::vram_x, "1023", 1023},
           Good{K::vram_x, "0008", 8},
           Good{K::vram_y, "511", 511},
           Good{K::vram_width, "1", 1},
           Good{K::vram_width, "1024", 1024},
           Good{K::vram_height, "512", 512},
       }) {
    const ArgumentReading r = read_argument(c.kind, c.text);
    EXPECT_EQ(r.problem, "") << c.text;
    EXPECT_EQ(r.value, c.value) << c.text;
  }
}

struct Bad {
  ArgumentKind kind;
  const char* text;
  const char* problem;
};

TEST(Arguments, RefusedTextsSayWhatIsWrong) {
  for (Bad c : {
           Bad{K::port, "", "it is empty"},
           Bad{K::vram_x, "", "it is empty"},
           Bad{K::port, "$", "it has no digits after its prefix"},
           Bad{K::port, "0x", "it has no digits after its prefix"},
           Bad{K::port, "37G", "'G' is not a hexadecimal digit"},
           Bad{K::word, "512K", "'K' is not a hexadecimal digit"},
           Bad{K::word, "$$4", "'$' is not a hexadecimal digit"},
           Bad{K::word, "0x0x4", "'x' is not a hexadecimal digit"},
           Bad{K::word, "-1", "'-' is not a hexadecimal digit"},
           Bad{K::word, "12 34", "a space is not a hexadecimal digit"},
           Bad{K::word, "1\x1b", "the byte 1Bh is not a hexadecimal digit"},
           Bad{K::link, "4", "it is more than 3"},
           Bad{K::link, "10", "it is more than 3"},
           Bad{K::slot, "2", "it is more than 1"},
           Bad{K::port, "12378", "it is more than FFFF"},
           Bad{K::byte, "101", "it is more than FF"},
           Bad{K::word, "100000000", "it is more than FFFFFFFF"},
           Bad{K::word, "FFFFFFFFFFFFFFFFFFFF", "it is more than FFFFFFFF"},
           Bad{K::vram_x, "0x10", "'x' is not a decimal digit"},
           Bad{K::vram_x, "-1", "'-' is not a decimal digit"},
           Bad{K::vram_y, "+7", "'+' is not a decimal digit"},
           Bad{K::vram_y, "1A", "'A' is not a decimal digit"},
           Bad{K::vram_x, "$8", "'$' is not a decimal digit"},
           Bad{K::vram_x, "1024", "it is more than 1023"},
           Bad{K::vram_y, "512", "it is more than 511"},
           Bad{K::vram_width, "0", "it is less than 1"},
           Bad{K::vram_height, "000", "it is less than 1"},
           Bad{K::vram_width, "1025", "it is more than 1024"},
           Bad{K::vram_height, "99999999999999999999", "it is more than 512"},
       }) {
    EXPECT_EQ(read_argument(c.kind, c.text).problem, c.problem) << c.text;
  }
  // A file name is taken as it is, whatever it holds.
  EXPECT_EQ(read_argument(K::text, "").problem, "");
}

constexpr ToolArgument kVid[] = {
    {"link", K::link}, {"port", K::port},    {"load", K::word},     {"x", K::vram_x},
    {"y", K::vram_y},  {"w", K::vram_width}, {"h", K::vram_height}, {"filename", K::text},
};

ToolArguments read(std::vector<const char*> texts) {
  return read_arguments(kVid, texts);
}

TEST(Arguments, ToolListGivesValuesInOrder) {
  const ToolArguments r = read({"3", "0x3BC", "$1", "1000", "500", "24", "12", "OUT.BMP"});
  EXPECT_EQ(r.problem_line, "");
  EXPECT_EQ(r.values, (std::vector<std::uint32_t>{3, 0x3BC, 1, 1000, 500, 24, 12, 0}));
}

TEST(Arguments, FirstWrongArgumentIsNamedWithWhatItTakes) {
  EXPECT_EQ(read({"4", "ZZZ", "0", "0", "0", "1", "1", "F"}).problem_line,
            "Argument link '4': it is more than 3; link takes 0 (CommsLink), 1 (ExStand), "
            "2 (FreeWing) or 3 (XLink).\n");
  EXPECT_EQ(read({"3", "378", "0", "0", "0", "0", "1", "F"}).problem_line,
            "Argument w '0': it is less than 1; w takes a decimal width from 1 to 1024 that ends "
            "inside video memory (x + w at most 1024).\n");
}

TEST(Arguments, RectangleMustEndInsideVideoMemory) {
  struct Case {
    const char *x, *y, *w, *h;
    const char* wrong;  // the argument named, or nullptr when the rectangle fits
  };
  for (Case c : {Case{"0", "0", "1024", "512", nullptr}, Case{"1023", "511", "1", "1", nullptr},
                 Case{"1000", "0", "25", "1", "w"}, Case{"0", "500", "1", "13", "h"},
                 Case{"1023", "0", "1024", "1", "w"}}) {
    const ToolArguments r = read({"3", "378", "0", c.x, c.y, c.w, c.h, "F"});
    if (c.wrong == nullptr) {
      EXPECT_EQ(r.problem_line, "") << c.x << " " << c.y;
    } else {
      EXPECT_EQ(r.problem_line.rfind(std::string("Argument ") + c.wrong + " '", 0), 0u)
          << r.problem_line;
      EXPECT_NE(r.problem_line.find("past video memory's"), std::string::npos) << r.problem_line;
    }
  }
  EXPECT_EQ(read({"3", "378", "0", "1000", "0", "25", "1", "F"}).problem_line,
            "Argument w '25': with x 1000 the rectangle ends at 1025, past video memory's 1024; "
            "w takes a decimal width from 1 to 1024 that ends inside video memory (x + w at most "
            "1024).\n");
}

}  // namespace
