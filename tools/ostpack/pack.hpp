// Turning a PS-X EXE into executable save files: one segment file for every 122576 program
// bytes, each a single save file whose save name is "Enn-<name>" and whose output name is the
// source name with its extension replaced by ".Mnn" (nn = segment number).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "savefile.hpp"

namespace ost::pack {

// The icon bitmap as it is read: the first 246 bytes of a 16 x 16, 16-colour BMP file with a
// 40-byte information header (palette at 54, pixel rows at 118, bottom row first).
inline constexpr std::size_t kBitmapBytes = 246;
using Bitmap = std::array<std::uint8_t, kBitmapBytes>;

// "E00-" plus the name must leave room for the save name's terminating zero.
inline constexpr std::size_t kMaxNameBytes = savefile::kMaxNameLength - 4;  // 49
// Two decimal digits number the segment files.
inline constexpr std::uint64_t kMaxSegments = 100;

// The output name of segment file `segment` (0 to 99): the source name up to its last full
// stop (when no directory separator follows that full stop), then ".M" and two digits.
std::string segment_file_name(std::string_view srcname, unsigned segment);

// The first 64 bytes of a Shift-JIS title, zero-filled; a cut never splits a two-byte
// character, so a title cut at 64 bytes may keep only 63.
std::array<std::uint8_t, savefile::kTitleSize> title_field(std::string_view title);

// The icon palette and the icon frame taken from the bitmap bytes.
std::array<std::uint16_t, savefile::kPaletteColours> icon_palette(const Bitmap& bmp);
std::array<std::uint8_t, savefile::kIconSize> icon_pixels(const Bitmap& bmp);

// Where the program bytes come from (the source file, positioned after its header) and
// where the segment files go. Both are given whole blocks of work, so a file behind them
// costs one system call per block.
class ProgramSource {
 public:
  virtual ~ProgramSource() = default;
  // Fills `out` completely; false when the source fails or ends early.
  virtual bool read(std::span<std::uint8_t> out) = 0;
};

class SegmentSink {
 public:
  virtual ~SegmentSink() = default;
  // Creates (or replaces) the file `name`; false when it cannot be created.
  virtual bool create(const std::string& name) = 0;
  virtual bool write(std::span<const std::uint8_t> data) = 0;
  // Closes the file created last; false when data may have been lost.
  virtual bool close() = 0;
  // Removes the file created last after a failure, so no incomplete save file is left.
  virtual void discard() = 0;
  // True when writing the file `name` would overwrite the source file `srcname`.
  virtual bool is_source(const std::string& name, const std::string& srcname) const {
    return name == srcname;
  }
};

enum class Status {
  done,
  bad_source,         // too short, or no "PS-X EXE" magic with its zero byte
  name_too_long,      // more than 49 bytes
  too_many_segments,  // more than 100 segment files
  output_is_source,   // a segment file would overwrite the source
  read_failed,        // the source could not be read to its end
  create_failed,      // a segment file could not be created
  write_failed,       // a segment file could not be written or closed
};

struct Request {
  std::string srcname;
  std::string name;
  std::string title;  // Shift-JIS bytes as they go into the title frame (before the cut)
  Bitmap bitmap{};
};

struct Result {
  Status status = Status::done;
  std::string file;  // the segment file concerned when creating or writing failed
  unsigned segments = 0;
};

// Checks the source (its size and its 2048-byte header) and the request, then writes every
// segment file. Nothing is written unless all checks pass.
Result pack(const Request& request, std::uint64_t source_size,
            std::span<const std::uint8_t> exe_header, ProgramSource& source, SegmentSink& sink);

}  // namespace ost::pack
