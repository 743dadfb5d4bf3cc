// The virtual console's memory cards: two slots, each a 128 KiB card image in the card's
// own file system, kept as card0.mcr and card1.mcr in the state folder (raw images that
// other card tools can open).
//
// Card layout: 16 blocks of 8 KiB, each 64 frames of 128 bytes. Block 0 holds the file
// system: frame 0 the header ("MC", XOR checksum in byte 127), frames 1-15 one directory
// frame per data block 1-15, frames 16-35 the broken frame list, frame 63 a copy of the
// header. A directory frame holds the block's state (32 bits, little-endian: 0x51 first
// block of a file, 0x52 middle, 0x53 last, 0xA0 free, 0xA1-0xA3 freed from a deleted file),
// the file size (first block only), the next block of the file (0-14 for blocks 1-15,
// 0xFFFF for none), the file name at byte 10 (up to 20 characters and a zero byte) and the
// XOR of bytes 0-126 in byte 127. A file's first block starts with its title frame ("SC",
// icon mode, blocks, a 64-byte Shift-JIS title, ...).
//
// Every byte of an image may come from outside (an image uploaded with ostmem): nothing
// here trusts a state, a link or a checksum. A directory frame whose checksum is wrong is
// neither listed nor reused; block links are followed only inside the card and never twice.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ost/vconsole/state.hpp"

namespace ost::vconsole {

inline constexpr std::size_t kCardSize = 131072;
inline constexpr std::size_t kCardFrameSize = 128;
inline constexpr std::size_t kCardBlockSize = 8192;
inline constexpr unsigned kCardDataBlocks = 15;  // blocks 1-15
inline constexpr std::size_t kCardNameOffset = 10;
inline constexpr std::size_t kCardMaxName = 20;
inline constexpr std::size_t kCardTitleOffset = 4;
inline constexpr std::size_t kCardTitleSize = 64;

// Block states of a directory frame.
inline constexpr std::uint32_t kBlockFirst = 0x51;
inline constexpr std::uint32_t kBlockMiddle = 0x52;
inline constexpr std::uint32_t kBlockLast = 0x53;
inline constexpr std::uint32_t kBlockFree = 0xA0;
inline constexpr std::uint32_t kBlockFreedFirst = 0xA1;
inline constexpr std::uint32_t kBlockFreedMiddle = 0xA2;
inline constexpr std::uint32_t kBlockFreedLast = 0xA3;
inline constexpr std::uint16_t kNoNextBlock = 0xFFFF;

// The 128-byte directory record the firmware sends for one card file: the first block's
// directory frame bytes 0-31 (state, size, next block, name), the first block number at
// byte 32 and the file's block count at byte 33, then the save's title as the caption at
// byte 36 (64 bytes, followed by a zero byte), zero bytes after it.
inline constexpr std::size_t kRecordSize = 128;
inline constexpr std::size_t kRecordFirstBlock = 32;
inline constexpr std::size_t kRecordBlockCount = 33;
inline constexpr std::size_t kRecordCaption = 36;

// One card file as the directory shows it.
struct CardFile {
  unsigned first_block = 0;      // 1-15
  std::vector<unsigned> blocks;  // the file's blocks in link order, first one included
  std::uint32_t size = 0;        // the size field of the first directory frame
  std::string name;              // raw bytes, up to the zero byte (at most 20)
  std::string title;             // raw Shift-JIS bytes up to the zero byte; empty without "SC"
  bool chain_complete = false;   // the links end in a last block as they should
};

// A card image seen through its file system. The image is not owned.
class MemoryCard {
 public:
  explicit MemoryCard(std::span<std::uint8_t> image) : image_(image) {}

  // A freshly formatted card: header, fifteen free directory frames, an empty broken frame
  // list, the header copy, zero bytes elsewhere.
  static void format(std::span<std::uint8_t> image);

  // The XOR of bytes 0-126 of a frame.
  static std::uint8_t frame_checksum(std::span<const std::uint8_t> frame);

  std::span<std::uint8_t> frame(std::size_t index) const {
    return image_.subspan(index * kCardFrameSize, kCardFrameSize);
  }
  std::span<std::uint8_t> block(unsigned index) const {
    return image_.subspan(index * kCardBlockSize, kCardBlockSize);
  }
  // Whether the header frame says "MC" with a good checksum.
  bool formatted() const;
  // Whether directory frame `block` (1-15) has a good checksum.
  bool frame_intact(unsigned block) const;
  std::uint32_t state(unsigned block) const;
  bool block_free(unsigned block) const;
  unsigned free_blocks() const;

  // The card files in directory order (by first block).
  std::vector<CardFile> files() const;
  // The firmware's directory record of a file.
  std::array<std::uint8_t, kRecordSize> record(const CardFile& file) const;

  // Why a file cannot be created, or nothing when it can: the name is empty or longer than
  // 20 bytes, the data needs no block or more than the card has free.
  std::optional<std::string> refuse_create(std::string_view name, std::size_t blocks) const;
  // Creates a file of `data.size() / 8192` blocks (data a whole number of blocks) in the
  // lowest free blocks, linked in order. False (the card unchanged) when refuse_create says no.
  bool create_file(std::string_view name, std::span<const std::uint8_t> data);
  // Frees the blocks of the index-th file of files(): their states become the freed
  // states, the rest of each frame stays. False when there is no such file.
  bool remove_file(std::size_t index);

 private:
  void seal(unsigned block);
  std::span<std::uint8_t> image_;
};

// The two card slots of the virtual console. Use as state.component<CardSlots>().
class CardSlots {
 public:
  static constexpr unsigned kSlots = 2;
  explicit CardSlots(StateStore& state);
  // The card in a slot, or nothing for a slot number other than 0 and 1.
  std::optional<MemoryCard> card(unsigned slot);
  std::vector<std::uint8_t>* image(unsigned slot);
  static std::string file_name(unsigned slot);  // "card0.mcr", "card1.mcr"

 private:
  std::array<std::vector<std::uint8_t>*, kSlots> images_{};
};

// The `vconsole cards DIR` verb (arguments after the verb): both slots' files with their
// blocks and titles, the free blocks, and any damage the file system shows. A slot whose
// image is not there yet shows the freshly formatted card the firmware would start with.
int cards_verb(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace ost::vconsole
