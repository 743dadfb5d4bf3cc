// The save file maker's conversion, in process with files in memory.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ost/bytes.hpp"
#include "ost/platform/system.hpp"
#include "pack.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ost::pack::Status;

// Hands out an in-memory program front to back, one successful read after another. The bytes are
// what follows the 2048-byte header, since the header goes to the packer separately.
class MemorySource : public ost::pack::ProgramSource {
 public:
  explicit MemorySource(const Bytes& program) : program_(program) {}
  bool read(std::span<std::uint8_t> out) override {
    // All or nothing: a request for more than is left fails without moving the position. As pos_
    // grows only after this check it stays within the program's size, so the subtraction cannot
    // wrap.
    if (out.size() > program_.size() - pos_) return false;
    std::copy_n(program_.begin() + static_cast<std::ptrdiff_t>(pos_), out.size(), out.begin());
    pos_ += out.size();
    return true;
  }

 private:
  // A reference, not a copy, so the vector must outlive the source.
  const Bytes& program_;
  std::size_t pos_ = 0;
};

// Keeps the output files in a map by name and fails on request: a test puts a file name in one of
// the fail_ fields, and the matching step reports failure for that file. An empty map after a run
// therefore means that nothing was created or that everything was dropped again.
class MemorySink : public ost::pack::SegmentSink {
 public:
  bool create(const std::string& name) override {
    if (name == fail_create) return false;
    current_ = name;
    // Makes the entry even if no write follows, and empties one that is already there.
    files[name].clear();
    return true;
  }
  bool write(std::span<const std::uint8_t> data) override {
    if (current_ == fail_write) return false;
    files[current_].insert(files[current_].end(), data.begin(), data.end());
    return true;
  }
  bool close() override { return true; }
  // Drops the finished files as well as the current one. The failure tests rely on this when they
  // expect an empty map.
  void discard() override { files.clear(); }
  // On failure it names the file through `failed` and clears the map itself, so a caller needs no
  // discard afterwards to leave nothing behind.
  bool commit(std::string& failed) override {
    if (fail_commit.empty()) return true;
    failed = fail_commit;
    files.clear();
    return false;
  }

  std::map<std::string, Bytes> files;
  std::string fail_create;
  std::string fail_write;
  std::string fail_commit;

 private:
  std::string current_;
};

// A PS-X EXE header whose start-up words are 0x11110000 + i.
Bytes exe_header() {
  Bytes h(2048, 0);
  const std::string magic = "PS-X EXE";
  std::copy(magic.begin(), magic.end(), h.begin());
  // Fifteen little-endian words from offset 16 to 75. Word 1, 0x11110001, is stored as 01 00 11 11
  // at offset 20, so a word that is misplaced or byte-swapped shows up in its value.
  for (std::size_t i = 0; i < 15; ++i) {
    const std::uint32_t w = 0x11110000u + static_cast<std::uint32_t>(i);
    for (std::size_t b = 0; b < 4; ++b)
      h[16 + 4 * i + b] = static_cast<std::uint8_t>(w >> (8 * b));
  }
  return h;
}

// The values run from 1 to 251 and are never zero, so program bytes cannot be mistaken for
// padding. The pattern repeats every 251 bytes, which does not divide a full segment of 122576:
// the second segment starts with 115, not 1, so restarting from the program's beginning would be
// noticed.
Bytes program_of(std::size_t size) {
  Bytes p(size);
  for (std::size_t i = 0; i < size; ++i)
    p[i] = static_cast<std::uint8_t>(1 + i * 7 % 251);
  return p;
}

ost::pack::Request request(const std::string& src = "TEST.PSX") {
  ost::pack::Request r;
  r.srcname = src;
  r.name = "TEST_PROGRAM";
  r.title = "TITLE";
  return r;
}

// The size passed on counts the header too, as for a whole file on disk, while the source holds
// just the program. A test that needs the size to disagree with the source calls pack directly.
ost::pack::Result run(const ost::pack::Request& req, const Bytes& program, MemorySink& sink,
                      const Bytes& header = exe_header()) {
  MemorySource src(program);
  return ost::pack::pack(req, 2048 + program.size(), header, src, sink);
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  // Goes from the highest byte down to the lowest; the test in the loop condition decrements, so i
  // is 3, 2, 1, 0 inside the body.
  for (std::size_t i = 4; i-- > 0;)
    v = v << 8 | b[at + i];
  return v;
}

TEST(Pack, SegmentSizesHeadersAndDescriptors) {
  struct Case {
    std::size_t program;
    std::vector<std::size_t> blocks;  // per segment file
  };
  // The sizes sit on both sides of each limit. Save data spends 304 bytes before the program, so
  // one block carries 8192 - 304 = 7888 bytes and fifteen carry 122880 - 304 = 122576. One byte
  // more needs another block in the first case and another segment in the second.
  const Case cases[] = {
      {1, {1}}, {7888, {1}}, {7889, {2}}, {122576, {15}}, {122577, {15, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const Bytes program = program_of(c.program);
    MemorySink sink;
    const auto r = run(request(), program, sink);
    ASSERT_EQ(r.status, Status::done);
    ASSERT_EQ(sink.files.size(), c.blocks.size());

    std::size_t consumed = 0;
    for (std::size_t p = 0; p < c.blocks.size(); ++p) {
      const std::string digits = {static_cast<char>('0' + p / 10), static_cast<char>('0' + p % 10)};
      const Bytes& f = sink.files.at("TEST.M" + digits);
      // An ASSERT, because the checks below index into the file and need its full length.
      ASSERT_EQ(f.size(), 54 + 8192 * c.blocks[p]);

      const std::string save_name = "E" + digits + "-TEST_PROGRAM";
      EXPECT_EQ(std::string(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(save_name.size())),
                save_name);
      EXPECT_TRUE(std::all_of(f.begin() + static_cast<std::ptrdiff_t>(save_name.size()),
                              f.begin() + 54, [](std::uint8_t b) { return b == 0; }));

      // The descriptor lies 256 bytes into the save data, after the 54-byte file header. It takes
      // 48 bytes: 8 of magic and numbers, nine words, and a last word at 44. That is why the
      // program starts at 304.
      const std::size_t d = 54 + 256;
      EXPECT_EQ(std::string(f.begin() + d, f.begin() + d + 4), "MEXE");
      EXPECT_EQ(f[d + 4], 0);
      EXPECT_EQ(f[d + 5], 0);
      EXPECT_EQ(f[d + 6], c.blocks.size() - 1);  // last segment number
      EXPECT_EQ(f[d + 7], p);
      // Nine of the header's fifteen start-up words are compared, in their original order.
      for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(le32(f, d + 8 + 4 * i), 0x11110000u + i);
      EXPECT_EQ(le32(f, d + 44), 0x1004u);

      // Program bytes from save data offset 304 on, then zero bytes to the end of the file.
      const std::size_t carried = std::min<std::size_t>(c.program - consumed, 122576);
      EXPECT_TRUE(std::equal(program.begin() + static_cast<std::ptrdiff_t>(consumed),
                             program.begin() + static_cast<std::ptrdiff_t>(consumed + carried),
                             f.begin() + 54 + 304));
      // For a last segment with one program byte this also catches data left from the segment
      // before, as no program byte is zero.
      EXPECT_TRUE(std::all_of(f.begin() + static_cast<std::ptrdiff_t>(54 + 304 + carried), f.end(),
                              [](std::uint8_t b) { return b == 0; }));
      consumed += carried;
    }
  }
}

TEST(Pack, PaletteAndIcon) {
  ost::pack::Bitmap bmp{};
  bmp[54] = 0xFF;  // entry 0: blue 0xFF, green 0x00, red 0x08
  bmp[55] = 0x00;
  bmp[56] = 0x08;
  bmp[54 + 4 * 15] = 0x08;  // entry 15: blue 0x08, green 0xF8, red 0x07
  bmp[55 + 4 * 15] = 0xF8;
  bmp[56 + 4 * 15] = 0x07;
  bmp[118] = 0x12;           // bottom row, first byte
  bmp[118 + 7] = 0xAB;       // bottom row, last byte
  bmp[118 + 8 * 15] = 0x3C;  // top row, first byte
  bmp[245] = 0xF0;           // top row, last byte
  // Each colour keeps its top five bits, with red lowest, then green, then blue. Entry 0 gives 31
  // << 10 | 1 = 0x7C01; in entry 15 the red 0x07 is below 8 and vanishes.
  const auto palette = ost::pack::icon_palette(bmp);
  EXPECT_EQ(palette[0], 0x7C01);
  EXPECT_EQ(palette[15], (1 << 10) | (31 << 5));
  EXPECT_EQ(palette[1], 0);
  // A row is 8 bytes. The BMP stores the bottom row first and the icon the top row first, so row 0
  // of the bitmap lands at 8 * 15. The two pixels in each byte also trade places: 0x12 becomes
  // 0x21.
  const auto icon = ost::pack::icon_pixels(bmp);
  EXPECT_EQ(icon[8 * 15], 0x21);
  EXPECT_EQ(icon[8 * 15 + 7], 0xBA);
  EXPECT_EQ(icon[0], 0xC3);
  EXPECT_EQ(icon[7], 0x0F);

  // In the file: palette little-endian from save data offset 96, icon from 128.
  auto req = request();
  req.bitmap = bmp;
  MemorySink sink;
  ASSERT_EQ(run(req, program_of(10), sink).status, Status::done);
  const Bytes& f = sink.files.at("TEST.M00");
  EXPECT_EQ(f[54 + 96], 0x01);
  EXPECT_EQ(f[54 + 97], 0x7C);
  EXPECT_EQ(f[54 + 128 + 8 * 15], 0x21);
}

TEST(Pack, TitleField) {
  struct Case {
    std::string title;
    std::size_t kept;
  };
  // The second byte is also the ASCII letter 'e', so a byte's value alone does not tell whether it
  // ends a character.
  const std::string sjis = "\x83\x65";  // one two-byte character
  // The cut is at 64 bytes but may not split a character. After 63 letters the pair would occupy
  // bytes 63 and 64, so both go and 63 remain; after 62 it just fits and only the 'B' is lost.
  const Case cases[] = {
      {"", 0},
      {"TITLE", 5},
      {std::string(64, 'A'), 64},
      {std::string(65, 'A'), 64},
      {std::string(63, 'A') + sjis, 63},  // the character would straddle the cut
      {std::string(62, 'A') + sjis + "B", 64},
      {std::string(31, 'A') + "\xb1" + std::string(16, 'x') + sjis + std::string(20, 'y'), 64},
      {std::string(63, 'A') + "\x81", 64},  // a lone lead byte at the very end stays
      {std::string(64, 'A') + sjis, 64},
  };
  for (const auto& c : cases) {
    const auto field = ost::pack::title_field(c.title);
    EXPECT_EQ(std::string(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(c.kept)),
              c.title.substr(0, c.kept));
    // The check above shows that nothing was lost; this one shows that nothing more was kept, such
    // as half a character.
    EXPECT_TRUE(std::all_of(field.begin() + static_cast<std::ptrdiff_t>(c.kept), field.end(),
                            [](std::uint8_t b) { return b == 0; }))
        << c.title;
  }
  // A 64-byte title fills the field; the 28 bytes after it stay zero.
  auto req = request();
  req.title = std::string(64, 'T');
  MemorySink sink;
  ASSERT_EQ(run(req, program_of(1), sink).status, Status::done);
  const Bytes& f = sink.files.at("TEST.M00");
  // The title starts at save data offset 4, so its 64th byte is at 67.
  EXPECT_EQ(f[54 + 67], 'T');
  EXPECT_TRUE(
      std::all_of(f.begin() + 54 + 68, f.begin() + 54 + 96, [](std::uint8_t b) { return b == 0; }));
}

TEST(Pack, OutputNames) {
  // Only the system's own separator ends the folder part: '/' on POSIX, '\\' on Windows.
  struct Case {
    const char* src;
    unsigned segment;
    const char* posix;
    const char* windows;
  };
  // The text after the last dot of the file's own name is replaced, and a name without a dot gets
  // the ending added. Where the slash is no separator, the last dot of "DATA.V1/GAME" is the one
  // before "V1", so the "/GAME" goes with it and "DATA.M00" is left.
  const Case cases[] = {
      {"TEST.PSX", 0, "TEST.M00", "TEST.M00"},
      {"GAME", 0, "GAME.M00", "GAME.M00"},
      {"DATA.V1/GAME", 0, "DATA.V1/GAME.M00", "DATA.M00"},
      {"A.B.C", 0, "A.B.M00", "A.B.M00"},
      {"dir/x.exe", 10, "dir/x.M10", "dir/x.M10"},
      {"TEST.PSX", 99, "TEST.M99", "TEST.M99"},
      {"back\\slash.v", 1, "back\\slash.M01", "back\\slash.M01"},
      {"DATA.V1\\GAME", 0, "DATA.M00", "DATA.V1\\GAME.M00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ost::pack::segment_file_name(c.src, c.segment),
              ost::platform::kWindows ? c.windows : c.posix);
}

TEST(Pack, RefusalsWriteNothing) {
  struct Case {
    const char* what;
    ost::pack::Request req;
    std::size_t program;
    Bytes header;
    Status expected;
  };
  Bytes ninth = exe_header();
  // Index 8 is the byte right after the eight letters of the magic.
  ninth[8] = ' ';
  auto long_name = request();
  // The save name puts four characters, such as "E00-", before this, which makes 21 bytes, one
  // over the 20 that fit.
  long_name.name = std::string(17, 'n');
  auto own_output = request("GAME.M00");
  // This clashes only once there is a second segment, hence the 122577-byte program in its case.
  // The refusal must come before the first segment is written, or the map would not be empty.
  auto later_output = request("GAME.M01");
  const Case cases[] = {
      {"header only", request(), 0, exe_header(), Status::bad_source},
      {"ninth byte not zero", request(), 10, ninth, Status::bad_source},
      {"name of 17 bytes", long_name, 10, exe_header(), Status::name_too_long},
      {"source named like its first output", own_output, 10, exe_header(),
       Status::output_is_source},
      {"source named like a later output", later_output, 122577, exe_header(),
       Status::output_is_source},
  };
  for (const auto& c : cases) {
    MemorySink sink;
    EXPECT_EQ(run(c.req, program_of(c.program), sink, c.header).status, c.expected) << c.what;
    EXPECT_TRUE(sink.files.empty()) << c.what;
  }

  // Too many segments is refused from the size alone, before any byte is read.
  MemorySink sink;
  Bytes none;
  // With no bytes to give, a read of even one byte would fail and end in read_failed, so the
  // expected status shows that the size was judged first. The size is one program byte beyond a
  // hundred full segments, and segment numbers have two digits.
  MemorySource empty(none);
  EXPECT_EQ(
      ost::pack::pack(request(), 2048 + 100ull * 122576 + 1, exe_header(), empty, sink).status,
      Status::too_many_segments);
  EXPECT_TRUE(sink.files.empty());
}

TEST(Pack, LimitsThatStillConvert) {
  auto req = request();
  req.name = std::string(16, 'n');  // the save name fills a card directory's 20 bytes
  MemorySink sink;
  ASSERT_EQ(run(req, program_of(1), sink).status, Status::done);
  const Bytes& f = sink.files.at("TEST.M00");
  // "E00-" and sixteen letters take bytes 0 to 19; the padding starts right after.
  EXPECT_EQ(f[19], 'n');
  EXPECT_EQ(f[20], 0);

  // A hundred segment files: the last is numbered 99 in both names.
  MemorySink big;
  // An exact multiple of a full segment, so the count stops at 100 with no empty segment after it.
  ASSERT_EQ(run(request(), program_of(100 * 122576), big).status, Status::done);
  ASSERT_EQ(big.files.size(), 100u);
  const Bytes& last = big.files.at("TEST.M99");
  EXPECT_EQ(std::string(last.begin(), last.begin() + 4), "E99-");
  // Bytes 6 and 7 of the descriptor at 256: the last segment's number and this one's own, equal
  // here.
  EXPECT_EQ(last[54 + 262], 99);
  EXPECT_EQ(last[54 + 263], 99);
}

TEST(Pack, FailuresNameTheFileAndLeaveNoPartialOne) {
  // One byte over a full segment, so there are two files and a failure in the second finds the
  // first already written.
  const Bytes program = program_of(122577);
  {
    MemorySink sink;
    sink.fail_create = "TEST.M01";
    const auto r = run(request(), program, sink);
    EXPECT_EQ(r.status, Status::create_failed);
    EXPECT_EQ(r.file, "TEST.M01");
    EXPECT_TRUE(sink.files.empty()) << "the first file is not left alone";
  }
  {
    MemorySink sink;
    // The name has to travel from the sink's `failed` argument into the result. The map is not
    // checked here because this sink clears it by itself.
    sink.fail_commit = "TEST.M01";
    const auto r = run(request(), program, sink);
    EXPECT_EQ(r.status, Status::write_failed);
    EXPECT_EQ(r.file, "TEST.M01");
  }
  {
    MemorySink sink;
    sink.fail_write = "TEST.M00";
    const auto r = run(request(), program, sink);
    EXPECT_EQ(r.status, Status::write_failed);
    EXPECT_EQ(r.file, "TEST.M00");
    EXPECT_TRUE(sink.files.empty());
  }
  {
    // The source ends before its size said it would.
    MemorySink sink;
    const Bytes shorter = program_of(100);
    MemorySource src(shorter);
    // The size promises 200 program bytes and the source holds 100, so a read that goes past them
    // is refused.
    const auto r = ost::pack::pack(request(), 2048 + 200, exe_header(), src, sink);
    EXPECT_EQ(r.status, Status::read_failed);
    EXPECT_TRUE(sink.files.empty());
  }
}

// The icon is read as a 16 x 16, 4-bit, uncompressed BMP with its palette at 54 and its
// pixels at 118; anything else would make a scrambled icon, so it is refused with the reason.
TEST(Pack, BitmapProblems) {
  // 118 bytes of headers and palette (14 + 40 + 16 * 4), then 16 rows of 8 bytes: 246 in all.
  // Fields not set below stay zero, which means uncompressed at 30 and the full palette at 46.
  Bytes good(246, 0);
  good[0] = 'B';
  good[1] = 'M';
  ost::put_le32(good, 10, 118);
  ost::put_le32(good, 14, 40);
  ost::put_le32(good, 18, 16);
  ost::put_le32(good, 22, 16);
  ost::put_le16(good, 26, 1);
  ost::put_le16(good, 28, 4);
  EXPECT_EQ(ost::pack::bitmap_problem(good), std::nullopt);
  ost::put_le32(good, 46, 16);
  EXPECT_EQ(ost::pack::bitmap_problem(good), std::nullopt) << "16 colours named";

  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;  // written as a byte, or as 32 bits at 10, 18, 22, 30, 46
    const char* reason;   // a part of the reason
  };
  // Each case changes one field of the good bitmap. 0xFFFFFFF0 is -16 as a signed height, the BMP
  // way to say that the top row comes first.
  const Case cases[] = {
      {"no BM", 0, 'X', "not a BMP"},
      {"32 x 16", 18, 32, "32 x 16 pixels"},
      {"top row first", 22, 0xFFFFFFF0u, "16 x -16 pixels"},
      {"8 bits per pixel", 28, 8, "8 bits per pixel"},
      {"run-length compressed", 30, 2, "compressed"},
      {"a palette of 2", 46, 2, "2 palette colours"},
      {"pixels elsewhere", 10, 1078, "byte 118"},
      {"a 12-byte header", 14, 12, "40-byte"},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    // A 32-bit write at 0 would wipe the 'M' too, and one at 28 would run into the compression
    // field at 30.
    if (c.at == 0 || c.at == 28)
      b[c.at] = static_cast<std::uint8_t>(c.value);
    else
      ost::put_le32(b, c.at, c.value);
    const auto problem = ost::pack::bitmap_problem(b);
    ASSERT_TRUE(problem.has_value()) << c.what;
    // Looks for a part of the reason, so a case refused on other grounds than its own still fails.
    EXPECT_NE(problem->find(c.reason), std::string::npos) << c.what << ": " << *problem;
  }
  // One byte short, so the last two pixels are missing although the headers are right.
  EXPECT_TRUE(ost::pack::bitmap_problem(std::span(good).first(245)).has_value());
}

}  // namespace
