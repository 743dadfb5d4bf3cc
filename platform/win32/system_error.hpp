// The system's own text for a Windows error code, for the error() strings of the platform
// layer.
#pragma once

#include <string>

namespace ost::platform::win32 {

// FormatMessageA's text for `code` without its trailing line end; "error N" when the system
// has no text for it.
std::string system_error_text(unsigned long code);
// The text for GetLastError().
std::string last_error_text();

}  // namespace ost::platform::win32
