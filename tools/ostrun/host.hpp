// Host services: after a program has been started with the hooks on, ostrun serves the
// program's requests (console text, keyboard lines, files and directory searches on the PC)
// until the program ends the session. Every request starts with a greeting from the PC
// (P/d, R/o) and a kind byte from the console; numbers travel most significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ost/link/link.hpp"

namespace ost::ostrun {

inline constexpr std::size_t kFileSlots = 256;
inline constexpr std::size_t kBlockSize = 4096;
// Names from the console keep at most this many bytes before their zero byte; a longer
// name is still taken to its zero byte and its request fails.
inline constexpr std::size_t kMaxNameLength = 511;

// Request kinds.
enum RequestKind : std::uint8_t {
  REQUEST_PUTC = 1,
  REQUEST_GETC = 2,
  REQUEST_OPEN = 3,
  REQUEST_CREAT = 4,
  REQUEST_READ = 5,
  REQUEST_WRITE = 6,
  REQUEST_SEEK = 7,
  REQUEST_CLOSE = 8,
  REQUEST_DELETE = 9,
  REQUEST_RENAME = 10,
  REQUEST_FINDFIRST = 11,
  REQUEST_FINDNEXT = 12,
  REQUEST_CHDIR = 13,
  REQUEST_CURDIR = 14,
  REQUEST_CHDRV = 15,
  REQUEST_CURDRV = 16,
  REQUEST_EXIT = 17,
};

// Status bytes of the replies (Windows system error numbers, and 0xFF for a block sum).
enum HostStatus : std::uint8_t {
  STATUS_OK = 0x00,
  STATUS_INVALID_FUNCTION = 0x01,
  STATUS_FILE_NOT_FOUND = 0x02,
  STATUS_PATH_NOT_FOUND = 0x03,
  STATUS_TOO_MANY_OPEN_FILES = 0x04,
  STATUS_ACCESS_DENIED = 0x05,
  STATUS_INVALID_HANDLE = 0x06,
  STATUS_INVALID_ACCESS = 0x0C,
  STATUS_INVALID_DRIVE = 0x0F,
  STATUS_NO_MORE_FILES = 0x12,
  STATUS_WRITE_FAULT = 0x1D,  // the PC file did not take a block
  STATUS_READ_FAULT = 0x1E,   // the PC file could not be read
  STATUS_BAD_SUM = 0xFF,
};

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

// Serves requests until the program's exit request or Escape typed for a getc (both give
// the result of the last send, 0 normally), a wrong greeting answer (2) or a failing link
// operation (its result; 1 for the A key).
link::Result run_hook_mode();

}  // namespace ost::ostrun
