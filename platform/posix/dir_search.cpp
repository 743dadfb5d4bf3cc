#include "ost/platform/dir_search.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/dos_wildcard.hpp"
#include "ost/platform/file.hpp"

namespace ost::platform {

namespace {

std::optional<DirEntry> describe(const std::string& folder, const std::string& name) {
  const std::string path = (folder.empty() ? std::string() : folder) + name;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) return std::nullopt;
  DirEntry e{name, 0, 0};
  if (S_ISDIR(st.st_mode)) {
    e.attributes |= kAttrDirectory;
  } else {
    e.size = static_cast<std::uint64_t>(st.st_size);
  }
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) e.attributes |= kAttrReadOnly;
  if (name.size() > 1 && name[0] == '.' && name != "..") e.attributes |= kAttrHidden;
  return e;
}

}  // namespace

struct DirSearch::State {
  std::string folder;  // with its trailing separator, empty for the current folder
  std::vector<std::string> names;
  std::size_t pos = 0;
};

DirSearch::DirSearch() = default;
DirSearch::~DirSearch() = default;
DirSearch::DirSearch(DirSearch&& other) noexcept = default;
DirSearch& DirSearch::operator=(DirSearch&& other) noexcept = default;

std::optional<std::uint8_t> file_attributes(const std::string& path) {
  auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  auto e = describe(folder, name);
  if (!e) return std::nullopt;
  return e->attributes;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool make_read_only(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return ::chmod(path.c_str(), st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

namespace {

// Renames without ever replacing an existing `to`; on failure errno tells why.
bool rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: check first (not atomic, but such file
  // systems are rare and the check keeps an existing file from being overwritten).
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The reason of a rename that failed, from errno.
std::string rename_failure(int error) {
  if (error == EEXIST || error == ENOTEMPTY) return "something of the new name exists already";
  return std::strerror(error);
}

// A move to another file system: the plain file `from` is copied into a temporary file beside
// `to` with its permissions and times, the complete copy takes the name `to` (never over an
// existing file) and the original is removed last. A failing step removes the copy. Only a
// plain file moves this way: a copy of a symbolic link would be a copy of what it leads to,
// no longer a link, and a folder would have to be copied with everything in it.
bool copy_then_remove(const std::string& from, const std::string& to, std::string* why) {
  auto fail = [why](std::string reason) {
    *why = std::move(reason);
    return false;
  };
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (S_ISLNK(st.st_mode))
    return fail("it is a symbolic link, which cannot move to another file system and stay a link");
  if (S_ISDIR(st.st_mode)) return fail("a folder moves only within its own file system");
  if (!S_ISREG(st.st_mode)) return fail("it is not a plain file");
  File in = File::open_plain(from, OpenMode::read);
  if (!in) return fail(in.error());
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) return fail(rename_failure(EEXIST));
  const auto slash = to.rfind('/');
  std::string temp = (slash == std::string::npos ? std::string() : to.substr(0, slash + 1)) +
                     ".ostrel-move-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  std::string reason;
  std::vector<std::uint8_t> buf(65536);
  for (;;) {
    const auto n = in.read(buf);
    if (!n) {
      reason = in.error();
      break;
    }
    if (*n == 0) break;
    if (!write_all(fd, buf.data(), *n)) {
      reason = std::strerror(errno);
      break;
    }
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (reason.empty() &&
      (::fchmod(fd, st.st_mode & 07777) != 0 || ::futimens(fd, times) != 0 || ::fsync(fd) != 0))
    reason = std::strerror(errno);
  if (::close(fd) != 0 && reason.empty()) reason = std::strerror(errno);
  if (reason.empty() && !rename_no_replace(temp, to)) reason = rename_failure(errno);
  if (!reason.empty()) {
    (void)::unlink(temp.c_str());
    return fail(reason);
  }
  (void)in.close();
  if (::unlink(from.c_str()) != 0) {
    // Both may not stay: the original is kept, the copy goes.
    reason = std::strerror(errno);
    (void)::unlink(to.c_str());
    return fail("the original cannot be removed (" + reason + "), so the copy was removed");
  }
  return true;
}

}  // namespace

bool move_file(const std::string& from, const std::string& to, std::string* why) {
  if (rename_no_replace(from, to)) return true;
  const int error = errno;
  std::string reason;
  if (error == EXDEV) {
    if (copy_then_remove(from, to, &reason)) return true;
  } else {
    reason = rename_failure(error);
  }
  if (why != nullptr) *why = reason;
  return false;
}

std::optional<DirSearch> DirSearch::start(const std::string& pattern) {
  const auto slash = pattern.rfind('/');
  auto st = std::make_unique<State>();
  std::string wildcard = pattern;
  if (slash != std::string::npos) {
    st->folder = pattern.substr(0, slash + 1);
    wildcard = pattern.substr(slash + 1);
  }
  if (wildcard.empty()) return std::nullopt;
  const DosPattern matcher(wildcard);
  DIR* dir = ::opendir(st->folder.empty() ? "." : st->folder.c_str());
  if (dir == nullptr) return std::nullopt;
  bool dot = false, dotdot = false;
  while (const dirent* d = ::readdir(dir)) {
    const std::string_view name = d->d_name;
    if (!matcher.matches(name)) continue;
    if (name == ".") {
      dot = true;
    } else if (name == "..") {
      dotdot = true;
    } else {
      st->names.emplace_back(name);
    }
  }
  ::closedir(dir);
  std::sort(st->names.begin(), st->names.end());
  if (dotdot) st->names.insert(st->names.begin(), "..");
  if (dot) st->names.insert(st->names.begin(), ".");
  if (st->names.empty()) return std::nullopt;
  DirSearch s;
  s.state_ = std::move(st);
  return s;
}

std::optional<DirEntry> DirSearch::next() {
  if (!state_) return std::nullopt;
  State& st = *state_;
  while (st.pos < st.names.size()) {
    if (auto e = describe(st.folder, st.names[st.pos++])) return e;
  }
  return std::nullopt;
}

}  // namespace ost::platform
