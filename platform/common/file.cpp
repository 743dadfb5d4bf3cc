// The parts of File that build only on its own open, read, write and close, the same on
// every platform: moves, full reads, whole-file helpers and the buffered byte reader and writer.
#include "ost/platform/file.hpp"

#include "common/unfinished_registry.hpp"

namespace ost::platform {

File::~File() {
  (void)close();
}

File::File(File&& other) noexcept
    : handle_(other.handle_),
      error_(std::move(other.error_)),
      not_regular_(other.not_regular_),
      not_found_(other.not_found_) {
  other.handle_ = kNoHandle;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = other.handle_;
    error_ = std::move(other.error_);
    not_regular_ = other.not_regular_;
    not_found_ = other.not_found_;
    other.handle_ = kNoHandle;
  }
  return *this;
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
  // A console event handler on another thread waits until the buffer is written and emptied;
  // once it has written the buffer out itself, nothing is written again.
  detail::OutputLock lock;
  if (detail::OutputLock::settled()) return false;
  const std::size_t n = len_.load(std::memory_order_relaxed);
  if (n > 0) {
    if (!failed_) {
      // Where the buffer goes, for a signal that arrives while it is being written.
      const auto from = file_.seek(0, File::Whence::current);
      drain_from_ = from ? static_cast<std::int64_t>(*from) : -1;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      draining_ = 1;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (!file_.write(std::span<const std::uint8_t>(buf_, n))) failed_ = true;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    len_.store(0, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    draining_ = 0;
  }
  return !failed_;
}

}  // namespace ost::platform
