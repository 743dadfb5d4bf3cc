// Byte scans over text in the system's code page. Paths, fields and list file lines are
// bytes passed on unchanged; a scan for a separator byte steps over double-byte characters
// so that a trail byte is never taken for the separator.
#pragma once

#include <cstddef>
#include <string_view>

namespace ost::launcher {

enum class CodePage {
  // UTF-8 and single-byte code pages: no ASCII byte ever sits inside a character, so every
  // byte is looked at on its own.
  utf8,
  // Shift-JIS: a lead byte (0x81-0x9F, 0xE0-0xFC) and the byte after it form one character,
  // and that second byte may look like '\', '|' or a letter.
  shift_jis,
};

// How paths are written on a platform: the directory separator and the code page.
struct PathStyle {
  char separator = '/';
  CodePage code_page = CodePage::utf8;
};

// Paths as Linux writes them, and as Windows writes them on a Japanese system.
inline constexpr PathStyle kPosixStyle{'/', CodePage::utf8};
inline constexpr PathStyle kWindowsShiftJisStyle{'\\', CodePage::shift_jis};

// The platform the launcher runs on: its separator, and Shift-JIS scans where the system's
// code page is Shift-JIS.
PathStyle native_style();

bool is_lead_byte(unsigned char b, CodePage cp);

// Position of the last `c` in `text` that is a character of its own, or npos.
std::size_t find_last_char(std::string_view text, char c, CodePage cp);

}  // namespace ost::launcher
