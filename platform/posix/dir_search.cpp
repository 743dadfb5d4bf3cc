#include "ost/platform/dir_search.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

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

std::optional<DirEntry> describe(const std::string& folder, const std::string& name) {
  const std::string path = (folder.empty() ? std::string() : folder) + name;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) return std::nullopt;
  DirEntry e{name, 0, 0};
  if (S_ISDIR(st.st_mode)) {
    e.attributes |= kAttrDirectory;
  } else {
    e.size = static_cast<std::uint64_t>(st.st_size);
  }
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) e.attributes |= kAttrReadOnly;
  if (name.size() > 1 && name[0] == '.' && name != "..") e.attributes |= kAttrHidden;
  return e;
}

}  // namespace

struct DirSearch::State {
  std::string folder;  // with its trailing separator, empty for the current folder
  std::vector<std::string> names;
  std::size_t pos = 0;
};

DirSearch::DirSearch() = default;
DirSearch::~DirSearch() = default;
DirSearch::DirSearch(DirSearch&& other) noexcept = default;
DirSearch& DirSearch::operator=(DirSearch&& other) noexcept = default;

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
  return match_translated(translate(pattern), name);
}

std::optional<std::uint8_t> file_attributes(const std::string& path) {
  auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  auto e = describe(folder, name);
  if (!e) return std::nullopt;
  return e->attributes;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_read_only(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return ::chmod(path.c_str(), st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool move_file(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: check first (not atomic, but such file
  // systems are rare and the check keeps an existing file from being overwritten).
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::optional<DirSearch> DirSearch::start(const std::string& pattern) {
  const auto slash = pattern.rfind('/');
  auto st = std::make_unique<State>();
  std::string wildcard = pattern;
  if (slash != std::string::npos) {
    st->folder = pattern.substr(0, slash + 1);
    wildcard = pattern.substr(slash + 1);
  }
  if (wildcard.empty()) return std::nullopt;
  const std::string translated = translate(wildcard);
  DIR* dir = ::opendir(st->folder.empty() ? "." : st->folder.c_str());
  if (dir == nullptr) return std::nullopt;
  bool dot = false, dotdot = false;
  while (const dirent* d = ::readdir(dir)) {
    const std::string_view name = d->d_name;
    if (!match_translated(translated, name)) continue;
    if (name == ".") {
      dot = true;
    } else if (name == "..") {
      dotdot = true;
    } else {
      st->names.emplace_back(name);
    }
  }
  ::closedir(dir);
  std::sort(st->names.begin(), st->names.end());
  if (dotdot) st->names.insert(st->names.begin(), "..");
  if (dot) st->names.insert(st->names.begin(), ".");
  if (st->names.empty()) return std::nullopt;
  DirSearch s;
  s.state_ = std::move(st);
  return s;
}

std::optional<DirEntry> DirSearch::next() {
  if (!state_) return std::nullopt;
  State& st = *state_;
  while (st.pos < st.names.size()) {
    if (auto e = describe(st.folder, st.names[st.pos++])) return e;
  }
  return std::nullopt;
}

}  // namespace ost::platform
