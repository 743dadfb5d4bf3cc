// The file path the launcher is started with.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ost::launcher {

// The path in the text after the program name (leading blanks skipped): when the text begins
// with a double quote, what follows up to the next double quote or the end; otherwise the
// whole text, blanks included. Nothing when the text is empty.
std::optional<std::string> path_from_command_text(std::string_view text);

// The same rule over arguments that were already split into words. When the first argument
// begins with a double quote (quotes that reached the program as text), the arguments joined
// by single blanks are read as above: the path is what stands between the first two quotes.
// Otherwise an argument that had to be quoted (it is empty or holds a blank or tab) is the
// path by itself when it comes first, and else all arguments joined by single blanks form the
// path. Arguments are otherwise taken byte for byte, so a single argument that does not begin
// with a quote is always exactly the path. Nothing without arguments.
std::optional<std::string> path_from_arguments(std::span<const std::string> args);

// The window title for a program at `exe_path`: its file name without folder and extension.
std::string program_title(std::string_view exe_path);

}  // namespace ost::launcher
