// The virtual console's card file system over any directory block: an image uploaded with
// ostmem can hold anything. The input becomes the card's first 8 KiB (header and directory
// frames); the data blocks stay zero. Listing, records, removal and creation must stay
// inside the card and keep the file system consistent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ost/vconsole/memcard.hpp"

using namespace ost::vconsole;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::vector<std::uint8_t> image(kCardSize);
  std::fill(image.begin(), image.end(), std::uint8_t{0});
  std::copy(data, data + std::min(size, kCardBlockSize), image.begin());
  MemoryCard card(image);

  const auto files = card.files();
  check(files.size() <= kCardDataBlocks);
  std::vector<bool> owned(kCardDataBlocks + 1, false);
  for (const auto& f : files) {
    check(!f.blocks.empty() && f.blocks.front() == f.first_block);
    check(f.name.size() <= kCardMaxName && f.title.size() <= kCardTitleSize);
    for (unsigned b : f.blocks)
      check(b >= 1 && b <= kCardDataBlocks && !card.block_free(b));
    const auto r = card.record(f);
    check(r[kCardNameOffset + f.name.size()] == 0 && r[kRecordCaption + f.title.size()] == 0);
  }

  const unsigned free_before = card.free_blocks();
  if (!files.empty()) {
    const std::size_t victim = size % files.size();
    const std::size_t freed = files[victim].blocks.size();
    check(card.remove_file(victim));
    check(card.files().size() == files.size() - 1);
    check(card.free_blocks() == free_before + freed);
  }
  const unsigned free_now = card.free_blocks();
  if (free_now > 0 && card.formatted()) {
    const std::vector<std::uint8_t> save(kCardBlockSize, 0x5A);
    const std::size_t count = card.files().size();
    check(card.create_file("NEW", save));
    check(card.files().size() == count + 1 && card.free_blocks() == free_now - 1);
  }
  return 0;
}
