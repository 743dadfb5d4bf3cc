// What a file turns into on the command lines: the tail filter that decides whether an entry
// applies to a file, the eight file variables, their expansion into a field, and the split
// of an expanded command line into the words of the program to start.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ost/launcher/code_page.hpp"

namespace ost::launcher {

// The folders that do not depend on the file.
struct SystemDirs {
  std::string windows;  // the system's program folder
  std::string desktop;  // the user's desktop folder
  std::string process;  // the folder of the launcher's own executable
};

struct FileVariables {
  std::string windows, process, desktop;
  std::string path;  // the file's path unchanged
  std::string dir;   // up to, not including, the last separator; empty without one
  std::string name;  // after the last separator; the whole path without one
  std::string base;  // the name up to, not including, its last dot; the whole name without one
  std::string ext;   // the name from its last dot on, dot included; empty without one
};

FileVariables file_variables(std::string_view path, const SystemDirs& dirs,
                             PathStyle style = native_style());

// The folder of a program from its full path: cut before the last separator, empty without
// one.
std::string directory_of(std::string_view path, PathStyle style = native_style());

// True when the file passes the filter: an empty filter passes everything; otherwise one of
// its pieces (split at "|") must end the path. A piece counts only when it is not empty and
// shorter than the path; ASCII letters compare without regard to case, all other bytes
// exactly.
bool passes_tail_filter(std::string_view filter, std::string_view path,
                        CodePage cp = native_style().code_page);

// An expanded field. Each byte of `text` has a byte in `from_value`: nonzero when it came
// from a variable's value, zero when it was written in the field itself.
struct ExpandedText {
  std::string text;
  std::string from_value;
};

// Replaces the variables in eight passes, in the order %windows%, %process%, %desktop%,
// %path%, %dir%, %name%, %base%, %ext%; text written by one pass is scanned by the later
// passes. Names are matched case-sensitively; any other "%" stays. Nothing when the field,
// or the text after any pass, is longer than kTextMax bytes: such a field is refused rather
// than cut, since a cut path could name another file.
std::optional<ExpandedText> expand(std::string_view field, const FileVariables& vars);

// Splits an expanded command line into words: blanks and tabs separate words, a double
// quote written in the field starts or ends a quoted part (where blanks are kept) and is
// removed. Bytes that came from a variable's value never act as quotes, so a file name
// holding a double quote cannot end the quoting of the field around it. An empty quoted
// part ("") is an empty word. No other character is special.
std::vector<std::string> split_words(const ExpandedText& line);

}  // namespace ost::launcher
