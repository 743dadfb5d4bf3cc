// Shift-JIS text as the console sends it: where its characters begin and end, so that each
// character can be converted on its own, and one cut between two writes (a program prints
// a byte at a time) is held until its second byte comes.
#pragma once

#include <string>
#include <string_view>

namespace ost::platform {

// True for a byte that starts a two-byte Shift-JIS character.
constexpr bool is_shift_jis_lead_byte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// True for a byte that can be the second byte of a two-byte character.
constexpr bool is_shift_jis_trail_byte(unsigned char b) {
  return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// Splits bytes into characters: a lead byte with a trail byte after it is one character of
// two bytes, every other byte one of its own (a lead byte followed by a byte that cannot
// end it stands alone, and the byte after it starts the next character). A lead byte at the
// end of a piece is held and joined with the first byte of the next piece.
class ShiftJisSplitter {
 public:
  // Calls emit(std::string_view character) for each whole character of what was held and
  // `bytes`, in order.
  template <class Emit>
  void feed(std::string_view bytes, Emit&& emit) {
    std::size_t i = 0;
    if (held_ != 0 && !bytes.empty()) {
      const auto next = static_cast<unsigned char>(bytes[0]);
      if (is_shift_jis_trail_byte(next)) {
        const char pair[2] = {static_cast<char>(held_), bytes[0]};
        held_ = 0;
        emit(std::string_view(pair, 2));
        i = 1;
      } else {
        const char alone = static_cast<char>(held_);
        held_ = 0;
        emit(std::string_view(&alone, 1));
      }
    }
    while (i < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (!is_shift_jis_lead_byte(b)) {
        emit(bytes.substr(i, 1));
        ++i;
      } else if (i + 1 == bytes.size()) {
        held_ = b;
        ++i;
      } else if (is_shift_jis_trail_byte(static_cast<unsigned char>(bytes[i + 1]))) {
        emit(bytes.substr(i, 2));
        i += 2;
      } else {
        emit(bytes.substr(i, 1));
        ++i;
      }
    }
  }

  bool holding() const { return held_ != 0; }

  // Gives up the held lead byte (its character will not be completed): empty when none.
  std::string release() {
    std::string out;
    if (held_ != 0) out.push_back(static_cast<char>(held_));
    held_ = 0;
    return out;
  }

 private:
  unsigned char held_ = 0;  // a lead byte, never 0
};

}  // namespace ost::platform
