#include "ost/vconsole/memcard.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "ost/bytes.hpp"
#include "ost/platform/console.hpp"

namespace ost::vconsole {

namespace {

constexpr std::size_t kBrokenListFirst = 16;
constexpr std::size_t kBrokenListFrames = 20;
constexpr std::size_t kHeaderCopyFrame = 63;

bool is_freed(std::uint32_t state) {
  return state == kBlockFree || state == kBlockFreedFirst || state == kBlockFreedMiddle ||
         state == kBlockFreedLast;
}

// Bytes up to the first zero, at most `max` of them.
std::string text_at(std::span<const std::uint8_t> bytes, std::size_t max) {
  bytes = bytes.first(std::min(bytes.size(), max));
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return std::string(bytes.begin(), end);
}

}  // namespace

std::uint8_t MemoryCard::frame_checksum(std::span<const std::uint8_t> frame) {
  std::uint8_t x = 0;
  for (std::size_t i = 0; i + 1 < kCardFrameSize && i < frame.size(); ++i)
    x ^= frame[i];
  return x;
}

void MemoryCard::format(std::span<std::uint8_t> image) {
  std::fill(image.begin(), image.end(), std::uint8_t{0});
  MemoryCard card(image);
  auto header = card.frame(0);
  header[0] = 'M';
  header[1] = 'C';
  header[127] = frame_checksum(header);
  for (unsigned b = 1; b <= kCardDataBlocks; ++b) {
    auto f = card.frame(b);
    put_le32(f, 0, kBlockFree);
    put_le16(f, 8, kNoNextBlock);
    f[127] = frame_checksum(f);
  }
  for (std::size_t i = 0; i < kBrokenListFrames; ++i) {
    auto f = card.frame(kBrokenListFirst + i);
    put_le32(f, 0, 0xFFFFFFFFu);
    put_le16(f, 8, kNoNextBlock);
    f[127] = frame_checksum(f);
  }
  std::copy(header.begin(), header.end(), card.frame(kHeaderCopyFrame).begin());
}

bool MemoryCard::formatted() const {
  const auto header = frame(0);
  return header[0] == 'M' && header[1] == 'C' && header[127] == frame_checksum(header);
}

bool MemoryCard::frame_intact(unsigned block) const {
  if (block < 1 || block > kCardDataBlocks) return false;
  const auto f = frame(block);
  return f[127] == frame_checksum(f);
}

std::uint32_t MemoryCard::state(unsigned block) const {
  return get_le32(frame(block), 0);
}

bool MemoryCard::block_free(unsigned block) const {
  return formatted() && frame_intact(block) && is_freed(state(block));
}

unsigned MemoryCard::free_blocks() const {
  unsigned n = 0;
  for (unsigned b = 1; b <= kCardDataBlocks; ++b)
    n += block_free(b) ? 1u : 0u;
  return n;
}

std::vector<CardFile> MemoryCard::files() const {
  std::vector<CardFile> out;
  if (!formatted()) return out;
  for (unsigned b = 1; b <= kCardDataBlocks; ++b) {
    if (!frame_intact(b) || state(b) != kBlockFirst) continue;
    CardFile file;
    file.first_block = b;
    const auto f = frame(b);
    file.size = get_le32(f, 4);
    file.name = text_at(f.subspan(kCardNameOffset), kCardMaxName);
    // Follow the links: only into intact middle or last blocks, each block once.
    std::array<bool, kCardDataBlocks + 1> seen{};
    unsigned cur = b;
    for (;;) {
      seen[cur] = true;
      file.blocks.push_back(cur);
      const std::uint16_t next = get_le16(frame(cur), 8);
      if (next == kNoNextBlock) {
        file.chain_complete = file.blocks.size() == 1 || state(cur) == kBlockLast;
        break;
      }
      const unsigned n = next + 1u;
      if (n > kCardDataBlocks || seen[n] || !frame_intact(n)) break;
      if (state(n) != kBlockMiddle && state(n) != kBlockLast) break;
      cur = n;
    }
    const auto data = block(b);
    if ((data[0] | 0x20) == 's' && (data[1] | 0x20) == 'c')
      file.title = text_at(data.subspan(kCardTitleOffset), kCardTitleSize);
    out.push_back(std::move(file));
  }
  return out;
}

std::array<std::uint8_t, kRecordSize> MemoryCard::record(const CardFile& file) const {
  std::array<std::uint8_t, kRecordSize> r{};
  const auto f = frame(file.first_block);
  std::copy(f.begin(), f.begin() + kCardNameOffset, r.begin());
  std::copy(file.name.begin(), file.name.end(), r.begin() + kCardNameOffset);
  r[kRecordFirstBlock] = static_cast<std::uint8_t>(file.first_block);
  r[kRecordBlockCount] = static_cast<std::uint8_t>(file.blocks.size());
  std::copy(file.title.begin(), file.title.end(), r.begin() + kRecordCaption);
  return r;
}

std::optional<std::string> MemoryCard::refuse_create(std::string_view name,
                                                     std::size_t blocks) const {
  if (!formatted()) return "the card is not formatted";
  if (name.empty()) return "empty file name";
  if (name.size() > kCardMaxName) return "file name longer than 20 bytes";
  if (name.find('\0') != std::string_view::npos) return "zero byte in the file name";
  if (blocks == 0) return "no data";
  if (blocks > free_blocks()) return "card full";
  return std::nullopt;
}

bool MemoryCard::create_file(std::string_view name, std::span<const std::uint8_t> data) {
  const std::size_t count = data.size() / kCardBlockSize;
  if (data.size() % kCardBlockSize != 0 || refuse_create(name, count)) return false;
  std::vector<unsigned> blocks;
  for (unsigned b = 1; b <= kCardDataBlocks && blocks.size() < count; ++b)
    if (block_free(b)) blocks.push_back(b);
  for (std::size_t k = 0; k < count; ++k) {
    const unsigned b = blocks[k];
    auto f = frame(b);
    std::fill(f.begin(), f.end(), std::uint8_t{0});
    const bool first = k == 0;
    const bool last = k + 1 == count;
    put_le32(f, 0, first ? kBlockFirst : (last ? kBlockLast : kBlockMiddle));
    if (first) {
      put_le32(f, 4, static_cast<std::uint32_t>(count * kCardBlockSize));
      std::copy(name.begin(), name.end(), f.begin() + kCardNameOffset);
    }
    put_le16(f, 8, last ? kNoNextBlock : static_cast<std::uint16_t>(blocks[k + 1] - 1));
    seal(b);
    const auto src = data.subspan(k * kCardBlockSize, kCardBlockSize);
    std::copy(src.begin(), src.end(), block(b).begin());
  }
  return true;
}

bool MemoryCard::remove_file(std::size_t index) {
  const auto all = files();
  if (index >= all.size()) return false;
  for (unsigned b : all[index].blocks) {
    const std::uint32_t s = state(b);
    const std::uint32_t freed = s == kBlockFirst
                                    ? kBlockFreedFirst
                                    : (s == kBlockMiddle ? kBlockFreedMiddle : kBlockFreedLast);
    put_le32(frame(b), 0, freed);
    seal(b);
  }
  return true;
}

void MemoryCard::seal(unsigned block) {
  auto f = frame(block);
  f[127] = frame_checksum(f);
}

CardSlots::CardSlots(StateStore& state) {
  for (unsigned s = 0; s < kSlots; ++s) {
    images_[s] = &state.blob(file_name(s), kCardSize,
                             [](std::vector<std::uint8_t>& image) { MemoryCard::format(image); });
  }
}

std::vector<std::uint8_t>* CardSlots::image(unsigned slot) {
  return slot < kSlots ? images_[slot] : nullptr;
}

std::optional<MemoryCard> CardSlots::card(unsigned slot) {
  if (auto* img = image(slot)) return MemoryCard(*img);
  return std::nullopt;
}

std::string CardSlots::file_name(unsigned slot) {
  return "card" + std::to_string(slot) + ".mcr";
}

}  // namespace ost::vconsole

namespace ost::vconsole {

namespace {

// A title for the terminal: Shift-JIS in the locale's encoding; bytes that do not convert
// are shown as \xNN.
std::string printable_title(const std::string& sjis) {
  if (auto t = platform::shift_jis_to_locale_text(sjis)) return *t;
  std::string out;
  for (char ch : sjis) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

int cards_verb(int argc, char** argv, std::ostream& out, std::ostream& err) {
  if (argc != 1) {
    err << "vconsole: usage: vconsole cards DIR\n";
    return 2;
  }
  const std::string dir = argv[0];
  if (!std::filesystem::exists(std::filesystem::path(dir) / "settings")) {
    err << "vconsole: " << dir << " is not a virtual console (make it with 'vconsole init')\n";
    return 2;
  }
  StateStore state(dir);
  CardSlots& slots = state.component<CardSlots>();
  for (unsigned s = 0; s < CardSlots::kSlots; ++s) {
    const MemoryCard card = *slots.card(s);
    out << "SLOT" << s + 1 << " (" << CardSlots::file_name(s) << "): ";
    if (!card.formatted()) {
      out << "not formatted (no \"MC\" header frame)\n";
      continue;
    }
    const auto files = card.files();
    out << files.size() << (files.size() == 1 ? " file, " : " files, ") << card.free_blocks()
        << " of " << kCardDataBlocks << " blocks free\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      const CardFile& f = files[i];
      char pos[32];
      std::snprintf(pos, sizeof pos, "[%02zu] ", i);
      out << "  " << pos << printable_title(f.name) << "  block"
          << (f.blocks.size() == 1 ? " " : "s ");
      for (std::size_t k = 0; k < f.blocks.size(); ++k)
        out << (k ? "," : "") << f.blocks[k];
      out << " (size field " << f.size << ")";
      if (!f.chain_complete) out << "  [block links broken]";
      out << "\n";
      if (!f.title.empty()) out << "       " << printable_title(f.title) << "\n";
    }
    for (unsigned b = 1; b <= kCardDataBlocks; ++b)
      if (!card.frame_intact(b)) out << "  directory frame " << b << ": bad checksum (not used)\n";
  }
  return 0;
}

}  // namespace ost::vconsole
