// linkcheck LINK PORT MODE ROUNDS FILE: a minimal transfer tool on the tool frame. It enters
// and leaves a firmware mode ROUNDS times with a progress display, writes the number of
// rounds done to FILE, and ends like every transfer tool does. Used by the link and frame
// tests and by the demonstration.
#include <string>

#include "ost/link/frame.hpp"

using namespace ost::link;

int main(int argc, char** argv) {
  static constexpr ToolArgument kArguments[] = {
      {"link", ArgumentKind::link},   {"port", ArgumentKind::port}, {"mode", ArgumentKind::byte},
      {"rounds", ArgumentKind::word}, {"file", ArgumentKind::text},
  };
  const ToolInfo tool{"LINKCHECK for ostrel (test tool)", kArguments,
                      "linkcheck link port mode rounds file\r\n"};
  const ToolArguments args = begin_tool(tool, argc, argv);
  const auto link = static_cast<std::uint8_t>(args[0]);
  const auto port = static_cast<std::uint16_t>(args[1]);
  const auto mode = static_cast<std::uint8_t>(args[2]);
  const std::uint32_t rounds = args[3];
  create_output_file_or_exit(argv[5]);
  connect_link(link, port);

  Progress progress{0, rounds};
  print_progress_ruler();
  for (std::uint32_t i = 0; i < rounds; ++i) {
    report_result(enter_mode(mode));
    report_result(leave_mode());
    advance_progress(progress);
  }
  end_progress_line();
  for (char c : std::to_string(rounds)) {
    if (!write_file_byte(static_cast<std::uint8_t>(c))) report_file_failure();
  }
  report_result(enter_mode(mode));
  finish_tool();
}
