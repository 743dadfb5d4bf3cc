// The suite's operations on the console, each whole: the firmware mode entered, the
// transfer, its confirmation (the console read again where the data must be), the mode left.
// Unlike a tool's main, an operation never ends the process: it returns an Outcome with the
// result code and, on failure, the English line of the failure table (what failed, what to
// do). They run on whatever thread calls them, over the link the process has bound; the
// Session runs them one at a time on its worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ost/link/confirm.hpp"
#include "ost/link/failures.hpp"
#include "ost/link/link.hpp"
#include "ost/link/vram_commands.hpp"

namespace ost::session {

struct Outcome {
  link::Result result = link::RESULT_OK;
  // On failure: "<facts>. <what to do>", from the failure table; empty on success.
  std::string line;
  bool ok() const { return result == link::RESULT_OK; }
};

// What an operation reports while it runs, and how it learns that it is to stop. Progress
// is reported when the body starts, at least every kProgressStep bytes, and at its end.
class Work {
 public:
  using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;
  static constexpr std::uint64_t kProgressStep = 1024;

  explicit Work(ProgressFn progress = {}) : progress_(std::move(progress)) {}

  // A body of `total` bytes begins (an operation may move several bodies: the total grows).
  void begin_body(std::uint64_t total);
  // One more byte of the current body moved.
  void advance() {
    ++done_;
    if (done_ - reported_ >= kProgressStep || done_ == total_) report();
  }
  std::uint64_t done() const { return done_; }
  std::uint64_t total() const { return total_; }

  // Asks the operation to stop, from any thread: it stops as the A key stops a tool (at the
  // next byte or wait), with RESULT_ABORTED.
  void cancel() { cancelled_.store(true); }
  bool cancelled() const { return cancelled_.load(); }

 private:
  void report();
  ProgressFn progress_;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t reported_ = 0;
  std::atomic<bool> cancelled_{false};
};

// The Work whose cancel the link's waits see (through the keyboard seam, as the A key);
// set by the Session around each operation. Null: no operation runs.
void set_current_work(Work* work);

// Which console memory: before a game starts (firmware mode 0) or while it runs (mode 6).
using link::MemoryMode;

// Whether the console answers: the firmware mode 0 is entered and left.
[[nodiscard]] Outcome probe(Work& work);

[[nodiscard]] Outcome read_memory(MemoryMode mode, std::uint32_t address,
                                  std::span<std::uint8_t> out, Work& work);
[[nodiscard]] Outcome write_memory(MemoryMode mode, std::uint32_t address,
                                   std::span<const std::uint8_t> data, Work& work);

[[nodiscard]] Outcome read_vram(const link::VramRect& rect, std::span<std::uint8_t> out,
                                Work& work);
[[nodiscard]] Outcome write_vram(const link::VramRect& rect, std::span<const std::uint8_t> pixels,
                                 Work& work);

[[nodiscard]] Outcome read_cheat_list(std::vector<std::uint8_t>& out, Work& work);
[[nodiscard]] Outcome write_cheat_list(std::span<const std::uint8_t> list, Work& work);

// A slot's directory: the firmware's 128-byte records, as they came.
[[nodiscard]] Outcome read_card_directory(std::uint8_t slot,
                                          std::vector<std::vector<std::uint8_t>>& records,
                                          Work& work);
// A whole card image (link::kCardImageSize bytes). The write reads the card back to confirm.
[[nodiscard]] Outcome read_card(std::uint8_t slot, std::span<std::uint8_t> image, Work& work);
[[nodiscard]] Outcome write_card(std::uint8_t slot, std::span<const std::uint8_t> image,
                                 Work& work);

// The line of a failed result from the link record (what the link was doing, the facts) and
// the failure table's remedy.
std::string failure_line(link::Result result, std::string_view facts = {});

}  // namespace ost::session
