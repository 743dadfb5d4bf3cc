// The cheat code file: the firmware's cheat list as one byte string. For each game a title
// (ended by a zero byte), a cheat count and a reserved byte; for each cheat a name (ended by
// a zero byte), a code count, an enabled flag, zero bytes up to the next multiple of 4
// counted from the file's start, and its code lines of two little-endian 32-bit words. Both
// counts are stored plus 0x30. The byte 0xFF (or 0x00) where a title would begin ends the
// list.
//
// Reader and Writer stream the file: the reader holds one buffer of the source, the writer
// holds the open game until it is closed (its counts are filled in then), so games of any
// size work without holding the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ost::cheat {

inline constexpr std::uint8_t kCountBias = 0x30;
inline constexpr std::uint8_t kReservedByte = 0x30;
inline constexpr std::uint8_t kCheatOff = 0x30;
inline constexpr std::uint8_t kCheatOn = 0x31;
inline constexpr std::uint8_t kEndByte = 0xFF;
inline constexpr unsigned kMaxCount = 255;
inline constexpr std::size_t kCodeLineSize = 8;
// The largest list the link can move: its length goes over the wire in 32 bits.
inline constexpr std::uint64_t kMaxFileBytes = 0xFFFFFFFFu;

// Where bytes come from and where they go. read() returns 0 at the end and nothing on a
// failure; write() writes everything or fails.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::optional<std::size_t> read(std::span<std::uint8_t> out) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write(std::span<const std::uint8_t> data) = 0;
};

class SpanSource : public ByteSource {
 public:
  explicit SpanSource(std::span<const std::uint8_t> data) : data_(data) {}
  std::optional<std::size_t> read(std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> data_;
};

// Keeps nothing: for a pass that only checks.
class DiscardSink : public ByteSink {
 public:
  bool write(std::span<const std::uint8_t>) override { return true; }
};

class VectorSink : public ByteSink {
 public:
  bool write(std::span<const std::uint8_t> data) override {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return true;
  }
  std::vector<std::uint8_t> bytes;
};

// Buffered sequential reading with one byte of look-ahead and the count of bytes taken.
class InputBuffer {
 public:
  static constexpr int kEnd = -1;

  explicit InputBuffer(ByteSource& source) : source_(source), buf_(kChunk) {}

  // The next byte, or kEnd at the end of the data or after a read failure (see failed()).
  int peek() {
    if (pos_ == len_ && !refill()) return kEnd;
    return buf_[pos_];
  }
  int get() {
    if (pos_ == len_ && !refill()) return kEnd;
    ++taken_;
    return buf_[pos_++];
  }
  // Appends bytes up to (not including) the next zero byte to `out` and takes the zero
  // byte. False when the data ends first (everything up to the end is then appended).
  bool take_until_zero(std::string& out);
  // Appends bytes up to the next CR, LF or zero byte to `out` without taking that byte,
  // and returns it (kEnd when the data ends first).
  int take_until_line_end(std::string& out);
  // Takes up to `count` bytes without looking at them; fewer at the end of the data.
  void skip(std::size_t count);

  bool failed() const { return failed_; }
  // Bytes taken since the start.
  std::uint64_t offset() const { return taken_; }

 private:
  static constexpr std::size_t kChunk = 65536;
  bool refill();

  ByteSource& source_;
  std::vector<std::uint8_t> buf_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::uint64_t taken_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

// Reads a cheat code file entry by entry: next_game, then cheats() times next_cheat, each
// followed by codes() times next_code.
class Reader {
 public:
  enum class Step {
    item,         // an entry was read
    end,          // the list has ended (end byte, zero byte or end of data)
    damaged,      // the data ends inside an entry (a count points past the end)
    read_failed,  // the source could not be read
  };

  explicit Reader(ByteSource& source) : in_(source) {}

  // The next game's title and cheat count. The first game is read without looking for the
  // zero byte that ends the list (a first game may have an empty title); an empty source or
  // one that starts with the end byte has no games.
  Step next_game(std::string& title, unsigned& cheats);
  // The next cheat's name, code count and enabled flag (every value but 0x30 means on).
  Step next_cheat(std::string& name, unsigned& codes, bool& enabled);
  Step next_code(std::uint32_t& address, std::uint32_t& value);

  std::uint64_t offset() const { return in_.offset(); }

 private:
  Step fail_step() const { return in_.failed() ? Step::read_failed : Step::damaged; }

  InputBuffer in_;
  bool first_ = true;
};

// Writes a cheat code file. A game stays in memory from begin_game to end_game, when its
// counts are known; closed games go to the sink in large pieces.
class Writer {
 public:
  enum class Added { ok, too_many };

  explicit Writer(ByteSink& sink) : sink_(sink) {}

  bool game_open() const { return game_count_at_.has_value(); }
  bool cheat_open() const { return cheat_count_at_.has_value(); }

  // Opens a game: title, terminator, count place and reserved byte. Closes an open game first.
  void begin_game(std::span<const std::uint8_t> title);
  // Opens a cheat in the open game: name, terminator, count place, enabled flag, alignment.
  // too_many (nothing written) when the game already holds 255 cheats.
  Added begin_cheat(std::span<const std::uint8_t> name, bool enabled);
  // Adds a code line to the open cheat; too_many (nothing written) past 255 lines.
  Added add_code(std::uint32_t address, std::uint32_t value);
  // Stores the counts of the open game and cheat and closes both.
  void end_game();
  // Closes what is open, writes the end byte and everything held. False when any write to
  // the sink failed.
  bool finish();
  // True once a write to the sink has failed; nothing more is written then.
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kFlushSize = 65536;
  void put(std::uint8_t b) { pending_.push_back(b); }
  void put_text(std::span<const std::uint8_t> text);
  void store_open_counts();
  void flush();

  ByteSink& sink_;
  std::vector<std::uint8_t> pending_;
  std::uint64_t flushed_ = 0;  // file offset of pending_[0]
  std::optional<std::size_t> game_count_at_;
  std::optional<std::size_t> cheat_count_at_;
  unsigned cheats_ = 0;
  unsigned codes_ = 0;
  bool failed_ = false;
};

}  // namespace ost::cheat
