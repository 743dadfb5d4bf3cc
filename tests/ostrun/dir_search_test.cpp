// DOS wildcard matching and the directory search of the platform layer. Where the
// systems differ on purpose (order, what makes a file hidden), kWindows chooses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

#include "ost/platform/dir_search.hpp"
#include "ost/platform/file.hpp"
#include "ost/platform/paths.hpp"
#include "ost/platform/system.hpp"
#include "tool_runner.hpp"

namespace ost {
namespace {

TEST(DirSearchWildcard, MatchesAsTheWindowsSearchDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*", "anything.at.all", true},
      {"*.*", "README", true},  // "*.*" also takes names without a dot
      {"*.*", "a.b", true},
      {"*.*", ".", true},
      {"*.txt", "notes.txt", true},
      {"*.txt", "NOTES.TXT", true},  // without regard to case
      {"*.txt", "notes.txt.bak", false},
      {"*.txt", "notes.tx", false},
      {"*.", "README", true},  // "*." takes names without a dot only
      {"*.", "a.b", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "a.c", false},  // '?' never stands for the dot
      {"file?.txt", "file1.txt", true},
      {"file?.txt", "file.txt", true},  // '?' before a dot may stand for nothing
      {"file??.*", "file1.c", true},
      {"data.*", "data", true},  // ".*" may stand for nothing
      {"data.*", "data.bin", true},
      {"data.*", "database", false},
      {"*a*b*", "xxaxxbxx", true},
      {"*a*b*", "xxbxxaxx", false},
      {"exact.txt", "exact.txt", true},
      {"exact.txt", "exact.txt2", false},
      {"", "x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::dos_wildcard_match(c.pattern, c.name), c.match)
        << c.pattern << " vs " << c.name;
}

TEST(DirSearchWildcard, HostilePatternsStayCheap) {
  const std::string pattern = std::string(200, '*') + "b";
  EXPECT_FALSE(platform::dos_wildcard_match(pattern, std::string(300, 'a')));
  EXPECT_TRUE(platform::dos_wildcard_match(std::string(100, '?'), "short"));
}

// The entries a search returns: names, attributes and sizes, in the order they come.
std::vector<std::tuple<std::string, int, std::uint64_t>> collect(platform::DirSearch& search) {
  std::vector<std::tuple<std::string, int, std::uint64_t>> seen;
  while (auto e = search.next())
    seen.emplace_back(e->name, e->attributes, e->size);
  return seen;
}

TEST(DirSearch, EntriesWithTheirAttributes) {
  test::TempDir dir;
  std::ofstream(dir.file("b.txt")) << "12345";
  std::ofstream(dir.file("a.TXT")) << "";
  using std::filesystem::perms;
  std::filesystem::permissions(dir.file("a.TXT"),
                               perms::owner_write | perms::group_write | perms::others_write,
                               std::filesystem::perm_options::remove);
  std::filesystem::create_directory(dir.file("c.txt"));
  std::ofstream(dir.file("A long name, longer than 8.3.txt")) << "xy";
  std::ofstream(dir.file("other.dat")) << "";

  // Either separator, in the pattern as given or in the platform's own.
  for (const std::string& pattern :
       {dir.file("*.txt"), platform::to_native_separators(dir.file("*.txt"))}) {
    auto search = platform::DirSearch::start(pattern);
    ASSERT_TRUE(search) << pattern;
    auto seen = collect(*search);
    // POSIX sorts the names; Windows gives the system's order.
    if (platform::kWindows) std::sort(seen.begin(), seen.end());
    const decltype(seen) expected = {
        {"A long name, longer than 8.3.txt", 0, 2},
        {"a.TXT", platform::kAttrReadOnly, 0},
        {"b.txt", 0, 5},
        {"c.txt", platform::kAttrDirectory, 0},
    };
    EXPECT_EQ(seen, expected) << pattern;
  }

  EXPECT_FALSE(platform::DirSearch::start(dir.file("*.none")));
  EXPECT_FALSE(platform::DirSearch::start(dir.file("missing/*")));
  EXPECT_FALSE(platform::DirSearch::start(dir.path() + "/"));
  EXPECT_EQ(platform::file_attributes(dir.file("b.txt")), 0);
  EXPECT_EQ(platform::file_attributes(dir.file("c.txt")), platform::kAttrDirectory);
  EXPECT_FALSE(platform::file_attributes(dir.file("none")));
  EXPECT_TRUE(platform::is_directory(dir.file("c.txt")));
  EXPECT_FALSE(platform::is_directory(dir.file("b.txt")));
  EXPECT_TRUE(platform::make_read_only(dir.file("b.txt")));
  EXPECT_EQ(platform::file_attributes(dir.file("b.txt")), platform::kAttrReadOnly);
}

TEST(DirSearch, EveryEntryWithDotsAndHiddenFiles) {
  test::TempDir dir;
  std::ofstream(dir.file("plain")) << "";
  // Hidden: a dot name on POSIX, the hidden attribute on Windows.
  const std::string hidden = platform::kWindows ? "secret" : ".dot";
  {
    auto f = platform::File::create_with_attributes(dir.file(hidden), platform::kAttrHidden);
    ASSERT_TRUE(f);
  }
  auto search = platform::DirSearch::start(dir.file("*"));
  ASSERT_TRUE(search);
  auto seen = collect(*search);
  // "." and ".." come first on POSIX; Windows gives the system's order.
  if (platform::kWindows) std::sort(seen.begin(), seen.end());
  std::vector<std::tuple<std::string, int, std::uint64_t>> expected = {
      {".", platform::kAttrDirectory, 0},
      {"..", platform::kAttrDirectory, 0},
      {hidden, platform::kAttrHidden, 0},
      {"plain", 0, 0},
  };
  if (platform::kWindows) std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(platform::file_attributes(dir.file(hidden)), platform::kAttrHidden);
}

TEST(DirSearch, MoveNeverReplacesAFile) {
  test::TempDir dir;
  std::ofstream(dir.file("a")) << "A";
  std::ofstream(dir.file("b")) << "B";
  std::filesystem::create_directory(dir.file("sub"));
  EXPECT_FALSE(platform::move_file(dir.file("a"), dir.file("b")));
  EXPECT_TRUE(platform::move_file(dir.file("a"), dir.file("c")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("a")));
  std::ifstream in(dir.file("b"));
  std::string b;
  in >> b;
  EXPECT_EQ(b, "B");
  // Into another folder, and folders too.
  EXPECT_TRUE(platform::move_file(dir.file("c"), dir.file("sub/c")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("sub/c")));
  EXPECT_TRUE(platform::move_file(dir.file("sub"), dir.file("moved")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("moved/c")));
  EXPECT_FALSE(platform::move_file(dir.file("none"), dir.file("other")));
}

}  // namespace
}  // namespace ost
