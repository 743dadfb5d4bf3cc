// Memory card images on the PC, with no link involved: which files hold a card (the raw
// 131072-byte image, or a raw image behind one of the common container headers), how such a
// file is written, and the card's own file system inside an image (files, their blocks,
// free blocks). Any card tool can use it; every byte it looks at may come from anywhere.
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
inline constexpr std::size_t kSizeOffset = 4;
inline constexpr std::size_t kNextOffset = 8;
inline constexpr unsigned kHeaderCopyFrame = 63;

// Block states of a directory frame.
inline constexpr std::uint32_t kStateFirst = 0x51;
inline constexpr std::uint32_t kStateMiddle = 0x52;
inline constexpr std::uint32_t kStateLast = 0x53;
inline constexpr std::uint32_t kStateFree = 0xA0;
inline constexpr std::uint32_t kStateFreedFirst = 0xA1;
inline constexpr std::uint32_t kStateFreedMiddle = 0xA2;
inline constexpr std::uint32_t kStateFreedLast = 0xA3;
inline constexpr std::uint16_t kNoNext = 0xFFFF;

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

// The largest card image file of any form (the DexDrive one).
inline constexpr std::size_t kMaxImageFileSize = 3904 + kCardSize;

// A whole card image file taken apart: its form and the card inside it, or what is wrong.
struct LoadedImage {
  std::optional<ContainerInfo> found;
  std::vector<std::uint8_t> image;  // kCardSize bytes when found
  std::string problem;
};
LoadedImage load_image(std::span<const std::uint8_t> file);

const ContainerInfo& info(Container container);

// The form a card image file is written in, from its name's extension (either case):
// .mcr .mcd .mc .bin .srm raw, .gme DexDrive, .vgs .mem VgsM, .vmp PSP. Nothing for any other
// extension.
std::optional<Container> container_for_name(std::string_view path);

// The whole file of form `container` for a card image. Nothing, with the reason in `why`,
// for a form this program cannot write (a PSP image carries a signature made with a key of
// the handheld's firmware, which this program does not hold).
std::optional<std::vector<std::uint8_t>> make_image_file(Container container,
                                                         std::span<const std::uint8_t> image,
                                                         std::string* why);

// ---- The card's file system -------------------------------------------------------------
// Block 0 holds the header frame ("MC") and one directory frame per data block (frames
// 1-15): the block's state (0x51 first block of a file, 0x52 middle, 0x53 last, 0xA0 free,
// 0xA1-0xA3 freed by a removal), the next block of the file at byte 8 (0-14 for blocks
// 1-15, 0xFFFF for none), the name at byte 10 and the XOR of bytes 0-126 in byte 127. A
// frame whose XOR is wrong counts as neither a file nor free space.

struct CardFile {
  std::string name;
  std::uint32_t size = 0;        // the first directory frame's size field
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

// The 128 bytes of directory frame `index` (0-63) of block 0; empty when the image is short.
std::span<const std::uint8_t> frame(std::span<const std::uint8_t> image, unsigned index);
// The XOR of bytes 0-126 of a frame.
std::uint8_t frame_checksum(std::span<const std::uint8_t> frame);
bool frame_intact(std::span<const std::uint8_t> frame);
// The 32-bit state of a directory frame.
std::uint32_t state_of(std::span<const std::uint8_t> frame);
std::uint16_t next_of(std::span<const std::uint8_t> frame);
// The name at byte 10 of a directory frame, up to its zero byte (at most 20 bytes).
std::string name_of(std::span<const std::uint8_t> frame);

// The blocks of the chain that starts at block `first`, following the next-block links
// through intact frames whose state is `middle` or `last`; `complete` when the chain ends in
// its only block or in a block marked `last` (a loop, a link out of the card or a frame of
// another state stops it incomplete).
struct Chain {
  std::vector<unsigned> blocks;
  bool complete = false;
};
Chain follow_chain(std::span<const std::uint8_t> image, unsigned first, std::uint32_t middle,
                   std::uint32_t last);

// Whether a data block begins with a save's title frame ("SC", letters in either case).
bool has_title_frame(std::span<const std::uint8_t> block);
// The title of a save whose first block is `first_block`: the Shift-JIS bytes of its title
// frame up to the zero byte (at most 64), or empty when the block has no "SC" title frame.
std::string title(std::span<const std::uint8_t> first_block);
// The region a card file name announces by its first two letters ("BI" Japan, "BA" America,
// "BE" Europe), or "-" when it announces none.
std::string_view region(std::string_view name);

}  // namespace ost::cardimage
