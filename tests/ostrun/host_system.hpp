// What the host-service tests need from the system beyond the platform library and the tool
// runner: a folder on a second file system, and a limit on file size that makes writes fail as
// on a full disk. Where the system has no such thing, the helper says so and the test skips
// that part.
#pragma once

#include <cstdint>
#include <string>

namespace ost::test {

// A fresh folder on another file system than the one holding `near`, removed with all it
// holds when the object goes away; not available() where there is none to be found.
class OtherFileSystemDir {
 public:
  explicit OtherFileSystemDir(const std::string& near);
  ~OtherFileSystemDir();
  OtherFileSystemDir(const OtherFileSystemDir&) = delete;
  OtherFileSystemDir& operator=(const OtherFileSystemDir&) = delete;
  bool available() const { return !path_.empty(); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// While it lives, no file this process writes grows beyond `bytes`: a write past the limit
// fails as on a full disk. Not active() where the system has no such limit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
  std::uint64_t old_soft_ = 0;
  void (*old_handler_)(int) = nullptr;
};

}  // namespace ost::test
