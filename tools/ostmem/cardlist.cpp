#include "cardlist.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "ost/link/card_commands.hpp"
#include "ost/platform/console.hpp"

namespace ost::cardlist {

namespace {

constexpr std::string_view kDashLine =
    "------------------------------------------------------------------------\r\n";

}  // namespace

std::string_view record_text(std::span<const std::uint8_t> record, std::size_t offset) {
  if (offset >= record.size()) return {};
  const auto text = record.subspan(offset);
  const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
  return {reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(end - text.begin())};
}

link::Result list_card_directory(std::uint8_t slot, std::optional<std::string_view> save_name,
                                 std::uint32_t* match_position, std::vector<std::string>* names) {
  if (match_position != nullptr) *match_position = 0;
  if (names != nullptr) names->clear();
  std::uint16_t count = 0;
  if (link::Result r = link::begin_card_directory(slot, &count)) return r;

  char line[32];
  std::snprintf(line, sizeof line, " SLOT%d\r\n", slot + 1);
  platform::out_text(kDashLine);
  platform::out_text(line);
  platform::out_text(kDashLine);

  // One record at a time through the same buffer; the record count comes from the console
  // and only decides how often the buffer is filled.
  std::array<std::uint8_t, link::kCardRecordSize> record{};
  for (std::uint32_t i = 0; i < count; ++i) {
    if (link::Result r = link::receive_block(record)) return r;
    const std::string_view name = record_text(record, kRecordNameOffset);
    if (names != nullptr) names->emplace_back(name);
    std::snprintf(line, sizeof line, "[%02u] ", static_cast<unsigned>(i));
    std::string out = line;
    out += name;
    out += "\r\n - ";
    out += record_text(record, kRecordCaptionOffset);
    out += "\r\n";
    // Name and caption are the console's Shift-JIS, shown in the user's encoding; the line
    // end after each keeps a text cut inside a character from taking a byte of the next.
    platform::out_shift_jis(out);
    // Equal up to and including the terminating zero: a name that runs to the record's end
    // has no zero and never matches.
    const bool terminated = kRecordNameOffset + name.size() < record.size();
    if (save_name && terminated && name == *save_name && match_position != nullptr)
      *match_position = i + 1;
  }
  return link::end_card_directory();
}

}  // namespace ost::cardlist
