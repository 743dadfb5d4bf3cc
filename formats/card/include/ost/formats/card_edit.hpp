// Changing a card image's file system: putting a save in, deleting one, bringing a deleted
// one back, formatting, and checking the directory (with the repairs that need no guess).
// Every function works on a whole 131072-byte image in memory; a caller writes the image
// out only when the change succeeded, so a card file is never half changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ost/formats/card_image.hpp"

namespace ost::cardimage {

// Directory slots are the data block numbers 1-15: a file's slot is its first block, which
// does not change when other files come or go.

// The card file whose first block is `slot`, when there is one.
std::optional<CardFile> file_at(std::span<const std::uint8_t> image, unsigned slot);

// Why a save of `name` and `data_size` bytes cannot go onto the card, or nothing when it can:
// not formatted, a name that is empty, longer than 20 bytes or holds a zero byte, data that
// is not 1 to 15 whole blocks, a name a file on the card already bears, too few free blocks.
std::optional<std::string> insert_refusal(std::span<const std::uint8_t> image,
                                          std::string_view name, std::size_t data_size);
// Puts the save onto the card: into blocks never used first (so deleted saves stay
// recoverable as long as possible), then into blocks of deleted saves, lowest first, linked
// in order, the first frame holding the name and the size. Returns the slot, or nothing
// (the image unchanged, the reason in `why`) when insert_refusal says no.
std::optional<unsigned> insert_save(std::span<std::uint8_t> image, std::string_view name,
                                    std::span<const std::uint8_t> data, std::string* why);

// Deletes the file in `slot`: its blocks take the deleted states, their data and links stay,
// so the file can be brought back while no other save takes its blocks. False (the image
// unchanged, the reason in `why`) when the slot holds no file.
bool delete_save(std::span<std::uint8_t> image, unsigned slot, std::string* why);

// A deleted file: a block in the deleted-first state and the links from it.
struct DeletedFile {
  unsigned slot = 0;
  std::string name;
  std::vector<unsigned> blocks;  // as far as the links could be followed
  // Every link leads to an intact deleted block and the chain ends in a deleted last block
  // (or the file has one block): the blocks still hold the file.
  bool intact = false;
};
std::vector<DeletedFile> deleted_files(std::span<const std::uint8_t> image);
// Brings back the deleted file in `slot` when it is intact and its name is not taken.
bool undelete_save(std::span<std::uint8_t> image, unsigned slot, std::string* why);

// A freshly formatted card: the header frame, fifteen free directory frames, an empty list
// of broken frames, the copy of the header frame, zero bytes elsewhere.
void format_card(std::span<std::uint8_t> image);

// What a card holds that a save could be made of (or brought back from), read from the
// directory frames and the data blocks alone: neither the header frame nor the frames'
// checksums are trusted, since a card whose header or frames are damaged still holds its
// saves. A frame counts by the low byte of its state, so a damaged upper byte does not hide
// it. A blank card (all 0x00 or all 0xFF, or freshly formatted) holds none of it.
struct SaveTraces {
  unsigned live_frames = 0;     // directory frames in a save's states (0x51 to 0x53)
  unsigned deleted_frames = 0;  // directory frames in a deleted save's states (0xA1 to 0xA3)
  unsigned titled_blocks = 0;   // data blocks that begin with a title frame ("SC")
  bool any() const { return live_frames + deleted_frames + titled_blocks != 0; }
};
SaveTraces save_traces(std::span<const std::uint8_t> image);

// What a check finds in the directory.
enum class Damage {
  header,          // the header frame is not "MC" with a right checksum
  header_copy,     // the copy of the header frame (frame 63) differs from the header frame
  frame_checksum,  // a directory frame's checksum is wrong
  unknown_state,   // an intact directory frame holds no known block state
  broken_chain,    // a file's links end early, leave the card, loop or reach a wrong block
  size_field,      // a file's size field is not its block count times 8192
  orphan_block,    // a middle or last block that no file's links reach
  duplicate_name,  // two or more saves bear one name (the console would show only one)
};

struct Finding {
  Damage damage;
  unsigned block = 0;  // the directory frame concerned (0 for the header)
  std::string text;
  // Whether repair_card fixes it: only what follows from the rest of the card without a
  // guess (the header from its intact copy or the copy from the header, a size field from an
  // intact chain, an orphan block marked deleted so its data stays, when no save's links are
  // broken).
  bool repairable = false;
};

std::vector<Finding> check_card(std::span<const std::uint8_t> image);
// Repairs what check_card marks repairable; returns how many findings were repaired.
std::size_t repair_card(std::span<std::uint8_t> image);

}  // namespace ost::cardimage
