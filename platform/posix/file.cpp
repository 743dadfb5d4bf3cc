#include "ost/platform/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace ost::platform {

namespace {
std::string errno_text(int e) {
  return std::strerror(e);
}
int fd_of(std::intptr_t handle) {
  return static_cast<int>(handle);
}
}  // namespace

File::~File() {
  (void)close();
}

File::File(File&& other) noexcept : handle_(other.handle_), error_(std::move(other.error_)) {
  other.handle_ = kNoHandle;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = other.handle_;
    error_ = std::move(other.error_);
    other.handle_ = kNoHandle;
  }
  return *this;
}

File File::open(const std::string& path, OpenMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::read:
      flags |= O_RDONLY;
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
  }
  File f;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    f.error_ = errno_text(errno);
    return f;
  }
  // A directory opens for reading on POSIX; as a file it is useless, so refuse it here.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    f.error_ = errno_text(EISDIR);
    return f;
  }
  f.handle_ = fd;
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

std::optional<std::size_t> File::read_full(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    auto n = read(out.subspan(done));
    if (!n) return std::nullopt;
    if (*n == 0) break;
    done += *n;
  }
  return done;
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

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path,
                                                         std::size_t max_size) {
  File f = File::open(path, OpenMode::read);
  if (!f) return std::nullopt;
  std::vector<std::uint8_t> data;
  std::uint8_t buf[65536];
  for (;;) {
    auto n = f.read(buf);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    if (data.size() + *n > max_size) return std::nullopt;
    data.insert(data.end(), buf, buf + *n);
  }
  return data;
}

bool write_whole_file(const std::string& path, std::span<const std::uint8_t> data) {
  File f = File::open(path, OpenMode::create);
  if (!f) return false;
  if (!f.write(data)) return false;
  return f.close();
}

std::optional<std::uint8_t> ByteReader::refill() {
  if (failed_) return std::nullopt;
  auto n = file_.read(buf_);
  if (!n) {
    failed_ = true;
    return std::nullopt;
  }
  pos_ = 0;
  len_ = *n;
  if (len_ == 0) return std::nullopt;
  return buf_[pos_++];
}

bool ByteWriter::drain() {
  if (len_ > 0) {
    if (!failed_ && !file_.write(std::span<const std::uint8_t>(buf_, len_))) failed_ = true;
    len_ = 0;
  }
  return !failed_;
}

}  // namespace ost::platform
