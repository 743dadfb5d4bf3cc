#include "ost/vconsole/settings.hpp"

#include <charconv>
#include <fstream>
#include <sstream>

#include "ost/platform/output_file.hpp"

namespace ost::vconsole {

const std::vector<SettingInfo>& known_settings() {
  static const std::vector<SettingInfo> table = {
      {"adapter", "xlink", "the link adapter: commslink, exstand, freewing or xlink"},
      {"port", "378", "the I/O base address the adapter answers at (hexadecimal)"},
      {"seed", "1", "seed of the timing noise"},
      {"latency", "3", "the console reacts up to this many PC port accesses late"},
      {"bounce", "2", "XLink: the strobe line bounces for up to this many status reads"},
      {"transcript", "", "file (in the state folder) that receives every byte moved"},
      {"trace", "", "file (in the state folder) that receives every register access"},
      {"fault.greeting1", "", "answer this byte instead of 0x64 to the first greeting byte"},
      {"fault.greeting2", "", "answer this byte instead of 0x6F to the second greeting byte"},
      {"fault.greeting_from", "1", "the greeting faults hit from this command of the run on"},
      {"fault.mode_status", "0", "status byte answered to enter_mode (nonzero refuses)"},
      {"fault.silent_after", "", "the link goes silent after this many byte slots"},
      {"fault.flip_slot", "", "the byte moved in this byte slot (from 1) has its low bit flipped"},
      {"fault.memory_checksum", "0", "XOR this byte into the checksum of mode 0 memory commands"},
      {"cheat.capacity", "10000", "largest cheat list (hex byte count) an upload may store"},
      {"fault.cheat_status", "0", "status byte answered to a cheat list upload (nonzero refuses)"},
      {"fault.cheat_checksum", "0", "XOR this byte into the cheat list download's checksum"},
      {"fault.ingame_checksum", "0", "XOR this byte into the in-game download's checksum"},
      {"fault.ingame_ok", "4F4B", "the two bytes answered after the in-game download's zeros"},
      {"fault.card_directory_checksum", "0", "XOR this into the card directory's 16-bit checksum"},
      {"fault.card_image_checksum", "0", "XOR this into the card image download's 16-bit checksum"},
      {"fault.card_full", "0", "1: every card file write is granted no blocks, as on a full card"},
      {"fault.card_store_flip", "",
       "the card keeps this body byte (hex offset) of an image upload or file write with its "
       "low bit flipped"},
  };
  return table;
}

bool is_known_setting(std::string_view key) {
  for (const auto& s : known_settings())
    if (s.key == key) return true;
  return false;
}

namespace {

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
    ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
    --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

std::optional<std::pair<std::string, std::string>> parse_assignment(std::string_view text) {
  auto eq = text.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string key = trim(text.substr(0, eq));
  if (key.empty()) return std::nullopt;
  return std::make_pair(key, trim(text.substr(eq + 1)));
}

std::optional<Settings> Settings::load(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    if (error != nullptr) *error = "cannot read " + path;
    return std::nullopt;
  }
  Settings s;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    auto kv = parse_assignment(t);
    if (!kv) {
      if (error != nullptr) *error = path + ":" + std::to_string(number) + ": expected key = value";
      return std::nullopt;
    }
    s.values_[kv->first] = kv->second;
  }
  return s;
}

bool Settings::save(const std::string& path) const {
  std::string text = "# Virtual console settings (key = value). Unset keys take their defaults.\n";
  for (const auto& [k, v] : values_)
    text += k + " = " + v + "\n";
  // Written beside the file and put in place when complete: a failing write keeps the old
  // settings.
  platform::OutputFile out = platform::OutputFile::create(path);
  return out.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) &&
         out.commit();
}

std::string Settings::get(std::string_view key) const {
  auto it = values_.find(std::string(key));
  if (it != values_.end()) return it->second;
  for (const auto& s : known_settings())
    if (s.key == key) return std::string(s.default_value);
  return {};
}

std::optional<std::uint64_t> Settings::optional_number(std::string_view key, int base) const {
  std::string v = get(key);
  std::string_view sv = v;
  if (base == 16 && sv.size() > 2 && sv[0] == '0' && (sv[1] == 'x' || sv[1] == 'X'))
    sv.remove_prefix(2);
  if (sv.empty()) return std::nullopt;
  std::uint64_t out = 0;
  auto [p, ec] = std::from_chars(sv.data(), sv.data() + sv.size(), out, base);
  if (ec != std::errc() || p != sv.data() + sv.size()) return std::nullopt;
  return out;
}

std::uint64_t Settings::number(std::string_view key, int base, std::uint64_t fallback) const {
  return optional_number(key, base).value_or(fallback);
}

}  // namespace ost::vconsole
