// The platform layer: files (checked reads and writes, buffered byte access, sharing,
// attributes, and failures that must be reported rather than lost), paths and the
// environment, file identity, libraries and started programs. Where the systems differ on
// purpose, the expectation is chosen by kWindows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/unfinished_registry.hpp"
#include "ost/platform/dir_search.hpp"
#include "ost/platform/file.hpp"
#include "ost/platform/file_identity.hpp"
#include "ost/platform/library.hpp"
#include "ost/platform/output_file.hpp"
#include "ost/platform/paths.hpp"
#include "ost/platform/process.hpp"
#include "ost/platform/standard_dirs.hpp"
#include "ost/platform/system.hpp"
#include "tool_runner.hpp"

namespace {

using namespace ost::platform;
using ost::test::TempDir;

std::vector<std::uint8_t> bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

std::string text_of(const std::string& path) {
  auto data = read_whole_file(path);
  return data ? std::string(data->begin(), data->end()) : std::string();
}

// What platform_child recorded: its arguments after the exit code, then its "env:" line.
struct ChildRecord {
  std::vector<std::string> args;
  std::string env;
};

std::optional<ChildRecord> child_record(const std::string& path) {
  const std::string text = text_of(path);
  if (text.empty()) return std::nullopt;
  ChildRecord r;
  std::size_t at = 0;
  while (at < text.size() && text.compare(at, 4, "env:") != 0) {
    const auto colon = text.find(':', at);
    if (colon == std::string::npos) return std::nullopt;
    const auto len = std::stoul(text.substr(at, colon - at));
    r.args.push_back(text.substr(colon + 1, len));
    at = colon + 1 + len + 1;
  }
  if (at >= text.size()) return std::nullopt;
  r.env = text.substr(at + 4, text.size() - at - 5);
  return r;
}

// Waits (at most 60 s) for a detached program's record.
std::optional<ChildRecord> await_record(const std::string& path) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!path_exists(path) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return child_record(path);
}

// A command line word in quotes (the test's paths hold no quotes).
std::string quoted(const std::string& word) {
  return "\"" + word + "\"";
}

TEST(PlatformFile, ByteWriterAndReaderRoundTripAcrossBufferBoundaries) {
  TempDir dir;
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

TEST(PlatformFile, FullDiskIsAFailureNotASuccess) {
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

// Reading takes regular files only; what else a name may be is refused at once with a
// reason of its own, never waited on. Writing to a device stays possible.
TEST(PlatformFile, ReadingRefusesWhatIsNotARegularFile) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> cases = {
      {"folder", dir.path()},
      {"device", kNullDevice},
  };
  const bool fifo = ost::test::make_fifo(dir.file("fifo"));
  if (fifo) cases.push_back({"FIFO without a writer", dir.file("fifo")});
  for (const auto& [what, path] : cases) {
    SCOPED_TRACE(what);
    const auto start = std::chrono::steady_clock::now();
    File f = File::open(path, OpenMode::read);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(f);
    EXPECT_TRUE(f.not_regular());
    EXPECT_NE(f.error().find("not a"), std::string::npos) << f.error();
    EXPECT_FALSE(read_whole_file(path));
  }
  // A missing file is a failure of another kind.
  File missing = File::open(dir.file("missing"), OpenMode::read);
  EXPECT_FALSE(missing.not_regular());
  // A regular file still reads, and the device still takes writes.
  ASSERT_TRUE(write_whole_file(dir.file("r"), bytes("abc")));
  EXPECT_EQ(read_whole_file(dir.file("r")), bytes("abc"));
  File sink = File::open(kNullDevice, OpenMode::write);
  ASSERT_TRUE(sink) << sink.error();
  EXPECT_TRUE(sink.write(bytes("gone")));
  if (!fifo) GTEST_SKIP() << "the FIFO case is not run: " << ost::test::kNoFifoReason;
}

TEST(PlatformFile, OpenRules) {
  TempDir dir;
  // "open" needs an existing file; a folder is not a file. The reason is the system's text,
  // on one line.
  File missing = File::open(dir.file("missing"), OpenMode::read);
  EXPECT_FALSE(missing);
  ASSERT_FALSE(missing.error().empty());
  EXPECT_EQ(missing.error().find_first_of("\r\n"), std::string::npos) << missing.error();
  EXPECT_FALSE(File::open(dir.path(), OpenMode::read));
  EXPECT_FALSE(File::open(dir.file("missing/x"), OpenMode::create));
  EXPECT_FALSE(File::open(dir.file("missing"), OpenMode::write));
  // "create" truncates.
  ASSERT_TRUE(write_whole_file(dir.file("a"), std::vector<std::uint8_t>(100, 7)));
  { File f = File::open(dir.file("a"), OpenMode::create); }
  EXPECT_EQ(read_whole_file(dir.file("a"))->size(), 0u);
  // "write" keeps what it does not overwrite.
  ASSERT_TRUE(write_whole_file(dir.file("w"), bytes("abcdef")));
  {
    File f = File::open(dir.file("w"), OpenMode::write);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f.write(bytes("XY")));
  }
  EXPECT_EQ(text_of(dir.file("w")), "XYcdef");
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

TEST(PlatformFile, OthersMayReadButOnWindowsNotWriteWhileItIsOpen) {
  TempDir dir;
  const std::string path = dir.file("shared");
  {
    File writer = File::open(path, OpenMode::create);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer.write(bytes("abc")));
    // A reader that lets others write gets in and sees what was written.
    std::ifstream other(path, std::ios::binary);
    std::string seen;
    EXPECT_TRUE(std::getline(other, seen));
    EXPECT_EQ(seen, "abc");
    // Windows refuses a second writer, and a reader that shares reading only.
    EXPECT_EQ(static_cast<bool>(File::open(path, OpenMode::write)), !kWindows);
    EXPECT_EQ(static_cast<bool>(File::open(path, OpenMode::read)), !kWindows);
  }
  File reader = File::open(path, OpenMode::read);
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_TRUE(File::open(path, OpenMode::read));  // readers side by side
  EXPECT_EQ(static_cast<bool>(File::open(path, OpenMode::read_write)), !kWindows);
  EXPECT_EQ(static_cast<bool>(File::open(path, OpenMode::create)), !kWindows);
  reader = File();
  EXPECT_TRUE(File::open(path, OpenMode::read_write));
}

TEST(PlatformFile, SeekAndSize) {
  TempDir dir;
  File f = File::open(dir.file("s"), OpenMode::create_rw);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f.write(bytes("0123456789")));
  EXPECT_EQ(f.size(), 10u);
  EXPECT_EQ(f.seek(4, File::Whence::begin), 4u);
  std::uint8_t two[2];
  EXPECT_EQ(f.read_full(two), 2u);
  EXPECT_EQ(std::string(two, two + 2), "45");
  EXPECT_EQ(f.seek(0, File::Whence::current), 6u);
  EXPECT_EQ(f.seek(-1, File::Whence::end), 9u);
  EXPECT_EQ(f.seek(10, File::Whence::end), 20u);  // past the end is allowed
  EXPECT_EQ(f.size(), 10u);
  EXPECT_FALSE(f.seek(-1, File::Whence::begin));
  EXPECT_FALSE(f.error().empty());
  EXPECT_EQ(f.read(two), 0u);  // at the end
  EXPECT_TRUE(f.close());
  EXPECT_FALSE(f.read(two));
  EXPECT_FALSE(f.size());
}

TEST(PlatformFile, CreateWithAttributes) {
  TempDir dir;
  const std::string path = dir.file("attr");
  {
    File f = File::create_with_attributes(path, kAttrReadOnly | kAttrHidden | kAttrSystem);
    ASSERT_TRUE(f) << f.error();
    EXPECT_TRUE(f.write(bytes("still writable")));
    EXPECT_TRUE(f.close());
  }
  EXPECT_EQ(text_of(path), "still writable");
  const std::uint8_t expected =
      kWindows ? kAttrReadOnly | kAttrHidden | kAttrSystem : kAttrReadOnly;
  EXPECT_EQ(file_attributes(path), expected);
  { EXPECT_TRUE(File::create_with_attributes(dir.file("plain"), 0)); }
  EXPECT_EQ(file_attributes(dir.file("plain")), 0);

  // A hidden file is replaced when it is asked for as hidden again, and stays hidden.
  const std::string hidden = dir.file("hidden");
  { ASSERT_TRUE(File::create_with_attributes(hidden, kAttrHidden)); }
  { EXPECT_TRUE(File::create_with_attributes(hidden, kAttrHidden)); }
  EXPECT_EQ(file_attributes(hidden), kWindows ? kAttrHidden : 0);
}

TEST(PlatformPaths, SeparatorsAndConsoleNames) {
  struct Case {
    const char* given;
    const char* on_windows;
    const char* on_posix;
  };
  const Case native[] = {
      {"DATA\\SAVE\\A.BIN", "DATA\\SAVE\\A.BIN", "DATA/SAVE/A.BIN"},
      {"data/save/a.bin", "data\\save\\a.bin", "data/save/a.bin"},
      {"plain", "plain", "plain"},
  };
  for (const Case& c : native)
    EXPECT_EQ(to_native_separators(c.given), kWindows ? c.on_windows : c.on_posix) << c.given;
  // A console's names keep Shift-JIS characters whole: the second byte of 0x83 0x5C is no
  // separator.
  const Case console[] = {
      {"DIR\\A.TXT", "DIR\\A.TXT", "DIR/A.TXT"},
      {"\x83\x5C\\X", "\x83\x5C\\X", "\x83\x5C/X"},
  };
  for (const Case& c : console)
    EXPECT_EQ(path_from_console_name(c.given), kWindows ? c.on_windows : c.on_posix) << c.given;

  auto exe = executable_path();
  auto dir = executable_dir();
  ASSERT_TRUE(exe.has_value());
  ASSERT_TRUE(dir.has_value());
  EXPECT_TRUE(std::filesystem::is_directory(*dir));
  EXPECT_TRUE(
      exe->ends_with(std::string(1, path_separator) + "platform_test" + (kWindows ? ".exe" : "")))
      << *exe;
  EXPECT_EQ(exe->substr(0, dir->size()), *dir);
}

TEST(PlatformPaths, RemoveAndRenameFiles) {
  TempDir dir;
  ASSERT_TRUE(write_whole_file(dir.file("a"), bytes("A")));
  ASSERT_TRUE(write_whole_file(dir.file("b"), bytes("B")));
  EXPECT_TRUE(rename_file(dir.file("a"), dir.file("b")));  // replaces the target
  EXPECT_EQ(text_of(dir.file("b")), "A");
  EXPECT_FALSE(rename_file(dir.file("a"), dir.file("c")));
  EXPECT_TRUE(remove_file(dir.file("b")));
  EXPECT_FALSE(remove_file(dir.file("b")));
  EXPECT_FALSE(path_exists(dir.file("b")));
}

// An output file replaces its target only when committed, with the target's permissions
// (POSIX mode bits; Windows keeps the attributes through its replace call); a discarded or
// abandoned one leaves the target and nothing beside it.
TEST(PlatformOutputFile, ReplacesOnlyWhenCommitted) {
  TempDir dir;
  const std::string target = dir.file("out.bin");
  ASSERT_TRUE(write_whole_file(target, bytes("old")));
  namespace fs = std::filesystem;
  const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  if (!kWindows) fs::permissions(target, mode);
  {
    OutputFile o = OutputFile::create(target);
    ASSERT_TRUE(o.valid()) << o.error();
    EXPECT_TRUE(o.write(bytes("new")));
    EXPECT_EQ(text_of(target), "old") << "untouched until committed";
    o.discard();
    EXPECT_FALSE(path_exists(o.path()));
  }
  {
    OutputFile o = OutputFile::create(target);
    EXPECT_TRUE(o.write(bytes("abandoned")));
  }
  EXPECT_EQ(text_of(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  OutputFile o = OutputFile::create(target);
  EXPECT_TRUE(o.write(bytes("new")));
  EXPECT_TRUE(o.commit()) << o.error();
  EXPECT_EQ(text_of(target), "new");
  if (!kWindows) {
    EXPECT_EQ(fs::status(target).permissions(), mode);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // A target that is a folder cannot be written.
  fs::create_directory(dir.file("folder"));
  EXPECT_FALSE(OutputFile::create(dir.file("folder")).valid());
}

// A file of the user's that bears the temporary name is never truncated or removed: the next
// free name is taken. A download's `.part` is the one name that is reused.
TEST(PlatformOutputFile, TemporaryNamesNeverTakeAUsersFile) {
  TempDir dir;
  const std::string target = dir.file("out.bin");
  ASSERT_TRUE(write_whole_file(target + ".tmp", bytes("mine")));
  ASSERT_TRUE(write_whole_file(target + ".tmp1", bytes("mine too")));
  {
    OutputFile o = OutputFile::create(target);
    ASSERT_TRUE(o.valid()) << o.error();
    EXPECT_EQ(o.path(), target + ".tmp2");
    EXPECT_TRUE(o.write(bytes("abandoned")));
  }
  OutputFile o = OutputFile::create(target);
  ASSERT_TRUE(o.valid()) << o.error();
  EXPECT_TRUE(o.write(bytes("new")));
  EXPECT_TRUE(o.commit()) << o.error();
  EXPECT_EQ(text_of(target), "new");
  EXPECT_EQ(text_of(target + ".tmp"), "mine");
  EXPECT_EQ(text_of(target + ".tmp1"), "mine too");
  EXPECT_FALSE(path_exists(target + ".tmp2"));

  ASSERT_TRUE(write_whole_file(target + ".part", bytes("an earlier run's")));
  OutputFile d = OutputFile::create(target, kDownloadSuffix);
  ASSERT_TRUE(d.valid()) << d.error();
  EXPECT_EQ(d.path(), target + ".part");
  d.discard();
  EXPECT_FALSE(path_exists(target + ".part"));
}

// Several outputs go in place together or not at all.
TEST(PlatformOutputFile, CommitAllIsAllOrNothing) {
  namespace fs = std::filesystem;
  TempDir dir;
  ASSERT_TRUE(write_whole_file(dir.file("a"), bytes("old a")));
  std::vector<OutputFile> outputs;
  for (const char* name : {"a", "b", "c"}) {
    outputs.push_back(OutputFile::create(dir.file(name)));
    ASSERT_TRUE(outputs.back().valid());
    EXPECT_TRUE(outputs.back().write(bytes(std::string("new ") + name)));
  }
  // "c" turns into a folder before the outputs go in place: none of them may.
  fs::create_directory(dir.file("c"));
  std::string failed;
  EXPECT_FALSE(commit_all(outputs, &failed));
  EXPECT_EQ(failed, dir.file("c"));
  EXPECT_EQ(text_of(dir.file("a")), "old a");
  EXPECT_FALSE(path_exists(dir.file("b")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

  fs::remove(dir.file("c"));
  outputs.clear();
  for (const char* name : {"a", "b", "c"}) {
    outputs.push_back(OutputFile::create(dir.file(name)));
    EXPECT_TRUE(outputs.back().write(bytes(std::string("new ") + name)));
  }
  EXPECT_TRUE(commit_all(outputs));
  for (const char* name : {"a", "b", "c"})
    EXPECT_EQ(text_of(dir.file(name)), std::string("new ") + name);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

// A target that is a symbolic link stays a link: the file it leads to (through a chain of
// links, relative or absolute) is replaced, or created when the link leads nowhere, and the
// new file is written beside that file, not beside the link.
TEST(PlatformOutputFile, SymbolicLinkTargetsStayLinks) {
  if (kWindows) GTEST_SKIP() << "symbolic links need privileges on Windows";
  namespace fs = std::filesystem;
  TempDir dir;
  fs::create_directory(dir.file("real"));
  const std::string file = dir.file("real") + "/data.bin";
  struct Case {
    const char* name;
    bool file_exists;
    bool chain;  // a link to a link (absolute) to the file, rather than a relative link
  };
  const Case cases[] = {
      {"relative link to a file", true, false},
      {"chain of links to a file", true, true},
      {"link that leads nowhere", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    fs::remove(dir.file("link"));
    fs::remove(dir.file("middle"));
    if (c.file_exists) {
      ASSERT_TRUE(write_whole_file(file, bytes("old")));
    }
    if (c.chain) {
      fs::create_symlink(file, dir.file("middle"));
      fs::create_symlink(dir.file("middle"), dir.file("link"));
    } else {
      fs::create_symlink("real/data.bin", dir.file("link"));
    }
    EXPECT_EQ(final_target(dir.file("link")), c.chain ? file : dir.file("real/data.bin"));

    OutputFile o = OutputFile::create(dir.file("link"));
    ASSERT_TRUE(o.valid()) << o.error();
    EXPECT_EQ(fs::path(o.path()).parent_path(), fs::path(dir.file("real")));
    EXPECT_TRUE(o.write(bytes("new")));
    EXPECT_TRUE(o.commit()) << o.error();
    EXPECT_TRUE(fs::is_symlink(dir.file("link")));
    EXPECT_EQ(text_of(file), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("real")), fs::directory_iterator()), 1);
  }

  // A download's `.part` goes beside the file too, and several outputs put in place
  // together follow their links as well.
  OutputFile d = OutputFile::create(dir.file("link"), kDownloadSuffix);
  ASSERT_TRUE(d.valid()) << d.error();
  EXPECT_EQ(d.path(), file + ".part");
  d.discard();
  std::vector<OutputFile> outputs;
  outputs.push_back(OutputFile::create(dir.file("link")));
  outputs.push_back(OutputFile::create(dir.file("other")));
  for (auto& o : outputs)
    EXPECT_TRUE(o.write(bytes("together")));
  EXPECT_TRUE(commit_all(outputs));
  EXPECT_TRUE(fs::is_symlink(dir.file("link")));
  EXPECT_EQ(text_of(file), "together");

  // Links that lead round in a loop name no file: the name is taken as it is.
  fs::create_symlink(dir.file("loop2"), dir.file("loop1"));
  fs::create_symlink(dir.file("loop1"), dir.file("loop2"));
  EXPECT_EQ(final_target(dir.file("loop1")), dir.file("loop1"));
}

// What a terminating signal or console event does to the unfinished outputs, called here
// as the handler calls it: a new file is removed; a download's file gets the bytes its
// writer still buffers, is kept, and one line says how many bytes it holds; a download to
// which nothing arrived is removed.
TEST(PlatformOutputFile, SettlingRemovesNewFilesAndKeepsArrivedBytes) {
  TempDir dir;
  ASSERT_TRUE(write_whole_file(dir.file("a"), bytes("old a")));
  ASSERT_TRUE(write_whole_file(dir.file("d"), bytes("old d")));
  OutputFile plain = OutputFile::create(dir.file("a"));
  ASSERT_TRUE(plain.valid());
  EXPECT_TRUE(plain.write(bytes("half")));
  OutputFile empty = OutputFile::create(dir.file("e"), kDownloadSuffix);
  ASSERT_TRUE(empty.valid());
  empty.unfinished()->keep_on_signal(nullptr, "kept ", " in e\n");

  OutputFile download = OutputFile::create(dir.file("d"), kDownloadSuffix);
  ASSERT_TRUE(download.valid());
  // More than the writer's buffer holds: part of the bytes are in the file, the rest are
  // only in the buffer when the handler runs.
  constexpr std::size_t kArrived = 70000;
  auto writer = std::make_unique<ByteWriter>(download.file());
  download.unfinished()->keep_on_signal(writer.get(), "kept ", " bytes in d\n");
  for (std::size_t i = 0; i < kArrived; ++i) {
    ASSERT_TRUE(writer->put(static_cast<std::uint8_t>(i * 7)));
    download.unfinished()->count_arrived();
  }

  testing::internal::CaptureStderr();
  ost::platform::detail::settle_unfinished_outputs_after_signal();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kept 70000 bytes in d\n");
  // The process would end here, closing its files (Windows removes a file whose removal is
  // pending, and lets another open read it, only then). The writer goes with the process:
  // it must not write its buffer a second time.
  download.unfinished()->detach_writer();
  for (OutputFile* o : {&plain, &empty, &download})
    (void)o->file().close();
  writer.reset();
  EXPECT_FALSE(path_exists(plain.path()));
  EXPECT_FALSE(path_exists(empty.path()));
  const auto part = read_whole_file(dir.file("d") + ".part");
  ASSERT_TRUE(part);
  ASSERT_EQ(part->size(), kArrived);
  for (std::size_t i = 0; i < kArrived; ++i)
    ASSERT_EQ((*part)[i], static_cast<std::uint8_t>(i * 7)) << "at " << i;
  EXPECT_EQ(text_of(dir.file("a")), "old a");
  EXPECT_EQ(text_of(dir.file("d")), "old d");
}

TEST(PlatformPaths, EnvironmentReachesThisProcessAndStartedPrograms) {
  constexpr const char* kName = "OST_PLATFORM_CHILD_VALUE";
  EXPECT_EQ(environment("OST_PLATFORM_NO_SUCH_VARIABLE"), std::nullopt);
  const std::string value = "a value=with; signs";
  ASSERT_TRUE(set_environment(kName, value));
  EXPECT_EQ(environment(kName), value);
  ASSERT_NE(std::getenv(kName), nullptr);
  EXPECT_EQ(std::string(std::getenv(kName)), value);

  TempDir dir;
  const std::vector<std::string> words = {OST_PLATFORM_CHILD, dir.file("out"), "0"};
  auto p = start_process(words, Visibility::hidden);
  ASSERT_TRUE(p);
  p->wait();
  auto record = child_record(dir.file("out"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->env, value);

  ASSERT_TRUE(set_environment(kName, ""));
  EXPECT_EQ(environment(kName), "");
}

TEST(PlatformStandardDirs, FoldersOfTheUserAndTheSystem) {
  TempDir dir;
  // Home and configuration folders come from the environment.
  const char* home_var = kWindows ? "USERPROFILE" : "HOME";
  const char* config_var = kWindows ? "APPDATA" : "XDG_CONFIG_HOME";
  const auto old_home = environment(home_var);
  const auto old_config = environment(config_var);
  ASSERT_TRUE(set_environment(home_var, dir.file("home")));
  ASSERT_TRUE(set_environment(config_var, dir.file("config")));
  EXPECT_EQ(home_dir(), dir.file("home"));
  EXPECT_EQ(config_dir(), dir.file("config"));
  (void)set_environment(home_var, old_home.value_or(""));
  (void)set_environment(config_var, old_config.value_or(""));

  EXPECT_TRUE(desktop_dir().has_value());
  EXPECT_TRUE(is_directory(system_program_dir())) << system_program_dir();
  EXPECT_TRUE(path_exists(dir.path()));
  EXPECT_FALSE(path_exists(dir.file("none")));
}

TEST(PlatformFileIdentity, SameFileThroughTwoSpellings) {
  TempDir dir;
  ASSERT_TRUE(write_whole_file(dir.file("a.txt"), bytes("A")));
  ASSERT_TRUE(write_whole_file(dir.file("b.txt"), bytes("A")));
  // Windows names are case-blind and take either separator.
  const std::string other_spelling =
      to_native_separators(dir.path() + "/./") + (kWindows ? "A.TXT" : "a.txt");
  EXPECT_TRUE(same_file(dir.file("a.txt"), other_spelling));
  EXPECT_TRUE(same_file(dir.path(), dir.path() + "/."));
  EXPECT_FALSE(same_file(dir.file("a.txt"), dir.file("b.txt")));
  EXPECT_FALSE(same_file(dir.file("a.txt"), dir.file("none")));
  EXPECT_FALSE(same_file(dir.file("none"), dir.file("none")));
}

TEST(PlatformLibrary, LoadsByNameAndReportsWhyNot) {
  const std::string system_library = kWindows ? "kernel32.dll" : "libc.so.6";
  const char* system_symbol = kWindows ? "GetTickCount" : "getpid";
  SharedLibrary lib = SharedLibrary::load(system_library);
  ASSERT_TRUE(lib.loaded()) << lib.error();
  EXPECT_NE(lib.symbol(system_symbol), nullptr);
  EXPECT_EQ(lib.symbol("ost_no_such_symbol"), nullptr);
  EXPECT_FALSE(lib.error().empty());

  const std::string missing = kWindows ? "ost-no-such-library.dll" : "ost-no-such-library.so";
  SharedLibrary none = SharedLibrary::load_companion(missing);
  EXPECT_FALSE(none.loaded());
  EXPECT_NE(none.error().find(missing), std::string::npos) << none.error();

  const std::vector<std::string> port_names =
      !kWindows            ? std::vector<std::string>{"libinpout32.so"}
      : sizeof(void*) == 8 ? std::vector<std::string>{"inpoutx64.dll", "inpout32.dll"}
                           : std::vector<std::string>{"inpout32.dll"};
  EXPECT_EQ(port_library_names(), port_names);
}

TEST(PlatformProcess, ArgumentsSurviveTheRoundTrip) {
  TempDir dir;
  const std::vector<std::string> args = {
      "plain",
      "two words",
      "",
      "quote\"inside",
      "back\\slash",
      "trailing\\",
      "\\\"",
      "\\\\\"x",
      "\"",
      "tab\there",
      "a\\\\b",
      "  padded  ",
      "line\nbreak",
      "semi;colon&amp|pipe<>",
      "%PATH%",
      "x\\\\",
      "blank and trailing \\",
      "blanks, backslashes \\\\ and \\\\\"quote",
  };
  std::vector<std::string> words = {OST_PLATFORM_CHILD, dir.file("out"), "7"};
  words.insert(words.end(), args.begin(), args.end());
  auto p = start_process(words, Visibility::hidden);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->valid());
  p->wait();
  EXPECT_TRUE(p->has_ended());
  EXPECT_EQ(p->exit_code(), 7);
  auto record = child_record(dir.file("out"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->args, args);
}

TEST(PlatformProcess, EndsAreSeenAndCollected) {
  TempDir dir;
  const std::vector<std::string> words = {OST_PLATFORM_CHILD, dir.file("out"), "3",
                                          "--hold=" + dir.file("go")};
  auto p = start_process(words, Visibility::hidden);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->has_ended());
  EXPECT_EQ(p->exit_code(), std::nullopt);
  ASSERT_TRUE(write_whole_file(dir.file("go"), bytes("")));
  p->wait();
  EXPECT_TRUE(p->has_ended());
  EXPECT_EQ(p->exit_code(), 3);

  // A moved-from process owns nothing; the new owner has the result.
  Process moved = std::move(*p);
  EXPECT_FALSE(p->valid());
  EXPECT_EQ(moved.exit_code(), 3);
}

TEST(PlatformProcess, DetachedProgramsRunOnTheirOwn) {
  TempDir dir;
  ASSERT_TRUE(start_detached_process(
      std::vector<std::string>{OST_PLATFORM_CHILD, dir.file("out"), "0", "two words"},
      Visibility::hidden));
  auto record = await_record(dir.file("out"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->args, std::vector<std::string>{"two words"});
}

TEST(PlatformProcess, ProgramsThatCannotStart) {
  TempDir dir;
  ASSERT_TRUE(write_whole_file(dir.file("plain"), bytes("not a program")));
  const std::vector<std::vector<std::string>> cases = {
      {}, {dir.file("missing")}, {dir.file("plain")}, {dir.path()}};
  for (const auto& words : cases) {
    const std::string what = words.empty() ? "(no words)" : words[0];
    EXPECT_FALSE(start_process(words, Visibility::hidden)) << what;
    EXPECT_FALSE(start_detached_process(words, Visibility::hidden)) << what;
    EXPECT_EQ(run_in_place(words), std::nullopt) << what;
  }
}

TEST(PlatformProcess, CommandLineText) {
  // Windows hands the text to the system as it is; elsewhere the words are started.
  TempDir dir;
  const std::string text = quoted(to_native_separators(OST_PLATFORM_CHILD)) + " " +
                           quoted(dir.file("out")) + " 5 \"a b\" c";
  const std::vector<std::string> words = {OST_PLATFORM_CHILD, dir.file("out"), "5", "a b", "c"};
  auto p = start_command(text, words, Visibility::hidden);
  ASSERT_TRUE(p);
  p->wait();
  EXPECT_EQ(p->exit_code(), 5);
  auto record = child_record(dir.file("out"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->args, (std::vector<std::string>{"a b", "c"}));

  const std::string detached = quoted(to_native_separators(OST_PLATFORM_CHILD)) + " " +
                               quoted(dir.file("detached")) + " 0 \"c d\"";
  ASSERT_TRUE(start_detached_command(
      detached, std::vector<std::string>{OST_PLATFORM_CHILD, dir.file("detached"), "0", "c d"},
      Visibility::hidden));
  record = await_record(dir.file("detached"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->args, std::vector<std::string>{"c d"});

  // The system finds a program named without folder or ".exe" beside the running one first;
  // elsewhere such a name must be on PATH.
  const std::string bare = "platform_child " + quoted(dir.file("bare")) + " 0";
  auto found = start_command(bare, {}, Visibility::hidden);
  EXPECT_EQ(found.has_value(), kWindows);
  if (found) found->wait();
}

TEST(PlatformProcess, RunInPlaceGivesTheProgramsExitCode) {
  if (!kWindows) GTEST_SKIP() << "POSIX replaces this process instead";
  TempDir dir;
  const auto code =
      run_in_place(std::vector<std::string>{OST_PLATFORM_CHILD, dir.file("out"), "42", "x y", ""});
  EXPECT_EQ(code, 42);
  auto record = child_record(dir.file("out"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->args, (std::vector<std::string>{"x y", ""}));
}

TEST(PlatformProcess, FindProgram) {
  TempDir dir;
  EXPECT_EQ(find_program(OST_PLATFORM_CHILD), std::string(OST_PLATFORM_CHILD));
  const auto system_program = find_program(kWindows ? "cmd" : "sh");
  ASSERT_TRUE(system_program);
  EXPECT_TRUE(system_program->ends_with(kWindows ? "cmd.exe" : "/sh")) << *system_program;
  EXPECT_EQ(find_program("ost-no-such-program"), std::nullopt);
  EXPECT_EQ(find_program(""), std::nullopt);
  EXPECT_EQ(find_program(dir.path()), std::nullopt);  // a folder is no program
  // Windows looks beside the running program first.
  EXPECT_EQ(find_program("platform_child").has_value(), kWindows);
}

TEST(PlatformProcess, ChangeDirectory) {
  TempDir dir;
  const auto before = std::filesystem::current_path();
  ASSERT_TRUE(change_directory(dir.path()));
  EXPECT_TRUE(write_whole_file("relative.txt", bytes("R")));
  EXPECT_FALSE(change_directory(dir.file("missing")));
  ASSERT_TRUE(change_directory(before.string()));
  EXPECT_EQ(text_of(dir.file("relative.txt")), "R");
}

}  // namespace
