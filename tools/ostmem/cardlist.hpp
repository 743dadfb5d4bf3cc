// The card directory listing that ostmem and ostsave print before they move card data: the
// slot's directory records read from the firmware, one name line and one caption line per
// card file, and for ostsave the position of the card file that bears the save's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ost/link/link.hpp"

namespace ost::cardlist {

// Where the two texts of a 128-byte directory record start. Each ends at its zero byte, or
// at the end of the record when the record holds none.
inline constexpr std::size_t kRecordNameOffset = 10;
inline constexpr std::size_t kRecordCaptionOffset = 36;

// The zero-terminated text that starts at `offset` of a record, cut at the record's end.
std::string_view record_text(std::span<const std::uint8_t> record, std::size_t offset);

// Reads the directory of `slot` (firmware mode 1 must be in force) and prints it: a dash
// line, " SLOTn", a dash line, then "[ii] name" and " - caption" per record. With a save
// name, *match_position becomes 0 when no record name equals it byte for byte, otherwise
// 1 + the position of the last record that does. With `names`, it receives every record's
// name in order. Returns the first nonzero result code.
link::Result list_card_directory(std::uint8_t slot,
                                 std::optional<std::string_view> save_name = std::nullopt,
                                 std::uint32_t* match_position = nullptr,
                                 std::vector<std::string>* names = nullptr);

}  // namespace ost::cardlist
