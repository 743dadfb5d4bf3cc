// A small program for the console checks: writes fixed and byte texts, or reports the keys
// and lines it reads, so a script can look at what reaches a pipe or a terminal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "ost/platform/console.hpp"
#include "ost/platform/keyboard.hpp"

namespace {

std::string hex(int value) {
  if (value < 0) return "<none>";
  char buf[16];
  std::snprintf(buf, sizeof buf, "<%X>", static_cast<unsigned>(value));
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  namespace platform = ost::platform;
  const char* mode = argc > 1 ? argv[1] : "text";
  if (std::strcmp(mode, "text") == 0) {
    platform::out_text("通信に失敗しました\r\n");
    // A Shift-JIS text (通信) cut inside its first character, as a program's output may be.
    platform::out_shift_jis("[\x92");
    platform::out_shift_jis("\xca\x90");
    platform::out_shift_jis("M]");
    platform::out_byte('>');
    platform::out_text("a\r\nb\n");
    platform::err_text("強制終了しました\r\n");
    return 0;
  }
  if (std::strcmp(mode, "sjis") == 0) {
    // Console text a byte at a time, as a program's putc sends it: テスト ｱ.
    for (char c : std::string_view("\x83\x65\x83\x58\x83\x67 \xB1|"))
      platform::out_shift_jis(std::string_view(&c, 1));
    // Bytes that are no character: a pair from an unassigned row, 0xFD, 0x80, a lead byte
    // before a line end.
    platform::out_shift_jis("\x85\x40\xFD\x80\x92\r\n");
    // A cut character given up when other text follows, and one still cut at the end.
    platform::out_shift_jis("\x92");
    platform::out_text("!\r\n");
    platform::out_shift_jis("\x83\x65\x83");
    return 0;
  }
  if (std::strcmp(mode, "keys") == 0) {
    // Reports each key until q.
    platform::keyboard_begin();
    platform::out_text(platform::has_terminal() ? "ready\r\n" : "no console\r\n");
    for (;;) {
      const int key = platform::read_key();
      platform::out_text(hex(key));
      if (key == 'q' || key < 0) break;
    }
    platform::out_text("\r\n");
    return 0;
  }
  if (std::strcmp(mode, "lines") == 0) {
    // Reports each line's bytes until the end of input or the given number of lines.
    int left = argc > 2 ? std::atoi(argv[2]) : -1;
    platform::out_text("ready\r\n");
    for (; left != 0; --left) {
      auto line = platform::read_input_line();
      if (!line) break;
      std::string out = "[";
      for (char c : *line)
        out += hex(static_cast<unsigned char>(c));
      platform::out_text(out + "]\r\n");
    }
    platform::out_text("end\r\n");
    return 0;
  }
  return 2;
}
