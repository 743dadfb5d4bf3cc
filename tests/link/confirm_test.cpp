// The confirmations' pieces: where the samples lie, what is kept of a moving body, the
// comparison, and a video memory confirmation whose windows cross rows, read through the
// in-process virtual console.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ost/link/confirm.hpp"
#include "ost/link/link.hpp"
#include "ost/link/vram_commands.hpp"
#include "port_fixture.hpp"

namespace {

using namespace ost::link;

TEST(Confirm, SampleWindowsCoverStartEndAndSpreadWithoutOverlap) {
  EXPECT_TRUE(sample_ranges(0).empty());
  for (std::uint32_t length : {1u, 100u, kSampleWindows * kSampleWindowBytes}) {
    const auto r = sample_ranges(length);
    ASSERT_EQ(r.size(), 1u) << length;
    EXPECT_EQ(r[0].offset, 0u);
    EXPECT_EQ(r[0].length, length);
  }
  for (std::uint32_t length :
       {kSampleWindows * kSampleWindowBytes + 1, 0x10000u, 0x123457u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(length);
    const auto r = sample_ranges(length);
    ASSERT_EQ(r.size(), kSampleWindows);
    EXPECT_EQ(r.front().offset, 0u);
    EXPECT_EQ(std::uint64_t{r.back().offset} + r.back().length, length);
    for (std::size_t i = 0; i < r.size(); ++i) {
      EXPECT_EQ(r[i].length, kSampleWindowBytes);
      if (i > 0) {
        EXPECT_GE(r[i].offset, r[i - 1].offset + r[i - 1].length);
      }
    }
  }
}

std::uint8_t body_byte(std::uint32_t i) {
  return static_cast<std::uint8_t>(i * 7 + (i >> 8));
}

struct FakeConsole {
  std::uint32_t wrong_at = 0xFFFFFFFF;  // the one body offset that reads differently
  Result fails_with = RESULT_OK;
  unsigned reads = 0;
};

Result fake_read(void* context, std::uint32_t offset, std::span<std::uint8_t> out) {
  auto& fake = *static_cast<FakeConsole*>(context);
  ++fake.reads;
  if (fake.fails_with != RESULT_OK) return fake.fails_with;
  for (std::size_t k = 0; k < out.size(); ++k) {
    const auto at = offset + static_cast<std::uint32_t>(k);
    out[k] = static_cast<std::uint8_t>(body_byte(at) ^ (at == fake.wrong_at ? 0x10 : 0));
  }
  return RESULT_OK;
}

TEST(Confirm, KeptSamplesAreComparedWithWhatIsReadAgain) {
  constexpr std::uint32_t length = 5000;
  BodySamples samples = BodySamples::spread(length);
  for (std::uint32_t i = 0; i < length; ++i)
    samples.note(i, body_byte(i));
  ASSERT_TRUE(samples.complete());
  for (std::size_t w = 0; w < samples.ranges().size(); ++w) {
    const auto kept = samples.bytes(w);
    ASSERT_EQ(kept.size(), kSampleWindowBytes);
    EXPECT_EQ(kept[5], body_byte(samples.ranges()[w].offset + 5));
  }

  struct Case {
    const char* what;
    FakeConsole console;
    Result result;
    std::optional<std::uint32_t> mismatch_at;
  };
  const std::uint32_t inside = samples.ranges()[7].offset + 3;
  const std::uint32_t between = samples.ranges()[7].offset + kSampleWindowBytes + 1;
  const std::vector<Case> cases = {
      {"all agree", {}, RESULT_OK, std::nullopt},
      {"a byte inside a window differs", {inside}, RESULT_CHECKSUM_MISMATCH, inside},
      {"a byte between windows is not read", {between}, RESULT_OK, std::nullopt},
      {"the last byte differs", {length - 1}, RESULT_CHECKSUM_MISMATCH, length - 1},
      {"a read fails", {0xFFFFFFFF, RESULT_CONTROL_FAILED}, RESULT_CONTROL_FAILED, std::nullopt},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<ConfirmMismatch> mismatch;
    EXPECT_EQ(confirm_samples(samples, fake_read, &c.console, &mismatch), c.result);
    ASSERT_EQ(mismatch.has_value(), c.mismatch_at.has_value());
    if (mismatch) {
      EXPECT_EQ(mismatch->offset, *c.mismatch_at);
      EXPECT_EQ(mismatch->expected, body_byte(*c.mismatch_at));
      EXPECT_EQ(mismatch->found, body_byte(*c.mismatch_at) ^ 0x10);
    }
  }
}

// A body that ended early: only what moved is compared.
TEST(Confirm, BodyThatEndedEarlyComparesOnlyWhatMoved) {
  BodySamples samples = BodySamples::whole(100);
  for (std::uint32_t i = 0; i < 40; ++i)
    samples.note(i, body_byte(i));
  EXPECT_FALSE(samples.complete());
  EXPECT_EQ(samples.bytes(0).size(), 40u);
  FakeConsole console{60};
  EXPECT_EQ(confirm_samples(samples, fake_read, &console, nullptr), RESULT_OK);
  console.wrong_at = 39;
  EXPECT_EQ(confirm_samples(samples, fake_read, &console, nullptr), RESULT_CHECKSUM_MISMATCH);
}

// A rectangle 20 pixels wide: its spread windows cross row ends, and each is read as row
// pieces. One pixel changed after the upload is found and named by its place on the screen.
TEST(Confirm, VideoMemoryWindowsAcrossRowsFindTheChangedPixel) {
  ost::test::InProcessConsole console(ost::test::InProcessConsole::settings("commslink"));
  const VramRect rect{100, 50, 20, 40};
  const std::uint32_t length = vram_byte_count(rect);
  BodySamples samples = BodySamples::spread(length);
  ASSERT_EQ(enter_mode(2), RESULT_OK);
  ASSERT_EQ(begin_vram_upload(rect), RESULT_OK);
  for (std::uint32_t i = 0; i < length; ++i) {
    ASSERT_EQ(send_body_byte(body_byte(i)), RESULT_OK);
    samples.note(i, body_byte(i));
  }
  ASSERT_EQ(end_vram_upload(), RESULT_OK);
  std::string facts;
  EXPECT_EQ(confirm_vram_transfer(true, rect, samples, &facts), RESULT_OK) << facts;

  // Byte 130 of the pixels lies in the window from 102, which spans rows 2 to 4: pixel 65,
  // row 3, column 5.
  ASSERT_GE(130u, samples.ranges()[1].offset);
  ASSERT_LT(130u, samples.ranges()[1].offset + kSampleWindowBytes);
  const std::uint8_t changed[2] = {static_cast<std::uint8_t>(body_byte(130) ^ 0xFF),
                                   body_byte(131)};
  ASSERT_EQ(begin_vram_upload(VramRect{105, 53, 1, 1}), RESULT_OK);
  for (std::uint8_t b : changed)
    ASSERT_EQ(send_body_byte(b), RESULT_OK);
  ASSERT_EQ(end_vram_upload(), RESULT_OK);
  EXPECT_EQ(confirm_vram_transfer(true, rect, samples, &facts), RESULT_CHECKSUM_MISMATCH);
  EXPECT_NE(facts.find("the pixel at x 105, y 53 (byte 130 of the pixels) holds"),
            std::string::npos)
      << facts;
  EXPECT_EQ(leave_mode(), RESULT_OK);
}

}  // namespace
