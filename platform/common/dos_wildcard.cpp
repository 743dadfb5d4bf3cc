#include "common/dos_wildcard.hpp"

#include <algorithm>
#include <vector>

#include "ost/platform/dir_search.hpp"

namespace ost::platform {

namespace {

// The wildcard pattern after the translation DOS-style searches make: '?' becomes a
// question mark that also matches nothing before a dot or the end ('>'), '*' before a dot
// becomes a star that stops at the name's last dot ('<'), and a dot before a wildcard or
// at the end becomes a dot that also matches the end of the name ('"').
constexpr char kDosStar = '<';
constexpr char kDosQm = '>';
constexpr char kDosDot = '"';

std::string translate(std::string_view pattern) {
  if (pattern == "*.*") return "*";
  std::string out(pattern);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (pattern[i] == '?') {
      out[i] = kDosQm;
    } else if (pattern[i] == '*' && next == '.') {
      out[i] = kDosStar;
    } else if (pattern[i] == '.' && (next == '?' || next == '*' || next == '\0')) {
      out[i] = kDosDot;
    }
  }
  return out;
}

char fold(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Matching over the translated pattern, as a set of pattern positions advanced one name
// character at a time (no backtracking, so hostile patterns cost at most
// pattern length x name length steps).
bool match_translated(const std::string& p, std::string_view name) {
  const std::size_t last_dot = name.rfind('.');
  std::vector<char> cur(p.size() + 1, 0), nxt(p.size() + 1, 0);
  // Adds position `i` and every position reachable from it without taking a character.
  auto close = [&](std::vector<char>& set, std::size_t i, std::size_t at) {
    while (i < p.size()) {
      if (set[i]) return;
      set[i] = 1;
      const char c = p[i];
      const bool at_end = at == name.size();
      if (c == '*' || c == kDosStar) {
        ++i;  // may match nothing
      } else if (c == kDosQm && (at_end || name[at] == '.')) {
        ++i;  // matches nothing before a dot or the end
      } else if (c == kDosDot && at_end) {
        ++i;  // matches the end of the name
      } else {
        return;
      }
    }
    set[p.size()] = 1;
  };
  close(cur, 0, 0);
  for (std::size_t at = 0; at < name.size(); ++at) {
    std::fill(nxt.begin(), nxt.end(), 0);
    const char ch = name[at];
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (!cur[i]) continue;
      const char c = p[i];
      if (c == '*') {
        close(nxt, i, at + 1);
      } else if (c == kDosStar) {
        // Takes any character except the name's last dot.
        if (!(ch == '.' && at == last_dot)) close(nxt, i, at + 1);
      } else if (c == kDosQm) {
        // Any one character but a dot (at a dot it has already matched nothing).
        if (ch != '.') close(nxt, i + 1, at + 1);
      } else if (c == kDosDot) {
        if (ch == '.') close(nxt, i + 1, at + 1);
      } else if (fold(c) == fold(ch)) {
        close(nxt, i + 1, at + 1);
      }
    }
    std::swap(cur, nxt);
  }
  return cur[p.size()] != 0;
}

}  // namespace

DosPattern::DosPattern(std::string_view pattern) : translated_(translate(pattern)) {}

bool DosPattern::matches(std::string_view name) const {
  return match_translated(translated_, name);
}

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
  return DosPattern(pattern).matches(name);
}

}  // namespace ost::platform
