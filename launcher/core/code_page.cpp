#include "ost/launcher/code_page.hpp"

#include "ost/platform/paths.hpp"

namespace ost::launcher {

bool is_lead_byte(unsigned char b, CodePage cp) {
  return cp == CodePage::shift_jis && ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC));
}

std::size_t find_last_char(std::string_view text, char c, CodePage cp) {
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_lead_byte(static_cast<unsigned char>(text[i]), cp) && i + 1 < text.size()) {
      ++i;  // the trail byte belongs to this character
    } else if (text[i] == c) {
      found = i;
    }
  }
  return found;
}

PathStyle native_style() {
  return {platform::path_separator,
          platform::system_code_page_is_shift_jis() ? CodePage::shift_jis : CodePage::utf8};
}

}  // namespace ost::launcher
