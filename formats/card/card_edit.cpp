/*
 * Edits and checks a memory card image held in a caller's buffer, in place. Frame b of the
 * directory describes data block b, and a save is a chain of such frames, each with a state, a
 * link and a checksum. Inserting, deleting and undeleting change frames and then reseal them;
 * deleting leaves the data and links alone, which is what lets undeleting work. Checking only
 * reports findings, and repairing acts on those marked repairable, checking again after each round
 * of changes.
 */
#include "ost/formats/card_edit.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "ost/bytes.hpp"

namespace ost::cardimage {

namespace {

// The list takes frames 16 to 35, right after the directory frames 1 to 15.
constexpr unsigned kBrokenListFirst = 16;
constexpr unsigned kBrokenListFrames = 20;

// The view writes straight into the image. subspan() does not check its bounds, so callers make
// sure of the image's size first.
std::span<std::uint8_t> frame_mut(std::span<std::uint8_t> image, unsigned index) {
  return image.subspan(std::size_t{index} * kFrameSize, kFrameSize);
}

// Has to be the last step of an edit: a byte changed afterwards leaves a checksum that no longer
// matches, and frame_intact() then fails.
void seal(std::span<std::uint8_t> f) {
  f[kFrameSize - 1] = frame_checksum(f);
}

// Blocks of deleted saves count as free too. The range test relies on the free and freed states
// being consecutive values.
bool is_free_state(std::uint32_t s) {
  return s >= kStateFree && s <= kStateFreedLast;
}

bool known_state(std::uint32_t s) {
  return (s >= kStateFirst && s <= kStateLast) || is_free_state(s);
}

// A frame with a wrong checksum is not free, whatever its state says, so an insert does not
// overwrite a block that may still belong to a save.
bool block_free(std::span<const std::uint8_t> image, unsigned b) {
  const auto f = frame(image, b);
  return frame_intact(f) && is_free_state(state_of(f));
}

bool whole_card(std::span<const std::uint8_t> image, std::string* why) {
  if (image.size() == kCardSize) return true;
  if (why != nullptr) *why = "the card image is not 131072 bytes";
  return false;
}

// Looks at live saves only, so a deleted save does not keep its name from being used again.
bool name_taken(std::span<const std::uint8_t> image, std::string_view name) {
  const auto all = files(image);
  return std::any_of(all.begin(), all.end(), [&](const CardFile& f) { return f.name == name; });
}

std::string block_text(unsigned b) {
  return "block " + std::to_string(b);
}

}  // namespace

// A slot is the number of a save's first block; the number of a later block in the chain finds
// nothing.
std::optional<CardFile> file_at(std::span<const std::uint8_t> image, unsigned slot) {
  for (CardFile& f : files(image))
    if (f.blocks.front() == slot) return std::move(f);
  return std::nullopt;
}

// Changes nothing and returns no value when the save would fit, so it can be asked before an
// insert. The image's size is tested first because the later checks read frames from it.
std::optional<std::string> insert_refusal(std::span<const std::uint8_t> image,
                                          std::string_view name, std::size_t data_size) {
  std::string why;
  if (!whole_card(image, &why)) return why;
  if (!formatted(image)) return std::string("the card is not formatted");
  if (name.empty()) return std::string("the save's name is empty");
  if (name.size() > kMaxName)
    return "the save's name '" + std::string(name) + "' is longer than 20 bytes";
  if (name.find('\0') != std::string_view::npos)
    return std::string("the save's name holds a zero byte");
  // With blocks of 8192 bytes, 16384 passes as two blocks, while 0, 8193 and 131072 (sixteen
  // blocks) are refused.
  if (data_size == 0 || data_size % kBlockSize != 0 || data_size / kBlockSize > kDataBlocks)
    return std::to_string(data_size) + " bytes of save data are not 1 to 15 whole blocks";
  if (name_taken(image, name))
    return "the card already holds a save named '" + std::string(name) +
           "' (delete it first to replace it)";
  const std::size_t needed = data_size / kBlockSize;
  const unsigned free = free_blocks(image);
  if (needed > free)
    return "the save needs " + std::to_string(needed) + (needed == 1 ? " block" : " blocks") +
           " and the card has " + std::to_string(free) + " free";
  return std::nullopt;
}

std::optional<unsigned> insert_save(std::span<std::uint8_t> image, std::string_view name,
                                    std::span<const std::uint8_t> data, std::string* why) {
  if (auto refusal = insert_refusal(image, name, data.size())) {
    if (why != nullptr) *why = *refusal;
    return std::nullopt;
  }
  const std::size_t count = data.size() / kBlockSize;
  std::vector<unsigned> blocks;
  // Never-used blocks are taken first and blocks of deleted saves only when those run out, so
  // deleted saves stay restorable for longer. If block 1 is freed and 2 and 3 are free, a save of
  // two blocks takes 2 and 3, and one of three takes 2, 3 and 1: a chain need not run upwards.
  for (unsigned b = 1; b <= kDataBlocks && blocks.size() < count; ++b)
    if (block_free(image, b) && state_of(frame(image, b)) == kStateFree) blocks.push_back(b);
  for (unsigned b = 1; b <= kDataBlocks && blocks.size() < count; ++b)
    if (block_free(image, b) && state_of(frame(image, b)) != kStateFree) blocks.push_back(b);

  for (std::size_t k = 0; k < count; ++k) {
    // Needs `blocks` to hold `count` entries, which rests on free_blocks() in the refusal check
    // counting the same blocks as block_free().
    const unsigned b = blocks[k];
    auto f = frame_mut(image, b);
    // Removes the name, size and link of an earlier save. The zeros also pad a name shorter than
    // its field.
    std::fill(f.begin(), f.end(), std::uint8_t{0});
    const bool first = k == 0;
    const bool last = k + 1 == count;
    // `first` is tested before `last`, so a save of one block gets kStateFirst, together with
    // kNoNext as its link.
    put_le32(f, 0, first ? kStateFirst : (last ? kStateLast : kStateMiddle));
    if (first) {
      put_le32(f, kSizeOffset, static_cast<std::uint32_t>(data.size()));
      std::copy(name.begin(), name.end(), f.begin() + kNameOffset);
    }
    // Links count from 0 while blocks count from 1: a link to block 3 is stored as 2.
    put_le16(f, kNextOffset, last ? kNoNext : static_cast<std::uint16_t>(blocks[k + 1] - 1));
    seal(f);
    // Piece k of the data goes to the k-th block of the chain, not to the k-th block of the card;
    // block 0 holds the directory and is not used for data.
    const auto src = data.subspan(k * kBlockSize, kBlockSize);
    std::copy(src.begin(), src.end(), image.begin() + std::ptrdiff_t(b * kBlockSize));
  }
  return blocks.front();
}

// A save with a broken chain can be deleted too; then just the blocks its links still reach are
// freed.
bool delete_save(std::span<std::uint8_t> image, unsigned slot, std::string* why) {
  if (!whole_card(image, why)) return false;
  const auto file = file_at(image, slot);
  if (!file) {
    if (why != nullptr) *why = "slot " + std::to_string(slot) + " holds no save";
    return false;
  }
  for (unsigned b : file->blocks) {
    auto f = frame_mut(image, b);
    const std::uint32_t s = state_of(f);
    // Each state turns into its freed counterpart, so the order of the chain stays readable. Name,
    // size, links and data are untouched.
    put_le32(f, 0,
             s == kStateFirst ? kStateFreedFirst
                              : (s == kStateMiddle ? kStateFreedMiddle : kStateFreedLast));
    seal(f);
  }
  return true;
}

std::vector<DeletedFile> deleted_files(std::span<const std::uint8_t> image) {
  std::vector<DeletedFile> out;
  if (image.size() != kCardSize || !formatted(image)) return out;
  for (unsigned b = 1; b <= kDataBlocks; ++b) {
    const auto f = frame(image, b);
    // A save whose first block was used again is no longer listed, since that frame now has
    // another state.
    if (!frame_intact(f) || state_of(f) != kStateFreedFirst) continue;
    DeletedFile d;
    d.slot = b;
    d.name = name_of(f);
    Chain chain = follow_chain(image, b, kStateFreedMiddle, kStateFreedLast);
    d.blocks = std::move(chain.blocks);
    // False when a later block no longer has the freed state the chain expects, for instance after
    // an insert reused it. The save is still listed, so undelete_save() can say why it refuses.
    d.intact = chain.complete;
    out.push_back(std::move(d));
  }
  return out;
}

bool undelete_save(std::span<std::uint8_t> image, unsigned slot, std::string* why) {
  auto fail = [&](std::string text) {
    if (why != nullptr) *why = std::move(text);
    return false;
  };
  if (!whole_card(image, why)) return false;
  const auto all = deleted_files(image);
  const auto it =
      std::find_if(all.begin(), all.end(), [&](const DeletedFile& d) { return d.slot == slot; });
  if (it == all.end()) return fail("slot " + std::to_string(slot) + " holds no deleted save");
  if (!it->intact)
    return fail("the deleted save '" + it->name + "' in slot " + std::to_string(slot) +
                " is no longer whole: some of its blocks were used again");
  // The name may have been given to a new save since the deletion, and two live saves of one name
  // cannot be told apart by name.
  if (name_taken(image, it->name))
    return fail("the card holds another save named '" + it->name + "'");
  for (unsigned b : it->blocks) {
    auto f = frame_mut(image, b);
    const std::uint32_t s = state_of(f);
    // The reverse of the mapping in delete_save(). All checks are done by now, so a refusal leaves
    // the image unchanged.
    put_le32(
        f, 0,
        s == kStateFreedFirst ? kStateFirst : (s == kStateFreedMiddle ? kStateMiddle : kStateLast));
    seal(f);
  }
  return true;
}

// An image of another size is zeroed and gets no directory.
void format_card(std::span<std::uint8_t> image) {
  std::fill(image.begin(), image.end(), std::uint8_t{0});
  if (image.size() != kCardSize) return;
  auto header = frame_mut(image, 0);
  header[0] = 'M';
  header[1] = 'C';
  seal(header);
  for (unsigned b = 1; b <= kDataBlocks; ++b) {
    auto f = frame_mut(image, b);
    put_le32(f, 0, kStateFree);
    put_le16(f, kNextOffset, kNoNext);
    seal(f);
  }
  for (unsigned i = 0; i < kBrokenListFrames; ++i) {
    auto f = frame_mut(image, kBrokenListFirst + i);
    put_le32(f, 0, 0xFFFFFFFFu);
    put_le16(f, kNextOffset, kNoNext);
    seal(f);
  }
  // Copied after the header was sealed, so the copy carries the checksum too; check_card()
  // compares the two frames byte by byte.
  std::copy(header.begin(), header.end(), frame_mut(image, kHeaderCopyFrame).begin());
}

// Counts signs of saves without asking for a valid header or checksums, so it also works on a
// damaged card.
SaveTraces save_traces(std::span<const std::uint8_t> image) {
  SaveTraces out;
  if (image.size() != kCardSize) return out;
  for (unsigned b = 1; b <= kDataBlocks; ++b) {
    // The state is stored little-endian, so its first byte is the lowest and is enough for these
    // ranges.
    const std::uint8_t state = frame(image, b)[0];
    if (state >= kStateFirst && state <= kStateLast) ++out.live_frames;
    if (state >= kStateFreedFirst && state <= kStateFreedLast) ++out.deleted_frames;
    if (has_title_frame(image.subspan(std::size_t{b} * kBlockSize, kBlockSize)))
      ++out.titled_blocks;
  }
  return out;
}

std::vector<Finding> check_card(std::span<const std::uint8_t> image) {
  std::vector<Finding> out;
  if (image.size() != kCardSize) {
    out.push_back({Damage::header, 0, "the card image is not 131072 bytes", false});
    return out;
  }
  const auto header = frame(image, 0);
  const auto copy = frame(image, kHeaderCopyFrame);
  // The copy needs both its letters and its checksum to be right before it may replace the header;
  // this becomes the finding's repairable flag.
  const bool copy_good = copy[0] == 'M' && copy[1] == 'C' && frame_intact(copy);
  if (!formatted(image)) {
    out.push_back({Damage::header, 0,
                   copy_good ? "the header frame is damaged; its copy in frame 63 is intact"
                             : "the header frame is damaged and so is its copy in frame 63: "
                               "the image is not a formatted card",
                   copy_good});
  } else if (!std::equal(header.begin(), header.end(), copy.begin())) {
    out.push_back({Damage::header_copy, kHeaderCopyFrame,
                   "the copy of the header frame in frame 63 differs from the header frame", true});
  }

  // Which blocks the files' links reach; the chain itself is judged by files().
  std::array<bool, kDataBlocks + 1> reached{};
  for (unsigned b = 1; b <= kDataBlocks; ++b) {
    const auto f = frame(image, b);
    if (!frame_intact(f)) {
      out.push_back({Damage::frame_checksum, b,
                     "the directory frame of " + block_text(b) + " has a wrong checksum", false});
      // The state in a damaged frame means nothing, so it is not judged as well.
      continue;
    }
    const std::uint32_t s = state_of(f);
    if (!known_state(s)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(s));
      out.push_back({Damage::unknown_state, b,
                     "the directory frame of " + block_text(b) + " holds the unknown state " + hex,
                     false});
    }
  }
  // Without a valid header the saves are not examined. Once repair_card() has restored the header,
  // its next pass gets past this point.
  if (!formatted(image)) return out;

  bool any_broken = false;
  for (const CardFile& file : files(image)) {
    const unsigned slot = file.blocks.front();
    // Done for broken chains as well, so the blocks they still reach are not reported as orphans
    // below.
    for (unsigned b : file.blocks)
      reached[b] = true;
    const std::string who = "the save '" + file.name + "' in slot " + std::to_string(slot);
    if (!file.chain_complete) {
      any_broken = true;
      out.push_back({Damage::broken_chain, slot,
                     who + ": its links break after " + std::to_string(file.blocks.size()) +
                         (file.blocks.size() == 1 ? " block" : " blocks"),
                     false});
      // The block count of a broken chain is too short to judge the size field by.
      continue;
    }
    // The links decide and the size field follows them: three linked blocks of 8192 bytes make
    // 24576.
    const std::uint32_t want = static_cast<std::uint32_t>(file.blocks.size() * kBlockSize);
    if (file.size != want)
      out.push_back({Damage::size_field, slot,
                     who + ": its size field says " + std::to_string(file.size) + " bytes, its " +
                         std::to_string(file.blocks.size()) + " linked blocks hold " +
                         std::to_string(want),
                     true});
  }
  // Saves of one name: the console and every tool that looks a save up by its name find only
  // one of them. Which one to keep is the user's choice, so this is only reported.
  const auto all = files(image);
  std::array<bool, kDataBlocks + 1> told{};
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Each name is reported once, at its first save. For saves in slots 1, 4 and 6, the first turn
    // lists '1, 4 and 6' and marks all three, so the turns for 4 and 6 are skipped.
    if (told[all[i].blocks.front()]) continue;
    std::vector<unsigned> slots = {all[i].blocks.front()};
    for (std::size_t k = i + 1; k < all.size(); ++k)
      if (all[k].name == all[i].name) slots.push_back(all[k].blocks.front());
    if (slots.size() < 2) continue;
    std::string list;
    for (std::size_t k = 0; k < slots.size(); ++k) {
      told[slots[k]] = true;
      list += (k == 0 ? "" : (k + 1 == slots.size() ? " and " : ", ")) + std::to_string(slots[k]);
    }
    out.push_back({Damage::duplicate_name, slots.front(),
                   std::to_string(slots.size()) + " saves bear the name '" + all[i].name +
                       "', in slots " + list +
                       ": keep one and remove the others with ostcard delete",
                   false});
  }
  for (unsigned b = 1; b <= kDataBlocks; ++b) {
    const auto f = frame(image, b);
    const std::uint32_t s = state_of(f);
    // A block in kStateFirst is left out, because it starts a save of its own and needs no link to
    // reach it.
    if (frame_intact(f) && (s == kStateMiddle || s == kStateLast) && !reached[b])
      // While a save's links are broken the block may be that save's lost part, so it is
      // only reported; otherwise marking it deleted frees the space and keeps its data.
      out.push_back({Damage::orphan_block, b,
                     block_text(b) + " is marked in use but no save's links reach it",
                     !any_broken});
  }
  return out;
}

namespace {

// Works through the findings taken before its first change, so what a repair brings to light waits
// for the next pass. Returns how many repairs were made.
std::size_t repair_pass(std::span<std::uint8_t> image) {
  std::size_t repaired = 0;
  for (const Finding& f : check_card(image)) {
    if (!f.repairable) continue;
    switch (f.damage) {
      case Damage::header: {
        const auto copy = frame(image, kHeaderCopyFrame);
        // The whole frame is copied, checksum included, so no sealing is needed.
        std::copy(copy.begin(), copy.end(), frame_mut(image, 0).begin());
        break;
      }
      case Damage::header_copy: {
        const auto header = frame(image, 0);
        std::copy(header.begin(), header.end(), frame_mut(image, kHeaderCopyFrame).begin());
        break;
      }
      case Damage::size_field: {
        const auto file = file_at(image, f.block);
        // The finding holds just the slot, so the save is looked up again. If it is gone,
        // `continue` moves to the next finding without counting a repair.
        if (!file) continue;
        auto fr = frame_mut(image, f.block);
        put_le32(fr, kSizeOffset, static_cast<std::uint32_t>(file->blocks.size() * kBlockSize));
        seal(fr);
        break;
      }
      case Damage::orphan_block: {
        auto fr = frame_mut(image, f.block);
        // Marks the block as freed and keeps its link and data; the space can then be used by an
        // insert.
        put_le32(fr, 0, state_of(fr) == kStateMiddle ? kStateFreedMiddle : kStateFreedLast);
        seal(fr);
        break;
      }
      default:
        // Not counted, since a total above 0 would make repair_card() run another pass for
        // nothing.
        continue;
    }
    ++repaired;
  }
  return repaired;
}

}  // namespace

// A header restored from its copy lets the next pass see the files, so passes repeat while
// they repair something (each repair removes a finding for good, so this ends).
std::size_t repair_card(std::span<std::uint8_t> image) {
  std::size_t total = 0;
  // With a damaged header and a good copy, the first pass restores the header, the second can mend
  // size fields and orphans, and the third finds nothing and ends the loop. Four is the upper
  // limit in any case.
  for (int pass = 0; pass < 4; ++pass) {
    const std::size_t n = repair_pass(image);
    if (n == 0) break;
    total += n;
  }
  return total;
}

}  // namespace ost::cardimage
