/*
 * Streams the cheat list in both directions without seeking. InputBuffer holds one chunk of the
 * source and counts the bytes taken; Reader decodes entries from it but keeps no counts itself, so
 * the caller must make exactly as many next_cheat and next_code calls as the returned counts say.
 * Writer gathers a game in pending_, patches its count bytes when they are known, and hands data
 * to the sink only after the game is closed. Read and write failures stay set once they occur.
 */
#include "cheatfile.hpp"

#include <algorithm>
#include <cstring>

#include "ost/bytes.hpp"

namespace ost::cheat {

std::optional<std::size_t> SpanSource::read(std::span<std::uint8_t> out) {
  const std::size_t n = std::min(out.size(), data_.size());
  std::copy_n(data_.begin(), n, out.begin());
  data_ = data_.subspan(n);
  return n;
}

// ---- InputBuffer ------------------------------------------------------------------------

bool InputBuffer::refill() {
  // After an end or a failure the source is not asked again. pos_ and len_ are both 0 by then, so
  // later calls end up here too.
  if (ended_) return false;
  pos_ = 0;
  len_ = 0;
  auto n = source_.read(buf_);
  if (!n) failed_ = true;
  if (!n || *n == 0) {
    ended_ = true;
    return false;
  }
  len_ = *n;
  return true;
}

bool InputBuffer::take_until_zero(std::string& out) {
  for (;;) {
    if (pos_ == len_ && !refill()) return false;
    const std::uint8_t* start = buf_.data() + pos_;
    const void* zero = std::memchr(start, 0, len_ - pos_);
    // Without a zero byte in this chunk the whole remainder is taken and the loop refills, so a
    // name may span chunks.
    const std::size_t n =
        zero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - start)
                        : len_ - pos_;
    out.append(reinterpret_cast<const char*>(start), n);
    pos_ += n;
    taken_ += n;
    if (zero != nullptr) {
      ++pos_;
      ++taken_;
      return true;
    }
  }
}

int InputBuffer::take_until_line_end(std::string& out) {
  for (;;) {
    if (pos_ == len_ && !refill()) return kEnd;
    const std::size_t start = pos_;
    while (pos_ < len_) {
      const std::uint8_t b = buf_[pos_];
      if (b == '\r' || b == '\n' || b == 0) break;
      ++pos_;
    }
    out.append(reinterpret_cast<const char*>(buf_.data() + start), pos_ - start);
    taken_ += pos_ - start;
    // Bytes left over mean the scan stopped at a terminator, which stays untaken; otherwise the
    // chunk ran out in mid-line.
    if (pos_ < len_) return buf_[pos_];
  }
}

void InputBuffer::skip(std::size_t count) {
  while (count > 0) {
    if (pos_ == len_ && !refill()) return;
    const std::size_t n = std::min(count, len_ - pos_);
    pos_ += n;
    taken_ += n;
    count -= n;
  }
}

// ---- Reader -----------------------------------------------------------------------------

Reader::Step Reader::next_game(std::string& title, unsigned& cheats) {
  const int first = in_.peek();
  if (first == InputBuffer::kEnd) return in_.failed() ? Step::read_failed : Step::end;
  // The ending byte is only peeked at, so a repeated call gives the same answer.
  if (first == kEndByte || (first == 0 && !first_)) return Step::end;
  first_ = false;

  title.clear();
  if (!in_.take_until_zero(title)) return fail_step();
  const int count = in_.get();
  const int reserved = in_.get();
  if (count == InputBuffer::kEnd || reserved == InputBuffer::kEnd) return fail_step();
  // The cast wraps, which makes every byte a valid count: 0x31 gives 1, 0x30 gives 0 and 0x2F
  // gives 255.
  cheats = static_cast<std::uint8_t>(count - kCountBias);
  return Step::item;
}

// Leaves the input at the first code line. With offset 22 after the flag, (4 - 2) % 4 skips 2
// bytes; with 24 it skips none.
Reader::Step Reader::next_cheat(std::string& name, unsigned& codes, bool& enabled) {
  name.clear();
  if (!in_.take_until_zero(name)) return fail_step();
  const int count = in_.get();
  const int flag = in_.get();
  if (count == InputBuffer::kEnd || flag == InputBuffer::kEnd) return fail_step();
  codes = static_cast<std::uint8_t>(count - kCountBias);
  enabled = flag != kCheatOff;
  // Alignment bytes are not examined; the data may end among them.
  in_.skip(static_cast<std::size_t>((4 - in_.offset() % 4) % 4));
  return Step::item;
}

Reader::Step Reader::next_code(std::uint32_t& address, std::uint32_t& value) {
  std::uint8_t line[kCodeLineSize];
  for (auto& b : line) {
    const int c = in_.get();
    if (c == InputBuffer::kEnd) return fail_step();
    b = static_cast<std::uint8_t>(c);
  }
  address = get_le32(line, 0);
  value = get_le32(line, 4);
  return Step::item;
}

// ---- Writer -----------------------------------------------------------------------------

void Writer::put_text(std::span<const std::uint8_t> text) {
  pending_.insert(pending_.end(), text.begin(), text.end());
  put(0);
}

void Writer::begin_game(std::span<const std::uint8_t> title) {
  if (game_open()) end_game();
  put_text(title);
  // An index, since pending_ may reallocate. It stays valid because nothing is flushed while a
  // game is open.
  game_count_at_ = pending_.size();
  put(0);  // filled in when the game closes
  put(kReservedByte);
  cheats_ = 0;
}

Writer::Added Writer::begin_cheat(std::span<const std::uint8_t> name, bool enabled) {
  if (cheats_ == kMaxCount) return Added::too_many;
  ++cheats_;
  // codes_ still belongs to the previous cheat here, so its count must be stored before the reset
  // below.
  if (cheat_open()) pending_[*cheat_count_at_] = static_cast<std::uint8_t>(codes_ + kCountBias);
  put_text(name);
  cheat_count_at_ = pending_.size();
  put(0);  // filled in when the next cheat opens or the game closes
  put(enabled ? kCheatOn : kCheatOff);
  // Alignment counts from the file's start, hence flushed_. Title "AB" takes 5 bytes and cheat "C"
  // 4 more; three zeros bring 9 to 12.
  while ((flushed_ + pending_.size()) % 4 != 0)
    put(0);
  codes_ = 0;
  return Added::ok;
}

// Needs an open cheat; without one the line would be written but counted nowhere.
Writer::Added Writer::add_code(std::uint32_t address, std::uint32_t value) {
  if (codes_ == kMaxCount) return Added::too_many;
  ++codes_;
  std::uint8_t line[kCodeLineSize];
  put_le32(line, 0, address);
  put_le32(line, 4, value);
  pending_.insert(pending_.end(), std::begin(line), std::end(line));
  return Added::ok;
}

void Writer::store_open_counts() {
  // 255 + 0x30 is 0x12F and is stored as 0x2F, which Reader turns back into 255.
  if (game_open()) pending_[*game_count_at_] = static_cast<std::uint8_t>(cheats_ + kCountBias);
  if (cheat_open()) pending_[*cheat_count_at_] = static_cast<std::uint8_t>(codes_ + kCountBias);
}

void Writer::end_game() {
  store_open_counts();
  game_count_at_.reset();
  cheat_count_at_.reset();
  if (pending_.size() >= kFlushSize) flush();
}

void Writer::flush() {
  if (!failed_ && !pending_.empty() && !sink_.write(pending_)) failed_ = true;
  // Even after a failed write the offset advances and the buffer empties, so memory does not pile
  // up.
  flushed_ += pending_.size();
  pending_.clear();
}

bool Writer::finish() {
  end_game();
  put(kEndByte);
  flush();
  return !failed_;
}

}  // namespace ost::cheat
