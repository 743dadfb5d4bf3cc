/*
 * Converts between the binary cheat list and its text form, one entry or line at a time. Going to
 * text, Reader's counts drive nested loops and TextOut batches the formatted lines. Going back,
 * LineReader supplies lines, and whether Writer has a game or cheat open decides what each line
 * means, so the parser keeps no state of its own for that. Both directions end by flushing
 * whatever was produced, even after an error, and a failed write then replaces the earlier status.
 */
#include "cheattext.hpp"

#include <string>
#include <string_view>

namespace ost::cheat {

namespace {

// ---- File to text -----------------------------------------------------------------------

// Collects the text and hands it to the sink in large pieces.
class TextOut {
 public:
  explicit TextOut(ByteSink& sink) : sink_(sink) { buf_.reserve(kFlushSize + 256); }

  void put(std::string_view s) {
    buf_.append(s);
    if (buf_.size() >= kFlushSize) flush();
  }
  void quoted(const std::string& text) {
    buf_ += '"';
    buf_ += text;
    buf_ += '"';
    if (buf_.size() >= kFlushSize) flush();
  }
  // The top four bits of the address pick the type. 80012345 with value 0x63 becomes "80012345
  // 0063" plus CR LF, 15 characters; the long form needs 19, the full size of `line`.
  void code_line(std::uint32_t address, std::uint32_t value) {
    const unsigned type = address >> 28;
    const bool short_form =
        (type == 0x3 || type == 0x8 || type == 0xC || type == 0xD) && value < 0x10000;
    char line[19];
    hex(line, address, 8);
    line[8] = ' ';
    const int digits = short_form ? 4 : 8;
    hex(line + 9, value, digits);
    line[9 + digits] = '\r';
    line[10 + digits] = '\n';
    put(std::string_view(line, static_cast<std::size_t>(11 + digits)));
  }
  bool flush() {
    if (!failed_ && !buf_.empty() &&
        !sink_.write(std::span(reinterpret_cast<const std::uint8_t*>(buf_.data()), buf_.size())))
      failed_ = true;
    // Cleared after a failure as well, so callers may go on putting text without the buffer
    // growing.
    buf_.clear();
    return !failed_;
  }
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kFlushSize = 65536;
  static void hex(char* out, std::uint32_t v, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Fills from the right, which pads with leading zeros and drops digits above `digits`;
    // code_line shortens only values that fit.
    for (int i = digits - 1; i >= 0; --i) {
      out[i] = kDigits[v & 0xF];
      v >>= 4;
    }
  }

  ByteSink& sink_;
  std::string buf_;
  bool failed_ = false;
};

Outcome stopped(Reader::Step step, const Reader& reader) {
  return step == Reader::Step::read_failed ? Outcome{Status::read_failed, reader.offset()}
                                           : Outcome{Status::damaged, reader.offset()};
}

// `games` is an out-parameter so that the count survives every early return. A game counts once
// its header is read, even if its cheats turn out damaged.
Outcome convert_file(Reader& reader, TextOut& out, std::uint64_t& games) {
  std::string title;
  std::string name;
  bool first = true;
  for (;;) {
    unsigned cheats = 0;
    auto step = reader.next_game(title, cheats);
    if (step == Reader::Step::end) return {};
    if (step != Reader::Step::item) return stopped(step, reader);
    ++games;
    // Written before each game but the first, so the text neither starts nor ends with an empty
    // line.
    if (!first) out.put("\r\n");
    first = false;
    out.quoted(title);
    out.put("\r\n");
    for (unsigned c = 0; c < cheats; ++c) {
      unsigned codes = 0;
      bool enabled = true;
      step = reader.next_cheat(name, codes, enabled);
      if (step != Reader::Step::item) return stopped(step, reader);
      out.quoted(name);
      out.put(enabled ? "\r\n" : " .off\r\n");
      for (unsigned k = 0; k < codes; ++k) {
        std::uint32_t address = 0;
        std::uint32_t value = 0;
        step = reader.next_code(address, value);
        if (step != Reader::Step::item) return stopped(step, reader);
        out.code_line(address, value);
      }
    }
    out.put(".end\r\n");
    // Checked once per game; TextOut remembers a failure from any earlier line.
    if (out.failed()) return {Status::write_failed, reader.offset()};
  }
}

// ---- Text to file -----------------------------------------------------------------------

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// Expects a character that passed is_hex. Setting bit 0x20 folds capitals to lower case, so 'C'
// and 'c' both give 12.
unsigned hex_value(char c) {
  if (c <= '9') return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}
bool is_letter(char c, char lower) {
  return (c | 0x20) == lower;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// True when `rest` holds a full stop followed by "off" in any case.
bool has_off_marker(std::string_view rest) {
  // Written as i + 3 rather than size() - 3, which would wrap around for a rest shorter than three
  // characters.
  for (std::size_t i = 0; i + 3 < rest.size(); ++i)
    if (rest[i] == '.' && is_letter(rest[i + 1], 'o') && is_letter(rest[i + 2], 'f') &&
        is_letter(rest[i + 3], 'f'))
      return true;
  return false;
}

// A code line: exactly eight hexadecimal digits, one character of any kind, then at least
// four value digits; only the last eight value digits count.
bool parse_code_line(std::string_view line, std::uint32_t& address, std::uint32_t& value) {
  // Guarantees that line[8], the separator, exists.
  if (line.size() < 9) return false;
  address = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    if (!is_hex(line[i])) return false;
    address = address << 4 | hex_value(line[i]);
  }
  // The separator may be anything except a hexadecimal digit, so an unbroken run such as
  // 800123450063 is no code line.
  if (is_hex(line[8])) return false;
  value = 0;
  std::size_t digits = 0;
  // Higher digits shift out of the 32 bits: 123456789 leaves 0x23456789. Text after the last digit
  // is ignored.
  for (std::size_t i = 9; i < line.size() && is_hex(line[i]); ++i, ++digits)
    value = value << 4 | hex_value(line[i]);
  return digits >= 4;
}

// Reads the text line by line. A line ends at CR LF, CR, LF, a zero byte or the end of the
// text; a zero byte or the end of the text at the start of a line ends the text.
class LineReader {
 public:
  explicit LineReader(ByteSource& source) : in_(source) {}

  bool next(std::string& line) {
    const int first = in_.peek();
    // Noted while the zero byte is still untaken, so this is the offset of that byte itself.
    if (first == 0) zero_at_ = in_.offset();
    if (first == InputBuffer::kEnd || first == 0) return false;
    line.clear();
    // A zero byte ends the line and is left for the next line's start, which it ends too.
    const int end = in_.take_until_line_end(line);
    // The peek refills when needed, so a CR LF pair split between two chunks still counts as one
    // line end.
    if (end == '\r') {
      in_.get();
      if (in_.peek() == '\n') in_.get();
    } else if (end == '\n') {
      in_.get();
    }
    // Empty lines count too, so number() matches the line an editor would show.
    ++number_;
    return true;
  }
  std::uint64_t number() const { return number_; }
  bool failed() const { return in_.failed(); }
  // Where the zero byte that ended the text stands, when one did.
  std::optional<std::uint64_t> zero_at() const { return zero_at_; }

 private:
  InputBuffer in_;
  std::uint64_t number_ = 0;
  std::optional<std::uint64_t> zero_at_;
};

}  // namespace

Outcome file_to_text(ByteSource& source, ByteSink& text) {
  Reader reader(source);
  TextOut out(text);
  std::uint64_t games = 0;
  Outcome r = convert_file(reader, out, games);
  if (!out.flush()) r = {Status::write_failed, reader.offset()};
  r.games = games;
  return r;
}

// A quoted line is a title while no game is open and a cheat name otherwise, so ".end" is what
// makes the next quoted line a title.
Outcome text_to_file(ByteSource& text, ByteSink& file) {
  LineReader lines(text);
  Writer writer(file);
  Outcome r;
  std::uint64_t games = 0;
  std::string raw;
  while (r.status == Status::done && lines.next(raw)) {
    std::string_view line(raw);
    const auto start = line.find_first_not_of(" \t");
    // A line of blanks only has no start position and is emptied whole, then skipped.
    line.remove_prefix(start == std::string_view::npos ? line.size() : start);
    if (line.empty()) continue;

    if (line[0] == '"') {
      std::string_view body = line.substr(1);
      // Without a closing quote the name runs to the end of the line and `rest` is empty, which
      // leaves the cheat on.
      const auto close = body.find('"');
      const std::string_view name = body.substr(0, close);
      const std::string_view rest =
          close == std::string_view::npos ? std::string_view{} : body.substr(close + 1);
      if (!writer.game_open()) {
        writer.begin_game(bytes_of(name));
        ++games;
      } else if (writer.begin_cheat(bytes_of(name), !has_off_marker(rest)) ==
                 Writer::Added::too_many) {
        r = {Status::too_many, lines.number()};
      }
    } else if (line[0] == '.') {
      // Only the first four characters matter, in any case; other lines starting with a full stop
      // are ignored.
      if (line.size() >= 4 && is_letter(line[1], 'e') && is_letter(line[2], 'n') &&
          is_letter(line[3], 'd')) {
        writer.end_game();
        // Closing a game is the only step in this loop that can reach the sink, so a failed write
        // shows up here.
        if (writer.failed()) r = {Status::write_failed, lines.number()};
      }
    } else {
      std::uint32_t address = 0;
      std::uint32_t value = 0;
      // The order matters: add_code runs only with a cheat open and a line that parses. Anything
      // else is passed over as a remark.
      if (writer.cheat_open() && parse_code_line(line, address, value) &&
          writer.add_code(address, value) == Writer::Added::too_many)
        r = {Status::too_many, lines.number()};
    }
  }
  // next() returns false for a read failure just as for the end of the text, so the two are told
  // apart here.
  if (r.status == Status::done && lines.failed()) r = {Status::read_failed, lines.number()};
  // Runs whatever the status, since it closes the open game and writes the end byte.
  if (!writer.finish()) r = {Status::write_failed, lines.number()};
  r.games = games;
  if (r.status == Status::done) r.zero_byte_at = lines.zero_at();
  return r;
}

}  // namespace ost::cheat
