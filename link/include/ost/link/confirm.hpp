// Confirming what the protocol does not: the firmware checksums some transfer bodies and never
// a command's parameters, so a garbled address, rectangle or slot can move the right bytes to
// or from the wrong place with every checksum agreeing. After a transfer the console is read
// again where the data must be:
//   - an upload: samples of the target (the start, the end and windows spread between) are
//     read back and compared with what was sent; a body that no checksum protects (video
//     memory, the in-game upload) is read back whole;
//   - a download: the same samples are read again and compared with what arrived.
// A difference is a checksum failure (result 3) with the facts of what was found where. The
// tools and anything else that moves data over the link share these confirmations.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ost/link/link.hpp"
#include "ost/link/vram_commands.hpp"

namespace ost::link {

// The samples of a body: kSampleWindows windows of kSampleWindowBytes each. Chosen from the
// benchmark of the confirmations: on every adapter they cost under 5 % of a transfer of 64 KiB
// and little more than the command overhead on shorter ones.
inline constexpr std::uint32_t kSampleWindows = 16;
inline constexpr std::uint32_t kSampleWindowBytes = 64;

// A run of body bytes: `length` bytes from body offset `offset`.
struct BodyRange {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// The windows that confirm a body of `length` bytes: the whole body when it is no longer than
// all the windows together, else the first and the last kSampleWindowBytes and the others
// spread evenly between them, none overlapping.
std::vector<BodyRange> sample_ranges(std::uint32_t length);

// The bytes of a body at its sampled places, kept while the body moves.
class BodySamples {
 public:
  BodySamples() = default;
  // Samples of a body of `length` bytes, at sample_ranges(length).
  static BodySamples spread(std::uint32_t length);
  // The whole body.
  static BodySamples whole(std::uint32_t length);

  // Called with every body byte in order (offset 0, 1, 2 ...); keeps those inside a window.
  void note(std::uint32_t offset, std::uint8_t byte) {
    if (next_ < ranges_.size() && offset - ranges_[next_].offset < ranges_[next_].length) {
      bytes_[filled_++] = byte;
      if (offset + 1 == ranges_[next_].offset + ranges_[next_].length) ++next_;
    }
  }
  std::uint32_t body_length() const { return body_length_; }
  const std::vector<BodyRange>& ranges() const { return ranges_; }
  // The kept bytes of window `index` (fewer than its length while the body still moves).
  std::span<const std::uint8_t> bytes(std::size_t index) const;
  // Every window has all its bytes.
  bool complete() const { return filled_ == bytes_.size(); }

 private:
  BodySamples(std::uint32_t length, std::vector<BodyRange> ranges);
  std::uint32_t body_length_ = 0;
  std::vector<BodyRange> ranges_;
  std::vector<std::size_t> starts_;  // where each window's bytes begin in bytes_
  std::vector<std::uint8_t> bytes_;
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
};

// Where a confirmation found the console holding something else.
struct ConfirmMismatch {
  std::uint32_t offset = 0;   // body offset of the first byte that differs
  std::uint8_t expected = 0;  // what was sent (upload) or what arrived (download)
  std::uint8_t found = 0;     // what the console holds there now
};

// Reads `out.size()` body bytes from body offset `offset` again, from the console.
using RangeReader = Result (*)(void* context, std::uint32_t offset, std::span<std::uint8_t> out);

// Reads every window of `samples` again through `read` and compares it with the kept bytes.
// RESULT_OK when all agree; RESULT_CHECKSUM_MISMATCH with `mismatch` set at the first
// difference; any other result of a read unchanged.
[[nodiscard]] Result confirm_samples(const BodySamples& samples, RangeReader read, void* context,
                                     std::optional<ConfirmMismatch>* mismatch);

// Reads console memory in the current firmware mode: mode 0 through the memory download,
// mode 6 through the in-game download. Both are checked by their closing checksums.
[[nodiscard]] Result read_memory(std::uint32_t address, std::span<std::uint8_t> out);
[[nodiscard]] Result read_ingame_memory(std::uint32_t address, std::span<std::uint8_t> out);
// Reads a rectangle of video memory (firmware mode 2).
[[nodiscard]] Result read_vram(const VramRect& rect, std::span<std::uint8_t> out);

// The confirmations of the transfers, each after its end operation, in the transfer's mode.
// `uploaded` says the body went to the console. On RESULT_CHECKSUM_MISMATCH `facts` says what
// was found where (for the failure line); on other failures the link record has the facts.
enum class MemoryMode { before_game, in_game };
[[nodiscard]] Result confirm_memory_transfer(MemoryMode mode, bool uploaded, std::uint32_t address,
                                             const BodySamples& samples, std::string* facts);
[[nodiscard]] Result confirm_vram_transfer(bool uploaded, const VramRect& rect,
                                           const BodySamples& samples, std::string* facts);

// The samples a transfer keeps: a video memory upload and an in-game upload, which no
// checksum protects, keep the whole body; every other transfer keeps spread samples.
BodySamples memory_samples(MemoryMode mode, bool uploaded, std::uint32_t length);
BodySamples vram_samples(bool uploaded, const VramRect& rect);

}  // namespace ost::link
