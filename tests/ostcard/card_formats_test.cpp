// The card formats library on cards built byte by byte: image forms there and back, single
// saves out and in, inserting, deleting and bringing back saves, formatting, the directory
// check with its repairs, and icon decoding. Where the virtual console's card model reads the
// same image, its view is the independent judge of the directory the library wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "card_builder.hpp"
#include "ost/formats/card_edit.hpp"
#include "ost/formats/card_icon.hpp"
#include "ost/formats/card_image.hpp"
#include "ost/formats/single_save.hpp"
#include "ost/vconsole/memcard.hpp"

namespace {

namespace ci = ost::cardimage;
namespace ss = ost::singlesave;
using ost::test::card::Bytes;
using ost::test::card::CardFixture;
using ost::test::card::kBlock;
using ost::test::card::kCard;

CardFixture two_saves() {
  CardFixture c;
  c.add_save({1}, "BISLPS-00001ONE", "\x83\x65\x83\x58\x83\x67");  // "テスト"
  c.add_save({2, 4, 3}, "BASLUS-00002TWO", "Second");
  return c;
}

// What the virtual console's model sees: names and block lists in directory order.
std::vector<std::pair<std::string, std::vector<unsigned>>> model_view(Bytes image) {
  std::vector<std::pair<std::string, std::vector<unsigned>>> out;
  for (const auto& f : ost::vconsole::MemoryCard(image).files()) {
    EXPECT_TRUE(f.chain_complete) << f.name;
    out.emplace_back(f.name, f.blocks);
  }
  return out;
}

TEST(CardImageForms, EveryWritableFormComesBackByteExact) {
  const Bytes image = two_saves().image;
  for (const auto form : {ci::Container::raw, ci::Container::dexdrive, ci::Container::vgs}) {
    std::string why;
    const auto file = ci::make_image_file(form, image, &why);
    ASSERT_TRUE(file) << why;
    EXPECT_EQ(file->size(), ci::info(form).file_size());
    const auto loaded = ci::load_image(*file);
    ASSERT_TRUE(loaded.found) << loaded.problem;
    EXPECT_EQ(loaded.found->container, form);
    EXPECT_EQ(loaded.image, image);
  }
  // The DexDrive header mirrors each block's state and link bytes.
  const auto gme = ci::make_image_file(ci::Container::dexdrive, image, nullptr);
  EXPECT_EQ((*gme)[22 + 1], 0x51);  // block 2: the first block of TWO
  EXPECT_EQ((*gme)[22 + 3], 0x52);  // block 4: its middle block
  EXPECT_EQ((*gme)[38 + 1], 3);     // block 2 links to block 4 (stored as 3)
}

TEST(CardImageForms, PspImagesAreReadButNotWritten) {
  const Bytes image = two_saves().image;
  Bytes vmp(128, 0);
  vmp[1] = 'P';
  vmp[2] = 'M';
  vmp[3] = 'V';
  vmp.insert(vmp.end(), image.begin(), image.end());
  const auto loaded = ci::load_image(vmp);
  ASSERT_TRUE(loaded.found);
  EXPECT_EQ(loaded.found->container, ci::Container::psp);
  EXPECT_EQ(loaded.image, image);
  std::string why;
  EXPECT_FALSE(ci::make_image_file(ci::Container::psp, image, &why));
  EXPECT_NE(why.find("signature"), std::string::npos);
}

TEST(CardImageForms, OutputFormByExtension) {
  const std::pair<const char*, std::optional<ci::Container>> cases[] = {
      {"a.mcr", ci::Container::raw}, {"dir.x/A.MCD", ci::Container::raw},
      {"a.mc", ci::Container::raw},  {"a.bin", ci::Container::raw},
      {"a.srm", ci::Container::raw}, {"a.GME", ci::Container::dexdrive},
      {"a.vgs", ci::Container::vgs}, {"a.mem", ci::Container::vgs},
      {"a.vmp", ci::Container::psp}, {"a.txt", std::nullopt},
      {"noextension", std::nullopt},
  };
  for (const auto& [name, form] : cases)
    EXPECT_EQ(ci::container_for_name(name), form) << name;
}

TEST(SingleSaves, ExtractThenInsertIntoAnEmptyCardKeepsTheSaveBytes) {
  const CardFixture src = two_saves();
  const auto file = ci::file_at(src.image, 2);
  ASSERT_TRUE(file);
  ss::Save save{file->name, ci::contents(src.image, *file), {}};
  std::copy_n(src.image.begin() + 2 * 128, 128, save.frame.begin());
  for (const auto format : {ss::Format::save_file, ss::Format::mcs}) {
    std::string why;
    const auto bytes = ss::write(format, save, &why);
    ASSERT_TRUE(bytes) << why;
    const auto parsed = ss::parse(*bytes);
    ASSERT_EQ(parsed.format, format) << parsed.problem;
    EXPECT_EQ(parsed.save.name, "BASLUS-00002TWO");

    CardFixture empty;
    const auto slot = ci::insert_save(empty.image, parsed.save.name, parsed.save.data, &why);
    ASSERT_TRUE(slot) << why;
    const auto back = ci::file_at(empty.image, *slot);
    ASSERT_TRUE(back);
    EXPECT_EQ(ci::contents(empty.image, *back), src.data({2, 4, 3}));
    EXPECT_TRUE(ci::check_card(empty.image).empty());
  }
  EXPECT_FALSE(ss::write(ss::Format::psv, save, nullptr));
}

Bytes psv(std::string_view name, const Bytes& data) {
  Bytes f(0x84, 0);
  f[1] = 'V';
  f[2] = 'S';
  f[3] = 'P';
  ost::test::card::put32(f, 0x38, 0x14);
  ost::test::card::put32(f, 0x3C, 1);
  ost::test::card::put32(f, 0x40, static_cast<std::uint32_t>(data.size()));
  ost::test::card::put32(f, 0x44, 0x84);
  std::copy(name.begin(), name.end(), f.begin() + 0x64);
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

TEST(SingleSaves, PsvIsReadByContent) {
  const Bytes data = two_saves().data({2, 4});
  const auto parsed = ss::parse(psv("BESLES-00003PSV", data));
  ASSERT_EQ(parsed.format, ss::Format::psv) << parsed.problem;
  EXPECT_EQ(parsed.save.name, "BESLES-00003PSV");
  EXPECT_EQ(parsed.save.data, data);
}

TEST(SingleSaves, DamagedFilesAreRefused) {
  const Bytes block = two_saves().data({1});
  Bytes long_size = psv("BESLES-1", block);
  ost::test::card::put32(long_size, 0x40, 2 * kBlock);  // more data than the file holds
  Bytes partial = psv("BESLES-1", block);
  ost::test::card::put32(partial, 0x40, 100);
  Bytes no_name(128, 0);
  no_name[0] = 0x51;
  no_name.insert(no_name.end(), block.begin(), block.end());
  Bytes not_a_save(54 + kBlock + 1, 0);
  const Bytes cases[] = {long_size, partial, no_name, not_a_save, Bytes(10, 0)};
  for (const auto& c : cases) {
    const auto p = ss::parse(c);
    EXPECT_FALSE(p.format) << c.size();
    EXPECT_FALSE(p.problem.empty());
  }
}

TEST(CardEdits, InsertLinksFreshBlocksBeforeDeletedOnesAndRefusesWhatDoesNotFit) {
  CardFixture c = two_saves();
  ASSERT_TRUE(ci::delete_save(c.image, 1, nullptr));
  const Bytes data = c.data({2, 4, 3});
  std::string why;
  // Fresh blocks 5 and 6 are taken before block 1, which still holds the deleted save.
  const auto slot = ci::insert_save(c.image, "NEW", std::span(data).first(2 * kBlock), &why);
  ASSERT_EQ(slot, 5u) << why;
  const auto view = model_view(c.image);
  ASSERT_EQ(view.size(), 2u);
  EXPECT_EQ(view[1].first, "NEW");
  EXPECT_EQ(view[1].second, (std::vector<unsigned>{5, 6}));
  EXPECT_EQ(ci::file_at(c.image, 5)->size, 2 * kBlock);

  const Bytes before = c.image;
  const std::pair<std::string, std::size_t> refused[] = {
      {"NEW", kBlock},                    // name taken
      {"", kBlock},                       // empty name
      {"NAME-LONGER-THAN-20-B", kBlock},  // 21 bytes
      {"PARTIAL", kBlock + 1},            // not whole blocks
      {"HUGE", 11 * kBlock},              // 10 free blocks (9 fresh, 1 deleted)
  };
  for (const auto& [name, size] : refused) {
    const Bytes bytes(size, 1);
    EXPECT_FALSE(ci::insert_save(c.image, name, bytes, &why)) << name;
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(c.image, before) << name;
  }
  // Exactly the free blocks fit, the deleted save's block last.
  ASSERT_TRUE(ci::insert_save(c.image, "FULL", Bytes(10 * kBlock, 2), &why)) << why;
  EXPECT_EQ(ci::free_blocks(c.image), 0u);
  EXPECT_EQ(ci::file_at(c.image, 7)->blocks.back(), 1u);
}

TEST(CardEdits, DeleteThenUndeleteRestoresTheCardByteForByte) {
  CardFixture c = two_saves();
  const Bytes original = c.image;
  ASSERT_TRUE(ci::delete_save(c.image, 2, nullptr));
  EXPECT_EQ(model_view(c.image).size(), 1u);
  EXPECT_EQ(ci::free_blocks(c.image), 14u);
  const auto deleted = ci::deleted_files(c.image);
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_TRUE(deleted[0].intact);
  EXPECT_EQ(deleted[0].blocks, (std::vector<unsigned>{2, 4, 3}));
  std::string why;
  ASSERT_TRUE(ci::undelete_save(c.image, 2, &why)) << why;
  EXPECT_EQ(c.image, original);

  EXPECT_FALSE(ci::delete_save(c.image, 5, &why));    // no save there
  EXPECT_FALSE(ci::undelete_save(c.image, 2, &why));  // not deleted
}

TEST(CardEdits, UndeleteRefusesASaveWhoseBlocksWereTakenOrWhoseNameIsBack) {
  CardFixture c = two_saves();
  ASSERT_TRUE(ci::delete_save(c.image, 2, nullptr));
  CardFixture reused = c;
  // Block 4, the deleted save's middle block, was used again and freed since.
  reused.set_frame(4, 0xA0, 0, 0xFFFF, "");
  std::string why;
  const Bytes before = reused.image;
  EXPECT_FALSE(ci::undelete_save(reused.image, 2, &why));
  EXPECT_EQ(reused.image, before);
  EXPECT_NE(why.find("used again"), std::string::npos) << why;

  ASSERT_TRUE(ci::insert_save(c.image, "BASLUS-00002TWO", Bytes(kBlock, 0), nullptr));
  EXPECT_FALSE(ci::undelete_save(c.image, 2, &why));
  EXPECT_NE(why.find("another save"), std::string::npos) << why;
}

TEST(CardEdits, FormatMatchesTheConsolesFreshCard) {
  Bytes ours(kCard, 0x5A);
  ci::format_card(ours);
  Bytes model(kCard, 0x33);
  ost::vconsole::MemoryCard::format(model);
  EXPECT_EQ(ours, model);
  EXPECT_TRUE(ci::check_card(ours).empty());
}

struct Planted {
  const char* what;
  void (*plant)(CardFixture&);
  ci::Damage damage;
  unsigned block;
  bool repairable;
};

const Planted kPlanted[] = {
    {"header checksum", [](CardFixture& c) { c.image[5] = 1; }, ci::Damage::header, 0, true},
    {"header copy", [](CardFixture& c) { c.image[63 * 128 + 5] = 1; }, ci::Damage::header_copy, 63,
     true},
    {"frame checksum", [](CardFixture& c) { c.image[3 * 128 + 127] ^= 0xFF; },
     ci::Damage::frame_checksum, 3, false},
    {"unknown state", [](CardFixture& c) { c.set_frame(9, 0x77, 0, 0xFFFF, ""); },
     ci::Damage::unknown_state, 9, false},
    {"link to a free block",
     [](CardFixture& c) {
       c.set_frame(4, 0x52, 0, 9, "");  // block 4 now links to free block 10
     },
     ci::Damage::broken_chain, 2, false},
    {"size field",
     [](CardFixture& c) { c.set_frame(1, 0x51, 3 * kBlock, 0xFFFF, "BISLPS-00001ONE"); },
     ci::Damage::size_field, 1, true},
    {"orphan block", [](CardFixture& c) { c.set_frame(12, 0x53, 0, 0xFFFF, ""); },
     ci::Damage::orphan_block, 12, true},
    // Which of the two is the one to keep only the user knows.
    {"two saves of one name", [](CardFixture& c) { c.add_save({7}, "BISLPS-00001ONE"); },
     ci::Damage::duplicate_name, 1, false},
};

TEST(CardCheck, FindsEachPlantedDamageAndRepairsOnlyWhatNeedsNoGuess) {
  EXPECT_TRUE(ci::check_card(two_saves().image).empty());
  for (const Planted& p : kPlanted) {
    CardFixture c = two_saves();
    p.plant(c);
    const auto found = ci::check_card(c.image);
    ASSERT_FALSE(found.empty()) << p.what;
    EXPECT_EQ(found[0].damage, p.damage) << p.what << ": " << found[0].text;
    EXPECT_EQ(found[0].block, p.block) << p.what;
    EXPECT_EQ(found[0].repairable, p.repairable) << p.what;

    const Bytes before = c.image;
    const std::size_t repaired = ci::repair_card(c.image);
    if (p.repairable) {
      EXPECT_EQ(repaired, 1u) << p.what;
      EXPECT_TRUE(ci::check_card(c.image).empty()) << p.what;
    } else {
      EXPECT_EQ(repaired, 0u) << p.what;
      EXPECT_EQ(c.image, before) << p.what;
    }
  }
}

TEST(CardCheck, AnOrphanBlockIsRepairedIntoADeletedBlockThatKeepsItsData) {
  CardFixture c = two_saves();
  c.set_frame(12, 0x53, 0, 0xFFFF, "");
  const Bytes data = c.data({12});
  ci::repair_card(c.image);
  EXPECT_EQ(c.data({12}), data);
  EXPECT_EQ(c.image[12 * 128], 0xA3);
  EXPECT_EQ(ci::free_blocks(c.image), 11u);
}

TEST(CardIcon, FramesSideBySideWithThePaletteAndColourZeroTransparent) {
  CardFixture c;
  c.add_save({1}, "ICON", "", 2);
  Bytes& im = c.image;
  const std::size_t at = kBlock;
  ost::test::card::put16(im, at + 96 + 2 * 1, 0x001F);  // colour 1: red
  ost::test::card::put16(im, at + 96 + 2 * 2, 0x7C00);  // colour 2: blue
  ost::test::card::put16(im, at + 96 + 2 * 3, 0x8000);  // colour 3: black, drawn (not 0)
  std::fill_n(im.begin() + at + 128, 256, std::uint8_t{0});
  im[at + 128 + 0] = 0x21;           // frame 0, row 0: pixel 0 colour 1, pixel 1 colour 2
  im[at + 128 + 8 * 15 + 7] = 0x30;  // frame 0, row 15: pixel 14 colour 0, pixel 15 colour 3
  im[at + 256 + 8 * 2 + 0] = 0x02;   // frame 1, row 2: pixel 0 colour 2
  std::string why;
  const auto icon = ci::decode_icon(std::span(im).subspan(at, kBlock), &why);
  ASSERT_TRUE(icon) << why;
  EXPECT_EQ(icon->frames, 2u);
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 16u);
  auto px = [&](unsigned x, unsigned y) {
    const auto* p = &icon->rgba[(y * icon->width + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(px(0, 0), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(px(1, 0), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(px(2, 0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(px(14, 15), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(px(15, 15), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(px(16, 2), (std::vector<int>{0, 0, 255, 255}));

  im[at + 2] = 0x00;  // no icon frames
  EXPECT_FALSE(ci::decode_icon(std::span(im).subspan(at, kBlock), &why));
  im[at] = 'X';  // no title frame
  EXPECT_FALSE(ci::decode_icon(std::span(im).subspan(at, kBlock), &why));
}

TEST(CardListing, RegionsAndTitles) {
  const CardFixture c = two_saves();
  EXPECT_EQ(ci::region("BISLPS-00001ONE"), "Japan");
  EXPECT_EQ(ci::region("BASLUS-1"), "America");
  EXPECT_EQ(ci::region("BESLES-1"), "Europe");
  EXPECT_EQ(ci::region("E00-PROG"), "-");
  EXPECT_EQ(ci::title(std::span(c.image).subspan(kBlock, kBlock)), "\x83\x65\x83\x58\x83\x67");
}

}  // namespace
