// The operations of the session layer: see operations.hpp.
#include "ost/session/operations.hpp"

#include <atomic>

#include "ost/link/card_commands.hpp"
#include "ost/link/cheat_commands.hpp"
#include "ost/link/memory_commands.hpp"
#include "ost/session/card_checks.hpp"

namespace ost::session {

using namespace link;

// Adds to the total and leaves the done count alone, so the bodies of one operation form one
// running count. A card write of 131072 bytes ends its upload at 131072 of 131072, and its
// read-back then goes on from 131072 of 262144.
void Work::begin_body(std::uint64_t total) {
  total_ += total;
  report();
}

void Work::report() {
  // Noted before the callback, since advance() measures its next step from here: a single body of
  // 1500 bytes is reported at 0, 1024 and 1500.
  reported_ = done_;
  if (progress_) progress_(done_, total_);
}

namespace {

// Atomic because the waits read it through plain function pointers, which carry no context of
// their own. Null makes cancel_waiting() answer false.
std::atomic<Work*> g_current{nullptr};

// The keyboard seam: the waits of the link ask whether a key is waiting and read it; a
// cancelled operation answers with A, so it stops exactly as a tool stops on the A key.
bool cancel_waiting() {
  const Work* work = g_current.load();
  return work != nullptr && work->cancelled();
}
// Has no state to consume: the cancelled flag stays set, so later waits of the same operation are
// answered with A too.
int cancel_key() {
  return 'A';
}

// Mode 0 also serves the probe and the cheat list, not just memory transfers.
constexpr std::uint8_t kMemoryMode = 0;
constexpr std::uint8_t kCardMode = 1;
constexpr std::uint8_t kVramMode = 2;
constexpr std::uint8_t kInGameMode = 6;

// Every step returns at its first failure; the outcome then carries the line.
Outcome failed(Result r, std::string_view facts = {}) {
  // With empty facts, failure_line() describes the failure from the link record instead.
  return Outcome{r, failure_line(r, facts)};
}

// A confirmation's result: a mismatch says what was found where.
Outcome confirmed(Result r, const std::string& facts) {
  if (r == RESULT_OK) return {};
  // Only a mismatch has facts from the comparison; for other failures of the confirmation the
  // empty view makes the line come from the link record.
  return failed(r, r == RESULT_CHECKSUM_MISMATCH ? std::string_view(facts) : std::string_view());
}

// Fills the whole span one byte at a time; the span's size, not the console, decides how many
// bytes are taken, so it must equal the length announced by the begin command. On failure the
// bytes before the failing one are already in the buffer. Samples may be null when the caller
// confirms the transfer in another way.
Result receive_body(std::span<std::uint8_t> out, Work& work, BodySamples* samples) {
  work.begin_body(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Looked at before each byte, so a cancel takes effect even when the link never has to wait.
    if (work.cancelled()) return RESULT_ABORTED;
    if (Result r = receive_body_byte(&out[i])) return r;
    if (samples != nullptr) samples->note(static_cast<std::uint32_t>(i), out[i]);
    work.advance();
  }
  return RESULT_OK;
}

Result send_body(std::span<const std::uint8_t> data, Work& work, BodySamples* samples) {
  work.begin_body(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (work.cancelled()) return RESULT_ABORTED;
    if (Result r = send_body_byte(data[i])) return r;
    // Noted only once the byte has gone out, so the samples describe what was really sent.
    if (samples != nullptr) samples->note(static_cast<std::uint32_t>(i), data[i]);
    work.advance();
  }
  return RESULT_OK;
}

// A begin and end pair chosen together, so that a transfer cannot be opened with one mode's
// command and closed with the other's.
struct MemoryCommands {
  Result (*begin)(std::uint32_t, std::uint32_t);
  Result (*end)();
};

// Must be given the same mode as firmware_mode(), because the commands are sent in the firmware
// mode entered there.
MemoryCommands memory_commands(MemoryMode mode, bool upload) {
  if (mode == MemoryMode::in_game)
    return upload ? MemoryCommands{begin_ingame_upload, end_ingame_upload}
                  : MemoryCommands{begin_ingame_download, end_ingame_download};
  return upload ? MemoryCommands{begin_memory_upload, end_memory_upload}
                : MemoryCommands{begin_memory_download, end_memory_download};
}

std::uint8_t firmware_mode(MemoryMode mode) {
  return mode == MemoryMode::in_game ? kInGameMode : kMemoryMode;
}

// Expects card mode to be entered already and an image of exactly kCardImageSize bytes: that
// length is requested whatever the span's size. Both read_card() and write_card()'s read-back go
// through here.
Result read_image(std::uint8_t slot, std::span<std::uint8_t> image, Work& work) {
  if (Result r = begin_card_download(slot, 0, kCardImageSize)) return r;
  if (Result r = receive_body(image, work, nullptr)) return r;
  return end_card_download();
}

// Expects card mode to be entered already. The records are cleared first, so nothing from an
// earlier read remains; after a failure they hold the records received so far.
Result read_directory(std::uint8_t slot, std::vector<std::vector<std::uint8_t>>& records) {
  records.clear();
  std::uint16_t count = 0;
  if (Result r = begin_card_directory(slot, &count)) return r;
  // A count of zero skips the loop, but the closing below still has to run, as the console sends
  // its trailing bytes for an empty card too.
  for (std::uint16_t i = 0; i < count; ++i) {
    std::vector<std::uint8_t> record(kCardRecordSize);
    if (Result r = receive_block(record)) return r;
    records.push_back(std::move(record));
  }
  return end_card_directory();
}

}  // namespace

void set_current_work(Work* work) {
  // The pointer is stored before the key functions are installed, so the first question a wait
  // asks already finds the new operation.
  g_current.store(work);
  if (work != nullptr) {
    set_key_functions(cancel_waiting, cancel_key);
  } else {
    reset_key_functions();
  }
}

std::string failure_line(Result result, std::string_view facts) {
  if (result == RESULT_OK) return {};
  const Failure failure = failure_of_result(result);
  // Facts given by the caller replace those of the link record; the remedy is added in both cases.
  std::string line = facts.empty() ? link_failure_facts(result, link_record()) : std::string(facts);
  line += ". ";
  line += failure_remedy(failure_row(failure));
  return line;
}

Outcome probe(Work& work) {
  (void)work;
  if (Result r = enter_mode(kMemoryMode)) return failed(r);
  if (Result r = leave_mode()) return failed(r);
  return {};
}

Outcome read_memory(MemoryMode mode, std::uint32_t address, std::span<std::uint8_t> out,
                    Work& work) {
  const auto length = static_cast<std::uint32_t>(out.size());
  const MemoryCommands commands = memory_commands(mode, false);
  // The samples are prepared before the transfer because they are gathered while the bytes pass;
  // the confirmation afterwards compares the console against them.
  BodySamples samples = memory_samples(mode, false, length);
  if (Result r = enter_mode(firmware_mode(mode))) return failed(r);
  if (Result r = commands.begin(address, length)) return failed(r);
  if (Result r = receive_body(out, work, &samples)) return failed(r);
  if (Result r = commands.end()) return failed(r);
  std::string facts;
  // The facts are passed by reference, so confirmed() sees the text that the confirmation has just
  // written. This runs before leave_mode(), while the firmware mode it needs is still entered.
  if (Outcome o = confirmed(confirm_memory_transfer(mode, false, address, samples, &facts), facts);
      !o.ok())
    return o;
  if (Result r = leave_mode()) return failed(r);
  return {};
}

Outcome write_memory(MemoryMode mode, std::uint32_t address, std::span<const std::uint8_t> data,
                     Work& work) {
  const auto length = static_cast<std::uint32_t>(data.size());
  const MemoryCommands commands = memory_commands(mode, true);
  BodySamples samples = memory_samples(mode, true, length);
  if (Result r = enter_mode(firmware_mode(mode))) return failed(r);
  if (Result r = commands.begin(address, length)) return failed(r);
  if (Result r = send_body(data, work, &samples)) return failed(r);
  if (Result r = commands.end()) return failed(r);
  std::string facts;
  // Comes after the end command, when the upload is closed, and still inside the same firmware
  // mode.
  if (Outcome o = confirmed(confirm_memory_transfer(mode, true, address, samples, &facts), facts);
      !o.ok())
    return o;
  if (Result r = leave_mode()) return failed(r);
  return {};
}

Outcome read_vram(const VramRect& rect, std::span<std::uint8_t> out, Work& work) {
  // Checked before the console is touched: the rectangle fixes how many bytes the console moves,
  // while the body loop follows the span's size.
  if (out.size() != vram_byte_count(rect))
    return failed(RESULT_CONTROL_FAILED, "the buffer does not fit the rectangle");
  BodySamples samples = vram_samples(false, rect);
  if (Result r = enter_mode(kVramMode)) return failed(r);
  if (Result r = begin_vram_download(rect)) return failed(r);
  if (Result r = receive_body(out, work, &samples)) return failed(r);
  if (Result r = end_vram_download()) return failed(r);
  std::string facts;
  if (Outcome o = confirmed(confirm_vram_transfer(false, rect, samples, &facts), facts); !o.ok())
    return o;
  if (Result r = leave_mode()) return failed(r);
  return {};
}

Outcome write_vram(const VramRect& rect, std::span<const std::uint8_t> pixels, Work& work) {
  // The same rule as for reading: a wrong size is refused before any mode is entered.
  if (pixels.size() != vram_byte_count(rect))
    return failed(RESULT_CONTROL_FAILED, "the pixels do not fit the rectangle");
  BodySamples samples = vram_samples(true, rect);
  if (Result r = enter_mode(kVramMode)) return failed(r);
  if (Result r = begin_vram_upload(rect)) return failed(r);
  if (Result r = send_body(pixels, work, &samples)) return failed(r);
  if (Result r = end_vram_upload()) return failed(r);
  std::string facts;
  if (Outcome o = confirmed(confirm_vram_transfer(true, rect, samples, &facts), facts); !o.ok())
    return o;
  if (Result r = leave_mode()) return failed(r);
  return {};
}

Outcome read_cheat_list(std::vector<std::uint8_t>& out, Work& work) {
  out.clear();
  if (Result r = enter_mode(kMemoryMode)) return failed(r);
  std::uint32_t length = 0;
  if (Result r = begin_cheat_download(&length)) return failed(r);
  // The length comes from the console, so it is limited before the vector grows to it; a list of
  // exactly kLongestCheatList bytes is still accepted. On refusal the output stays empty.
  if (length > kLongestCheatList) return failed(RESULT_CONTROL_FAILED, cheat_length_facts(length));
  out.resize(length);
  if (Result r = receive_body(out, work, nullptr)) return failed(r);
  if (Result r = end_cheat_download()) return failed(r);
  if (Result r = leave_mode()) return failed(r);
  return {};
}

Outcome write_cheat_list(std::span<const std::uint8_t> list, Work& work) {
  if (Result r = enter_mode(kMemoryMode)) return failed(r);
  // The length is announced first and the body must then supply exactly that many bytes, which
  // holds because both come from the same span.
  if (Result r = begin_cheat_upload(static_cast<std::uint32_t>(list.size()))) return failed(r);
  if (Result r = send_body(list, work, nullptr)) return failed(r);
  if (Result r = end_cheat_upload()) return failed(r);
  if (Result r = leave_mode()) return failed(r);
  return {};
}

Outcome read_card_directory(std::uint8_t slot, std::vector<std::vector<std::uint8_t>>& records,
                            Work& work) {
  (void)work;
  if (Result r = enter_mode(kCardMode)) return failed(r);
  if (Result r = read_directory(slot, records)) return failed(r);
  if (Result r = leave_mode()) return failed(r);
  return {};
}

Outcome read_card(std::uint8_t slot, std::span<std::uint8_t> image, Work& work) {
  if (image.size() != kCardImageSize)
    return failed(RESULT_CONTROL_FAILED, "the buffer is not a card image's size");
  std::vector<std::vector<std::uint8_t>> records;
  if (Result r = enter_mode(kCardMode)) return failed(r);
  // The directory first, as ostmem lists it: the image must name the same saves.
  if (Result r = read_directory(slot, records)) return failed(r);
  if (Result r = read_image(slot, image, work)) return failed(r);
  // The image is already in the caller's buffer at this point, so its contents count only when the
  // outcome is ok.
  if (auto facts = card_download_mismatch(slot, directory_names(records), image))
    return failed(RESULT_CHECKSUM_MISMATCH, *facts);
  if (Result r = leave_mode()) return failed(r);
  return {};
}

Outcome write_card(std::uint8_t slot, std::span<const std::uint8_t> image, Work& work) {
  if (image.size() != kCardImageSize)
    return failed(RESULT_CONTROL_FAILED, "the data is not a card image's size");
  std::vector<std::vector<std::uint8_t>> records;
  if (Result r = enter_mode(kCardMode)) return failed(r);
  // A directory that cannot be read ends the operation here, before anything is written to the
  // card.
  if (Result r = read_directory(slot, records)) return failed(r);
  if (Result r = begin_card_upload(slot, 0, kCardImageSize)) return failed(r);
  if (Result r = send_body(image, work, nullptr)) return failed(r);
  if (Result r = end_card_upload()) return failed(r);
  // The firmware's answer to an upload is not defined: the card is read back.
  std::vector<std::uint8_t> back(kCardImageSize);
  if (Result r = read_image(slot, back, work)) return failed(r);
  if (auto facts = card_upload_mismatch(slot, image, back))
    return failed(RESULT_CHECKSUM_MISMATCH, *facts);
  if (Result r = leave_mode()) return failed(r);
  return {};
}

}  // namespace ost::session
