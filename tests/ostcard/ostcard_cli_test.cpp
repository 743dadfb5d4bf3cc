// ostcard as a user runs it: verbs, messages, exit statuses and the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "card_builder.hpp"
#include "files.hpp"
#include "ost/formats/card_edit.hpp"
#include "ost/formats/card_image.hpp"
#include "ost/formats/png.hpp"
#include "tool_runner.hpp"

namespace {

namespace fs = std::filesystem;
using ost::test::read_bytes;
using ost::test::write_bytes;
using ost::test::card::Bytes;
using ost::test::card::CardFixture;
using ost::test::card::kBlock;

struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

Run ostcard(const ost::test::TempDir& dir, const std::vector<std::string>& args,
            const std::string& locale = "C.UTF-8") {
  ost::test::RunOptions o;
  o.terminal = false;
  o.separate_error = true;
  o.cwd = dir.path();
  o.env = {"LC_ALL=" + locale};
  const auto r = ost::test::run_program(ost::test::built_program("ostcard"), args, o);
  return {r.exit_code, r.output, r.error};
}

CardFixture sample() {
  CardFixture c;
  c.add_save({1}, "BISLPS-00001ONE", "\x83\x65\x83\x58\x83\x67");  // "テスト" in Shift-JIS
  c.add_save({2, 4, 3}, "BASLUS-00002TWO", "Second");
  return c;
}

TEST(OstcardCli, ListShowsSavesTitlesAndFreeBlocks) {
  ost::test::TempDir dir;
  CardFixture c = sample();
  c.add_save({9}, "BESLES-GONE", "Gone");
  c.set_frame(9, 0xA1, kBlock, 0xFFFF, "BESLES-GONE");
  write_bytes(dir.file("card.mcr"), c.image);

  const auto text = ostcard(dir, {"list", "card.mcr"});
  EXPECT_EQ(text.status, 0) << text.err;
  // Titles are written in the locale's encoding: UTF-8 here on POSIX; on Windows, written to
  // a pipe, console text keeps its Shift-JIS bytes.
  EXPECT_NE(text.out.find("   1  BISLPS-00001ONE       Japan         1  " +
                          ost::test::tool_text("テスト") + "\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("   2  BASLUS-00002TWO       America       3  Second\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("   9  BESLES-GONE           deleted, can be brought back"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("free blocks: 11\n"), std::string::npos) << text.out;

  const auto json = ostcard(dir, {"list", "--json", "card.mcr"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("{\"slot\": 1, \"name\": \"BISLPS-00001ONE\", \"region\": \"Japan\", "
                          "\"blocks\": 1, \"complete\": true, \"title\": \"テスト\"}"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"recoverable\": true"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"free_blocks\": 11}"), std::string::npos) << json.out;
}

// --json is UTF-8 whatever the locale (in the C locale the text listing keeps the card's
// Shift-JIS bytes), with quotes, backslashes and control characters escaped and a byte that
// is no Shift-JIS character replaced, so the output always parses.
TEST(OstcardCli, JsonIsEscapedUtf8InAnyLocale) {
  ost::test::TempDir dir;
  CardFixture c;
  // "テ", a quote, "A", a backslash, a control character, a lead byte cut short.
  c.add_save({1}, "BISLPS-00001Q\"T", "\x83\x65\"A\\\x01\x83");
  write_bytes(dir.file("card.mcr"), c.image);
  const auto json = ostcard(dir, {"list", "--json", "card.mcr"}, "C");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"name\": \"BISLPS-00001Q\\\"T\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"title\": \"テ\\\"A\\\\\\u0001\xEF\xBF\xBD\"}"), std::string::npos)
      << json.out;
}

TEST(OstcardCli, ConvertThroughEveryFormAndBackIsByteExact) {
  ost::test::TempDir dir;
  const Bytes image = sample().image;
  write_bytes(dir.file("start.mcr"), image);
  const std::vector<std::string> chain = {"start.mcr", "a.gme", "b.vgs", "c.mem",
                                          "d.bin",     "e.srm", "f.mcd", "g.mc"};
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    const auto r = ostcard(dir, {"convert", chain[i], chain[i + 1]});
    ASSERT_EQ(r.status, 0) << chain[i + 1] << ": " << r.err;
  }
  EXPECT_EQ(read_bytes(dir.file("g.mc")), image);
  EXPECT_EQ(read_bytes(dir.file("a.gme")).size(), 3904u + 131072u);
  EXPECT_EQ(read_bytes(dir.file("c.mem")).size(), 64u + 131072u);

  // A PSP image is read (recognised by content whatever its name) but never written.
  Bytes vmp(128, 0);
  vmp[1] = 'P';
  vmp[2] = 'M';
  vmp[3] = 'V';
  vmp.insert(vmp.end(), image.begin(), image.end());
  write_bytes(dir.file("psp.dat"), vmp);
  const auto from_vmp = ostcard(dir, {"convert", "psp.dat", "h.mcr"});
  EXPECT_EQ(from_vmp.status, 0) << from_vmp.err;
  EXPECT_EQ(read_bytes(dir.file("h.mcr")), image);
  const auto to_vmp = ostcard(dir, {"convert", "h.mcr", "out.vmp"});
  EXPECT_EQ(to_vmp.status, 4);
  EXPECT_NE(to_vmp.err.find("signature"), std::string::npos) << to_vmp.err;
  EXPECT_FALSE(fs::exists(dir.file("out.vmp")));

  write_bytes(dir.file("short.mcr"), Bytes(1000, 0));
  const auto bad = ostcard(dir, {"convert", "short.mcr", "x.mcr"});
  EXPECT_EQ(bad.status, 4);
  EXPECT_NE(bad.err.find("not a card image"), std::string::npos) << bad.err;
}

TEST(OstcardCli, ExtractThenInsertIntoAnEmptyCardGivesTheSameSave) {
  ost::test::TempDir dir;
  const CardFixture c = sample();
  write_bytes(dir.file("card.mcr"), c.image);
  ASSERT_EQ(ostcard(dir, {"format", "empty.gme"}).status, 0);
  for (const std::string out : {"two.mcs", "TWO.M00"}) {
    const auto ex = ostcard(dir, {"extract", "card.mcr", "2", out});
    ASSERT_EQ(ex.status, 0) << ex.err;
    write_bytes(dir.file("target.gme"), read_bytes(dir.file("empty.gme")));
    const auto in = ostcard(dir, {"insert", "target.gme", out});
    ASSERT_EQ(in.status, 0) << in.err;
    EXPECT_EQ(in.out, "'BASLUS-00002TWO' is in slot 1\n");
    const auto loaded = ost::cardimage::load_image(read_bytes(dir.file("target.gme")));
    ASSERT_TRUE(loaded.found);
    EXPECT_EQ(loaded.found->container, ost::cardimage::Container::dexdrive);
    const auto files = ost::cardimage::files(loaded.image);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ost::cardimage::contents(loaded.image, files[0]), c.data({2, 4, 3}));
  }
  const Bytes save_file = read_bytes(dir.file("TWO.M00"));
  EXPECT_EQ(save_file.size(), 54u + 3 * kBlock);
  EXPECT_EQ(std::string(save_file.begin(), save_file.begin() + 16),
            std::string("BASLUS-00002TWO\0", 16));

  // Refusals and failures leave the card as it was. Statuses: 1 wrong arguments, 2 a file
  // that cannot be read or written, 4 refused for what the card or save holds.
  const Bytes card_before = read_bytes(dir.file("card.mcr"));
  const auto taken = ostcard(dir, {"insert", "card.mcr", "two.mcs"});
  EXPECT_EQ(taken.status, 4);
  EXPECT_NE(taken.err.find("already holds a save named 'BASLUS-00002TWO'"), std::string::npos)
      << taken.err;
  const auto psv = ostcard(dir, {"extract", "card.mcr", "2", "two.psv"});
  EXPECT_EQ(psv.status, 4);
  EXPECT_FALSE(fs::exists(dir.file("two.psv")));
  const struct {
    std::vector<std::string> args;
    int status;
  } refusals[] = {
      {{"extract", "card.mcr", "5", "x.mcs"}, 4},       // an empty slot
      {{"extract", "card.mcr", "16", "x.mcs"}, 1},      // no slot number
      {{"extract", "card.mcr", "2", "./card.mcr"}, 2},  // the output is the card itself
      {{"extract", "missing.mcr", "2", "x.mcs"}, 2},    // a card that cannot be read
      {{"insert", "card.mcr", "missing.mcs"}, 2},       // a save that cannot be read
      {{"insert", "card.mcr", "card.mcr"}, 4},          // a card is no single save
      {{"delete", "card.mcr", "0"}, 1},                 // no slot number
      {{"convert", "card.mcr", "x.txt"}, 1},            // an extension naming no form
      {{"convert", "card.mcr", "nofolder/x.mcr"}, 2},   // an output that cannot be created
  };
  for (const auto& r : refusals) {
    const auto run = ostcard(dir, r.args);
    EXPECT_EQ(run.status, r.status)
        << r.args[0] << " " << r.args[1] << " " << r.args[2] << ": " << run.err;
    EXPECT_EQ(run.err.rfind("ostcard: ", 0), 0u) << run.err;
  }
  EXPECT_FALSE(fs::exists(dir.file("x.mcs")));
  EXPECT_EQ(read_bytes(dir.file("card.mcr")), card_before);
}

TEST(OstcardCli, DeleteUndeleteFormatAndCheck) {
  ost::test::TempDir dir;
  const CardFixture c = sample();
  write_bytes(dir.file("card.mcr"), c.image);
  ASSERT_EQ(ostcard(dir, {"delete", "card.mcr", "2"}).status, 0);
  EXPECT_EQ(ost::cardimage::files(read_bytes(dir.file("card.mcr"))).size(), 1u);
  ASSERT_EQ(ostcard(dir, {"undelete", "card.mcr", "2"}).status, 0);
  EXPECT_EQ(read_bytes(dir.file("card.mcr")), c.image);
  EXPECT_EQ(ostcard(dir, {"undelete", "card.mcr", "2"}).status, 4);

  const auto refused = ostcard(dir, {"format", "card.mcr"});
  EXPECT_EQ(refused.status, 4);
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(read_bytes(dir.file("card.mcr")), c.image);

  EXPECT_EQ(ostcard(dir, {"check", "card.mcr"}).status, 0);
  CardFixture damaged = c;
  damaged.set_frame(1, 0x51, 5 * kBlock, 0xFFFF, "BISLPS-00001ONE");  // wrong size field
  damaged.image[3 * 128 + 127] ^= 1;                                  // frame checksum
  write_bytes(dir.file("bad.mcr"), damaged.image);
  const auto found = ostcard(dir, {"check", "bad.mcr"});
  EXPECT_EQ(found.status, 4);
  EXPECT_NE(found.out.find("size field says 40960 bytes"), std::string::npos) << found.out;
  EXPECT_NE(found.out.find("block 3 has a wrong checksum"), std::string::npos) << found.out;
  EXPECT_EQ(read_bytes(dir.file("bad.mcr")), damaged.image);
  const auto repaired = ostcard(dir, {"check", "--repair", "bad.mcr"});
  EXPECT_EQ(repaired.status, 4);  // the checksum stays: repairing it would be a guess
  EXPECT_NE(repaired.out.find("repaired 1; 2 left"), std::string::npos) << repaired.out;

  ASSERT_EQ(ostcard(dir, {"format", "--force", "card.mcr"}).status, 0);
  Bytes fresh(131072, 0);
  ost::cardimage::format_card(fresh);
  EXPECT_EQ(read_bytes(dir.file("card.mcr")), fresh);
}

// A card that holds anything a save could be made of is not erased without --force, however
// damaged its header or directory: the refusal says what it found and how to get the saves
// back, and the card stays as it was. Only a card that holds nothing of the kind is formatted.
TEST(OstcardCli, FormatRefusesAnyCardThatStillHoldsSaves) {
  const auto deleted_only = [] {
    CardFixture c;
    c.add_save({5}, "BESLES-GONE", "Gone");
    c.set_frame(5, 0xA1, kBlock, 0xFFFF, "BESLES-GONE");
    return c.image;
  };
  const auto damaged_header = [](Bytes image) {
    image[5] ^= 1;
    return image;
  };
  struct Case {
    const char* what;
    Bytes image;
    std::vector<std::string> said;  // parts of the refusal
  };
  std::vector<Case> refused = {
      {"header damaged, its copy intact",
       damaged_header(sample().image),
       {"4 directory frames of saves and 2 data blocks beginning with a save's title frame, "
        "though its header frame is damaged"}},
      {"header and its copy damaged", damaged_header(sample().image), {"4 directory frames"}},
      {"header damaged, a deleted save only",
       damaged_header(deleted_only()),
       {"1 directory frame of deleted saves and 1 data block", "header frame is damaged"}},
      {"intact header, a deleted save only",
       deleted_only(),
       {"the card holds 1 directory frame of deleted saves and 1 data block beginning with a "
        "save's title frame; not formatted"}},
      {"directory wiped, title frames left", sample().image, {"holds 2 data blocks beginning"}},
      {"every directory frame's checksum and a state's upper byte damaged",
       damaged_header(sample().image),
       {"4 directory frames of saves"}},
  };
  refused[1].image[63 * 128 + 5] ^= 1;
  std::fill_n(refused[4].image.begin(), kBlock, std::uint8_t{0});
  for (unsigned b = 1; b <= 15; ++b)
    refused[5].image[b * 128 + 127] ^= 0x40;
  refused[5].image[2 * 128 + 1] = 0x01;  // block 2's state 0x51 reads 0x151

  ost::test::TempDir dir;
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    write_bytes(dir.file("card.mcr"), c.image);
    const auto r = ostcard(dir, {"format", "card.mcr"});
    EXPECT_EQ(r.status, 4);
    for (const std::string& part : c.said)
      EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("'ostcard check --repair card.mcr' may bring saves back"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("'ostcard format --force card.mcr' erases everything"), std::string::npos)
        << r.err;
    EXPECT_EQ(read_bytes(dir.file("card.mcr")), c.image);
  }
  // What the refusal suggests brings the saves of a card with a damaged header back.
  write_bytes(dir.file("card.mcr"), refused[0].image);
  EXPECT_EQ(ostcard(dir, {"check", "--repair", "card.mcr"}).status, 0);
  EXPECT_EQ(read_bytes(dir.file("card.mcr")), sample().image);

  Bytes fresh(131072, 0);
  ost::cardimage::format_card(fresh);
  const std::pair<const char*, Bytes> blank[] = {
      {"all 0x00", Bytes(131072, 0x00)}, {"all 0xFF", Bytes(131072, 0xFF)}, {"formatted", fresh}};
  for (const auto& [what, image] : blank) {
    SCOPED_TRACE(what);
    write_bytes(dir.file("blank.mcr"), image);
    const auto r = ostcard(dir, {"format", "blank.mcr"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(dir.file("blank.mcr")), fresh);
  }
}

// Two live saves of one name are damage that check reports with their slots; which one to
// keep is the user's choice, so --repair leaves both.
TEST(OstcardCli, CheckReportsTwoSavesOfOneName) {
  ost::test::TempDir dir;
  CardFixture c = sample();
  c.add_save({7}, "BISLPS-00001ONE", "Copy");
  write_bytes(dir.file("card.mcr"), c.image);
  const std::string finding =
      "2 saves bear the name 'BISLPS-00001ONE', in slots 1 and 7: keep one and remove the "
      "others with ostcard delete\n";
  const auto found = ostcard(dir, {"check", "card.mcr"});
  EXPECT_EQ(found.status, 4);
  EXPECT_EQ(found.out, finding);
  const auto repair = ostcard(dir, {"check", "--repair", "card.mcr"});
  EXPECT_EQ(repair.status, 4);
  EXPECT_EQ(repair.out, finding + "repaired 0; 1 left\n");
  EXPECT_EQ(read_bytes(dir.file("card.mcr")), c.image);

  ASSERT_EQ(ostcard(dir, {"delete", "card.mcr", "7"}).status, 0);
  EXPECT_EQ(ostcard(dir, {"check", "card.mcr"}).status, 0);
}

TEST(OstcardCli, IconIsAPngOfTheFramesWithThePalette) {
  ost::test::TempDir dir;
  CardFixture c;
  c.add_save({1}, "ICON", "", 3);
  Bytes& im = c.image;
  ost::test::card::put16(im, kBlock + 96 + 2, 0x03E0);  // colour 1: green
  std::fill_n(im.begin() + kBlock + 128, 3 * 128, std::uint8_t{0});
  im[kBlock + 128 + 2 * 128 + 8 * 15 + 7] = 0x10;  // frame 2, row 15, pixel 15: colour 1
  write_bytes(dir.file("card.mcr"), im);
  const auto r = ostcard(dir, {"icon", "card.mcr", "1", "icon.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string why;
  const auto png = ost::formats::decode_png(read_bytes(dir.file("icon.png")), &why);
  ASSERT_TRUE(png) << why;
  ASSERT_EQ(png->width, 48u);
  ASSERT_EQ(png->height, 16u);
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 48; ++x) {
      const auto* p = &png->pixels[(y * 48 + x) * 4];
      const bool green = x == 47 && y == 15;
      const std::vector<int> want =
          green ? std::vector<int>{0, 255, 0, 255} : std::vector<int>{0, 0, 0, 0};
      EXPECT_EQ(std::vector<int>(p, p + 4), want) << x << "," << y;
    }
  EXPECT_EQ(ostcard(dir, {"icon", "card.mcr", "2", "none.png"}).status, 4);
  EXPECT_FALSE(fs::exists(dir.file("none.png")));
}

// A save file ostpack makes goes onto a card, lists under its name and title, and comes
// back out byte for byte.
TEST(OstcardCli, OstpackOutputsListAndExtract) {
  ost::test::TempDir dir;
  Bytes exe(2048 + 9000, 0);
  const std::string magic = "PS-X EXE";
  std::copy(magic.begin(), magic.end(), exe.begin());
  for (std::size_t i = 2048; i < exe.size(); ++i)
    exe[i] = static_cast<std::uint8_t>(i * 13);
  write_bytes(dir.file("PROG.PSX"), exe);
  ost::test::RunOptions o;
  o.terminal = false;
  o.cwd = dir.path();
  const auto packed = ost::test::run_program(ost::test::built_program("ostpack"),
                                             {"PROG.PSX", "PROGRAM", "Title", "NOICON.BMP"}, o);
  ASSERT_EQ(packed.exit_code, 0) << packed.output;
  const Bytes m00 = read_bytes(dir.file("PROG.M00"));
  ASSERT_EQ(m00.size(), 54u + 2 * kBlock);

  ASSERT_EQ(ostcard(dir, {"format", "card.mcr"}).status, 0);
  ASSERT_EQ(ostcard(dir, {"insert", "card.mcr", "PROG.M00"}).status, 0);
  const auto list = ostcard(dir, {"list", "card.mcr"});
  EXPECT_NE(list.out.find("   1  E00-PROGRAM           -             2  Title\n"),
            std::string::npos)
      << list.out;
  ASSERT_EQ(ostcard(dir, {"extract", "card.mcr", "1", "BACK.M00"}).status, 0);
  EXPECT_EQ(read_bytes(dir.file("BACK.M00")), m00);
}

TEST(OstcardCli, UsageAndHelp) {
  ost::test::TempDir dir;
  const std::vector<std::vector<std::string>> wrong = {
      {}, {"frobnicate"}, {"list"}, {"extract", "a", "1"}, {"list", "a", "--bogus"}};
  for (const auto& args : wrong) {
    const auto r = ostcard(dir, args);
    EXPECT_EQ(r.status, 1) << (args.empty() ? "" : args[0]);
  }
  for (const std::string verb :
       {"list", "extract", "insert", "delete", "undelete", "format", "check", "convert", "icon"}) {
    const auto r = ostcard(dir, {verb, "--help"});
    EXPECT_EQ(r.status, 0) << verb;
    EXPECT_EQ(r.out.rfind("usage: ostcard " + verb, 0), 0u) << r.out;
  }
}

}  // namespace
