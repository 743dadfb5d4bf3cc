#include "ost/launcher/expansion.hpp"

#include <array>
#include <utility>

#include "ost/launcher/list_file.hpp"

namespace ost::launcher {

namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view tail) {
  if (tail.size() > text.size()) return false;
  std::string_view end = text.substr(text.size() - tail.size());
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (ascii_lower(end[i]) != ascii_lower(tail[i])) return false;
  return true;
}

// One pass: every occurrence of `name` in the text becomes `value`. Nothing when the result
// outgrows kTextMax.
std::optional<ExpandedText> replace_pass(const ExpandedText& in, std::string_view name,
                                         std::string_view value) {
  ExpandedText out;
  const std::string_view text = in.text;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '%' && text.substr(i, name.size()) == name) {
      out.text += value;
      out.from_value.append(value.size(), '\1');
      i += name.size();
    } else {
      out.text += text[i];
      out.from_value += in.from_value[i];
      ++i;
    }
    if (out.text.size() > kTextMax) return std::nullopt;
  }
  return out;
}

}  // namespace

std::string directory_of(std::string_view path, PathStyle style) {
  std::size_t sep = find_last_char(path, style.separator, style.code_page);
  return sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep));
}

FileVariables file_variables(std::string_view path, const SystemDirs& dirs, PathStyle style) {
  FileVariables v;
  v.windows = dirs.windows;
  v.process = dirs.process;
  v.desktop = dirs.desktop;
  v.path = std::string(path);
  std::size_t sep = find_last_char(path, style.separator, style.code_page);
  if (sep == std::string_view::npos) {
    v.name = v.path;
  } else {
    v.dir = std::string(path.substr(0, sep));
    v.name = std::string(path.substr(sep + 1));
  }
  std::size_t dot = find_last_char(v.name, '.', style.code_page);
  if (dot == std::string::npos) {
    v.base = v.name;
  } else {
    v.base = v.name.substr(0, dot);
    v.ext = v.name.substr(dot);
  }
  return v;
}

bool passes_tail_filter(std::string_view filter, std::string_view path, CodePage cp) {
  if (filter.empty()) return true;
  std::size_t start = 0;
  auto piece_matches = [&](std::size_t end) {
    std::string_view piece = filter.substr(start, end - start);
    return !piece.empty() && piece.size() < path.size() &&
           ends_with_ignoring_ascii_case(path, piece);
  };
  for (std::size_t i = 0; i < filter.size(); ++i) {
    if (is_lead_byte(static_cast<unsigned char>(filter[i]), cp) && i + 1 < filter.size()) {
      ++i;
    } else if (filter[i] == '|') {
      if (piece_matches(i)) return true;
      start = i + 1;
    }
  }
  return piece_matches(filter.size());
}

std::optional<ExpandedText> expand(std::string_view field, const FileVariables& vars) {
  if (field.size() > kTextMax) return std::nullopt;
  const std::array<std::pair<std::string_view, const std::string*>, 8> passes{{
      {"%windows%", &vars.windows},
      {"%process%", &vars.process},
      {"%desktop%", &vars.desktop},
      {"%path%", &vars.path},
      {"%dir%", &vars.dir},
      {"%name%", &vars.name},
      {"%base%", &vars.base},
      {"%ext%", &vars.ext},
  }};
  ExpandedText text{std::string(field), std::string(field.size(), '\0')};
  for (const auto& [name, value] : passes) {
    auto next = replace_pass(text, name, *value);
    if (!next) return std::nullopt;
    text = std::move(*next);
  }
  return text;
}

std::vector<std::string> split_words(const ExpandedText& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (std::size_t i = 0; i < line.text.size(); ++i) {
    char c = line.text[i];
    bool literal = line.from_value[i] != '\0';
    if (c == '"' && !literal) {
      quoted = !quoted;
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace ost::launcher
