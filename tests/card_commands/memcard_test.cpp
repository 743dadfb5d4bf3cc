// The virtual console's memory card file system: the formatted card, files made and freed
// with linked blocks and sealed directory frames, the directory records the firmware sends,
// and images from outside whose frames and links cannot be trusted.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "ost/bytes.hpp"
#include "ost/vconsole/memcard.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace ost::vconsole;

Bytes formatted() {
  Bytes image(kCardSize);
  MemoryCard::format(image);
  return image;
}

// Save data of `blocks` blocks with a title frame and a recognisable pattern.
Bytes save_data(std::size_t blocks, const std::string& title, std::uint8_t seed) {
  Bytes d(blocks * kCardBlockSize);
  for (std::size_t i = 0; i < d.size(); ++i)
    d[i] = static_cast<std::uint8_t>(i * 7 + seed);
  d[0] = 'S';
  d[1] = 'C';
  std::fill(d.begin() + 4, d.begin() + 68, 0);
  std::copy(title.begin(), title.end(), d.begin() + 4);
  return d;
}

std::vector<std::string> names(const MemoryCard& card) {
  std::vector<std::string> out;
  for (const auto& f : card.files())
    out.push_back(f.name);
  return out;
}

TEST(MemoryCardModel, FormattedCard) {
  Bytes image = formatted();
  MemoryCard card(image);
  EXPECT_TRUE(card.formatted());
  EXPECT_EQ(card.free_blocks(), 15u);
  EXPECT_TRUE(card.files().empty());
  EXPECT_EQ(image[0], 'M');
  EXPECT_EQ(image[1], 'C');
  EXPECT_EQ(image[127], 'M' ^ 'C');
  for (unsigned b = 1; b <= 15; ++b) {
    const auto f = card.frame(b);
    EXPECT_EQ(ost::get_le32(f, 0), kBlockFree);
    EXPECT_EQ(ost::get_le16(f, 8), kNoNextBlock);
    EXPECT_EQ(f[127], 0xA0);  // A0 ^ FF ^ FF
  }
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 128, image.begin() + 63 * 128));
}

TEST(MemoryCardModel, FilesTakeTheLowestFreeBlocksLinkedInOrder) {
  Bytes image = formatted();
  MemoryCard card(image);
  ASSERT_TRUE(card.create_file("A", save_data(1, "first", 1)));
  ASSERT_TRUE(card.create_file("B", save_data(2, "second", 2)));
  ASSERT_TRUE(card.create_file("C", save_data(1, "third", 3)));
  ASSERT_TRUE(card.remove_file(1));  // B: blocks 2 and 3 become free again
  EXPECT_EQ(card.state(2), kBlockFreedFirst);
  EXPECT_EQ(card.state(3), kBlockFreedLast);
  EXPECT_EQ(names(card), (std::vector<std::string>{"A", "C"}));

  const Bytes d = save_data(3, "fourth", 4);
  ASSERT_TRUE(card.create_file("BESLPS-12345DATA0001", d));  // 20 bytes: the longest name
  EXPECT_EQ(card.free_blocks(), 15u - 5);
  const auto files = card.files();
  ASSERT_EQ(files.size(), 3u);
  const CardFile& f = files[1];  // in directory order: its first block is 2
  EXPECT_EQ(f.first_block, 2u);
  EXPECT_EQ(f.blocks, (std::vector<unsigned>{2, 3, 5}));
  EXPECT_TRUE(f.chain_complete);
  EXPECT_EQ(f.size, 3 * kCardBlockSize);
  EXPECT_EQ(f.title, "fourth");

  EXPECT_EQ(ost::get_le32(card.frame(2), 0), kBlockFirst);
  EXPECT_EQ(ost::get_le16(card.frame(2), 8), 2);  // next is block 3, stored as 3 - 1
  EXPECT_EQ(ost::get_le32(card.frame(3), 0), kBlockMiddle);
  EXPECT_EQ(ost::get_le16(card.frame(3), 8), 4);
  EXPECT_EQ(ost::get_le32(card.frame(5), 0), kBlockLast);
  EXPECT_EQ(ost::get_le16(card.frame(5), 8), kNoNextBlock);
  for (unsigned b = 1; b <= 15; ++b)
    EXPECT_TRUE(card.frame_intact(b)) << b;
  EXPECT_TRUE(std::equal(d.begin(), d.begin() + 8192, image.begin() + 2 * 8192));
  EXPECT_TRUE(std::equal(d.begin() + 2 * 8192, d.end(), image.begin() + 5 * 8192));

  const auto r = card.record(f);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 10)), "BESLPS-12345DATA0001");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 36)), "fourth");
  EXPECT_EQ(r[kRecordFirstBlock], 2);
  EXPECT_EQ(r[kRecordBlockCount], 3);
  EXPECT_EQ(ost::get_le32(r, 0), kBlockFirst);
}

TEST(MemoryCardModel, RefusedFilesLeaveTheCardUnchanged) {
  Bytes image = formatted();
  MemoryCard card(image);
  ASSERT_TRUE(card.create_file("BIG", save_data(14, "", 0)));
  const Bytes before = image;
  EXPECT_FALSE(card.create_file("TWO", save_data(2, "", 0)));  // one block left
  EXPECT_FALSE(card.create_file(std::string(21, 'N'), save_data(1, "", 0)));
  EXPECT_FALSE(card.create_file("", save_data(1, "", 0)));
  EXPECT_EQ(card.refuse_create("TWO", 2), "card full");
  EXPECT_EQ(image, before);
  EXPECT_TRUE(card.create_file("ONE", save_data(1, "", 0)));
  EXPECT_EQ(card.free_blocks(), 0u);

  Bytes blank(kCardSize, 0);
  MemoryCard unformatted(blank);
  EXPECT_TRUE(unformatted.files().empty());
  EXPECT_EQ(unformatted.free_blocks(), 0u);
  EXPECT_FALSE(unformatted.create_file("X", save_data(1, "", 0)));
}

TEST(MemoryCardModel, DamagedFramesAndLinksFromOutside) {
  Bytes image = formatted();
  MemoryCard card(image);
  ASSERT_TRUE(card.create_file("LOOP", save_data(3, "t", 0)));  // blocks 1, 2, 3
  ASSERT_TRUE(card.create_file("BAD", save_data(1, "t", 0)));   // block 4
  ASSERT_TRUE(card.create_file("OUT", save_data(2, "t", 0)));   // blocks 5, 6
  auto reseal = [&](unsigned b) { card.frame(b)[127] = MemoryCard::frame_checksum(card.frame(b)); };
  ost::put_le32(card.frame(3), 0, kBlockMiddle);  // 1 -> 2 -> 3 -> 2 -> ...: a cycle
  ost::put_le16(card.frame(3), 8, 1);
  reseal(3);
  ost::put_le16(card.frame(5), 8, 40);  // a link past the card
  reseal(5);
  card.frame(4)[20] ^= 1;   // a frame whose checksum no longer fits
  card.frame(9)[0] = 0x00;  // a free frame damaged the same way

  const auto files = card.files();
  ASSERT_EQ(names(card), (std::vector<std::string>{"LOOP", "OUT"}));
  EXPECT_EQ(files[0].blocks, (std::vector<unsigned>{1, 2, 3}));
  EXPECT_FALSE(files[0].chain_complete);
  EXPECT_EQ(files[1].blocks, (std::vector<unsigned>{5}));
  EXPECT_FALSE(files[1].chain_complete);
  EXPECT_EQ(card.free_blocks(), 15u - 6 - 1);  // blocks 4 and 9 are not reused

  ASSERT_TRUE(card.remove_file(0));
  EXPECT_EQ(card.state(1), kBlockFreedFirst);
  EXPECT_EQ(card.state(2), kBlockFreedMiddle);
  EXPECT_EQ(card.state(3), kBlockFreedMiddle);
  EXPECT_EQ(card.state(6), kBlockLast);  // not reached through the links: left alone
  EXPECT_FALSE(card.remove_file(5));
}

}  // namespace
