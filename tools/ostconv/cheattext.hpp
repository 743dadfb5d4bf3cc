// Conversion between the cheat code file and the cheat code text, in one pass each way.
//
// The text, one line per item, each written with CR LF:
//   "title"                        opens a game
//   "cheat name" .off              a cheat (the off marker only when the cheat is off)
//   80012345 0063                  a code line; 4 value digits for the types 3, 8, C and D
//   30001000 00010000              when the value fits 16 bits, else 8 digits
//   .end                           closes the game
// with an empty line between games. Titles and names are copied byte for byte.
#pragma once

#include <cstdint>
#include <optional>

#include "cheatfile.hpp"

namespace ost::cheat {

enum class Status {
  done,
  read_failed,   // the source could not be read
  write_failed,  // the destination could not be written
  damaged,       // the cheat code file ends inside an entry
  too_many,      // a game with more than 255 cheats or a cheat with more than 255 code lines
};

struct Outcome {
  Status status = Status::done;
  // damaged: the file offset where the data ran out; too_many: the text line (from 1).
  std::uint64_t where = 0;
  // Game entries read (file to text) or opened (text to file).
  std::uint64_t games = 0;
  // Text to file: the offset of the zero byte that ended the text, when one did (the bytes
  // after it were not read).
  std::optional<std::uint64_t> zero_byte_at = std::nullopt;
};

// Cheat code file to text. Everything converted before a failure is written. With a sink that
// keeps nothing this is the check of a cheat code file's structure: damaged names the offset
// where it breaks.
Outcome file_to_text(ByteSource& source, ByteSink& text);

// Text to cheat code file. A text that ends inside a game closes it as ".end" would; a zero
// byte ends the text as its end does (zero_byte_at tells where). On a count that does not
// fit, the conversion stops before that line, closes the open game and ends the file, so
// what was written is a well-formed list of what came before.
Outcome text_to_file(ByteSource& text, ByteSink& file);

}  // namespace ost::cheat
