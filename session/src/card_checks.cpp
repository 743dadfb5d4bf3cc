// The confirmations of whole card transfers: see card_checks.hpp.
#include "ost/session/card_checks.hpp"

#include <algorithm>
#include <cstdio>

#include "ost/formats/card_image.hpp"

namespace ost::session {

namespace {

constexpr std::size_t kRecordNameOffset = 10;

// Takes the names by value because it sorts them: B and A come out as "'A', 'B'", whatever order
// they arrived in.
std::string name_list(std::vector<std::string> names) {
  if (names.empty()) return "no save";
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names)
    out += (out.empty() ? "'" : ", '") + n + "'";
  return out;
}

}  // namespace

std::vector<std::string> directory_names(const std::vector<std::vector<std::uint8_t>>& records) {
  std::vector<std::string> names;
  for (const auto& record : records) {
    // A record too short to reach the name still adds an empty entry, so the result has one name
    // per record, in the records' order.
    if (record.size() <= kRecordNameOffset) {
      names.emplace_back();
      continue;
    }
    const auto begin = record.begin() + static_cast<std::ptrdiff_t>(kRecordNameOffset);
    // The name ends at its first zero byte or, without one, at the record's end: a 128-byte record
    // gives at most 118 characters.
    names.emplace_back(begin, std::find(begin, record.end(), std::uint8_t{0}));
  }
  return names;
}

std::optional<std::string> card_download_mismatch(std::uint8_t slot,
                                                  const std::vector<std::string>& listed,
                                                  std::span<const std::uint8_t> image) {
  std::vector<std::string> held;
  for (const auto& f : cardimage::files(image))
    held.push_back(f.name);
  // Sorted copies are compared, so the order of the saves does not matter but repeats do: a name
  // listed twice must also be held twice.
  std::vector<std::string> a = listed, b = held;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  if (a == b) return std::nullopt;
  return "the card image that arrived holds " + name_list(held) + ", but the directory of SLOT" +
         std::to_string(slot + 1) + " read just before lists " + name_list(listed) +
         ": one of the two came from another slot (the command's slot may have been garbled on "
         "the way)";
}

std::optional<std::string> card_upload_mismatch(std::uint8_t slot,
                                                std::span<const std::uint8_t> sent,
                                                std::span<const std::uint8_t> back) {
  // The sizes must agree before the loop below, which is bounded by the sent size alone and reads
  // both spans at the same offset.
  if (back.size() != sent.size())
    return "the card in SLOT" + std::to_string(slot + 1) + " read back " +
           std::to_string(back.size()) + " bytes where " + std::to_string(sent.size()) +
           " were sent";
  std::size_t at = 0;
  while (at < sent.size() && sent[at] == back[at])
    ++at;
  // Running off the end means that no byte differed; two empty spans agree as well.
  if (at == sent.size()) return std::nullopt;
  char facts[160];
  std::snprintf(facts, sizeof facts,
                "the card in SLOT%d does not hold the uploaded image: byte 0x%05zX was sent as "
                "%02X and reads back as %02X",
                slot + 1, at, sent[at], back[at]);
  return std::string(facts);
}

}  // namespace ost::session
