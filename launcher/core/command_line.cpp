#include "ost/launcher/command_line.hpp"

#include "ost/launcher/expansion.hpp"

namespace ost::launcher {

std::optional<std::string> path_from_command_text(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  text.remove_prefix(first);
  if (text.front() != '"') return std::string(text);
  text.remove_prefix(1);
  return std::string(text.substr(0, text.find('"')));
}

std::optional<std::string> path_from_arguments(std::span<const std::string> args) {
  if (args.empty()) return std::nullopt;
  const std::string& head = args.front();
  if (head.starts_with('"')) {
    // Quotes that reached the program as text: the arguments are read as one command text,
    // so the path is what stands between the first two quotes.
    std::string text = head;
    for (const auto& a : args.subspan(1)) {
      text += ' ';
      text += a;
    }
    return path_from_command_text(text);
  }
  if (head.empty() || head.find_first_of(" \t") != std::string::npos) return head;
  std::string joined = head;
  for (const auto& a : args.subspan(1)) {
    joined += ' ';
    joined += a;
  }
  return joined;
}

std::string program_title(std::string_view exe_path) {
  return file_variables(exe_path, SystemDirs{}).base;
}

}  // namespace ost::launcher
