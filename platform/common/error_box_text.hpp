// The one-line form of an error message box, for standard error: where there is no box (POSIX)
// or none could be shown.
#pragma once

#include <string>
#include <string_view>

namespace ost::platform {

inline std::string error_box_line(std::string_view caption, std::string_view text) {
  std::string line(caption);
  if (text != caption) {
    line += ": ";
    line += text;
  }
  line += '\n';
  return line;
}

}  // namespace ost::platform
