// The lines a tool prints on standard error when a run fails, made from the link library's
// table of failures, for tests that compare a tool's whole output.
#pragma once

#include <string>
#include <string_view>

#include "ost/link/frame.hpp"
#include "tool_runner.hpp"

namespace ost::test {

// The key prompt, as it shows in a run's output: only a run on a terminal waits for a key.
inline std::string key_prompt(bool terminal = true) {
  return terminal && can_type_keys() ? std::string(link::kKeyPrompt) : std::string();
}

// The explanation line of a failure and, for a failure that waits, the key prompt.
inline std::string failure_lines(std::string_view program, link::Failure failure,
                                 std::string_view facts, std::string_view kept = {},
                                 bool terminal = true) {
  const bool waits = link::failure_row(failure).key_wait == link::KeyWait::with_terminal;
  return link::explanation_line(program, failure, facts, kept) +
         (waits ? key_prompt(terminal) : std::string());
}

// A refused file: the file failure naming the file and the problem.
inline std::string refusal_lines(std::string_view program, const std::string& path,
                                 std::string_view problem, bool terminal = true) {
  return failure_lines(program, link::Failure::file_failed, link::refusal_facts(path, problem), {},
                       terminal);
}

}  // namespace ost::test
