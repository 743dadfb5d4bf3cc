// Whole card images over the link, for the tools that check what a card holds: a verified
// read of the card into memory, with the progress display.
#pragma once

#include <cstdint>
#include <span>

#include "ost/link/link.hpp"

namespace ost::cardlist {

// Reads the whole card in `slot` (firmware mode 1 must be in force) into `image`, which
// must hold 131072 bytes: the progress ruler, the card's bytes with 72 marks, the firmware's
// checksum against ours (3 when they differ), then the line end. Returns the first nonzero
// result code.
link::Result read_card_image(std::uint8_t slot, std::span<std::uint8_t> image);

}  // namespace ost::cardlist
