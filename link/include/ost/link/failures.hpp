// Every way a transfer tool's run can fail, in one table: the fixed message on standard
// output, the exit status, whether the tool waits for a key, what it means and what the
// user can do. The frame reports every failure from it, and the README's table of failures
// is checked against it, so the tools and the documentation cannot drift apart.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ost/link/link.hpp"

namespace ost::link {

enum class Failure : int {
  file_failed,        // a file could not be used
  control_failed,     // the firmware refused a command
  checksum_mismatch,  // bytes were garbled on the way
  comm_failed,        // a wrong answer, or silence without a terminal
  aborted,            // the A key
  port_library,       // the port library cannot be loaded or lacks a function
  port_unreachable,   // the port library cannot reach the port, or the port fails
  usage,              // wrong arguments
};

enum class KeyWait {
  none,           // ends at once
  with_terminal,  // waits for a key when a terminal is there
};

struct FailureRow {
  Failure failure;
  // The fixed text on standard output (UTF-8 here, shown in the console's encoding), or, in
  // parentheses, what stands in for one.
  std::string_view message;
  std::string_view windows_message;  // when Windows shows another text (else empty)
  int exit_status;
  int status_during_run;  // another status when the failure comes during a run (else 0)
  KeyWait key_wait;
  std::string_view meaning;         // what happened
  std::string_view remedy;          // what the user can do
  std::string_view windows_remedy;  // when Windows needs another remedy (else empty)
};

std::span<const FailureRow> failure_table();
const FailureRow& failure_row(Failure failure);
// The message and the remedy of the row on this platform.
std::string_view failure_message(const FailureRow& row);
std::string_view failure_remedy(const FailureRow& row);
// The failure a nonzero result code stands for.
Failure failure_of_result(Result result);

// What a command does, by its command byte and the firmware mode asked for before it (as
// "card download"); empty for a byte the mode does not know.
std::string command_name(std::uint8_t mode, std::uint8_t command);
// The step of the link record with the adapter and port: "the greeting of command 0x01
// (entering firmware mode 1) on XLink at port 0x378".
std::string link_step_text(const LinkRecord& record);
// The facts of a link failure from the link record: the step, the adapter and port, and
// what went wrong there.
std::string link_failure_facts(Result result, const LinkRecord& record);

// The README's table of failures, as Markdown rows (header first), made from the table.
std::string failure_table_markdown();

}  // namespace ost::link
