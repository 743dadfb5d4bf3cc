// The virtual console's settings: "key = value" lines in the file `settings` of its state
// folder. Every key has a default; `known_settings()` lists them with their meaning.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ost::vconsole {

struct SettingInfo {
  std::string_view key;
  std::string_view default_value;
  std::string_view meaning;
};

// Every setting the virtual console understands.
const std::vector<SettingInfo>& known_settings();
bool is_known_setting(std::string_view key);

class Settings {
 public:
  // Reads a settings file. Lines are "key = value"; blank lines and lines starting with '#'
  // are skipped. Nothing (and a reason) when the file cannot be read or a line is malformed.
  static std::optional<Settings> load(const std::string& path, std::string* error);
  bool save(const std::string& path) const;

  void set(const std::string& key, const std::string& value) { values_[key] = value; }
  void erase(const std::string& key) { values_.erase(key); }
  // The value, or the key's default when it is not set.
  std::string get(std::string_view key) const;
  bool has(std::string_view key) const { return values_.count(std::string(key)) != 0; }
  // A number in the given base ("0x" is accepted for base 16); the fallback when the value
  // is empty or not a number.
  std::uint64_t number(std::string_view key, int base, std::uint64_t fallback) const;
  std::optional<std::uint64_t> optional_number(std::string_view key, int base) const;
  const std::map<std::string, std::string>& values() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
};

// Parses "key=value" (used by the command line).
std::optional<std::pair<std::string, std::string>> parse_assignment(std::string_view text);

}  // namespace ost::vconsole
