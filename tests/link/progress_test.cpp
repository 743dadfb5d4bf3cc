// The progress display and parse_hex.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ost/link/frame.hpp"
#include "stdout_capture.hpp"

namespace {

using namespace ost::link;

// After which bytes (1-based) the marks appear.
std::vector<std::uint32_t> mark_positions(std::uint32_t total) {
  ost::test::StdoutCapture out;
  Progress p{0, total};
  std::vector<std::uint32_t> positions;
  for (std::uint32_t i = 1; i <= total; ++i) {
    advance_progress(p);
    for (char c : out.take()) {
      EXPECT_EQ(c, '>');
      positions.push_back(i);
    }
  }
  return positions;
}

TEST(Progress, SeventyTwoMarksEvenlySpread) {
  auto one = mark_positions(1);
  EXPECT_EQ(one.size(), 72u);
  for (auto pos : one)
    EXPECT_EQ(pos, 1u);

  auto hundred = mark_positions(100);
  ASSERT_EQ(hundred.size(), 72u);
  EXPECT_EQ(hundred.front(), 2u);  // 72 < 100 after the first byte, 144 after the second
  EXPECT_EQ(hundred.back(), 100u);

  auto big = mark_positions(0x20000);
  ASSERT_EQ(big.size(), 72u);
  EXPECT_EQ(big.back(), 0x20000u);
  std::uint32_t previous = 0;
  for (auto pos : big) {
    const std::uint32_t gap = pos - previous;
    EXPECT_TRUE(gap == 1820 || gap == 1821) << gap;
    previous = pos;
  }
}

TEST(Progress, RulerAndLineEnd) {
  ost::test::StdoutCapture out;
  print_progress_ruler();
  end_progress_line();
  EXPECT_EQ(out.take(),
            "-------+-------+-------+-------+-------+-------+-------+-------+-------+\r\n\r\n");
}

TEST(ParseHex, Table) {
  struct Case {
    const char* text;
    std::uint32_t value;
  };
  for (Case c : {Case{"3BC", 0x3BC}, Case{"3bc", 0x3BC}, Case{"$04", 0}, Case{"1G", 1}, Case{"", 0},
                 Case{"123456789", 0x23456789}, Case{"801FFF00", 0x801FFF00}, Case{"0x10", 0},
                 Case{"fFfFfFfF", 0xFFFFFFFF}, Case{"12 34", 0x12}}) {
    EXPECT_EQ(parse_hex(c.text), c.value) << c.text;
  }
  // The caller keeps the low bits of its field: a five-digit port keeps its last four.
  EXPECT_EQ(static_cast<std::uint16_t>(parse_hex("12378")), 0x2378);
  EXPECT_EQ(static_cast<std::uint8_t>(parse_hex("10")), 0x10);
}

TEST(ParseDecimal, ReadsLikeAtol) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  for (Case c : {Case{"640", 640}, Case{"  12x", 12}, Case{"-1", -1}, Case{"+7", 7},
                 Case{"0x10", 0}, Case{"", 0}, Case{"abc", 0}}) {
    EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
  }
}

TEST(Messages, FiveFixedTextsInOrder) {
  EXPECT_EQ(result_message(MESSAGE_FILE_FAILED), "ファイル関係で失敗しました\r\n");
  EXPECT_EQ(result_message(MESSAGE_CONTROL_FAILED), "制御に失敗しました\r\n");
  EXPECT_EQ(result_message(MESSAGE_CHECKSUM_MISMATCH), "チェックサムが一致しませんでした\r\n");
  EXPECT_EQ(result_message(MESSAGE_COMM_FAILED), "通信に失敗しました\r\n");
  EXPECT_EQ(result_message(MESSAGE_ABORTED), "強制終了しました\r\n");
}

}  // namespace
