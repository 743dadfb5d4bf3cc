// DOS wildcard matching and the directory search of the platform layer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "ost/platform/dir_search.hpp"
#include "tool_runner.hpp"

namespace ost {
namespace {

TEST(DosWildcard, MatchesAsTheWindowsSearchDoes) {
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

TEST(DosWildcard, HostilePatternsStayCheap) {
  const std::string pattern = std::string(200, '*') + "b";
  EXPECT_FALSE(platform::dos_wildcard_match(pattern, std::string(300, 'a')));
  EXPECT_TRUE(platform::dos_wildcard_match(std::string(100, '?'), "short"));
}

TEST(DirSearch, EntriesInOrderWithTheirAttributes) {
  test::TempDir dir;
  std::ofstream(dir.file("b.txt")) << "12345";
  std::ofstream(dir.file(".dot")) << "";
  std::ofstream(dir.file("a.TXT")) << "";
  ::chmod(dir.file("a.TXT").c_str(), 0444);
  std::filesystem::create_directory(dir.file("c.txt"));

  auto search = platform::DirSearch::start(dir.file("*.txt"));
  ASSERT_TRUE(search);
  std::vector<std::pair<std::string, int>> seen;
  while (auto e = search->next())
    seen.emplace_back(e->name, e->attributes);
  const std::vector<std::pair<std::string, int>> expected = {
      {"a.TXT", platform::kAttrReadOnly}, {"b.txt", 0}, {"c.txt", platform::kAttrDirectory}};
  EXPECT_EQ(seen, expected);

  search = platform::DirSearch::start(dir.file("*"));
  ASSERT_TRUE(search);
  EXPECT_EQ(search->next()->name, ".");
  EXPECT_EQ(search->next()->name, "..");
  const auto hidden = search->next();
  EXPECT_EQ(hidden->name, ".dot");
  EXPECT_EQ(hidden->attributes, platform::kAttrHidden);

  EXPECT_FALSE(platform::DirSearch::start(dir.file("*.none")));
  EXPECT_FALSE(platform::DirSearch::start(dir.file("missing/*")));
  EXPECT_FALSE(platform::DirSearch::start(dir.path() + "/"));
  EXPECT_EQ(platform::file_attributes(dir.file("b.txt")), 0);
  EXPECT_FALSE(platform::file_attributes(dir.file("none")));
}

TEST(DirSearch, MoveNeverReplacesAFile) {
  test::TempDir dir;
  std::ofstream(dir.file("a")) << "A";
  std::ofstream(dir.file("b")) << "B";
  EXPECT_FALSE(platform::move_file(dir.file("a"), dir.file("b")));
  EXPECT_TRUE(platform::move_file(dir.file("a"), dir.file("c")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("a")));
  std::ifstream in(dir.file("b"));
  std::string b;
  in >> b;
  EXPECT_EQ(b, "B");
}

}  // namespace
}  // namespace ost
