// File access for a console program's requests: plain files only, opened without blocking,
// read-only files kept from being written, and names found whatever their letter case.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "ost/platform/dir_search.hpp"
#include "ost/platform/file.hpp"

namespace ost::platform {

namespace {

constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;

int open_retrying(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool is_shift_jis_lead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

unsigned char ascii_lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Whether two names differ at most in the case of ASCII letters. Both are walked in step, so
// a byte that starts a double-byte character in one does in the other, and the character's
// second byte (which may look like a letter) must match exactly.
bool same_but_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (is_shift_jis_lead(x)) {
      if (x != y) return false;
      if (++i < a.size() && a[i] != b[i]) return false;
    } else if (ascii_lower(x) != ascii_lower(y)) {
      return false;
    }
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The entries of `folder` (empty: the current folder) whose names differ from `part` only in
// letter case: how many (counting no further than two) and the first.
std::size_t matches_in(const std::string& folder, std::string_view part, std::string* first) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return 0;
  std::size_t count = 0;
  while (const dirent* d = ::readdir(dir.get())) {
    const std::string_view name = d->d_name;
    if (name == "." || name == ".." || !same_but_case(name, part)) continue;
    if (++count == 1) *first = name;
    if (count == 2) break;
  }
  return count;
}

}  // namespace

File File::open_plain(const std::string& path, OpenMode mode, std::uint8_t dos_attributes) {
  int access = O_RDONLY;
  bool creates = false;
  bool truncates = false;
  bool exclusive = false;
  switch (mode) {
    case OpenMode::read:
      break;
    case OpenMode::write:
      access = O_WRONLY;
      break;
    case OpenMode::read_write:
      access = O_RDWR;
      break;
    case OpenMode::create:
      access = O_WRONLY;
      creates = truncates = true;
      break;
    case OpenMode::create_rw:
      access = O_RDWR;
      creates = truncates = true;
      break;
    case OpenMode::open_or_create_rw:
      access = O_RDWR;
      creates = true;
      break;
    case OpenMode::create_new:
      access = O_WRONLY;
      creates = exclusive = true;
      break;
  }
  const bool writes = access != O_RDONLY;
  File f;
  // What is there already and is no plain file is not even opened: opening a device can do
  // things of its own, and a pipe would wait for its other end.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    f.error_ = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a plain file";
    return f;
  }
  // Never truncated by the open itself: the checks below come first. A new file is made with
  // O_EXCL so that it is known to be this call's own.
  const int flags = access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd = -1;
  bool created = false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (creates) {
      fd = open_retrying(path, flags | O_CREAT | O_EXCL);
      if (fd >= 0) {
        created = true;
        break;
      }
      if (errno != EEXIST || exclusive) break;
    }
    fd = open_retrying(path, flags);
    // A file that vanished between the two opens is made afresh.
    if (fd >= 0 || errno != ENOENT || !creates) break;
  }
  if (fd < 0) {
    f.error_ = std::strerror(errno);
    return f;
  }
  f.handle_ = fd;
  auto refuse = [&f](const char* why) {
    (void)f.close();
    f.error_ = why;
    return std::move(f);
  };
  if (::fstat(fd, &st) != 0) return refuse(std::strerror(errno));
  // The name may have been replaced by something else since it was looked at.
  if (!S_ISREG(st.st_mode)) return refuse("not a plain file");
  // The permission bits decide, not the system's leave: root may write anything.
  if (writes && !created && (st.st_mode & kAnyWrite) == 0) return refuse(std::strerror(EACCES));
  const int status = ::fcntl(fd, F_GETFL);
  if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1)
    return refuse(std::strerror(errno));
  if (truncates && !created && st.st_size != 0 && ::ftruncate(fd, 0) != 0)
    return refuse(std::strerror(errno));
  if (truncates && (dos_attributes & kAttrReadOnly) != 0) {
    // The descriptor keeps its write access; the mode holds for later opens.
    (void)::fchmod(fd, st.st_mode & 07777 & ~kAnyWrite);
  }
  return f;
}

CaseLookup find_any_case(const std::string& path, bool last_part) {
  CaseLookup out;
  std::string done;  // the parts found so far, each with the separator after it
  std::size_t pos = 0;
  for (;;) {
    const std::size_t slash = path.find('/', pos);
    const bool last = slash == std::string::npos;
    const std::string part = path.substr(pos, last ? std::string::npos : slash - pos);
    std::string found = part;
    struct stat st {};
    const bool keep = part.empty() || part == "." || part == ".." || (last && !last_part) ||
                      ::lstat((done + part).c_str(), &st) == 0;
    if (!keep) {
      const std::size_t n = matches_in(done, part, &found);
      if (n == 0) {
        out.path = done + path.substr(pos);
        return out;
      }
      if (n > 1) {
        out.path = path;
        out.ambiguous = true;
        return out;
      }
    }
    done += found;
    if (last) break;
    done += '/';
    pos = slash + 1;
  }
  out.path = std::move(done);
  return out;
}

}  // namespace ost::platform
