// The progress display and the result messages.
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

TEST(Messages, FiveFixedTextsInOrder) {
  EXPECT_EQ(result_message(MESSAGE_FILE_FAILED), "ファイル関係で失敗しました\r\n");
  EXPECT_EQ(result_message(MESSAGE_CONTROL_FAILED), "制御に失敗しました\r\n");
  EXPECT_EQ(result_message(MESSAGE_CHECKSUM_MISMATCH), "チェックサムが一致しませんでした\r\n");
  EXPECT_EQ(result_message(MESSAGE_COMM_FAILED), "通信に失敗しました\r\n");
  EXPECT_EQ(result_message(MESSAGE_ABORTED), "強制終了しました\r\n");
}

}  // namespace
