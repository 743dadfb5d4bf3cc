// The confirmations of whole card transfers, shared by ostmem and the session's operations.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ost::session {

// The save names of a slot's directory records (the name at byte 10 of each 128-byte record).
std::vector<std::string> directory_names(const std::vector<std::vector<std::uint8_t>>& records);

// The image command's slot carries no checksum, so an image of the other slot would arrive
// with every checksum agreeing. The directory read just before it (checked by its own
// checksum) must name the same saves as the image that arrived. Nothing when they agree,
// else the facts of the difference.
std::optional<std::string> card_download_mismatch(std::uint8_t slot,
                                                  const std::vector<std::string>& listed,
                                                  std::span<const std::uint8_t> image);

// The firmware's answer to an upload is not defined, so the card is read back: nothing when
// it holds the image byte for byte, else the facts of the first difference.
std::optional<std::string> card_upload_mismatch(std::uint8_t slot,
                                                std::span<const std::uint8_t> sent,
                                                std::span<const std::uint8_t> back);

}  // namespace ost::session
