// Host services: after a program has been started with the hooks on, ostrun serves the
// program's requests (console text, keyboard lines, files and directory searches on the PC)
// until the program ends the session. The bytes of each request are in host_protocol.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ost/link/failures.hpp"
#include "ost/link/host_protocol.hpp"
#include "ost/link/link.hpp"

namespace ost::ostrun {

inline constexpr std::size_t kFileSlots = 256;
inline constexpr std::size_t kBlockSize = link::kHostBlockSize;
// Names from the console keep at most this many bytes before their zero byte; a longer
// name is still taken to its zero byte and its request fails.
inline constexpr std::size_t kMaxNameLength = 511;

// The request kinds and reply status bytes, as both ends of the link name them.
using link::HostStatus;
using link::RequestKind;
using enum link::HostStatus;
using enum link::RequestKind;

// Turns a name from the console into a PC path. The default is the platform's: on Windows
// the name unchanged, elsewhere the console's '\' separators turned into '/' (leaving the
// second byte of a Shift-JIS character alone); tests and the fuzz target put a mapper here
// that keeps every name inside a scratch folder.
using NameMapper = std::string (*)(std::string_view console_name);
void set_name_mapper(NameMapper mapper);
std::string native_name(std::string_view console_name);

// Where getc takes its input from, one line per call: the bytes typed, ending in a line feed
// when the user typed one; a line without one is the last (the input ended after it);
// nothing at the end of input. The platform's line input by default; tests and the fuzz
// target replace it.
using LineReader = std::optional<std::string> (*)();
void set_line_reader(LineReader reader);

// Closes every open slot of the file table and the directory search, and forgets any
// buffered keyboard input. Called before hook mode, after it, and on every exit while it
// runs.
void close_host_state();
// Number of slots holding an open file.
std::size_t open_file_count();

// The program's writes whose data did not all reach the PC: write requests that failed (a
// block that arrived garbled, a file that did not take a block, a handle that is not open)
// and closes whose file reported an error. Counted from the start of run_hook_mode.
struct LostWrites {
  std::uint64_t count = 0;
  // What the first one makes of the run: checksum_mismatch for a garbled block, file_failed
  // for the others.
  link::Failure first_failure = link::Failure::file_failed;
  std::string first;  // the first one's request and reason, as its line gives them
};
const LostWrites& lost_writes();

// Serves requests until the program's exit request or Escape typed for a getc (both give
// the result of the last send, 0 normally), a wrong greeting answer (2) or a failing link
// operation (its result; 1 for the A key).
link::Result run_hook_mode();

}  // namespace ost::ostrun
