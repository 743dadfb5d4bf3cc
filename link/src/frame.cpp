// The tool frame: everything the six transfer tools do the same way around their commands.
#include "ost/link/frame.hpp"

#include <array>
#include <cstdlib>
#include <memory>
#include <string>

#include "ost/link/failures.hpp"
#include "ost/platform/console.hpp"
#include "ost/platform/dir_search.hpp"
#include "ost/platform/file.hpp"
#include "ost/platform/keyboard.hpp"
#include "ost/platform/output_file.hpp"
#include "ost/platform/paths.hpp"
#include "ost/platform/standard_dirs.hpp"

namespace ost::link {

namespace {

struct ToolFileState {
  std::string name;  // the tool's file as the user named it
  platform::File input;
  // A download is written to `<target>.part` and put in place of the target only when the
  // run succeeds, so a failed run never empties or garbles the file it was told to write.
  platform::OutputFile output;
  std::unique_ptr<platform::ByteReader> reader;
  std::unique_ptr<platform::ByteWriter> writer;
  bool write_failed = false;
};

ToolFileState& state() {
  static ToolFileState s;
  return s;
}

// Ends the download's buffered writer; a signal no longer looks at it.
void drop_writer(ToolFileState& s) {
  if (auto* unfinished = s.output.unfinished()) unfinished->detach_writer();
  s.writer.reset();
}

void (*g_cleanup)() = nullptr;
std::string g_program;
bool g_link_bound = false;
bool g_exiting = false;  // exit_tool has begun

// A run can also end through exit() outside the frame: the port library stops the process
// when it cannot reach the port, or when the port fails under it, after its own line on
// standard error. An unfinished download is settled then as on any failure, the line
// saying where the run stopped follows, and with a terminal the key wait keeps it readable.
void settle_at_exit() {
  if (g_exiting || !g_link_bound) {
    settle_failed_download();
    return;
  }
  g_exiting = true;
  const std::string kept = settle_failed_download_quietly();
  platform::out_flush();
  platform::err_text(explanation_line(
      Failure::port_unreachable,
      "the port library ended the run during " + link_step_text(link_record()), kept));
  if (failure_row(Failure::port_unreachable).key_wait == KeyWait::with_terminal) wait_for_key();
}

std::string strip_line_end(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  return std::string(text);
}

// The facts of a failed read or write of the tool's file, from what the file recorded.
std::string tool_file_facts() {
  ToolFileState& s = state();
  const std::string reason = tool_file().error().empty()
                                 ? std::string("the system reported an error")
                                 : tool_file().error();
  if (s.write_failed) return "cannot write '" + s.name + "': " + reason;
  if (s.reader && s.reader->failed()) return "cannot read '" + s.name + "': " + reason;
  return "cannot use '" + s.name + "': " + reason;
}

}  // namespace

std::string_view result_message(int index) {
  // The five messages in their stored order, each the message of its failure's row.
  constexpr std::array<Failure, 5> kOrder = {Failure::file_failed, Failure::control_failed,
                                             Failure::checksum_mismatch, Failure::comm_failed,
                                             Failure::aborted};
  return index >= 0 && index < static_cast<int>(kOrder.size())
             ? failure_row(kOrder[static_cast<std::size_t>(index)]).message
             : std::string_view();
}

void print_message(int index) {
  platform::out_text(result_message(index));
}

std::string program_name_of(std::string_view banner) {
  std::string name;
  for (char c : banner) {
    if (c == '.' || c == ' ') break;
    name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return name;
}

std::string_view program_name() {
  return g_program;
}

void set_program_name(std::string_view name) {
  g_program = std::string(name);
}

std::string program_prefix() {
  return g_program.empty() ? std::string() : g_program + ": ";
}

void begin_tool(const ToolInfo& tool, int argc) {
  set_program_name(program_name_of(tool.banner));
  // The state exists before the handler is registered, so it is still there when it runs;
  // the keyboard is started first, so its own exit handler (which leaves key mode) runs
  // after this one, and a key wait there still sees single keys.
  (void)state();
  platform::keyboard_begin();
  static const bool settle_registered = std::atexit(settle_at_exit) == 0;
  (void)settle_registered;
  platform::out_text(std::string(tool.banner) + "\r\n");
  if (argc != tool.argument_count) {
    platform::out_text(tool.usage);
    wait_for_key();
    exit_tool(4);
  }
}

std::uint32_t parse_hex(const char* text) {
  std::uint32_t value = 0;
  if (text == nullptr) return 0;
  for (const char* p = text;; ++p) {
    unsigned digit;
    const char c = *p;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return value;
    }
    value = (value << 4) | digit;
  }
}

std::int32_t parse_decimal(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::uint32_t value = 0;
  while (*p >= '0' && *p <= '9')
    value = value * 10u + static_cast<std::uint32_t>(*p++ - '0');
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

bool open_input_file(const std::string& name) {
  ToolFileState& s = state();
  drop_writer(s);
  s.reader.reset();
  s.name = name;
  s.input = platform::File::open(name, platform::OpenMode::read);
  if (!s.input) return false;
  s.reader = std::make_unique<platform::ByteReader>(s.input);
  return true;
}

std::string input_open_problem() {
  const ToolFileState& s = state();
  if (s.input.not_regular()) return refusal_facts(s.name, s.input.error());
  return "cannot open '" + s.name + "' for reading: " + s.input.error();
}

bool create_output_file(const std::string& name) {
  ToolFileState& s = state();
  drop_writer(s);
  s.reader.reset();
  s.name = name;
  s.write_failed = false;
  // A device or pipe (such as /dev/null) cannot be replaced by a file: it is written
  // directly. A file that exists must be one this user may write; it is not changed.
  s.output = platform::OutputFile::create(name, platform::kDownloadSuffix);
  if (!s.output) return false;
  s.writer = std::make_unique<platform::ByteWriter>(s.output.file());
  if (auto* unfinished = s.output.unfinished()) {
    // A terminating signal keeps what arrived and says so in the same words as a failure.
    const std::string line = kept_download_message(0, name);
    const auto count = line.find('0');
    unfinished->keep_on_signal(s.writer.get(), line.substr(0, count), line.substr(count + 1));
  }
  return true;
}

void open_input_file_or_exit(const std::string& name) {
  if (!open_input_file(name)) report_file_failure(input_open_problem());
}

void create_output_file_or_exit(const std::string& name) {
  if (!create_output_file(name))
    report_file_failure("cannot create '" + name + "': " + state().output.error());
}

platform::File& tool_file() {
  ToolFileState& s = state();
  return s.output.valid() ? s.output.file() : s.input;
}

std::optional<std::uint8_t> read_file_byte() {
  ToolFileState& s = state();
  if (!s.reader) return std::nullopt;
  return s.reader->get();
}

bool read_failed() {
  ToolFileState& s = state();
  return !s.reader || s.reader->failed();
}

bool write_file_byte(std::uint8_t byte) {
  ToolFileState& s = state();
  if (!s.writer || !s.writer->put(byte)) {
    s.write_failed = true;
    return false;
  }
  if (auto* unfinished = s.output.unfinished()) unfinished->count_arrived();
  return true;
}

bool flush_tool_file() {
  ToolFileState& s = state();
  if (s.writer && !s.writer->finish()) s.write_failed = true;
  return !s.write_failed;
}

std::string kept_download_message(std::uint64_t bytes, const std::string& target) {
  return "The " + std::to_string(bytes) + " bytes that arrived before the failure are kept in '" +
         target + ".part'; '" + target + "' is unchanged.\n";
}

void settle_failed_download() {
  const std::string kept = settle_failed_download_quietly();
  if (kept.empty()) return;
  platform::out_flush();
  platform::err_text(kept);
}

std::string settle_failed_download_quietly() {
  ToolFileState& s = state();
  // What the writer still holds goes into the file first, so the kept bytes are all there.
  if (s.writer && !s.writer->finish()) s.write_failed = true;
  drop_writer(s);
  s.reader.reset();
  (void)s.input.close();
  platform::UnfinishedOutput* unfinished = s.output.unfinished();
  if (unfinished == nullptr) {
    s.output.keep();  // written directly (a device), or nothing to settle
    return {};
  }
  // The run failed: the target stays as it was. What did arrive is kept beside it, unless
  // the file could not take it (a full disk), when nothing useful is there to keep.
  const std::uint64_t arrived = unfinished->arrived();
  if (arrived > 0 && !s.write_failed) {
    s.output.keep();
    return kept_download_message(arrived, s.output.target());
  }
  s.output.discard();
  return {};
}

std::string explanation_line(std::string_view program, Failure failure, std::string_view facts,
                             std::string_view more) {
  std::string line = program.empty() ? std::string() : std::string(program) + ": ";
  line += std::string(facts) + ". " + std::string(failure_remedy(failure_row(failure)));
  if (const std::string rest = strip_line_end(more); !rest.empty()) line += " " + rest;
  return line + "\n";
}

std::string explanation_line(Failure failure, std::string_view facts, std::string_view more) {
  return explanation_line(g_program, failure, facts, more);
}

void fail(Failure failure, std::string_view facts) {
  const FailureRow& row = failure_row(failure);
  const std::string_view message = failure_message(row);
  if (failure == Failure::port_library) {
    platform::show_error_box(message, message);
  } else if (!message.starts_with("(")) {
    platform::out_text(message);
  }
  platform::out_flush();
  const std::string kept = settle_failed_download_quietly();
  platform::err_text(explanation_line(failure, facts, kept));
  if (row.key_wait == KeyWait::with_terminal) wait_for_key();
  exit_tool(row.exit_status);
}

std::string refusal_facts(const std::string& name, std::string_view problem) {
  return "cannot use '" + name + "': " + std::string(problem);
}

void report_file_failure() {
  fail(Failure::file_failed, tool_file_facts());
}

void report_file_failure(std::string_view facts) {
  fail(Failure::file_failed, facts);
}

void refuse_file(const std::string& name, std::string_view problem) {
  fail(Failure::file_failed, refusal_facts(name, problem));
}

void connect_link(std::uint8_t link_type, std::uint16_t port) {
  bind_port_io();
  g_link_bound = true;
  select_link(link_type);
  set_link_port(port);
}

void wait_for_key() {
  platform::out_flush();
  if (platform::has_terminal()) platform::err_text(kKeyPrompt);
  platform::wait_until_key_waiting();
}

void set_exit_cleanup(void (*cleanup)()) {
  g_cleanup = cleanup;
}

void exit_tool(int code) {
  g_exiting = true;
  if (g_cleanup != nullptr) {
    auto cleanup = g_cleanup;
    g_cleanup = nullptr;
    cleanup();
  }
  settle_failed_download();
  platform::out_flush();
  platform::keyboard_end();
  std::exit(code);
}

void report_result(Result result) {
  if (result == RESULT_OK) return;
  fail(failure_of_result(result), link_failure_facts(result, link_record()));
}

void fail_with_result(Result result, std::string_view facts) {
  fail(failure_of_result(result), facts);
}

void finish_tool() {
  report_result(leave_mode());
  ToolFileState& s = state();
  if (!flush_tool_file()) report_file_failure();
  drop_writer(s);
  s.reader.reset();
  (void)s.input.close();
  if (s.output.valid() && !s.output.commit())
    report_file_failure("cannot put the new '" + s.name + "' in place: " + s.output.error());
  exit_tool(0);
}

void print_progress_ruler() {
  platform::out_text(
      "-------+-------+-------+-------+-------+-------+-------+-------+-------+\r\n");
}

void advance_progress(Progress& progress) {
  progress.counter += 72;
  if (progress.total == 0) return;
  while (progress.counter >= progress.total) {
    progress.counter -= progress.total;
    platform::out_byte('>');
  }
}

void end_progress_line() {
  platform::out_text("\r\n");
}

void send_body_from_file(std::uint32_t count, Progress& progress, ShortFile when_short) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto byte = read_file_byte();
    if (!byte && read_failed()) report_file_failure();
    if (!byte && when_short == ShortFile::is_a_failure) {
      report_file_failure("'" + state().name + "' ended after " + std::to_string(i) +
                          " bytes of the " + std::to_string(count) + " announced");
    }
    report_result(send_body_byte(byte.value_or(0)));
    advance_progress(progress);
  }
}

void receive_body_to_file(std::uint32_t count, Progress& progress) {
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t byte = 0;
    report_result(receive_body_byte(&byte));
    if (!write_file_byte(byte)) report_file_failure();
    advance_progress(progress);
  }
}

}  // namespace ost::link
