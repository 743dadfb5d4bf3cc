// Whether two names refer to one file, so a tool can refuse to write over its own input.
#pragma once

#include <string>

namespace ost::platform {

// True when both names exist and refer to the same file (through links and different
// spellings of the path alike). False when either does not exist.
bool same_file(const std::string& a, const std::string& b);

}  // namespace ost::platform
