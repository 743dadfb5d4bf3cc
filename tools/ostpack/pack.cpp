/*
 * Splits the program of a PS-X EXE into numbered save files, each made of a save header, an
 * executable head and program bytes in whole blocks. pack() makes its refusals first, builds the
 * head fields that the segments share, then writes the segments in order from one pass over the
 * source. The source must therefore stand at the first program byte when pack() starts. The sink
 * commits only after the last segment is closed, and a failure before that discards them all.
 */
#include "pack.hpp"

#include <algorithm>
#include <vector>

#include "ost/bytes.hpp"
#include "ost/platform/paths.hpp"
#include "psxexe.hpp"

namespace ost::pack {

namespace {

// Bytes 0xA1 to 0xDF lie between the two ranges because they are single-byte half-width katakana.
bool is_shift_jis_lead(std::uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

std::uint8_t swap_nibbles(std::uint8_t b) {
  return static_cast<std::uint8_t>((b << 4) | (b >> 4));
}

// Writes one segment file: save header, the shared head with this segment's number, then
// `program_bytes` program bytes in whole blocks (the last block zero-filled).
Status write_segment(const std::array<std::uint8_t, savefile::kHeaderSize>& header,
                     const std::array<std::uint8_t, savefile::kExecHeadSize>& head,
                     std::size_t program_bytes, ProgramSource& source, SegmentSink& sink,
                     std::vector<std::uint8_t>& block) {
  if (!sink.write(header) || !sink.write(head)) return Status::write_failed;
  // The first block also holds the two headers, so it has less room for program bytes than the
  // later ones.
  std::size_t room = savefile::kFirstBlockProgramBytes;
  while (program_bytes > 0) {
    const std::size_t take = std::min(program_bytes, room);
    // Cleared on each pass, since the buffer is reused and a short last block would otherwise
    // carry bytes of the previous one.
    std::fill(block.begin(), block.end(), std::uint8_t{0});
    if (!source.read(std::span(block).first(take))) return Status::read_failed;
    if (!sink.write(std::span(block).first(room))) return Status::write_failed;
    program_bytes -= take;
    room = savefile::kBlockSize;
  }
  return Status::done;
}

}  // namespace

std::string segment_file_name(std::string_view srcname, unsigned segment) {
  std::string out(srcname);
  // Only a dot after the last path separator starts an extension, so a dot in a folder name stays.
  // TEST.PSX with segment 12 gives TEST.M12; segment 100 would wrap to .M00.
  const auto cut = out.find_last_of(std::string{'.', platform::path_separator});
  if (cut != std::string::npos && out[cut] == '.') out.resize(cut);
  out += ".M";
  out += static_cast<char>('0' + segment / 10 % 10);
  out += static_cast<char>('0' + segment % 10);
  return out;
}

std::array<std::uint8_t, savefile::kTitleSize> title_field(std::string_view title) {
  std::array<std::uint8_t, savefile::kTitleSize> out{};
  std::size_t keep = 0;
  for (std::size_t i = 0; i < title.size();) {
    // A lead byte with no byte after it is taken alone; it cannot be split.
    const std::size_t len =
        is_shift_jis_lead(static_cast<std::uint8_t>(title[i])) && i + 1 < title.size() ? 2 : 1;
    // A two-byte character that would straddle the field's end is dropped whole. Unused bytes stay
    // zero, but a title that fills the field has no terminating zero.
    if (i + len > out.size()) break;
    i += len;
    keep = i;
  }
  std::copy_n(title.begin(), keep, out.begin());
  return out;
}

std::array<std::uint16_t, savefile::kPaletteColours> icon_palette(const Bitmap& bmp) {
  std::array<std::uint16_t, savefile::kPaletteColours> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Palette entries follow the 14-byte file header and 40-byte information header, four bytes
    // each in the order blue, green, red. The top five bits of each are kept, so pure red (0, 0,
    // 255) becomes 0x001F.
    const unsigned blue = bmp[54 + 4 * i] >> 3;
    const unsigned green = bmp[55 + 4 * i] >> 3;
    const unsigned red = bmp[56 + 4 * i] >> 3;
    out[i] = static_cast<std::uint16_t>(blue << 10 | green << 5 | red);
  }
  return out;
}

std::array<std::uint8_t, savefile::kIconSize> icon_pixels(const Bitmap& bmp) {
  std::array<std::uint8_t, savefile::kIconSize> out{};
  // The bitmap stores its bottom row first, so row 0 comes from bytes 238 to 245. The left pixel
  // of each pair moves from the high nibble to the low one: 0x12 becomes 0x21.
  for (std::size_t row = 0; row < 16; ++row)
    for (std::size_t col = 0; col < 8; ++col)
      out[8 * row + col] = swap_nibbles(bmp[118 + 8 * (15 - row) + col]);
  return out;
}

std::optional<std::string> bitmap_problem(std::span<const std::uint8_t> file) {
  // Must come first: the checks below read at fixed offsets.
  if (file.size() < kBitmapBytes)
    return "shorter than " + std::to_string(kBitmapBytes) + " bytes (a 16 x 16, 16-colour BMP)";
  if (file[0] != 'B' || file[1] != 'M')
    return std::string("not a BMP file (no \"BM\" at its start)");
  if (get_le32(file, 14) != 40) return std::string("not a BMP with a 40-byte information header");
  const auto width = static_cast<std::int32_t>(get_le32(file, 18));
  // Read as signed because a BMP stored top row first has a negative height; -16 is refused here.
  const auto height = static_cast<std::int32_t>(get_le32(file, 22));
  if (width != 16 || height != 16)
    return std::to_string(width) + " x " + std::to_string(height) +
           " pixels, not 16 x 16 stored bottom row first";
  if (get_le16(file, 26) != 1 || get_le16(file, 28) != 4)
    return std::to_string(get_le16(file, 28)) + " bits per pixel, not 4 (16 colours)";
  if (get_le32(file, 30) != 0) return std::string("compressed, not a plain BMP");
  // Zero stands for the full palette of the bit depth, which is 16 colours at 4 bits.
  const std::uint32_t colours = get_le32(file, 46);
  if (colours != 0 && colours != 16) return std::to_string(colours) + " palette colours, not 16";
  if (get_le32(file, 10) != 118)
    return std::string("its pixels do not start at byte 118, after a 16-colour palette");
  return std::nullopt;
}

Result pack(const Request& request, std::uint64_t source_size,
            std::span<const std::uint8_t> exe_header, ProgramSource& source, SegmentSink& sink) {
  const auto exe = psxexe::parse_header(exe_header);
  if (source_size <= psxexe::kHeaderSize || !exe) return {Status::bad_source, {}, 0};
  auto header = savefile::make_header("E00-" + request.name);
  if (request.name.size() > kMaxNameBytes || !header) return {Status::name_too_long, {}, 0};
  const std::uint64_t program_bytes = psxexe::program_bytes(source_size);
  const std::uint64_t segments = savefile::segment_count(program_bytes);
  if (segments > kMaxSegments) return {Status::too_many_segments, {}, 0};
  // Every output name is compared before the first is created. A source named TEST.M01 is refused
  // as soon as the program needs two segments.
  for (unsigned p = 0; p < segments; ++p) {
    std::string out = segment_file_name(request.srcname, p);
    if (sink.is_source(out, request.srcname)) return {Status::output_is_source, out, 0};
  }

  savefile::ExecHead shared;
  shared.title = title_field(request.title);
  shared.palette = icon_palette(request.bitmap);
  shared.icon = icon_pixels(request.bitmap);
  std::copy_n(exe->startup_words.begin(), savefile::kDescriptorStartupWords,
              shared.startup_words.begin());
  shared.last_segment = static_cast<std::uint8_t>(segments - 1);

  std::vector<std::uint8_t> block(savefile::kBlockSize);
  std::uint64_t left = program_bytes;
  for (unsigned p = 0; p < segments; ++p) {
    (*header)[1] = static_cast<std::uint8_t>('0' + p / 10);
    (*header)[2] = static_cast<std::uint8_t>('0' + p % 10);
    const auto head = savefile::build_exec_head(shared, static_cast<std::uint8_t>(p));
    const std::size_t carry =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, savefile::kSegmentProgramBytes));

    const std::string file = segment_file_name(request.srcname, p);
    if (!sink.create(file)) {
      sink.discard();
      return {Status::create_failed, file, p};
    }
    // Reading continues where the previous segment stopped, so the order of the segments decides
    // which bytes each one gets.
    Status s = write_segment(*header, head, carry, source, sink, block);
    if (s == Status::done && !sink.close()) s = Status::write_failed;
    if (s != Status::done) {
      sink.discard();
      return {s, file, p};
    }
    left -= carry;
  }
  std::string failed;
  if (!sink.commit(failed)) return {Status::write_failed, failed, 0};
  // On success the last field is the number of segments; after a failure in the loop it is the
  // index of the failed one.
  return {Status::done, {}, static_cast<unsigned>(segments)};
}

}  // namespace ost::pack
