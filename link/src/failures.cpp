// The table of failures and the plain-English facts of a link failure.
#include "ost/link/failures.hpp"

#include <array>
#include <cstdio>

#include "ost/platform/system.hpp"

namespace ost::link {

namespace {

constexpr std::string_view kLinkRemedy =
    "Check that the console is on and shows the firmware menu, that the cable sits firmly at "
    "both ends, and that link and port name your adapter and its I/O address (FreeWing needs "
    "the port in PS/2, EPP or ECP mode in the PC's firmware setup); then try again.";

constexpr std::array<FailureRow, 8> kTable = {{
    {Failure::file_failed, "ファイル関係で失敗しました\r\n", "", 4, 0, KeyWait::with_terminal,
     "the file could not be opened, created, read, written or put in place, or is not of the "
     "kind or size the transfer needs",
     "Check the file's name and folder, that you may read or write there, the free space, and "
     "that the file is of the right kind and size.",
     ""},
    {Failure::control_failed, "制御に失敗しました\r\n", "", 4, 0, KeyWait::with_terminal,
     "the firmware refused a command (its status byte was not 0), or the card does not hold "
     "what was written",
     "Check that the console shows the firmware menu (for ostram's mode 1: that the game "
     "runs), that a card is in the slot named and has room; then try again.",
     ""},
    {Failure::checksum_mismatch, "チェックサムが一致しませんでした\r\n", "", 3, 0,
     KeyWait::with_terminal,
     "bytes were garbled on the way: the console's checksum differs from the PC's, or reading "
     "the console again found other bytes than were sent or received",
     "Check the cable and its plugs, and the port mode for FreeWing (PS/2, EPP or ECP); then "
     "try again.",
     ""},
    {Failure::comm_failed, "通信に失敗しました\r\n", "", 2, 0, KeyWait::with_terminal,
     "the console answered with a wrong byte, or, run without a terminal, did not answer "
     "within the link time-out (OST_LINK_TIMEOUT)",
     kLinkRemedy, ""},
    {Failure::aborted, "強制終了しました\r\n", "", 1, 0, KeyWait::none,
     "you pressed A while the tool waited for the console",
     "Nothing to mend; if the next run gets no answer, the console still waits inside the "
     "stopped command: reset it to the firmware menu.",
     ""},
    {Failure::port_library, "libinpout32.so not found", "inpout32.dll not found", 1, 0,
     KeyWait::with_terminal,
     "the port library could not be loaded, or lacks DlPortReadPortUchar or "
     "DlPortWritePortUchar",
     "Keep libinpout32.so, built with the tools, in the programs' folder, or name a port "
     "library in OSTREL_PORT_LIBRARY.",
     "Put inpoutx64.dll or inpout32.dll beside the programs (a 64-bit tool cannot load a "
     "32-bit-only driver)."},
    {Failure::port_unreachable, "(the port library's line on standard error)", "", 1, 2,
     KeyWait::with_terminal,
     "the port library cannot reach the port at that address, or a port call failed during "
     "the run (status 2)",
     "Do what its line says: load parport_pc and ppdev, join the lp group, unload lp, set the "
     "port mode, or give the right address (see \"With the hardware on Linux\").",
     ""},
    {Failure::usage, "(the usage text)", "", 4, 0, KeyWait::with_terminal,
     "a wrong number of arguments, or an argument that is not a number its field can hold (a "
     "line on standard error names it)",
     "Give the arguments the usage text lists.", ""},
}};

struct CommandName {
  std::uint8_t mode;
  std::uint8_t command;
  std::string_view name;
};

constexpr std::array<CommandName, 17> kCommands = {{
    {0, 0x03, "end of the hook session"},
    {0, 0x04, "hooks on or off"},
    {0, 0x13, "hook installation"},
    {0, 0x14, "memory upload"},
    {0, 0x15, "memory download"},
    {0, 0x16, "program start"},
    {0, 0x1A, "cheat list upload"},
    {0, 0x1B, "cheat list download"},
    {1, 0x14, "card download"},
    {1, 0x15, "card upload"},
    {1, 0x17, "card directory"},
    {1, 0x19, "card file write"},
    {1, 0x1A, "card file removal"},
    {2, 0x11, "video memory download"},
    {2, 0x12, "video memory upload"},
    {6, 0x17, "in-game memory download"},
    {6, 0x18, "in-game memory upload"},
}};

std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// A byte with its character when it is a printable ASCII one: 0x64 ('d').
std::string byte_text(std::uint8_t b) {
  std::string s = hex(b, 2);
  if (b >= 0x21 && b <= 0x7E) s += std::string(" ('") + static_cast<char>(b) + "')";
  return s;
}

std::string step_text(const LinkRecord& r) {
  std::string command = "command " + hex(r.command, 2);
  const std::string name = command_name(r.mode, r.command);
  if (!name.empty()) command += " (" + name + ")";
  switch (r.step) {
    case LinkStep::none:
      return "the link";
    case LinkStep::greeting:
      return "the greeting of " + command;
    case LinkStep::command:
      return command;
    case LinkStep::body:
      return "the body of " + command + " after " + std::to_string(r.body_bytes) + " bytes";
    case LinkStep::closing:
      return "the closing of " + command;
    case LinkStep::host_request:
      return "a request of the running program";
  }
  return "the link";
}

std::string markdown_cell(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c == '|') s += '\\';
    s += c;
  }
  return s;
}

std::string message_cell(std::string_view message) {
  std::string m(message);
  if (m.ends_with("\r\n")) m.resize(m.size() - 2);
  if (m.starts_with("(")) return markdown_cell(m);
  return "`" + m + "`";
}

}  // namespace

std::span<const FailureRow> failure_table() {
  return kTable;
}

const FailureRow& failure_row(Failure failure) {
  for (const FailureRow& row : kTable)
    if (row.failure == failure) return row;
  return kTable[0];
}

std::string_view failure_message(const FailureRow& row) {
  return platform::kWindows && !row.windows_message.empty() ? row.windows_message : row.message;
}

std::string_view failure_remedy(const FailureRow& row) {
  return platform::kWindows && !row.windows_remedy.empty() ? row.windows_remedy : row.remedy;
}

Failure failure_of_result(Result result) {
  switch (result) {
    case RESULT_ABORTED:
      return Failure::aborted;
    case RESULT_COMM_FAILED:
      return Failure::comm_failed;
    case RESULT_CHECKSUM_MISMATCH:
      return Failure::checksum_mismatch;
    default:
      return Failure::control_failed;
  }
}

std::string command_name(std::uint8_t mode, std::uint8_t command) {
  if (command == 0x01) return "entering firmware mode " + std::to_string(mode);
  if (command == 0x02) return "leaving the firmware mode";
  for (const CommandName& c : kCommands)
    if (c.mode == mode && c.command == command) return std::string(c.name);
  return {};
}

std::string link_step_text(const LinkRecord& record) {
  return step_text(record) + " on " + link_place();
}

std::string link_failure_facts(Result result, const LinkRecord& record) {
  const std::string step = step_text(record);
  const std::string place = link_place();
  switch (record.fault) {
    case LinkFault::wrong_byte:
      return step + " on " + place + " got " + byte_text(record.received) + " where " +
             byte_text(record.expected) + " was due";
    case LinkFault::status:
      return "the console refused " + step + " on " + place + " with status " +
             hex(record.received, 2);
    case LinkFault::checksum:
      if (record.short_sum) {
        return step + " on " + place + ": the console's checksum is " + hex(record.console_sum, 2) +
               ", the low 8 bits of the PC's are " + hex(record.pc_sum, 2);
      }
      return step + " on " + place + ": the console's checksum is " + hex(record.console_sum, 4) +
             ", the PC's is " + hex(record.pc_sum, 4);
    case LinkFault::silent:
      return step + " on " + place + " got no answer for " + std::to_string(record.silent_seconds) +
             " s, and without a terminal no A can end the wait (" + kLinkTimeoutVariable +
             " sets the time in seconds)";
    case LinkFault::none:
      break;
  }
  if (result == RESULT_ABORTED) return "stopped with the A key during " + step + " on " + place;
  return step + " on " + place + " failed";
}

std::string failure_table_markdown() {
  std::string s =
      "| message | status | meaning | what to do |\n"
      "|---|---|---|---|\n";
  for (const FailureRow& row : kTable) {
    std::string message = message_cell(row.message);
    if (!row.windows_message.empty()) {
      message += " (Linux); " + message_cell(row.windows_message) + " in a message box (Windows)";
    }
    std::string status = std::to_string(row.exit_status);
    if (row.status_during_run != 0)
      status += " (" + std::to_string(row.status_during_run) + " during a run)";
    std::string remedy(row.remedy);
    if (!row.windows_remedy.empty())
      remedy = "Linux: " + remedy + " Windows: " + std::string(row.windows_remedy);
    if (row.key_wait == KeyWait::none) remedy += " (No key wait.)";
    s += "| " + message + " | " + status + " | " + markdown_cell(row.meaning) + " | " +
         markdown_cell(remedy) + " |\n";
  }
  return s;
}

}  // namespace ost::link
