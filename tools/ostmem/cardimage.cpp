/*
 * Identifies memory card images by size and header, and reads the directory and file contents of a
 * raw one. recognise() works on the start of a file and its size, while the other functions take
 * the card's own bytes, so a container's header must be removed before they are called. Frame b of
 * the directory describes data block b; files() follows the links between those frames, and
 * contents() joins the blocks it found.
 */
#include "cardimage.hpp"

#include <algorithm>
#include <array>

namespace ost::cardimage {

namespace {

using namespace std::string_view_literals;

// The raw entry must stay first, because recognise() picks it by index. The sv suffix keeps the
// PSP magic's leading zero byte, where a plain C string would end at once.
constexpr std::array<ContainerInfo, 4> kContainers = {{
    {Container::raw, "raw", ""sv, 0},
    {Container::dexdrive, "DexDrive (.gme)", "123-456-STD"sv, 3904},
    {Container::vgs, "VgsM (.mem, .vgs)", "VgsM"sv, 64},
    {Container::psp, "PSP (.vmp)", "\0PMV"sv, 128},
}};

constexpr std::uint32_t kStateFirst = 0x51;
constexpr std::uint32_t kStateMiddle = 0x52;
constexpr std::uint32_t kStateLast = 0x53;
constexpr std::uint16_t kNoNext = 0xFFFF;

bool starts_with(std::span<const std::uint8_t> head, std::string_view magic) {
  return head.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), head.begin(),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// Does no range check: the caller must know that the image reaches past this frame.
std::span<const std::uint8_t> frame(std::span<const std::uint8_t> image, unsigned index) {
  return image.subspan(std::size_t{index} * kFrameSize, kFrameSize);
}

// The last byte must equal the XOR of all the others. A frame holding only 'M' and 'C' (0x4D,
// 0x43) ends in 0x0E.
bool frame_intact(std::span<const std::uint8_t> f) {
  std::uint8_t x = 0;
  for (std::size_t i = 0; i + 1 < kFrameSize; ++i)
    x ^= f[i];
  return x == f[kFrameSize - 1];
}

std::uint32_t state_of(std::span<const std::uint8_t> f) {
  return std::uint32_t{f[0]} | std::uint32_t{f[1]} << 8 | std::uint32_t{f[2]} << 16 |
         std::uint32_t{f[3]} << 24;
}

std::uint16_t next_of(std::span<const std::uint8_t> f) {
  return static_cast<std::uint16_t>(f[8] | f[9] << 8);
}

// Checked before any directory walk, since the frame reads there rely on the full card size.
bool usable(std::span<const std::uint8_t> image) {
  return image.size() == kCardSize && formatted(image);
}

}  // namespace

std::span<const ContainerInfo> containers() {
  return kContainers;
}

Recognition recognise(std::span<const std::uint8_t> head, std::uint64_t file_size) {
  Recognition r;
  // A raw image's bytes are the card's own, whatever they are: its size alone decides.
  if (file_size == kCardSize) {
    r.found = kContainers[0];
    return r;
  }
  for (const ContainerInfo& c : kContainers) {
    if (c.container == Container::raw) continue;
    if (!starts_with(head, c.magic)) continue;
    if (file_size == c.file_size()) {
      r.found = c;
      return r;
    }
    // The magic of a header form with the wrong size: a cut or lengthened file.
    r.problem = std::to_string(file_size) + " bytes, but a " + std::string(c.name) +
                " card image is " + std::to_string(c.file_size()) + " bytes";
    // The magic settles the kind, so the search stops here instead of trying the remaining forms.
    return r;
  }
  // Reached only when no magic matched; a telling size still allows a more exact message.
  for (const ContainerInfo& c : kContainers) {
    if (c.container != Container::raw && file_size == c.file_size()) {
      r.problem = std::to_string(file_size) + " bytes, the size of a " + std::string(c.name) +
                  " card image, but without its header";
      return r;
    }
  }
  r.problem = std::to_string(file_size) + " bytes; a card image is " + std::to_string(kCardSize) +
              " bytes, or a DexDrive, VgsM or PSP card image with its header";
  return r;
}

bool formatted(std::span<const std::uint8_t> image) {
  if (image.size() < kFrameSize) return false;
  const auto header = frame(image, 0);
  return header[0] == 'M' && header[1] == 'C' && frame_intact(header);
}

std::vector<CardFile> files(std::span<const std::uint8_t> image) {
  std::vector<CardFile> out;
  if (!usable(image)) return out;
  for (unsigned b = 1; b <= kDataBlocks; ++b) {
    const auto f = frame(image, b);
    // Only a first block starts a file. Middle and last blocks are found through links, so those
    // no chain reaches are not listed.
    if (!frame_intact(f) || state_of(f) != kStateFirst) continue;
    CardFile file;
    const auto name = f.subspan(kNameOffset, kMaxName);
    // A name that fills the whole field has no zero byte and ends at kMaxName.
    file.name.assign(name.begin(), std::find(name.begin(), name.end(), std::uint8_t{0}));
    // Marks visited blocks so that a chain looping back on itself ends. The extra element lets
    // block numbers, which start at 1, serve as indexes.
    std::array<bool, kDataBlocks + 1> seen{};
    unsigned cur = b;
    for (;;) {
      seen[cur] = true;
      file.blocks.push_back(cur);
      const std::uint16_t next = next_of(frame(image, cur));
      if (next == kNoNext) {
        // A file ends in its only block or in a block marked as the last.
        file.chain_complete = file.blocks.size() == 1 || state_of(frame(image, cur)) == kStateLast;
        break;
      }
      // Links count from 0 and blocks from 1, so a stored 4 leads to block 5. The sum is wider
      // than 16 bits and cannot wrap.
      const unsigned n = next + 1u;
      // This and the breaks below end a broken chain without setting chain_complete; the file is
      // still listed with the blocks found so far.
      if (n > kDataBlocks || seen[n]) break;
      const auto nf = frame(image, n);
      if (!frame_intact(nf)) break;
      const std::uint32_t s = state_of(nf);
      // A link into a free block or another file's first block ends the chain.
      if (s != kStateMiddle && s != kStateLast) break;
      cur = n;
    }
    out.push_back(std::move(file));
  }
  return out;
}

unsigned free_blocks(std::span<const std::uint8_t> image) {
  if (!usable(image)) return 0;
  unsigned n = 0;
  for (unsigned b = 1; b <= kDataBlocks; ++b) {
    const auto f = frame(image, b);
    const std::uint32_t s = state_of(f);
    // States 0xA0 to 0xA3 count as free, but a block whose frame fails its checksum does not.
    if (frame_intact(f) && s >= 0xA0 && s <= 0xA3) ++n;
  }
  return n;
}

std::vector<std::uint8_t> contents(std::span<const std::uint8_t> image, const CardFile& file) {
  std::vector<std::uint8_t> out;
  // Only the size matters here, so a card with a damaged header frame can still be read from a
  // given block list.
  if (image.size() != kCardSize) return out;
  out.reserve(file.blocks.size() * kBlockSize);
  for (unsigned b : file.blocks) {
    // Numbers outside the card are passed over, so the result can be shorter than the block list
    // suggests.
    if (b < 1 || b > kDataBlocks) continue;
    const auto block = image.subspan(std::size_t{b} * kBlockSize, kBlockSize);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

}  // namespace ost::cardimage
