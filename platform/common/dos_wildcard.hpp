// Wildcard matching the way the DOS-style file search matches names, shared by every
// platform: POSIX filters its folder listings with it, and dos_wildcard_match() offers it to
// the tools on all platforms.
#pragma once

#include <string>
#include <string_view>

namespace ost::platform {

// A wildcard pattern (one path component) prepared once and matched against many names.
class DosPattern {
 public:
  explicit DosPattern(std::string_view pattern);
  bool matches(std::string_view name) const;

 private:
  std::string translated_;
};

}  // namespace ost::platform
