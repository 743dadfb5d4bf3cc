// Host services: the request loop of hook mode and one handler per request kind.
#include "host.hpp"

#include <array>
#include <cstdio>
#include <optional>

#include "ost/platform/console.hpp"
#include "ost/platform/dir_search.hpp"
#include "ost/platform/file.hpp"
#include "ost/platform/file_identity.hpp"
#include "ost/platform/keyboard.hpp"
#include "ost/platform/paths.hpp"

namespace ost::ostrun {

namespace {

using link::Result;
using link::RESULT_OK;

using link::kRecordSize;
constexpr std::uint8_t kEscape = 0x1B;
constexpr std::uint8_t kAttributeBits = 0x17;
constexpr std::uint8_t kHiddenSystemDirectory = 0x16;

// A name from the console, held in a fixed buffer.
struct Name {
  std::array<char, kMaxNameLength + 1> bytes{};
  std::size_t length = 0;
  bool too_long = false;
  std::string_view view() const { return {bytes.data(), length}; }
};

struct HostState {
  std::array<platform::File, kFileSlots> files;
  std::array<std::string, kFileSlots> paths;  // the PC path of each open file, for messages
  std::optional<platform::DirSearch> search;
  std::uint8_t search_mask = 0;
  std::string input;  // the rest of the current keyboard line
  std::size_t input_pos = 0;
  bool input_ended = false;
  std::array<std::uint8_t, kBlockSize> block{};
  Name name;
  Name second_name;
  LostWrites lost;
};

HostState& host() {
  static HostState s;
  return s;
}

std::optional<std::string> platform_line() {
  bool line_end = false;
  auto line = platform::read_input_line(&line_end);
  if (line && line_end) *line += '\n';
  return line;
}

NameMapper g_mapper = &native_name;
LineReader g_line_reader = &platform_line;

// ---- Wire helpers ----------------------------------------------------------------------

// Takes a name up to and including its zero byte. Bytes beyond the buffer are consumed and
// dropped, so the request stays in step; the name is then marked too long.
Result receive_name(Name& name) {
  name.length = 0;
  name.too_long = false;
  for (;;) {
    std::uint8_t b = 0;
    if (Result r = link::receive_byte(&b)) return r;
    if (b == 0) break;
    if (name.length < kMaxNameLength) {
      name.bytes[name.length++] = static_cast<char>(b);
    } else {
      name.too_long = true;
    }
  }
  name.bytes[name.length] = '\0';
  return RESULT_OK;
}

// The open file of a handle number (1 to 256), or null.
platform::File* file_of(std::uint16_t handle) {
  if (handle < 1 || handle > kFileSlots) return nullptr;
  platform::File& f = host().files[handle - 1u];
  return f.valid() ? &f : nullptr;
}

std::optional<std::size_t> lowest_empty_slot() {
  for (std::size_t i = 0; i < kFileSlots; ++i)
    if (!host().files[i].valid()) return i;
  return std::nullopt;
}

// The 3-byte reply of open and creat: result flag and a 16-bit value.
Result reply_handle(bool ok, std::uint16_t value) {
  if (Result r = link::send_byte(ok ? link::kHandleReplyOk : link::kHandleReplyFailed)) return r;
  return link::send_u16(value);
}

Result reply_failure(std::uint8_t status) {
  return reply_handle(false, status);
}

// A PC path or a console name as a message shows it: the console's names are Shift-JIS.
std::string shown(std::string_view name) {
  // Appended rather than inserted in front: GCC 12 warns falsely about `"'" + string`.
  std::string out = "'";
  out += platform::shift_jis_to_utf8(name);
  out += '\'';
  return out;
}

// The PC path for a console name. A name that matches an existing entry only when letter
// case is ignored means that entry, as on the console's usual host, whose file system
// ignores case; `last_part` false looks up only the folders (for a name that is to be
// made). Nothing, with the reason in `why`, for a name too long to hold or one that several
// entries match.
std::optional<std::string> pc_path(const Name& name, std::string* why, bool last_part = true) {
  if (name.too_long) {
    *why = "the name is longer than " + std::to_string(kMaxNameLength) + " bytes";
    return std::nullopt;
  }
  auto found = platform::find_any_case(g_mapper(name.view()), last_part);
  if (found.ambiguous) {
    *why = "the name matches several files that differ only in letter case";
    return std::nullopt;
  }
  return std::move(found.path);
}

// What a request is about, for its line: the PC path of the name (as far as it was found),
// or the start of a name too long to hold.
std::string named(const Name& name, const std::optional<std::string>& path) {
  if (path) return shown(*path);
  if (name.too_long) return shown(name.view().substr(0, 40)) + "...";
  return shown(g_mapper(name.view()));
}

std::string bytes_text(std::uint64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::string hex_byte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
  return text;
}

// A request that failed on the PC side: one line on standard error as it happens, since the
// program only learns a status byte, which it may not even look at. The program's reply is
// not changed by it.
void report_failure(const std::string& request, const std::string& why, std::uint8_t status) {
  platform::out_flush();
  platform::err_text("ostrun: " + request + ": " + why + " (the program gets status " +
                     hex_byte(status) + ")\n");
}

// A write whose data did not all reach the PC file: reported as every failure, and counted
// for the run's exit status. `failure` is what the first one makes of the run.
void report_lost_write(const std::string& request, const std::string& why, std::uint8_t status,
                       link::Failure failure) {
  report_failure(request, why, status);
  LostWrites& lost = host().lost;
  if (lost.count++ == 0) {
    lost.first_failure = failure;
    lost.first = request + ": " + why;
  }
}

// "handle 3 ('save.dat')", or "handle 300" for one that names no open file.
std::string handle_text(std::uint16_t handle) {
  std::string text = "handle " + std::to_string(handle);
  if (handle >= 1 && handle <= kFileSlots && host().files[handle - 1u].valid())
    text += " (" + shown(host().paths[handle - 1u]) + ")";
  return text;
}

std::string no_handle(std::uint16_t handle) {
  if (handle < 1 || handle > kFileSlots)
    return "there is no handle " + std::to_string(handle) + " (handles are 1 to " +
           std::to_string(kFileSlots) + ")";
  return "handle " + std::to_string(handle) + " is not open";
}

// ---- Requests --------------------------------------------------------------------------

// Every character is on the screen as soon as it is whole (a two-byte Shift-JIS character
// when its second byte arrives): a prompt or a progress line without a line end must not
// wait for the next one.
Result do_putc() {
  std::uint8_t c = 0;
  if (Result r = link::receive_byte(&c)) return r;
  if (c == 0x0A) {
    platform::out_shift_jis("\r\n");
  } else {
    const char ch = static_cast<char>(c);
    platform::out_shift_jis(std::string_view(&ch, 1));
  }
  return RESULT_OK;
}

// The next character of keyboard input, -1 at its end. The bytes are the ones typed: a
// line's end is passed on when the user typed one, and a last line without one ends
// without it.
int next_input_char() {
  HostState& s = host();
  while (s.input_pos >= s.input.size()) {
    if (s.input_ended) return -1;
    auto line = g_line_reader();
    if (!line) {
      s.input_ended = true;
      return -1;
    }
    // A line without its line end was cut short by the end of input: nothing follows it.
    s.input_ended = line->empty() || line->back() != '\n';
    s.input = std::move(*line);
    s.input_pos = 0;
  }
  return static_cast<unsigned char>(s.input[s.input_pos++]);
}

// Sends the character; Escape is sent as a line feed and ends hook mode.
Result do_getc(bool* ended) {
  const int c = next_input_char();
  if (c == kEscape) {
    *ended = true;
    return link::send_byte(0x0A);
  }
  return link::send_byte(c < 0 ? link::kGetcEndOfInput : static_cast<std::uint8_t>(c));
}

// The handle reply of a failed open or creat, after its line.
Result refuse_handle(const std::string& request, const std::string& why, std::uint8_t status) {
  report_failure(request, why, status);
  return reply_failure(status);
}

const std::string kAllHandlesInUse = "all " + std::to_string(kFileSlots) + " handles are in use";

Result do_open() {
  Name& name = host().name;
  if (Result r = receive_name(name)) return r;
  std::uint8_t mode = 0;
  if (Result r = link::receive_byte(&mode)) return r;
  std::string why;
  const auto path = pc_path(name, &why);
  const std::string request = "open " + named(name, path) +
                              (mode == 0   ? " for reading"
                               : mode == 1 ? " for writing"
                               : mode == 2 ? " for reading and writing"
                                           : " with mode " + std::to_string(mode));
  const auto slot = lowest_empty_slot();
  if (!slot) return refuse_handle(request, kAllHandlesInUse, STATUS_TOO_MANY_OPEN_FILES);
  if (mode > 2)
    return refuse_handle(request, "the mode is none of 0 (read), 1 (write), 2 (read and write)",
                         STATUS_INVALID_ACCESS);
  const std::uint8_t failure = mode == 0 ? STATUS_FILE_NOT_FOUND : STATUS_ACCESS_DENIED;
  if (!path) return refuse_handle(request, why, failure);
  // Only plain files open: a folder, pipe or device fails at once, and a read-only file is
  // never opened for writing (so never emptied). Reading and writing keeps an existing file
  // and creates a missing one in one step, so a file that appears meanwhile is never emptied.
  const auto open_mode = mode == 0   ? platform::OpenMode::read
                         : mode == 1 ? platform::OpenMode::create
                                     : platform::OpenMode::open_or_create_rw;
  platform::File file = platform::File::open_plain(*path, open_mode);
  if (!file) return refuse_handle(request, file.error(), failure);
  host().files[*slot] = std::move(file);
  host().paths[*slot] = *path;
  return reply_handle(true, static_cast<std::uint16_t>(*slot + 1));
}

Result do_creat() {
  Name& name = host().name;
  if (Result r = receive_name(name)) return r;
  std::uint16_t attributes = 0;
  if (Result r = link::receive_u16(&attributes)) return r;
  std::string why;
  const auto path = pc_path(name, &why);
  const std::string request = "creat " + named(name, path);
  const auto slot = lowest_empty_slot();
  if (!slot) return refuse_handle(request, kAllHandlesInUse, STATUS_TOO_MANY_OPEN_FILES);
  if (!path) return refuse_handle(request, why, STATUS_ACCESS_DENIED);
  // The handle stays writable; the attributes hold for later opens (where the file system
  // has no counterpart for one, it is left out).
  platform::File file = platform::File::open_plain(
      *path, platform::OpenMode::create, static_cast<std::uint8_t>(attributes & kAttributeBits));
  if (!file) return refuse_handle(request, file.error(), STATUS_ACCESS_DENIED);
  host().files[*slot] = std::move(file);
  host().paths[*slot] = *path;
  return reply_handle(true, static_cast<std::uint16_t>(*slot + 1));
}

// End of a block transfer: four zero bytes, then the status.
Result end_blocks(std::uint8_t status) {
  if (Result r = link::send_u32(0)) return r;
  return link::send_byte(status);
}

Result do_read() {
  std::uint16_t handle = 0;
  std::uint32_t count = 0;
  if (Result r = link::receive_u16(&handle)) return r;
  if (Result r = link::receive_u32(&count)) return r;
  const std::string request = "read of " + bytes_text(count) + " from " + handle_text(handle);
  platform::File* file = file_of(handle);
  if (file == nullptr) {
    report_failure(request, no_handle(handle), STATUS_INVALID_HANDLE);
    return end_blocks(STATUS_INVALID_HANDLE);
  }
  auto& block = host().block;
  std::uint32_t remaining = count;
  std::uint64_t sent = 0;
  for (unsigned number = 1; remaining != 0; ++number) {
    const std::uint32_t chunk = remaining < kBlockSize ? remaining : kBlockSize;
    remaining -= chunk;
    const auto got = file->read_full(std::span(block.data(), chunk));
    if (!got) {
      report_failure(request,
                     "the file cannot be read: " + file->error() + " (" + bytes_text(sent) +
                         " were sent before)",
                     STATUS_READ_FAULT);
      return end_blocks(STATUS_READ_FAULT);
    }
    if (*got == 0) break;
    if (Result r = link::send_u32(static_cast<std::uint32_t>(*got))) return r;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < *got; ++i) {
      sum = static_cast<std::uint8_t>(sum + block[i]);
      if (Result r = link::send_byte(block[i])) return r;
    }
    std::uint8_t theirs = 0;
    if (Result r = link::receive_byte(&theirs)) return r;
    if (theirs != sum) {
      report_failure(request,
                     "block " + std::to_string(number) + " (" + bytes_text(*got) +
                         ") arrived garbled at the console: its sum is " + hex_byte(theirs) +
                         ", the PC's " + hex_byte(sum),
                     STATUS_BAD_SUM);
      return end_blocks(STATUS_BAD_SUM);
    }
    sent += *got;
  }
  return end_blocks(STATUS_OK);
}

Result do_write() {
  std::uint16_t handle = 0;
  std::uint32_t count = 0;
  if (Result r = link::receive_u16(&handle)) return r;
  if (Result r = link::receive_u32(&count)) return r;
  const std::string request = "write of " + bytes_text(count) + " to " + handle_text(handle);
  platform::File* file = file_of(handle);
  if (file == nullptr) {
    report_lost_write(request, no_handle(handle), STATUS_INVALID_HANDLE,
                      link::Failure::file_failed);
    return end_blocks(STATUS_INVALID_HANDLE);
  }
  auto& block = host().block;
  std::uint32_t remaining = count;
  std::uint64_t written = 0;
  for (unsigned number = 1; remaining != 0; ++number) {
    const std::uint32_t chunk = remaining < kBlockSize ? remaining : kBlockSize;
    remaining -= chunk;
    if (Result r = link::send_u32(chunk)) return r;
    std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < chunk; ++i) {
      if (Result r = link::receive_byte(&block[i])) return r;
      sum = static_cast<std::uint8_t>(sum + block[i]);
    }
    std::uint8_t theirs = 0;
    if (Result r = link::receive_byte(&theirs)) return r;
    const auto block_text = [&] {
      return "block " + std::to_string(number) + " (" + bytes_text(chunk) + ")";
    };
    const auto before = [&] {
      return " (" + bytes_text(written) + " of the request were written before it)";
    };
    // A block that arrived garbled is not written: the file keeps only good blocks.
    if (theirs != sum) {
      report_lost_write(request,
                        block_text() + " arrived garbled: the console's sum is " +
                            hex_byte(theirs) + ", the PC's " + hex_byte(sum) +
                            "; it was not written" + before(),
                        STATUS_BAD_SUM, link::Failure::checksum_mismatch);
      return end_blocks(STATUS_BAD_SUM);
    }
    if (!file->write(std::span<const std::uint8_t>(block.data(), chunk))) {
      report_lost_write(request,
                        "the file did not take " + block_text() + ": " + file->error() + before(),
                        STATUS_WRITE_FAULT, link::Failure::file_failed);
      return end_blocks(STATUS_WRITE_FAULT);
    }
    written += chunk;
  }
  return end_blocks(STATUS_OK);
}

Result do_seek() {
  std::uint16_t handle = 0;
  std::uint8_t origin = 0;
  std::uint32_t offset = 0;
  if (Result r = link::receive_u16(&handle)) return r;
  if (Result r = link::receive_byte(&origin)) return r;
  if (Result r = link::receive_u32(&offset)) return r;
  platform::File* file = file_of(handle);
  if (file == nullptr) {
    report_failure("seek on handle " + std::to_string(handle), no_handle(handle),
                   STATUS_INVALID_HANDLE);
    if (Result r = link::send_byte(STATUS_INVALID_HANDLE)) return r;
    return link::send_u32(0);
  }
  const auto whence = origin == 1   ? platform::File::Whence::current
                      : origin == 2 ? platform::File::Whence::end
                                    : platform::File::Whence::begin;
  auto position = file->seek(static_cast<std::int32_t>(offset), whence);
  const auto size = file->size();
  // A move that fails or goes beyond the end of the file ends at the end of the file.
  if (!position || !size || *position > *size)
    position = file->seek(0, platform::File::Whence::end);
  if (Result r = link::send_byte(STATUS_OK)) return r;
  return link::send_u32(static_cast<std::uint32_t>(position.value_or(0)));
}

Result do_close() {
  std::uint16_t handle = 0;
  if (Result r = link::receive_u16(&handle)) return r;
  const std::string request = "close of " + handle_text(handle);
  platform::File* file = file_of(handle);
  if (file == nullptr) {
    report_failure(request, no_handle(handle), STATUS_INVALID_HANDLE);
    return link::send_byte(STATUS_INVALID_HANDLE);
  }
  // A file system may report only now that written data did not reach the file (a full
  // disk over the network): the program's writes are then not all there.
  if (!file->close())
    report_lost_write(request,
                      "the file reported an error as it was closed, so what was written may "
                      "not all be in it: " +
                          file->error(),
                      STATUS_OK, link::Failure::file_failed);
  host().paths[handle - 1u].clear();
  return link::send_byte(STATUS_OK);
}

Result do_delete() {
  Name& name = host().name;
  if (Result r = receive_name(name)) return r;
  std::string why;
  const auto path = pc_path(name, &why);
  if (path) {
    // Like the console's usual host: folders and read-only files are not deleted.
    const auto attributes = platform::file_attributes(*path);
    if (!attributes) {
      why = platform::last_error_text();
    } else if ((*attributes & platform::kAttrDirectory) != 0) {
      why = "it is a folder, and folders are not deleted";
    } else if ((*attributes & platform::kAttrReadOnly) != 0) {
      why = "it is read-only";
    } else if (!platform::remove_file(*path)) {
      why = platform::last_error_text();
    } else {
      return link::send_byte(STATUS_OK);
    }
  }
  report_failure("delete of " + named(name, path), why, STATUS_FILE_NOT_FOUND);
  return link::send_byte(STATUS_FILE_NOT_FOUND);
}

Result do_rename() {
  Name& from = host().name;
  Name& to = host().second_name;
  if (Result r = receive_name(from)) return r;
  if (Result r = receive_name(to)) return r;
  std::string why;
  const auto old_path = pc_path(from, &why);
  auto new_path = old_path ? pc_path(to, &why) : std::nullopt;
  if (new_path) {
    // A new name that only changes the letter case of the old one finds the file itself:
    // the file takes the new name as typed (with its folders as found).
    if (platform::same_file(*old_path, *new_path)) new_path = pc_path(to, &why, false);
    if (new_path && platform::move_file(*old_path, *new_path, &why))
      return link::send_byte(STATUS_OK);
  }
  report_failure("rename of " + named(from, old_path) + " to " + named(to, new_path), why,
                 STATUS_FILE_NOT_FOUND);
  return link::send_byte(STATUS_FILE_NOT_FOUND);
}

bool entry_matches(std::uint8_t attributes, std::uint8_t mask) {
  return ((mask & kHiddenSystemDirectory) != 0 && (attributes & kHiddenSystemDirectory) == 0) ||
         (attributes & mask) != 0;
}

// Continues the search to its next matching entry and fills the record from it; when the
// entries run out the search is closed.
bool fill_from_search(std::array<std::uint8_t, kRecordSize>& record) {
  HostState& s = host();
  if (!s.search) return false;
  while (auto entry = s.search->next()) {
    if (!entry_matches(entry->attributes, s.search_mask)) continue;
    record[link::kRecordAttributes] = static_cast<std::uint8_t>(entry->attributes & s.search_mask);
    const auto size = static_cast<std::uint32_t>(entry->size);
    for (std::size_t i = 0; i < 4; ++i)
      record[link::kRecordFileSize + i] = static_cast<std::uint8_t>(size >> (8 * i));
    for (std::size_t i = 0; i < link::kRecordNameLength && i < entry->name.size(); ++i)
      record[link::kRecordName + i] = static_cast<std::uint8_t>(entry->name[i]);
    record[link::kRecordStatus] = STATUS_OK;
    return true;
  }
  s.search.reset();
  return false;
}

Result send_record(const std::array<std::uint8_t, kRecordSize>& record) {
  for (std::uint8_t b : record) {
    if (Result r = link::send_byte(b)) return r;
  }
  return RESULT_OK;
}

Result do_findfirst() {
  std::uint16_t mask = 0;
  if (Result r = link::receive_u16(&mask)) return r;
  Name& pattern = host().name;
  if (Result r = receive_name(pattern)) return r;
  HostState& s = host();
  s.search_mask = static_cast<std::uint8_t>(mask & kAttributeBits);
  s.search.reset();
  std::array<std::uint8_t, kRecordSize> record{};
  record[link::kRecordStatus] = STATUS_FILE_NOT_FOUND;
  // The wildcards match names whatever their case; the folders are looked up the same way.
  // A pattern that names no entry is no failure, only an empty search.
  std::string why;
  if (const auto path = pc_path(pattern, &why, false)) {
    s.search = platform::DirSearch::start(*path);
    (void)fill_from_search(record);
  } else {
    report_failure("findfirst of " + shown(pattern.view()), why, STATUS_FILE_NOT_FOUND);
  }
  return send_record(record);
}

Result do_findnext() {
  std::array<std::uint8_t, kRecordSize> record{};
  record[link::kRecordStatus] = STATUS_NO_MORE_FILES;
  (void)fill_from_search(record);
  return send_record(record);
}

// The names in a trace line are the console's Shift-JIS.
void trace(std::string_view text) {
  platform::out_shift_jis(text);
}

Result do_chdir() {
  Name& name = host().name;
  if (Result r = receive_name(name)) return r;
  trace("[chdir " + std::string(name.view()) + "]\r\n");
  return link::send_byte(STATUS_PATH_NOT_FOUND);
}

Result do_curdir() {
  std::uint8_t drive = 0;
  if (Result r = link::receive_byte(&drive)) return r;
  trace("[curdir " + std::to_string(drive) + "]\r\n");
  if (Result r = link::send_byte(0x00)) return r;
  return link::send_byte(STATUS_INVALID_DRIVE);
}

Result do_chdrv() {
  std::uint8_t drive = 0;
  if (Result r = link::receive_byte(&drive)) return r;
  trace("[chdrv " + std::to_string(drive) + "]\r\n");
  return link::send_byte(STATUS_INVALID_FUNCTION);
}

Result do_curdrv() {
  trace("[curdrv]\r\n");
  return link::send_byte(STATUS_PATH_NOT_FOUND);
}

}  // namespace

std::string native_name(std::string_view console_name) {
  return platform::path_from_console_name(console_name);
}

void set_name_mapper(NameMapper mapper) {
  g_mapper = mapper != nullptr ? mapper : &native_name;
}

void set_line_reader(LineReader reader) {
  g_line_reader = reader != nullptr ? reader : &platform_line;
}

void close_host_state() {
  platform::out_flush();
  HostState& s = host();
  for (auto& f : s.files)
    (void)f.close();
  for (auto& p : s.paths)
    p.clear();
  s.search.reset();
  s.search_mask = 0;
  s.input.clear();
  s.input_pos = 0;
  s.input_ended = false;
}

std::size_t open_file_count() {
  std::size_t n = 0;
  for (const auto& f : host().files)
    n += f.valid() ? 1u : 0u;
  return n;
}

namespace {

Result serve_requests() {
  for (;;) {
    std::uint8_t answer = 0;
    // The running program makes its next request when it chooses: no time limit for that.
    link::note_link_step(link::LinkStep::host_request);
    link::set_console_may_stay_silent(true);
    const Result greeting = link::exchange_byte(link::kHostGreet1, &answer);
    link::set_console_may_stay_silent(false);
    if (greeting != RESULT_OK) return greeting;
    if (answer != link::kHostAnswer1) {
      link::note_wrong_byte(link::kHostAnswer1, answer);
      return link::RESULT_COMM_FAILED;
    }
    if (Result r = link::exchange_byte(link::kHostGreet2, &answer)) return r;
    if (answer != link::kHostAnswer2) {
      link::note_wrong_byte(link::kHostAnswer2, answer);
      return link::RESULT_COMM_FAILED;
    }
    std::uint8_t kind = 0;
    if (Result r = link::receive_byte(&kind)) return r;
    Result r = RESULT_OK;
    bool ended = false;
    switch (kind) {
      case REQUEST_PUTC:
        r = do_putc();
        break;
      case REQUEST_GETC:
        r = do_getc(&ended);
        break;
      case REQUEST_OPEN:
        r = do_open();
        break;
      case REQUEST_CREAT:
        r = do_creat();
        break;
      case REQUEST_READ:
        r = do_read();
        break;
      case REQUEST_WRITE:
        r = do_write();
        break;
      case REQUEST_SEEK:
        r = do_seek();
        break;
      case REQUEST_CLOSE:
        r = do_close();
        break;
      case REQUEST_DELETE:
        r = do_delete();
        break;
      case REQUEST_RENAME:
        r = do_rename();
        break;
      case REQUEST_FINDFIRST:
        r = do_findfirst();
        break;
      case REQUEST_FINDNEXT:
        r = do_findnext();
        break;
      case REQUEST_CHDIR:
        r = do_chdir();
        break;
      case REQUEST_CURDIR:
        r = do_curdir();
        break;
      case REQUEST_CHDRV:
        r = do_chdrv();
        break;
      case REQUEST_CURDRV:
        r = do_curdrv();
        break;
      case REQUEST_EXIT:
        return RESULT_OK;
      default:
        break;  // kind 0 and unknown kinds: no reply, the next greeting follows
    }
    if (r != RESULT_OK || ended) return r;
  }
}

}  // namespace

const LostWrites& lost_writes() {
  return host().lost;
}

Result run_hook_mode() {
  host().lost = {};
  const Result r = serve_requests();
  platform::out_flush();
  return r;
}

}  // namespace ost::ostrun
