// Memory card images on the PC, with no link involved: which files hold a card (the raw
// 131072-byte image, or a raw image behind one of the common container headers) and the
// card's own file system inside an image (files, their blocks, free blocks). Any card tool
// can use it; every byte it looks at may come from anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ost::cardimage {

inline constexpr std::size_t kCardSize = 131072;
inline constexpr std::size_t kFrameSize = 128;
inline constexpr std::size_t kBlockSize = 8192;
inline constexpr unsigned kDataBlocks = 15;  // blocks 1-15; block 0 holds the file system
inline constexpr std::size_t kNameOffset = 10;
inline constexpr std::size_t kMaxName = 20;

// ---- Image files ------------------------------------------------------------------------

// The forms of a card image file. A raw image is the card byte for byte; the others put a
// header of their own before the same 131072 bytes and nothing after them.
enum class Container {
  raw,       // 131072 bytes, no header
  dexdrive,  // "123-456-STD" and a 3904-byte header (.gme)
  vgs,       // "VgsM" and a 64-byte header (.mem, .vgs)
  psp,       // "\0PMV" and a 128-byte header (.vmp)
};

struct ContainerInfo {
  Container container;
  std::string_view name;   // for messages, e.g. "DexDrive (.gme)"
  std::string_view magic;  // the bytes the file starts with (empty for raw)
  std::size_t header_size;
  constexpr std::uint64_t file_size() const { return header_size + kCardSize; }
};

// Every known form, raw first.
std::span<const ContainerInfo> containers();

// How many bytes at the start of a file recognise() needs to see.
inline constexpr std::size_t kRecogniseHeadSize = 16;

struct Recognition {
  // The form found, when the file is a card image; otherwise `problem` says what is wrong.
  std::optional<ContainerInfo> found;
  std::string problem;
};

// Recognises a card image file from its size and its first bytes (`head`, as many as the
// file has, up to kRecogniseHeadSize). A header form needs both its magic and its exact
// size; a file of 131072 bytes is a raw image whatever it holds. Anything else is refused.
Recognition recognise(std::span<const std::uint8_t> head, std::uint64_t file_size);

// ---- The card's file system -------------------------------------------------------------
// Block 0 holds the header frame ("MC") and one directory frame per data block (frames
// 1-15): the block's state (0x51 first block of a file, 0x52 middle, 0x53 last, 0xA0 free,
// 0xA1-0xA3 freed by a removal), the next block of the file at byte 8 (0-14 for blocks
// 1-15, 0xFFFF for none), the name at byte 10 and the XOR of bytes 0-126 in byte 127. A
// frame whose XOR is wrong counts as neither a file nor free space.

struct CardFile {
  std::string name;
  std::vector<unsigned> blocks;  // in file order, the first block first
  // False when the links end early (a missing, damaged, repeated or wrong-state block):
  // `blocks` then holds only what could be followed.
  bool chain_complete = false;
};

// Whether the header frame is intact ("MC" and its XOR).
bool formatted(std::span<const std::uint8_t> image);
// The card's files in directory order (by first block). Empty for an image that is not
// kCardSize bytes or not formatted.
std::vector<CardFile> files(std::span<const std::uint8_t> image);
// Blocks whose directory frame is intact and free or freed. 0 for an unformatted image.
unsigned free_blocks(std::span<const std::uint8_t> image);
// The bytes of a file's blocks, in file order.
std::vector<std::uint8_t> contents(std::span<const std::uint8_t> image, const CardFile& file);

}  // namespace ost::cardimage
