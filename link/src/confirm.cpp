// Confirmations of transfers: see confirm.hpp.
#include "ost/link/confirm.hpp"

#include <algorithm>
#include <cstdio>

#include "ost/link/memory_commands.hpp"

namespace ost::link {

std::vector<BodyRange> sample_ranges(std::uint32_t length) {
  if (length == 0) return {};
  if (std::uint64_t{length} <= std::uint64_t{kSampleWindows} * kSampleWindowBytes)
    return {{0, length}};
  // More than all the windows together: consecutive starts lie more than a window apart.
  std::vector<BodyRange> ranges;
  const std::uint64_t last_start = length - kSampleWindowBytes;
  for (std::uint32_t i = 0; i < kSampleWindows; ++i) {
    const auto start = static_cast<std::uint32_t>(last_start * i / (kSampleWindows - 1));
    ranges.push_back({start, kSampleWindowBytes});
  }
  return ranges;
}

BodySamples::BodySamples(std::uint32_t length, std::vector<BodyRange> ranges)
    : body_length_(length), ranges_(std::move(ranges)) {
  std::size_t total = 0;
  for (const BodyRange& r : ranges_) {
    starts_.push_back(total);
    total += r.length;
  }
  bytes_.resize(total);
}

BodySamples BodySamples::spread(std::uint32_t length) {
  return BodySamples(length, sample_ranges(length));
}

BodySamples BodySamples::whole(std::uint32_t length) {
  if (length == 0) return BodySamples(0, {});
  return BodySamples(length, {{0, length}});
}

std::span<const std::uint8_t> BodySamples::bytes(std::size_t index) const {
  if (index >= ranges_.size()) return {};
  const std::size_t start = starts_[index];
  const std::size_t end = std::min(start + ranges_[index].length, filled_);
  if (end <= start) return {};
  return std::span(bytes_).subspan(start, end - start);
}

Result confirm_samples(const BodySamples& samples, RangeReader read, void* context,
                       std::optional<ConfirmMismatch>* mismatch) {
  if (mismatch != nullptr) mismatch->reset();
  std::vector<std::uint8_t> again;
  for (std::size_t i = 0; i < samples.ranges().size(); ++i) {
    const BodyRange& range = samples.ranges()[i];
    const auto kept = samples.bytes(i);
    again.assign(range.length, 0);
    if (Result r = read(context, range.offset, again)) return r;
    // Bytes that never moved (a transfer that ended early) have nothing to compare with.
    for (std::size_t k = 0; k < kept.size(); ++k) {
      if (kept[k] == again[k]) continue;
      if (mismatch != nullptr)
        *mismatch =
            ConfirmMismatch{range.offset + static_cast<std::uint32_t>(k), kept[k], again[k]};
      return RESULT_CHECKSUM_MISMATCH;
    }
  }
  return RESULT_OK;
}

namespace {

constexpr std::uint8_t kMemoryMode = 0;
constexpr std::uint8_t kVramMode = 2;
constexpr std::uint8_t kInGameMode = 6;

// A download's samples are read in a firmware mode entered afresh. A garbled mode byte leaves
// the firmware in another mode, where the command means another one or none; whatever the
// firmware answers there, a second read in that same mode can get the same bytes and agree
// with the download. Entered again, the mode is the right one (or the read fails), so the
// samples come from where the data must be.
Result enter_mode_again(std::uint8_t mode) {
  if (Result r = leave_mode()) return r;
  return enter_mode(mode);
}

Result read_with(Result (*begin)(std::uint32_t, std::uint32_t), Result (*end)(),
                 std::uint32_t address, std::span<std::uint8_t> out) {
  if (Result r = begin(address, static_cast<std::uint32_t>(out.size()))) return r;
  if (Result r = receive_block(out)) return r;
  return end();
}

std::string hex8(std::uint32_t v) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%08X", static_cast<unsigned>(v));
  return s;
}

std::string hex2(std::uint8_t v) {
  char s[8];
  std::snprintf(s, sizeof s, "0x%02X", v);
  return s;
}

struct MemoryPlace {
  MemoryMode mode;
  std::uint32_t address;
};

Result read_memory_range(void* context, std::uint32_t offset, std::span<std::uint8_t> out) {
  const auto& place = *static_cast<const MemoryPlace*>(context);
  const std::uint32_t at = place.address + offset;
  return place.mode == MemoryMode::in_game ? read_ingame_memory(at, out) : read_memory(at, out);
}

// A run of pixel bytes of a rectangle, read again as the rows it lies in: whole when it is the
// whole body, else one row segment at a time (the rectangle's pixel bytes go row by row from
// the top, each row from the left, two bytes a pixel).
Result read_vram_range(void* context, std::uint32_t offset, std::span<std::uint8_t> out) {
  const auto& rect = *static_cast<const VramRect*>(context);
  if (offset == 0 && out.size() == vram_byte_count(rect)) return read_vram(rect, out);
  if (rect.width == 0) return RESULT_OK;
  std::vector<std::uint8_t> pixels;
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint32_t at = offset + static_cast<std::uint32_t>(done);
    const std::uint32_t pixel = at / 2;
    const std::uint32_t row = pixel / rect.width;
    const std::uint32_t column = pixel % rect.width;
    // Up to the end of the range or of the row, whichever comes first.
    const std::uint32_t last_byte =
        std::min<std::uint32_t>(offset + static_cast<std::uint32_t>(out.size()) - 1,
                                (row * rect.width + rect.width) * 2 - 1);
    const std::uint32_t count = last_byte / 2 - pixel + 1;
    const VramRect piece{static_cast<std::uint16_t>(rect.x + column),
                         static_cast<std::uint16_t>(rect.y + row),
                         static_cast<std::uint16_t>(count), 1};
    pixels.assign(std::size_t{count} * 2, 0);
    if (Result r = read_vram(piece, pixels)) return r;
    const std::size_t from = at - pixel * 2;
    const std::size_t take = last_byte - at + 1;
    std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(from), take,
                out.begin() + static_cast<std::ptrdiff_t>(done));
    done += take;
  }
  return RESULT_OK;
}

}  // namespace

Result read_memory(std::uint32_t address, std::span<std::uint8_t> out) {
  return read_with(begin_memory_download, end_memory_download, address, out);
}

Result read_ingame_memory(std::uint32_t address, std::span<std::uint8_t> out) {
  return read_with(begin_ingame_download, end_ingame_download, address, out);
}

Result read_vram(const VramRect& rect, std::span<std::uint8_t> out) {
  if (out.size() != vram_byte_count(rect)) return RESULT_CONTROL_FAILED;
  if (Result r = begin_vram_download(rect)) return r;
  if (Result r = receive_block(out)) return r;
  return end_vram_download();
}

BodySamples memory_samples(MemoryMode mode, bool uploaded, std::uint32_t length) {
  return mode == MemoryMode::in_game && uploaded ? BodySamples::whole(length)
                                                 : BodySamples::spread(length);
}

BodySamples vram_samples(bool uploaded, const VramRect& rect) {
  const std::uint32_t length = vram_byte_count(rect);
  return uploaded ? BodySamples::whole(length) : BodySamples::spread(length);
}

Result confirm_memory_transfer(MemoryMode mode, bool uploaded, std::uint32_t address,
                               const BodySamples& samples, std::string* facts) {
  if (!uploaded) {
    if (Result r = enter_mode_again(mode == MemoryMode::in_game ? kInGameMode : kMemoryMode))
      return r;
  }
  MemoryPlace place{mode, address};
  std::optional<ConfirmMismatch> found;
  const Result r = confirm_samples(samples, read_memory_range, &place, &found);
  if (r == RESULT_CHECKSUM_MISMATCH && found && facts != nullptr) {
    const std::string at = hex8(address + found->offset);
    if (uploaded) {
      *facts = "reading the console's memory back after the upload, " + at + " holds " +
               hex2(found->found) + " where the upload sent " + hex2(found->expected) +
               ": the bytes did not arrive where they were due (the command's address or "
               "length may have been garbled on the way)";
    } else {
      *facts = "reading the console's memory at " + at + " again gives " + hex2(found->found) +
               " where the download got " + hex2(found->expected) +
               ": the download may have come from another address (the command's address "
               "may have been garbled on the way), or the memory changed meanwhile";
    }
  }
  return r;
}

Result confirm_vram_transfer(bool uploaded, const VramRect& rect, const BodySamples& samples,
                             std::string* facts) {
  if (!uploaded) {
    if (Result r = enter_mode_again(kVramMode)) return r;
  }
  VramRect place = rect;
  std::optional<ConfirmMismatch> found;
  const Result r = confirm_samples(samples, read_vram_range, &place, &found);
  if (r == RESULT_CHECKSUM_MISMATCH && found && facts != nullptr) {
    const std::uint32_t pixel = found->offset / 2;
    const std::uint32_t x = rect.x + (rect.width == 0 ? 0 : pixel % rect.width);
    const std::uint32_t y = rect.y + (rect.width == 0 ? 0 : pixel / rect.width);
    const std::string where = "the pixel at x " + std::to_string(x) + ", y " + std::to_string(y) +
                              " (byte " + std::to_string(found->offset) + " of the pixels)";
    if (uploaded) {
      *facts = "reading video memory back after the upload, " + where + " holds " +
               hex2(found->found) + " where the upload sent " + hex2(found->expected) +
               ": the pixels did not arrive as they were sent (a pixel byte or the "
               "rectangle may have been garbled on the way)";
    } else {
      *facts = "reading video memory again, " + where + " gives " + hex2(found->found) +
               " where the download got " + hex2(found->expected) +
               ": the download may have come from another rectangle (the command's rectangle "
               "may have been garbled on the way), or the picture changed meanwhile";
    }
  }
  return r;
}

}  // namespace ost::link
