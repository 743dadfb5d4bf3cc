#include "posix/terminal_keys.hpp"

#include "ost/platform/keyboard.hpp"

namespace ost::platform::posix {

namespace {

constexpr unsigned char kEsc = 0x1B;

constexpr int extended(int code) {
  return kExtendedKey + code;
}

constexpr bool is_parameter(unsigned char b) {
  return b >= 0x30 && b <= 0x3F;
}
constexpr bool is_intermediate(unsigned char b) {
  return b >= 0x20 && b <= 0x2F;
}
constexpr bool is_final(unsigned char b) {
  return b >= 0x40 && b <= 0x7E;
}

// Keys named by the final byte alone (CSI with or without modifier parameters, and SS3).
int letter_key(unsigned char final) {
  switch (final) {
    case 'A':
      return 0x48;  // Up
    case 'B':
      return 0x50;  // Down
    case 'C':
      return 0x4D;  // Right
    case 'D':
      return 0x4B;  // Left
    case 'E':
      return 0x4C;  // the keypad's middle key
    case 'F':
      return 0x4F;  // End
    case 'H':
      return 0x47;  // Home
    case 'P':
      return 0x3B;  // F1
    case 'Q':
      return 0x3C;  // F2
    case 'R':
      return 0x3D;  // F3
    case 'S':
      return 0x3E;  // F4
    case 'Z':
      return 0x0F;  // Shift+Tab
    default:
      return kUnnamedKeyCode;
  }
}

// Keys of the form CSI number ~ (the number before any ';' modifier parameter).
int tilde_key(std::span<const unsigned char> parameters) {
  unsigned n = 0;
  std::size_t digits = 0;
  for (unsigned char b : parameters) {
    if (b < '0' || b > '9') break;
    if (++digits > 3) return kUnnamedKeyCode;
    n = n * 10 + (b - '0');
  }
  if (digits == 0) return kUnnamedKeyCode;
  switch (n) {
    case 1:
    case 7:
      return 0x47;  // Home
    case 2:
      return 0x52;  // Insert
    case 3:
      return 0x53;  // Delete
    case 4:
    case 8:
      return 0x4F;  // End
    case 5:
      return 0x49;  // Page Up
    case 6:
      return 0x51;  // Page Down
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<int>(0x3B + (n - 11));  // F1-F5
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<int>(0x40 + (n - 17));  // F6-F10
    case 23:
      return 0x85;  // F11
    case 24:
      return 0x86;  // F12
    default:
      return kUnnamedKeyCode;
  }
}

// An unfinished or broken sequence of `length` bytes: one key, or not yet one.
DecodedKey unfinished(std::size_t length, bool no_more_coming) {
  if (no_more_coming) return {extended(kUnnamedKeyCode), length};
  return {};
}

// The sequence ESC <introducer> parameters intermediates final, from the parameters on at
// `start`.
DecodedKey control_sequence(std::span<const unsigned char> bytes, std::size_t start,
                            bool allow_intermediates, bool no_more_coming) {
  std::size_t i = start;
  while (i < bytes.size() && is_parameter(bytes[i]))
    ++i;
  const std::size_t parameters_end = i;
  while (allow_intermediates && i < bytes.size() && is_intermediate(bytes[i]))
    ++i;
  if (i == bytes.size()) {
    // A run this long is no key a keyboard sends: it ends here rather than filling the buffer.
    if (i >= kMaxKeySequence) return {extended(kUnnamedKeyCode), i};
    return unfinished(i, no_more_coming);
  }
  const unsigned char final = bytes[i];
  // A byte that cannot be in a sequence ends it without being part of it.
  if (!is_final(final)) return {extended(kUnnamedKeyCode), i};
  int code = kUnnamedKeyCode;
  if (parameters_end == i) {
    code =
        final == '~' ? tilde_key(bytes.subspan(start, parameters_end - start)) : letter_key(final);
  }
  return {extended(code), i + 1};
}

}  // namespace

DecodedKey decode_terminal_key(std::span<const unsigned char> bytes, bool no_more_coming) {
  if (bytes.empty()) return {};
  if (bytes[0] != kEsc) return {bytes[0], 1};
  if (bytes.size() == 1) return no_more_coming ? DecodedKey{kEsc, 1} : DecodedKey{};
  const unsigned char second = bytes[1];
  // Escape pressed twice: the first is a key of its own.
  if (second == kEsc) return {kEsc, 1};
  if (second == '[') {
    // The Linux console's F1-F5: ESC [ [ A to E.
    if (bytes.size() > 2 && bytes[2] == '[') {
      if (bytes.size() == 3) return unfinished(3, no_more_coming);
      if (!is_final(bytes[3])) return {extended(kUnnamedKeyCode), 3};
      const int code =
          bytes[3] >= 'A' && bytes[3] <= 'E' ? 0x3B + (bytes[3] - 'A') : kUnnamedKeyCode;
      return {extended(code), 4};
    }
    return control_sequence(bytes, 2, true, no_more_coming);
  }
  if (second == 'O') return control_sequence(bytes, 2, false, no_more_coming);
  // Alt with a key: ESC and the key's byte, one key that is not that character.
  return {extended(kUnnamedKeyCode), 2};
}

}  // namespace ost::platform::posix
