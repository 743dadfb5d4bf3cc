// Output files written beside their target and put in place when complete; the parts that
// build on the platform's own file, rename and signal calls.
#include "ost/platform/output_file.hpp"

#include <utility>
#include <vector>

#include "common/unfinished_registry.hpp"
#include "ost/platform/dir_search.hpp"
#include "ost/platform/paths.hpp"
#include "ost/platform/standard_dirs.hpp"
#include "ost/platform/system.hpp"

namespace ost::platform {

namespace detail {
std::atomic<const UnfinishedOutput*> g_unfinished[kUnfinishedSlots];

void settle_unfinished_outputs_after_signal() {
  for (auto& slot : g_unfinished) {
    const UnfinishedOutput* o = slot.load(std::memory_order_acquire);
    if (o != nullptr) o->settle_after_signal();
  }
}
}  // namespace detail

// ---- UnfinishedOutput -------------------------------------------------------------------

UnfinishedOutput::UnfinishedOutput(std::string temp_path) : path_(std::move(temp_path)) {
  detail::install_terminate_handlers();
  for (int i = 0; i < detail::kUnfinishedSlots; ++i) {
    const UnfinishedOutput* expected = nullptr;
    if (detail::g_unfinished[i].compare_exchange_strong(expected, this)) {
      slot_ = i;
      return;
    }
  }
  // Every slot is taken: a signal cannot settle this output, which then stays beside its
  // target; the target is unchanged either way.
}

UnfinishedOutput::~UnfinishedOutput() {
  release();
}

void UnfinishedOutput::keep_on_signal(const ByteWriter* writer, std::string head,
                                      std::string tail) {
  detail::OutputLock lock;
  // The texts are in place before the handler may look at them.
  keep_.store(false);
  head_ = std::move(head);
  tail_ = std::move(tail);
  writer_.store(writer);
  keep_.store(true);
}

void UnfinishedOutput::settle_after_signal() const {
  if (keep_.load() && arrived() > 0) {
    // The count is what the file holds, which is what arrived unless a write failed.
    std::uint64_t count = arrived();
    if (const ByteWriter* writer = writer_.load()) {
      const std::int64_t size = writer->write_out_after_signal();
      if (size >= 0) count = static_cast<std::uint64_t>(size);
    }
    char digits[24];
    std::size_t at = sizeof digits;
    do {
      digits[--at] = static_cast<char>('0' + count % 10);
      count /= 10;
    } while (count != 0);
    detail::error_output_after_signal(head_.data(), head_.size());
    detail::error_output_after_signal(digits + at, sizeof digits - at);
    detail::error_output_after_signal(tail_.data(), tail_.size());
  } else {
    detail::remove_after_signal(path_.c_str());
  }
}

void UnfinishedOutput::detach_writer() {
  detail::OutputLock lock;
  writer_.store(nullptr);
}

void UnfinishedOutput::release() {
  // Not while a handler on another thread settles this output: it may be looking at it.
  detail::OutputLock lock;
  if (slot_ >= 0) {
    detail::g_unfinished[slot_].store(nullptr, std::memory_order_release);
    slot_ = -1;
  }
}

// ---- OutputFile -------------------------------------------------------------------------

OutputFile::~OutputFile() {
  discard();
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : file_(std::move(other.file_)),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      error_(std::move(other.error_)),
      direct_(other.direct_),
      open_(std::exchange(other.open_, false)),
      unfinished_(std::move(other.unfinished_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    discard();
    file_ = std::move(other.file_);
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    error_ = std::move(other.error_);
    direct_ = other.direct_;
    open_ = std::exchange(other.open_, false);
    unfinished_ = std::move(other.unfinished_);
  }
  return *this;
}

OutputFile OutputFile::create(const std::string& name, std::string_view suffix) {
  OutputFile out;
  // A name that names no file is refused before anything is made: an empty one would put
  // the temporary file in the current folder under the suffix alone.
  if (name.empty()) {
    out.error_ = "the name is empty";
    return out;
  }
  if (const char last = name.back(); last == '/' || (kWindows && last == '\\')) {
    out.error_ = "the name ends in a folder separator, not in a file name";
    return out;
  }
  // A symbolic link stays a link: the file it leads to is the one replaced.
  const std::string target = final_target(name);
  out.target_ = target;
  const bool exists = path_exists(target);
  out.direct_ = exists && !is_regular_file(target);
  if (exists && !out.direct_) {
    // Opened for writing without being changed, so a file this user may not write is
    // refused here as a direct write would be.
    File probe = File::open(target, OpenMode::write);
    if (!probe) {
      out.error_ = probe.error();
      return out;
    }
  }
  // A handler settling the outputs on another thread sees the new file registered and
  // created, or neither.
  detail::OutputLock lock;
  if (detail::OutputLock::settled()) {
    out.error_ = "the program is ending";
    return out;
  }
  if (out.direct_) {
    out.file_ = File::open(target, OpenMode::write);
  } else if (suffix == kDownloadSuffix) {
    // A download's `.part` is the one name a user looks for, so an earlier run's is
    // replaced. Registered before the file exists, so no moment is left in which a signal
    // would leave it behind.
    out.temp_ = target + std::string(suffix);
    out.unfinished_ = std::make_unique<UnfinishedOutput>(out.temp_);
    out.file_ = File::open(out.temp_, OpenMode::create);
  } else {
    // Any other temporary name must be new: a file of the user's that happens to carry the
    // name is never truncated, and the next free name is taken instead. The file exists
    // before it is registered, so a signal never removes a file this run did not make.
    for (int n = 0; n < 100 && !out.file_; ++n) {
      out.temp_ = target + std::string(suffix) + (n == 0 ? std::string() : std::to_string(n));
      out.file_ = File::open(out.temp_, OpenMode::create_new);
      if (!out.file_ && !path_exists(out.temp_)) break;
    }
    if (out.file_) out.unfinished_ = std::make_unique<UnfinishedOutput>(out.temp_);
  }
  if (!out.file_) {
    out.error_ = out.file_.error();
    out.unfinished_.reset();
    return out;
  }
  out.open_ = true;
  return out;
}

bool OutputFile::write(std::span<const std::uint8_t> data) {
  detail::OutputLock lock;
  if (detail::OutputLock::settled()) return false;
  if (file_.write(data)) return true;
  error_ = file_.error();
  return false;
}

bool OutputFile::commit() {
  detail::OutputLock lock;
  if (!open_ || detail::OutputLock::settled()) return false;
  if (!file_.close()) {
    error_ = file_.error();
    discard();
    return false;
  }
  if (!direct_ && !replace_file(temp_, target_)) {
    error_ = "cannot put " + temp_ + " in place of " + target_;
    discard();
    return false;
  }
  open_ = false;
  unfinished_.reset();
  return true;
}

void OutputFile::settle() {
  (void)file_.close();
  open_ = false;
  if (unfinished_) unfinished_->release();
}

void OutputFile::discard() {
  detail::OutputLock lock;
  if (!open_ || detail::OutputLock::settled()) return;
  settle();
  if (!direct_) (void)remove_file(temp_);
  unfinished_.reset();
}

void OutputFile::keep() {
  detail::OutputLock lock;
  if (!open_ || detail::OutputLock::settled()) return;
  settle();
  unfinished_.reset();
}

bool commit_all(std::span<OutputFile> outputs, std::string* failed_target) {
  detail::OutputLock lock;
  if (detail::OutputLock::settled()) return false;
  auto fail = [&](const OutputFile& o) {
    if (failed_target != nullptr) *failed_target = o.target_;
    for (auto& each : outputs)
      each.discard();
    return false;
  };
  for (auto& o : outputs) {
    if (!o.open_) return fail(o);
    if (!o.file_.close()) {
      o.error_ = o.file_.error();
      return fail(o);
    }
  }

  // From here on a signal would find some targets replaced and others not; it waits.
  DeferTerminatingSignals defer;
  // The old files get a second name first, so a replacement that fails half-way can put
  // back the ones replaced before it.
  std::vector<std::string> backups(outputs.size());
  auto drop_backups = [&] {
    for (const auto& b : backups)
      if (!b.empty()) (void)remove_file(b);
  };
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const OutputFile& o = outputs[i];
    if (o.direct_ || !path_exists(o.target_)) continue;
    // A name nobody uses, so no file of the user's is taken for the backup.
    std::string backup = o.temp_ + ".old";
    for (int n = 1; path_exists(backup) && n < 100; ++n)
      backup = o.temp_ + ".old" + std::to_string(n);
    if (path_exists(backup) || !link_or_copy_file(o.target_, backup)) {
      drop_backups();
      return fail(o);
    }
    backups[i] = backup;
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    OutputFile& o = outputs[i];
    if (o.direct_ || replace_file(o.temp_, o.target_)) continue;
    o.error_ = "cannot put " + o.temp_ + " in place of " + o.target_;
    for (std::size_t j = 0; j < i; ++j) {
      OutputFile& done = outputs[j];
      if (done.direct_) continue;
      if (!backups[j].empty()) {
        if (replace_file(backups[j], done.target_)) backups[j].clear();
      } else {
        (void)remove_file(done.target_);
      }
      done.open_ = false;
      done.unfinished_.reset();
    }
    drop_backups();
    return fail(o);
  }
  drop_backups();
  for (auto& o : outputs) {
    o.open_ = false;
    o.unfinished_.reset();
  }
  return true;
}

bool link_or_copy_file(const std::string& from, const std::string& to) {
  if (hard_link_file(from, to)) return true;
  if (path_exists(to)) return false;
  const auto bytes = read_whole_file(from);
  if (!bytes) return false;
  if (write_whole_file(to, *bytes)) return true;
  (void)remove_file(to);
  return false;
}

}  // namespace ost::platform
