// Output files that replace their target only when they are complete. The bytes go to a new
// file beside the target, which is put in place of the target (keeping the old file's
// permissions) only after the last byte was written and the file closed without error. On
// any failure the target stays exactly as it was and the new file is removed, or, for a
// download whose bytes should not be thrown away, kept under its own name.
//
// While an output is unfinished, a terminating signal (POSIX: SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) or console control event (Windows: Ctrl+C, Ctrl+Break, a closed console window,
// logoff, shutdown) settles it before the process ends, as a failed run would: the new file
// is removed, or a download's is completed with the bytes still buffered and kept, with one
// line on standard error. The process then ends as the signal or event ends it.
//
// A target that is a symbolic link stays a link: the new file is written beside the file
// the link leads to, and replaces that file (or becomes it, when the link leads nowhere).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "ost/platform/file.hpp"

namespace ost::platform {

// An output that is not complete yet, as the signal handler sees it. Its texts are prepared
// in advance, so the handler only writes and removes files.
class UnfinishedOutput {
 public:
  // Registers `temp_path` for removal by a terminating signal.
  explicit UnfinishedOutput(std::string temp_path);
  ~UnfinishedOutput();
  UnfinishedOutput(const UnfinishedOutput&) = delete;
  UnfinishedOutput& operator=(const UnfinishedOutput&) = delete;

  // Makes it a download: once bytes have arrived (count_arrived), a signal writes out what
  // `writer` still buffers, keeps the file and prints `head`, the count in decimal and `tail`
  // on standard error. `writer` may be null.
  void keep_on_signal(const ByteWriter* writer, std::string head, std::string tail);
  // The writer is about to go: a signal from now on finds the file as it stands.
  void detach_writer();
  void count_arrived() {
    arrived_.store(arrived_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  std::uint64_t arrived() const { return arrived_.load(std::memory_order_relaxed); }
  // A signal leaves the file alone from now on (it was put in place or settled).
  void release();

  // Called by the signal or console event handler: removes or keeps the file as described
  // above. POSIX: uses only async-signal-safe calls. Windows: called with the output lock
  // held, on the handler's own thread.
  void settle_after_signal() const;

 private:
  std::string path_;
  std::string head_;
  std::string tail_;
  std::atomic<const ByteWriter*> writer_{nullptr};
  std::atomic<bool> keep_{false};
  std::atomic<std::uint64_t> arrived_{0};
  int slot_ = -1;
};

// The suffix of a download's file while it is unfinished, and of what it kept after a failure.
inline constexpr std::string_view kDownloadSuffix = ".part";

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens `<target><suffix>` for writing, where the target is `name` or, when `name` is a
  // symbolic link, the file it finally leads to (final_target). A download's `.part`
  // (kDownloadSuffix) is created or truncated; any other suffix names a new file,
  // `<target><suffix>N` when the name is taken, so no file of the user's is ever truncated. A
  // target that exists must be a file this user may write, as it would have to be if it were
  // written directly; it is not changed. A target that exists but is no plain file (a device
  // or a pipe, such as the null device) cannot be replaced and is written directly. On
  // failure the result is not valid() and error() tells why.
  [[nodiscard]] static OutputFile create(const std::string& name, std::string_view suffix = ".tmp");

  bool valid() const { return file_.valid(); }
  explicit operator bool() const { return valid(); }
  const std::string& error() const { return error_; }
  // The file replaced on commit: the name given, or the file its symbolic link leads to.
  const std::string& target() const { return target_; }
  // Where the bytes go: the new file beside the target, or the target when written directly.
  const std::string& path() const { return direct_ ? target_ : temp_; }
  bool direct() const { return direct_; }
  File& file() { return file_; }
  [[nodiscard]] bool write(std::span<const std::uint8_t> data);
  // The signal-time view of this output (nothing when it is written directly).
  UnfinishedOutput* unfinished() { return unfinished_.get(); }

  // Closes the file and puts it in place of the target. False (and error() set) when the
  // file cannot be closed without error or cannot be put in place; the new file is then
  // removed and the target is unchanged.
  [[nodiscard]] bool commit();
  // Closes and removes the new file; the target stays as it was. Nothing happens to an
  // output that is committed already; a direct output keeps what was written to it.
  void discard();
  // Closes the new file and leaves it where it is (the bytes of a failed download).
  void keep();

 private:
  friend bool commit_all(std::span<OutputFile> outputs, std::string* failed_target);
  void settle();

  File file_;
  std::string target_;
  std::string temp_;
  std::string error_;
  bool direct_ = false;
  bool open_ = false;  // created and neither committed, discarded nor kept yet
  std::unique_ptr<UnfinishedOutput> unfinished_;
};

// Puts every output in place, all of them or none of them: each file is closed first, and
// when any cannot be closed without error, or any replacement fails, every target is left
// (or put back) as it was and all new files are removed. Terminating signals wait until the
// replacements are done. On failure `failed_target` (when given) names the output concerned.
[[nodiscard]] bool commit_all(std::span<OutputFile> outputs, std::string* failed_target = nullptr);

// The file that writing to `path` ends in: `path` itself, or when it is a symbolic link, the
// file at the end of its chain of links, whether that exists or not. A chain that loops, or
// a link that cannot be read, gives `path`. Windows follows a link only to a file that
// exists; a link that leads nowhere gives `path`.
[[nodiscard]] std::string final_target(const std::string& path);

// Makes a second name `to`, which must not exist yet, for an existing file (a hard link), or
// a copy of it where the file system has no hard links. False when neither works.
[[nodiscard]] bool link_or_copy_file(const std::string& from, const std::string& to);

// Holds back the terminating signals while it lives (POSIX); they are delivered when it
// goes. Windows: a console event's settling waits for it likewise (it holds the output
// lock).
class DeferTerminatingSignals {
 public:
  DeferTerminatingSignals();
  ~DeferTerminatingSignals();
  DeferTerminatingSignals(const DeferTerminatingSignals&) = delete;
  DeferTerminatingSignals& operator=(const DeferTerminatingSignals&) = delete;

 private:
  alignas(16) unsigned char saved_[256] = {};  // the previous signal mask (POSIX)
};

}  // namespace ost::platform
