#include "ost/formats/card_image.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "ost/bytes.hpp"

namespace ost::cardimage {

namespace {

using namespace std::string_view_literals;

constexpr std::array<ContainerInfo, 4> kContainers = {{
    {Container::raw, "raw", ""sv, 0},
    {Container::dexdrive, "DexDrive (.gme)", "123-456-STD"sv, 3904},
    {Container::vgs, "VgsM (.mem, .vgs)", "VgsM"sv, 64},
    {Container::psp, "PSP (.vmp)", "\0PMV"sv, 128},
}};

bool starts_with(std::span<const std::uint8_t> head, std::string_view magic) {
  return head.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), head.begin(),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

bool usable(std::span<const std::uint8_t> image) {
  return image.size() == kCardSize && formatted(image);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The DexDrive header: its magic, three fixed bytes, a copy of each data block's state byte
// and next-block byte, and fifteen 256-byte comment fields (left empty).
std::vector<std::uint8_t> dexdrive_header(std::span<const std::uint8_t> image) {
  std::vector<std::uint8_t> h(kContainers[1].header_size);
  const std::string_view magic = kContainers[1].magic;
  std::copy(magic.begin(), magic.end(), h.begin());
  h[18] = 0x01;
  h[20] = 0x01;
  h[21] = 'M';
  for (unsigned b = 1; b <= kDataBlocks; ++b) {
    const auto f = frame(image, b);
    h[22 + b - 1] = f[0];
    h[38 + b - 1] = f[kNextOffset];
  }
  return h;
}

// The VgsM header: its magic, the three version words the format's readers expect, and
// zero bytes.
std::vector<std::uint8_t> vgs_header() {
  std::vector<std::uint8_t> h(kContainers[2].header_size);
  const std::string_view magic = kContainers[2].magic;
  std::copy(magic.begin(), magic.end(), h.begin());
  put_le32(h, 4, 1);
  put_le32(h, 8, 1);
  put_le32(h, 12, 1);
  return h;
}

}  // namespace

std::span<const std::uint8_t> frame(std::span<const std::uint8_t> image, unsigned index) {
  if (std::size_t{index + 1u} * kFrameSize > image.size()) return {};
  return image.subspan(std::size_t{index} * kFrameSize, kFrameSize);
}

std::uint8_t frame_checksum(std::span<const std::uint8_t> f) {
  std::uint8_t x = 0;
  for (std::size_t i = 0; i + 1 < kFrameSize && i < f.size(); ++i)
    x ^= f[i];
  return x;
}

bool frame_intact(std::span<const std::uint8_t> f) {
  return f.size() == kFrameSize && frame_checksum(f) == f[kFrameSize - 1];
}

std::uint32_t state_of(std::span<const std::uint8_t> f) {
  return f.size() >= 4 ? get_le32(f, 0) : 0;
}

std::uint16_t next_of(std::span<const std::uint8_t> f) {
  return f.size() >= kNextOffset + 2 ? get_le16(f, kNextOffset) : kNoNext;
}

Chain follow_chain(std::span<const std::uint8_t> image, unsigned first, std::uint32_t middle,
                   std::uint32_t last) {
  Chain chain;
  std::array<bool, kDataBlocks + 1> seen{};
  unsigned cur = first;
  for (;;) {
    seen[cur] = true;
    chain.blocks.push_back(cur);
    const std::uint16_t next = next_of(frame(image, cur));
    if (next == kNoNext) {
      chain.complete = chain.blocks.size() == 1 || state_of(frame(image, cur)) == last;
      return chain;
    }
    const unsigned n = next + 1u;
    if (n > kDataBlocks || seen[n]) return chain;
    const auto nf = frame(image, n);
    if (!frame_intact(nf)) return chain;
    const std::uint32_t s = state_of(nf);
    if (s != middle && s != last) return chain;
    cur = n;
  }
}

std::string name_of(std::span<const std::uint8_t> f) {
  if (f.size() < kNameOffset + kMaxName) return {};
  const auto name = f.subspan(kNameOffset, kMaxName);
  return {name.begin(), std::find(name.begin(), name.end(), std::uint8_t{0})};
}

bool has_title_frame(std::span<const std::uint8_t> block) {
  return block.size() >= 2 && (block[0] | 0x20) == 's' && (block[1] | 0x20) == 'c';
}

std::string title(std::span<const std::uint8_t> first_block) {
  constexpr std::size_t kTitleOffset = 4, kTitleSize = 64;
  if (first_block.size() < kTitleOffset + kTitleSize) return {};
  if (!has_title_frame(first_block)) return {};
  const auto t = first_block.subspan(kTitleOffset, kTitleSize);
  return {t.begin(), std::find(t.begin(), t.end(), std::uint8_t{0})};
}

std::string_view region(std::string_view name) {
  if (name.size() < 2 || name[0] != 'B') return "-";
  switch (name[1]) {
    case 'I':
      return "Japan";
    case 'A':
      return "America";
    case 'E':
      return "Europe";
    default:
      return "-";
  }
}

const ContainerInfo& info(Container container) {
  for (const ContainerInfo& c : kContainers)
    if (c.container == container) return c;
  return kContainers[0];
}

std::optional<Container> container_for_name(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string ext = lower(path.substr(dot + 1));
  if (ext == "mcr" || ext == "mcd" || ext == "mc" || ext == "bin" || ext == "srm")
    return Container::raw;
  if (ext == "gme") return Container::dexdrive;
  if (ext == "vgs" || ext == "mem") return Container::vgs;
  if (ext == "vmp") return Container::psp;
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> make_image_file(Container container,
                                                         std::span<const std::uint8_t> image,
                                                         std::string* why) {
  auto fail = [&](std::string text) -> std::optional<std::vector<std::uint8_t>> {
    if (why != nullptr) *why = std::move(text);
    return std::nullopt;
  };
  if (image.size() != kCardSize) return fail("the card image is not 131072 bytes");
  std::vector<std::uint8_t> out;
  switch (container) {
    case Container::raw:
      break;
    case Container::dexdrive:
      out = dexdrive_header(image);
      break;
    case Container::vgs:
      out = vgs_header();
      break;
    case Container::psp:
      return fail(
          "a PSP (.vmp) card image carries a signature made with a key of the handheld's "
          "firmware, which ostcard does not hold; write a raw, .gme or .vgs image instead");
  }
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

LoadedImage load_image(std::span<const std::uint8_t> file) {
  LoadedImage out;
  const auto r = recognise(file.first(std::min(file.size(), kRecogniseHeadSize)), file.size());
  if (!r.found) {
    out.problem = r.problem;
    return out;
  }
  out.found = r.found;
  const auto body = file.subspan(r.found->header_size, kCardSize);
  out.image.assign(body.begin(), body.end());
  return out;
}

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
    return r;
  }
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
    if (!frame_intact(f) || state_of(f) != kStateFirst) continue;
    CardFile file;
    file.name = name_of(f);
    file.size = get_le32(f, kSizeOffset);
    Chain chain = follow_chain(image, b, kStateMiddle, kStateLast);
    file.blocks = std::move(chain.blocks);
    file.chain_complete = chain.complete;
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
    if (frame_intact(f) && s >= 0xA0 && s <= 0xA3) ++n;
  }
  return n;
}

std::vector<std::uint8_t> contents(std::span<const std::uint8_t> image, const CardFile& file) {
  std::vector<std::uint8_t> out;
  if (image.size() != kCardSize) return out;
  out.reserve(file.blocks.size() * kBlockSize);
  for (unsigned b : file.blocks) {
    if (b < 1 || b > kDataBlocks) continue;
    const auto block = image.subspan(std::size_t{b} * kBlockSize, kBlockSize);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

}  // namespace ost::cardimage
