// Windows console: which keys a console input record gives, where Shift-JIS output may be
// cut between writes, and the conversions between the user's code page and Shift-JIS.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console_decode.hpp"
#include "ost/platform/console.hpp"
#include "ost/platform/keyboard.hpp"

namespace {

using ost::platform::kExtendedKey;
using ost::platform::win32::keys_of_input_record;

INPUT_RECORD key_event(bool down, WORD virtual_key, wchar_t ch, DWORD modifiers = 0,
                       WORD repeats = 1) {
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  r.Event.KeyEvent.wRepeatCount = repeats;
  r.Event.KeyEvent.wVirtualKeyCode = virtual_key;
  r.Event.KeyEvent.uChar.UnicodeChar = ch;
  r.Event.KeyEvent.dwControlKeyState = modifiers;
  return r;
}

INPUT_RECORD press(WORD virtual_key, wchar_t ch, DWORD modifiers = 0, WORD repeats = 1) {
  return key_event(true, virtual_key, ch, modifiers, repeats);
}

using Keys = std::vector<int>;

TEST(ConsoleKeys, DecodingTable) {
  struct Case {
    const char* what;
    INPUT_RECORD record;
    Keys keys;
  };
  const Case cases[] = {
      {"a", press('A', L'a'), {'a'}},
      {"Shift+A", press('A', L'A', SHIFT_PRESSED), {'A'}},
      {"Ctrl+A is a control character", press('A', 0x01, LEFT_CTRL_PRESSED), {0x01}},
      {"Enter", press(VK_RETURN, L'\r'), {0x0D}},
      {"Escape", press(VK_ESCAPE, 0x1B), {0x1B}},
      {"held key repeats", press('X', L'x', 0, 3), {'x', 'x', 'x'}},
      {"no repeat count is one key", press('X', L'x', 0, 0), {'x'}},
      {"hiragana: its two Shift-JIS bytes", press(0, L'\u3042'), {0x82, 0xA0}},
      {"repeated two-byte character", press(0, L'\u3042', 0, 2), {0x82, 0xA0, 0x82, 0xA0}},
      {"half-width katakana: one byte", press(0, L'\uFF71'), {0xB1}},
      {"accented capital A is not A", press(0, L'\u00C1'), {'?'}},
      {"high surrogate waits", press(0, 0xD83D), {}},
      {"low surrogate", press(0, 0xDE00), {'?'}},
      {"Up", press(VK_UP, 0, ENHANCED_KEY), {kExtendedKey + 0x48}},
      {"keypad Up", press(VK_UP, 0), {kExtendedKey + 0x48}},
      {"Down", press(VK_DOWN, 0, ENHANCED_KEY), {kExtendedKey + 0x50}},
      {"Left", press(VK_LEFT, 0, ENHANCED_KEY), {kExtendedKey + 0x4B}},
      {"Right", press(VK_RIGHT, 0, ENHANCED_KEY), {kExtendedKey + 0x4D}},
      {"Ctrl+Up", press(VK_UP, 0, RIGHT_CTRL_PRESSED), {kExtendedKey + 0x8D}},
      {"Alt+Up", press(VK_UP, 0, LEFT_ALT_PRESSED), {kExtendedKey + 0x98}},
      {"Home", press(VK_HOME, 0), {kExtendedKey + 0x47}},
      {"Page Down", press(VK_NEXT, 0), {kExtendedKey + 0x51}},
      {"Insert", press(VK_INSERT, 0), {kExtendedKey + 0x52}},
      {"Delete", press(VK_DELETE, 0), {kExtendedKey + 0x53}},
      {"F1", press(VK_F1, 0), {kExtendedKey + 0x3B}},
      {"Shift+F1", press(VK_F1, 0, SHIFT_PRESSED), {kExtendedKey + 0x54}},
      {"Ctrl+F1", press(VK_F1, 0, LEFT_CTRL_PRESSED), {kExtendedKey + 0x5E}},
      {"Alt+F1", press(VK_F1, 0, LEFT_ALT_PRESSED), {kExtendedKey + 0x68}},
      {"F10", press(VK_F10, 0), {kExtendedKey + 0x44}},
      {"F11", press(VK_F11, 0), {kExtendedKey + 0x85}},
      {"F12", press(VK_F12, 0), {kExtendedKey + 0x86}},
      {"F12 repeated", press(VK_F12, 0, 0, 2), {kExtendedKey + 0x86, kExtendedKey + 0x86}},
      {"Shift", press(VK_SHIFT, 0, SHIFT_PRESSED), {}},
      {"Ctrl", press(VK_CONTROL, 0, LEFT_CTRL_PRESSED), {}},
      {"Alt", press(VK_MENU, 0, LEFT_ALT_PRESSED), {}},
      {"Caps Lock", press(VK_CAPITAL, 0, CAPSLOCK_ON), {}},
      {"Num Lock", press(VK_NUMLOCK, 0, NUMLOCK_ON), {}},
      {"Windows key", press(VK_LWIN, 0), {}},
      {"release of a", key_event(false, 'A', L'a'), {}},
      {"release of Up", key_event(false, VK_UP, 0), {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keys_of_input_record(c.record), c.keys) << c.what;
}

TEST(ConsoleKeys, OtherEventsGiveNoKey) {
  INPUT_RECORD mouse{};
  mouse.EventType = MOUSE_EVENT;
  mouse.Event.MouseEvent.dwButtonState = FROM_LEFT_1ST_BUTTON_PRESSED;
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  focus.Event.FocusEvent.bSetFocus = TRUE;
  INPUT_RECORD size{};
  size.EventType = WINDOW_BUFFER_SIZE_EVENT;
  size.Event.WindowBufferSizeEvent.dwSize = {80, 25};
  INPUT_RECORD menu{};
  menu.EventType = MENU_EVENT;
  for (const INPUT_RECORD& r : {mouse, focus, size, menu})
    EXPECT_TRUE(keys_of_input_record(r).empty()) << r.EventType;
}

// Whatever key without a character is pressed, with whatever modifiers, it is never read
// as a character (so never as the abort key).
TEST(ConsoleKeys, KeysWithoutCharacterAreNeverCharacters) {
  const DWORD modifiers[] = {0, SHIFT_PRESSED, LEFT_CTRL_PRESSED, RIGHT_ALT_PRESSED,
                             ENHANCED_KEY | SHIFT_PRESSED | LEFT_CTRL_PRESSED};
  for (int vk = 1; vk < 256; ++vk) {
    for (DWORD m : modifiers) {
      for (int key : keys_of_input_record(press(static_cast<WORD>(vk), 0, m)))
        EXPECT_GT(key, kExtendedKey) << "virtual key " << vk << " modifiers " << m;
    }
  }
}

TEST(ConsoleText, ShiftJisCutPoints) {
  struct Case {
    std::string bytes;
    std::size_t whole;
  };
  const Case cases[] = {
      {"", 0},
      {"abc\r\n", 5},
      {"\x92", 0},  // a lead byte alone waits for its trail byte
      {"a\x92", 1},
      {"\x92\xca", 2},      // 通
      {"\x92\xca\x90", 2},  // 通 and the lead byte of 信
      {"\x81\x81", 2},      // a trail byte may look like a lead byte
      {"\x81\x81\x81", 2},
      {"\xB1\xB2", 2},  // half-width katakana are single bytes
      {"\xFC", 0},
      {"\xFD", 1},
      {"\x80", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ost::platform::win32::shift_jis_whole_prefix(c.bytes), c.whole)
        << testing::PrintToString(c.bytes);
}

// The user's code page is the ANSI code page, which follows the locale the program runs in.
TEST(ConsoleText, ConversionsWithTheAnsiCodePage) {
  using ost::platform::locale_text_to_shift_jis;
  using ost::platform::shift_jis_to_locale_text;
  using ost::platform::to_console_encoding;
  const std::string tsushin_utf8 = "\xE9\x80\x9A\xE4\xBF\xA1";  // 通信
  const std::string tsushin_sjis = "\x92\xca\x90\x4d";
  EXPECT_EQ(locale_text_to_shift_jis(""), std::string());
  EXPECT_EQ(shift_jis_to_locale_text("Save 01\r\n"), std::string("Save 01\r\n"));
  EXPECT_EQ(shift_jis_to_locale_text("\x92"), std::nullopt) << "a lone lead byte";
  const UINT acp = ::GetACP();
  if (acp == 1252) {
    EXPECT_EQ(to_console_encoding("caf\xC3\xA9"), "caf\xE9");
    EXPECT_EQ(to_console_encoding(tsushin_utf8), tsushin_utf8) << "kept when not convertible";
    EXPECT_EQ(locale_text_to_shift_jis("caf\xE9"), std::nullopt) << "no such character";
    EXPECT_EQ(locale_text_to_shift_jis("TITLE 1"), std::string("TITLE 1"));
    EXPECT_EQ(shift_jis_to_locale_text(tsushin_sjis), std::nullopt);
  } else if (acp == 932) {
    EXPECT_EQ(to_console_encoding(tsushin_utf8), tsushin_sjis);
    EXPECT_EQ(locale_text_to_shift_jis(tsushin_sjis), tsushin_sjis);
    EXPECT_EQ(locale_text_to_shift_jis("\x92\xca\x90"), std::nullopt) << "cut character";
    EXPECT_EQ(shift_jis_to_locale_text(tsushin_sjis), tsushin_sjis);
  } else {
    GTEST_SKIP() << "cases are written for ANSI code pages 1252 and 932, not " << acp;
  }
}

}  // namespace
