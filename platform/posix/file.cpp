#include "ost/platform/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "ost/platform/dir_search.hpp"

namespace ost::platform {

namespace {
std::string errno_text(int e) {
  return std::strerror(e);
}
int fd_of(std::intptr_t handle) {
  return static_cast<int>(handle);
}
// What a file that is not a regular file is, for the reason an open gives.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder, not a file";
  if (S_ISFIFO(mode)) return "a pipe (FIFO), not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
  if (S_ISSOCK(mode)) return "a socket, not a regular file";
  return "not a regular file";
}
}  // namespace

File File::open(const std::string& path, OpenMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::read:
      // Without O_NONBLOCK opening a FIFO waits for a writer, and some devices wait too; the
      // descriptor is checked below before anything reads from it.
      flags |= O_RDONLY | O_NONBLOCK | O_NOCTTY;
      break;
    case OpenMode::write:
      flags |= O_WRONLY;
      break;
    case OpenMode::read_write:
      flags |= O_RDWR;
      break;
    case OpenMode::create:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case OpenMode::create_rw:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case OpenMode::open_or_create_rw:
      flags |= O_RDWR | O_CREAT;
      break;
    case OpenMode::create_new:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      break;
  }
  File f;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    f.not_found_ = errno == ENOENT;
    f.error_ = errno_text(errno);
    return f;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    f.error_ = errno_text(errno);
    ::close(fd);
    return f;
  }
  if (mode == OpenMode::read) {
    // An input is read to its end as data: only a regular file has one.
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      f.error_ = kind_of(st.st_mode);
      f.not_regular_ = true;
      return f;
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  } else if (S_ISDIR(st.st_mode)) {
    // A directory opens on POSIX; as a file it is useless, so refuse it here.
    ::close(fd);
    f.error_ = errno_text(EISDIR);
    return f;
  }
  f.handle_ = fd;
  return f;
}

File File::create_with_attributes(const std::string& path, std::uint8_t dos_attributes) {
  File f = open(path, OpenMode::create);
  if (f && (dos_attributes & kAttrReadOnly) != 0) {
    // The descriptor keeps its write access; the mode holds for later opens.
    struct stat st {};
    if (::fstat(fd_of(f.handle_), &st) == 0)
      (void)::fchmod(fd_of(f.handle_),
                     st.st_mode & 07777 & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
  }
  return f;
}

std::optional<std::size_t> File::read(std::span<std::uint8_t> out) {
  if (handle_ == kNoHandle) return std::nullopt;
  for (;;) {
    ssize_t n = ::read(fd_of(handle_), out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) {
      error_ = errno_text(errno);
      return std::nullopt;
    }
  }
}

bool File::write(std::span<const std::uint8_t> data) {
  if (handle_ == kNoHandle) return false;
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd_of(handle_), data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno_text(errno);
      return false;
    }
    if (n == 0) {
      error_ = errno_text(ENOSPC);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::uint64_t> File::seek(std::int64_t offset, Whence whence) {
  if (handle_ == kNoHandle) return std::nullopt;
  int w = whence == Whence::begin ? SEEK_SET : whence == Whence::current ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_of(handle_), static_cast<off_t>(offset), w);
  if (r < 0) {
    error_ = errno_text(errno);
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(r);
}

std::optional<std::uint64_t> File::size() const {
  if (handle_ == kNoHandle) return std::nullopt;
  struct stat st {};
  if (::fstat(fd_of(handle_), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool File::close() {
  if (handle_ == kNoHandle) return true;
  int r = ::close(fd_of(handle_));
  handle_ = kNoHandle;
  if (r != 0 && errno != EINTR) {
    error_ = errno_text(errno);
    return false;
  }
  return true;
}

}  // namespace ost::platform
