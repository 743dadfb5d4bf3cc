// The recording program's system-dependent parts.
#pragma once

#include <string>

namespace ost::test::recorder {

// How the program was started: POSIX "leader" when it leads its own session (no terminal
// of the starter's), else "member"; Windows "console" when it has a console, else
// "no-console".
std::string role();

// Appends one whole line to the log at `path`, creating it if need be. Recorders running side
// by side append to the same log: no line may overwrite or split another.
void append_line(const char* path, const std::string& line);

// Runs argv[0] with the arguments after it in place of this program (POSIX), and returns only
// when that fails, with 127; Windows has no terminal emulator to stand in for, so 127 at once.
int run_in_place(char** argv);

}  // namespace ost::test::recorder
