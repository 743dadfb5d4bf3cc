// The tool frame shared by the transfer tools: banner and usage, argument parsing, the
// tool's one file, result messages and exit codes, key waits and the progress display.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ost/link/confirm.hpp"
#include "ost/link/failures.hpp"
#include "ost/link/link.hpp"

namespace ost::platform {
class File;
}

namespace ost::link {

// What an argument holds. Each kind has one rule in the frame for how it is written and which
// values its field takes; a tool only lists its arguments' names and kinds.
enum class ArgumentKind {
  text,         // a file name, taken as it is
  link,         // hexadecimal 0 to 3: the link adapter
  port,         // hexadecimal 0 to FFFF: the port's I/O base address
  slot,         // hexadecimal 0 or 1: the card slot
  byte,         // hexadecimal 0 to FF: a mode or flag
  word,         // hexadecimal 0 to FFFFFFFF: a direction, address, size or count
  vram_x,       // decimal 0 to 1023: the left edge of a video memory rectangle
  vram_y,       // decimal 0 to 511: its top edge
  vram_width,   // decimal 1 to 1024, and the rectangle ends inside video memory
  vram_height,  // decimal 1 to 512, likewise
};

struct ToolArgument {
  std::string_view name;  // as the usage text names it, e.g. "port"
  ArgumentKind kind;
};

struct ToolInfo {
  std::string_view banner;                  // e.g. "OSTMEM.EXE for ostrel 24/10/10"
  std::span<const ToolArgument> arguments;  // every argument after the program name, in order
  std::string_view usage;                   // the usage text, UTF-8, with its own CR LF line ends
};

// Video memory, which a rectangle argument must stay inside.
inline constexpr std::uint32_t kVramWidth = 1024;
inline constexpr std::uint32_t kVramHeight = 512;

// The five result messages, in their stored order.
enum MessageIndex : int {
  MESSAGE_FILE_FAILED = 0,
  MESSAGE_CONTROL_FAILED = 1,
  MESSAGE_CHECKSUM_MISMATCH = 2,
  MESSAGE_COMM_FAILED = 3,
  MESSAGE_ABORTED = 4,
};
std::string_view result_message(int index);
void print_message(int index);

// One argument read by its kind's rule: the number it holds, or what is wrong with it.
// Hexadecimal kinds take the digits 0-9, A-F, a-f, optionally after "$", "0x" or "0X";
// decimal kinds take the digits 0-9 alone. An empty text, any other character and a value
// outside the kind's range are refused. A text argument is always fine and reads as 0.
struct ArgumentReading {
  std::uint32_t value = 0;
  std::string problem;  // empty when the argument is fine
};
ArgumentReading read_argument(ArgumentKind kind, std::string_view text);

// The program's name in lowercase, from the banner's first word up to its dot.
std::string program_name_of(std::string_view banner);
std::string_view program_name();
void set_program_name(std::string_view name);
// "ostmem: ", or nothing before begin_tool named the program.
std::string program_prefix();

// The one line on standard error that explains a failure, beside its fixed message:
// "<program>: <facts>. <remedy>" and, when given, `more` (what became of a download).
std::string explanation_line(Failure failure, std::string_view facts, std::string_view more = {});
// The same line for a named program (tests, and anything that reports for another program).
std::string explanation_line(std::string_view program, Failure failure, std::string_view facts,
                             std::string_view more = {});
// Ends the run with a failure of the table: its message (on standard output; the port
// library's in a message box), the explanation line, the key wait of its row (only with a
// terminal) and its exit status. A download that failed is settled first.
[[noreturn]] void fail(Failure failure, std::string_view facts);
// The facts of a file that cannot be used: "cannot use '<name>': <problem>".
std::string refusal_facts(const std::string& name, std::string_view problem);

// A tool's arguments, read in order: the numbers (0 for a text argument), or the first
// argument that is wrong as one line for standard error naming it and saying what is wrong.
// A rectangle's width and height are also checked against the edge before them, so the
// rectangle ends inside video memory.
struct ToolArguments {
  std::vector<std::uint32_t> values;
  std::string problem_line;  // empty when every argument is fine
  std::uint32_t operator[](std::size_t index) const {
    return index < values.size() ? values[index] : 0;
  }
};
ToolArguments read_arguments(std::span<const ToolArgument> arguments,
                             std::span<const char* const> texts);

// Prints the banner line. When the argument count differs from the tool's, or an argument is
// wrong, prints the usage text (and for a wrong argument its line on standard error), waits
// for a key and exits with 4, before any file or port is touched. `argc` and `argv` are
// main's own. Returns the numbers the arguments hold, by position after the program name.
ToolArguments begin_tool(const ToolInfo& tool, int argc, const char* const* argv);

// The tool's one file. Both return false when the file cannot be opened or created. A
// download is written to `<name>.part` and put in place of `name` only when the run ends
// with success (finish_tool); a failed run leaves `name` as it was and keeps the bytes that
// arrived in the .part file (saying so on standard error), or removes it when none did.
// Only a regular file is opened as input: a FIFO, device or folder is refused at once.
[[nodiscard]] bool open_input_file(const std::string& name);
[[nodiscard]] bool create_output_file(const std::string& name);
// What is wrong after open_input_file failed, as the facts of a file failure: the system's
// reason, or what the name is when it is not a regular file.
std::string input_open_problem();
// Opens or creates the tool's file, and on failure ends the run with the file failure,
// naming the file and the system's reason.
void open_input_file_or_exit(const std::string& name);
void create_output_file_or_exit(const std::string& name);
platform::File& tool_file();
// Byte access to the tool's file during a transfer. A read at the end of the file or a
// failed read gives nothing; read_failed() tells the two apart.
[[nodiscard]] std::optional<std::uint8_t> read_file_byte();
bool read_failed();
[[nodiscard]] bool write_file_byte(std::uint8_t byte);
// Writes out what is buffered for the tool's file; false when any write failed.
[[nodiscard]] bool flush_tool_file();
// Ends the run with the file failure. Without facts they come from the tool's file: which
// file could not be read or written, and the system's reason.
[[noreturn]] void report_file_failure();
[[noreturn]] void report_file_failure(std::string_view facts);
// A file the tool cannot use: the file failure with refusal_facts.
[[noreturn]] void refuse_file(const std::string& name, std::string_view problem);
// Ends a download that failed: the file is closed, and its .part file is kept when bytes
// had arrived, or removed. Returns the sentence that says what was kept (empty when
// nothing was); settle_failed_download prints it on standard error itself.
std::string settle_failed_download_quietly();
void settle_failed_download();
// That sentence, with a line end.
std::string kept_download_message(std::uint64_t bytes, const std::string& target);

// Binds the port functions, selects the adapter and sets the port.
void connect_link(std::uint8_t link_type, std::uint16_t port);

// Busy-waits until a key is waiting (the key is not read), after saying so on standard
// error (kKeyPrompt). Returns at once without a terminal, so scripts never hang.
void wait_for_key();
inline constexpr std::string_view kKeyPrompt = "Press a key to end.\n";
// Called by exit_tool before the file is closed (ostrun's host services close their files).
void set_exit_cleanup(void (*cleanup)());
// Closes everything the tool holds and ends the process.
[[noreturn]] void exit_tool(int code);
// 0 returns. Any other code ends the run with its failure (fail), the facts taken from the
// link record: 1 prints the abort message and exits at once; 2, 3 and 4 print their
// message, wait for a key and exit with the code.
void report_result(Result result);
// Ends the run with the failure of a result code and facts the tool knows itself.
[[noreturn]] void fail_with_result(Result result, std::string_view facts);
// leave_mode with its report, the tool's file written out and closed, exit 0. A file that
// cannot be written out completely is reported with the file message.
[[noreturn]] void finish_tool();

// The progress display: a 72-column ruler, then exactly 72 marks over the transfer.
struct Progress {
  std::uint64_t counter = 0;
  std::uint32_t total = 0;
};
void print_progress_ruler();
void advance_progress(Progress& progress);
// Ends the marks' line.
void end_progress_line();

// Body transfers between the console and the tool's file, one byte per step: every byte's
// result is reported at once and the progress display advances after it.
enum class ShortFile {
  pad_with_zeros,  // a file that ends early gives zero bytes, so the announced count is met
  is_a_failure,    // a file that ends early ends the run with the file message
};
// Sends `count` bytes from the file; a failed read ends the run with the file message.
// `samples`, when given, keeps the bytes its confirmation compares.
void send_body_from_file(std::uint32_t count, Progress& progress, ShortFile when_short,
                         BodySamples* samples = nullptr);
// Receives `count` bytes into the file; a failed write ends the run with the file message.
void receive_body_to_file(std::uint32_t count, Progress& progress, BodySamples* samples = nullptr);

// The outcome of a transfer's confirmation: 0 returns. A mismatch leaves the firmware mode
// (every command before it ended properly) and ends the run with the checksum failure and
// `facts`; any other result ends it as report_result does.
void report_confirmation(Result result, std::string_view facts);

}  // namespace ost::link
