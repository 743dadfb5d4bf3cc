// The platform layer's files: checked reads and writes, buffered byte access, and failures
// that must be reported rather than lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ost/platform/file.hpp"
#include "ost/platform/paths.hpp"
#include "tool_runner.hpp"

namespace {

using namespace ost::platform;

TEST(File, ByteWriterAndReaderRoundTripAcrossBufferBoundaries) {
  ost::test::TempDir dir;
  const std::string path = dir.file("data.bin");
  {
    File f = File::open(path, OpenMode::create);
    ASSERT_TRUE(f);
    ByteWriter w(f);
    for (unsigned i = 0; i < 200000; ++i)
      ASSERT_TRUE(w.put(static_cast<std::uint8_t>(i * 31)));
    ASSERT_TRUE(w.finish());
    ASSERT_TRUE(f.close());
  }
  File f = File::open(path, OpenMode::read);
  ASSERT_TRUE(f);
  EXPECT_EQ(f.size(), 200000u);
  ByteReader r(f);
  for (unsigned i = 0; i < 200000; ++i) {
    auto b = r.get();
    ASSERT_TRUE(b.has_value()) << i;
    ASSERT_EQ(*b, static_cast<std::uint8_t>(i * 31));
  }
  EXPECT_FALSE(r.get().has_value());
  EXPECT_FALSE(r.failed());
}

TEST(File, FullDiskIsAFailureNotASuccess) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  File f = File::open("/dev/full", OpenMode::write);
  ASSERT_TRUE(f);
  ByteWriter w(f);
  bool ok = true;
  for (unsigned i = 0; i < 100000 && ok; ++i)
    ok = w.put(0x55);
  EXPECT_FALSE(ok && w.finish());
  EXPECT_TRUE(w.failed());
  EXPECT_FALSE(f.error().empty());
  EXPECT_FALSE(write_whole_file("/dev/full", std::vector<std::uint8_t>(10, 1)));
}

TEST(File, OpenRules) {
  ost::test::TempDir dir;
  // "open" needs an existing file; a folder is not a file.
  EXPECT_FALSE(File::open(dir.file("missing"), OpenMode::read));
  EXPECT_FALSE(File::open(dir.path(), OpenMode::read));
  EXPECT_FALSE(File::open(dir.file("missing/x"), OpenMode::create));
  // "create" truncates.
  ASSERT_TRUE(write_whole_file(dir.file("a"), std::vector<std::uint8_t>(100, 7)));
  { File f = File::open(dir.file("a"), OpenMode::create); }
  EXPECT_EQ(read_whole_file(dir.file("a"))->size(), 0u);
  // "open or create" keeps an existing file and makes a missing one.
  ASSERT_TRUE(write_whole_file(dir.file("c"), std::vector<std::uint8_t>(5, 9)));
  { File f = File::open(dir.file("c"), OpenMode::open_or_create_rw); }
  EXPECT_EQ(read_whole_file(dir.file("c"))->size(), 5u);
  {
    File f = File::open(dir.file("d"), OpenMode::open_or_create_rw);
    EXPECT_TRUE(f);
  }
  EXPECT_TRUE(std::filesystem::exists(dir.file("d")));
  // read_whole_file keeps to its limit.
  ASSERT_TRUE(write_whole_file(dir.file("b"), std::vector<std::uint8_t>(100, 7)));
  EXPECT_TRUE(read_whole_file(dir.file("b"), 100).has_value());
  EXPECT_FALSE(read_whole_file(dir.file("b"), 99).has_value());
}

TEST(Paths, SeparatorsOfTheOtherPlatform) {
  EXPECT_EQ(to_native_separators("DATA\\SAVE\\A.BIN"), "DATA/SAVE/A.BIN");
  EXPECT_EQ(to_native_separators("plain"), "plain");
  auto dir = executable_dir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_TRUE(std::filesystem::is_directory(*dir));
}

}  // namespace
