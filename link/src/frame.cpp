// The tool frame: everything the six transfer tools do the same way around their commands.
#include "ost/link/frame.hpp"

#include <algorithm>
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

namespace {

// How the arguments of one kind are written and which values their field takes.
struct ArgumentRule {
  ArgumentKind kind;
  bool hexadecimal;
  std::uint32_t least;
  std::uint32_t most;
  // What the field takes, for the line that refuses an argument (the link's choices come
  // from the adapter table).
  std::string_view takes;
  // For a rectangle's extent: the kind of the edge it starts from and the limit their sum
  // must not pass (kind text: no such check).
  ArgumentKind start;
  std::uint32_t end_limit;
};

constexpr ArgumentKind kNoStart = ArgumentKind::text;

constexpr std::array<ArgumentRule, 9> kArgumentRules = {{
    {ArgumentKind::link, true, 0, kAdapters.size() - 1, {}, kNoStart, 0},
    {ArgumentKind::port, true, 0, 0xFFFF,
     "the port's hexadecimal I/O address from 0 to FFFF, such as 378", kNoStart, 0},
    {ArgumentKind::slot, true, 0, 1, "0 (SLOT1) or 1 (SLOT2)", kNoStart, 0},
    {ArgumentKind::byte, true, 0, 0xFF, "a hexadecimal number from 0 to FF", kNoStart, 0},
    {ArgumentKind::word, true, 0, 0xFFFFFFFF, "a hexadecimal number from 0 to FFFFFFFF", kNoStart,
     0},
    {ArgumentKind::vram_x, false, 0, kVramWidth - 1, "a decimal left edge from 0 to 1023", kNoStart,
     0},
    {ArgumentKind::vram_y, false, 0, kVramHeight - 1, "a decimal top edge from 0 to 511", kNoStart,
     0},
    {ArgumentKind::vram_width, false, 1, kVramWidth,
     "a decimal width from 1 to 1024 that ends inside video memory (x + w at most 1024)",
     ArgumentKind::vram_x, kVramWidth},
    {ArgumentKind::vram_height, false, 1, kVramHeight,
     "a decimal height from 1 to 512 that ends inside video memory (y + h at most 512)",
     ArgumentKind::vram_y, kVramHeight},
}};

const ArgumentRule* rule_of(ArgumentKind kind) {
  for (const ArgumentRule& rule : kArgumentRules)
    if (rule.kind == kind) return &rule;
  return nullptr;
}

std::string number_text(std::uint64_t value, bool hexadecimal) {
  if (!hexadecimal) return std::to_string(value);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return text;
}

// A character as the refusing line shows it: printable ASCII in quotes, any other byte by
// its value (it may be part of a character the terminal shows differently).
std::string character_text(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte > 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  if (byte == 0x20) return "a space";
  return "the byte " + number_text(byte, true) + "h";
}

int digit_value(char c, bool hexadecimal) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hexadecimal) return -1;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string takes_text(const ArgumentRule& rule) {
  return rule.kind == ArgumentKind::link ? adapter_choices() : std::string(rule.takes);
}

std::string problem_line(const ToolArgument& argument, std::string_view text,
                         const std::string& problem, const ArgumentRule& rule) {
  return "Argument " + std::string(argument.name) + " '" + std::string(text) + "': " + problem +
         "; " + std::string(argument.name) + " takes " + takes_text(rule) + ".\n";
}

}  // namespace

ArgumentReading read_argument(ArgumentKind kind, std::string_view text) {
  const ArgumentRule* rule = rule_of(kind);
  if (rule == nullptr) return {};  // a text argument is taken as it is
  if (text.empty()) return {0, "it is empty"};
  std::string_view digits = text;
  if (rule->hexadecimal) {
    if (digits.front() == '$') {
      digits.remove_prefix(1);
    } else if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      digits.remove_prefix(2);
    }
    if (digits.empty()) return {0, "it has no digits after its prefix"};
  }
  // Every character is looked at before the value, so a slip anywhere is named as such.
  constexpr std::uint64_t kBeyond = std::uint64_t{1} << 33;  // more than any field holds
  std::uint64_t value = 0;
  for (char c : digits) {
    const int digit = digit_value(c, rule->hexadecimal);
    if (digit < 0)
      return {0, character_text(c) + " is not a " +
                     (rule->hexadecimal ? "hexadecimal" : "decimal") + " digit"};
    value = std::min(value * (rule->hexadecimal ? 16 : 10) + static_cast<unsigned>(digit), kBeyond);
  }
  if (value > rule->most)
    return {0, "it is more than " + number_text(rule->most, rule->hexadecimal)};
  if (value < rule->least)
    return {0, "it is less than " + number_text(rule->least, rule->hexadecimal)};
  return {static_cast<std::uint32_t>(value), {}};
}

ToolArguments read_arguments(std::span<const ToolArgument> arguments,
                             std::span<const char* const> texts) {
  ToolArguments read;
  read.values.assign(arguments.size(), 0);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const ToolArgument& argument = arguments[i];
    const ArgumentRule* rule = rule_of(argument.kind);
    if (rule == nullptr) continue;
    const std::string_view text =
        i < texts.size() && texts[i] != nullptr ? std::string_view(texts[i]) : std::string_view();
    const ArgumentReading one = read_argument(argument.kind, text);
    if (!one.problem.empty()) {
      read.problem_line = problem_line(argument, text, one.problem, *rule);
      return read;
    }
    read.values[i] = one.value;
    if (rule->start == kNoStart) continue;
    // The extent is checked against the nearest edge of its kind before it.
    for (std::size_t j = i; j-- > 0;) {
      if (arguments[j].kind != rule->start) continue;
      const std::uint64_t end = std::uint64_t{read.values[j]} + one.value;
      if (end > rule->end_limit) {
        read.problem_line = problem_line(
            argument, text,
            "with " + std::string(arguments[j].name) + " " + std::to_string(read.values[j]) +
                " the rectangle ends at " + std::to_string(end) + ", past video memory's " +
                std::to_string(rule->end_limit),
            *rule);
        return read;
      }
      break;
    }
  }
  return read;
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

ToolArguments begin_tool(const ToolInfo& tool, int argc, const char* const* argv) {
  set_program_name(program_name_of(tool.banner));
  // The state exists before the handler is registered, so it is still there when it runs;
  // the keyboard is started first, so its own exit handler (which leaves key mode) runs
  // after this one, and a key wait there still sees single keys.
  (void)state();
  platform::keyboard_begin();
  static const bool settle_registered = std::atexit(settle_at_exit) == 0;
  (void)settle_registered;
  platform::out_text(std::string(tool.banner) + "\r\n");
  const std::size_t given = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
  if (given != tool.arguments.size()) {
    platform::out_text(tool.usage);
    wait_for_key();
    exit_tool(4);
  }
  ToolArguments read = read_arguments(tool.arguments, std::span(argv + 1, given));
  if (!read.problem_line.empty()) {
    // A wrong argument ends the run as a wrong count does, with the reason beside it.
    platform::out_text(tool.usage);
    platform::out_flush();
    platform::err_text(program_prefix() + read.problem_line);
    wait_for_key();
    exit_tool(4);
  }
  return read;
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
    const std::string line = kept_download_message(0, s.output.target());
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

void send_body_from_file(std::uint32_t count, Progress& progress, ShortFile when_short,
                         BodySamples* samples) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto byte = read_file_byte();
    if (!byte && read_failed()) report_file_failure();
    if (!byte && when_short == ShortFile::is_a_failure) {
      report_file_failure("'" + state().name + "' ended after " + std::to_string(i) +
                          " bytes of the " + std::to_string(count) + " announced");
    }
    if (samples != nullptr) samples->note(i, byte.value_or(0));
    report_result(send_body_byte(byte.value_or(0)));
    advance_progress(progress);
  }
}

void receive_body_to_file(std::uint32_t count, Progress& progress, BodySamples* samples) {
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t byte = 0;
    report_result(receive_body_byte(&byte));
    if (samples != nullptr) samples->note(i, byte);
    if (!write_file_byte(byte)) report_file_failure();
    advance_progress(progress);
  }
}

void report_confirmation(Result result, std::string_view facts) {
  if (result == RESULT_OK) return;
  if (result != RESULT_CHECKSUM_MISMATCH || facts.empty()) report_result(result);
  report_result(leave_mode());
  fail_with_result(RESULT_CHECKSUM_MISMATCH, facts);
}

}  // namespace ost::link
