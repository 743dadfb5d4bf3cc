// Files for the tools: an RAII handle with checked reads, writes and seeks, plus buffered
// byte readers and writers for transfers that move one byte per step. Every open shares
// reading with other programs; on Windows a file being written cannot be opened for writing
// by another program meanwhile.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ost::platform {

enum class OpenMode {
  read,               // existing regular file, read only (see File::open)
  write,              // existing file, write only (no truncation)
  read_write,         // existing file, read and write
  create,             // create or truncate, write only
  create_rw,          // create or truncate, read and write
  open_or_create_rw,  // read and write; an existing file is kept, a missing one created
  create_new,         // a new file, write only; fails when the name exists already
};

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `path`; on failure the result is not valid() and error() tells why. OpenMode::read
  // takes regular files only: a FIFO, device, socket or folder is refused at once, without
  // waiting for a writer at the other end of a pipe, and not_regular() is then set.
  [[nodiscard]] static File open(const std::string& path, OpenMode mode);
  // Creates (or truncates) `path` for writing, as OpenMode::create, and gives the file the
  // DOS attributes among kAttrReadOnly, kAttrHidden and kAttrSystem in `dos_attributes`; the
  // returned handle stays writable. Windows: the attributes are part of the creation, so an
  // existing hidden or system file is only replaced when they are asked for again. POSIX:
  // read-only takes every write permission away; hidden and system have no counterpart.
  [[nodiscard]] static File create_with_attributes(const std::string& path,
                                                   std::uint8_t dos_attributes);
  // Opens `path` as open() does (and, for OpenMode::create, gives it `dos_attributes` as
  // create_with_attributes() does), but only a plain file: a folder, pipe or device is
  // refused without waiting for it, and a file that nobody may write (the read-only
  // attribute) is never opened for writing, so never emptied, even where the system would
  // let this process write anything (root on POSIX). POSIX: opens without blocking, looks at
  // what it opened, and only then empties a file that the mode truncates.
  [[nodiscard]] static File open_plain(const std::string& path, OpenMode mode,
                                       std::uint8_t dos_attributes = 0);

  bool valid() const { return handle_ != kNoHandle; }
  explicit operator bool() const { return valid(); }
  // The system's reason for the last failure on this handle (or the failed open).
  const std::string& error() const { return error_; }
  // The failed open named something that is not a regular file (error() says what it is).
  bool not_regular() const { return not_regular_; }
  // The failed open found nothing of that name (or a link that leads nowhere); any other
  // failure (a loop of links, no permission, a folder) means something is there that cannot
  // be opened.
  bool not_found() const { return not_found_; }

  // Reads up to out.size() bytes; returns the count (0 at end of file) or nothing on error.
  [[nodiscard]] std::optional<std::size_t> read(std::span<std::uint8_t> out);
  // Reads exactly out.size() bytes unless the file ends first; returns the count.
  [[nodiscard]] std::optional<std::size_t> read_full(std::span<std::uint8_t> out);
  // Writes all bytes; false on any failure (including a short write such as a full disk).
  [[nodiscard]] bool write(std::span<const std::uint8_t> data);
  enum class Whence { begin, current, end };
  // Moves the file position; returns the new position.
  [[nodiscard]] std::optional<std::uint64_t> seek(std::int64_t offset, Whence whence);
  std::optional<std::uint64_t> size() const;
  // Closes the handle; false when the system reports an error (data may be lost).
  [[nodiscard]] bool close();

 private:
  friend class ByteWriter;
  // The system's handle: a descriptor on POSIX, a HANDLE on Windows (whose invalid value is
  // also -1).
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
  std::string error_;
  bool not_regular_ = false;
  bool not_found_ = false;
};

// Reads a whole file. Nothing when it cannot be opened or read, or is larger than max_size.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_whole_file(
    const std::string& path, std::size_t max_size = SIZE_MAX);
// Creates (or truncates) a file and writes all bytes; false on any failure.
[[nodiscard]] bool write_whole_file(const std::string& path, std::span<const std::uint8_t> data);

// Buffered sequential reading of one byte at a time.
class ByteReader {
 public:
  explicit ByteReader(File& file) : file_(file) {}
  // The next byte, or nothing at the end of the file or on a read error (see failed()).
  std::optional<std::uint8_t> get() {
    if (pos_ < len_) return buf_[pos_++];
    return refill();
  }
  bool failed() const { return failed_; }

 private:
  std::optional<std::uint8_t> refill();
  File& file_;
  std::uint8_t buf_[65536];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool failed_ = false;
};

// Buffered sequential writing of one byte at a time. Call finish() before the file closes:
// it writes what is buffered and says whether every write succeeded.
class ByteWriter {
 public:
  explicit ByteWriter(File& file) : file_(file) {}
  ~ByteWriter() { (void)finish(); }
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;
  [[nodiscard]] bool put(std::uint8_t b) {
    if (len_.load(std::memory_order_relaxed) == sizeof buf_ && !drain()) return false;
    const std::size_t at = len_.load(std::memory_order_relaxed);
    buf_[at] = b;
    // The byte is in the buffer before the count says so, for the code that writes the
    // buffer out when the process is ending (write_out_after_signal): a signal handler on
    // this thread, or a console event handler on another.
    len_.store(at + 1, std::memory_order_release);
    return !failed_;
  }
  [[nodiscard]] bool finish() { return drain(); }
  bool failed() const { return failed_; }
  // For a signal or console event handler, when the process is about to end: writes what is
  // buffered to where it belongs in the file, whatever the writing code was doing, and
  // gives the file's size afterwards (-1 when it cannot be told). POSIX: uses only
  // async-signal-safe calls. Windows: the caller holds the output lock, so no drain is
  // under way and the writer can only add bytes after those counted.
  std::int64_t write_out_after_signal() const;

 private:
  bool drain();
  File& file_;
  std::uint8_t buf_[65536];
  std::atomic<std::size_t> len_{0};
  static_assert(std::atomic<std::size_t>::is_always_lock_free, "read by a signal handler");
  // While the buffer is being written: the file position it is written from.
  volatile std::sig_atomic_t draining_ = 0;
  std::int64_t drain_from_ = 0;
  bool failed_ = false;
};

}  // namespace ost::platform
