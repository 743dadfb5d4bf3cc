// Directory searches and file attributes the way a DOS-style program sees them: a search
// pattern whose last part may hold the wildcards '*' and '?', matched as the Windows file
// search matches them (case-insensitively, "*.*" taking every name, "*." names without a
// dot), and the attribute bits read-only, hidden and directory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ost::platform {

// DOS attribute bits.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrDirectory = 0x10;

// Whether `name` matches the wildcard `pattern` (one path component each).
bool dos_wildcard_match(std::string_view pattern, std::string_view name);

struct DirEntry {
  std::string name;         // the entry's full name, without its folder
  std::uint8_t attributes;  // kAttr* bits
  std::uint64_t size;       // 0 for folders
};

// The attributes of an existing file or folder. POSIX: read-only when nobody may write it,
// hidden when its name starts with a dot (not "." and ".."), directory for folders.
// Windows: the file system's own attributes (read-only, hidden, system, directory).
std::optional<std::uint8_t> file_attributes(const std::string& path);
bool is_directory(const std::string& path);
// True when the path names an existing plain file (not a folder, device or pipe).
bool is_regular_file(const std::string& path);
// Takes every write permission away (the read-only attribute).
[[nodiscard]] bool make_read_only(const std::string& path);
// Moves a file or folder, also into another folder; fails when the target exists. A symbolic
// link is moved as the link itself, never replaced by what it leads to. POSIX: a plain file
// moves to another file system too, by a copy that is put in place only when it is complete,
// after which the original is removed; when a step fails the original stays and no part of
// the copy is left. A symbolic link or a folder does not move to another file system (a copy
// would not be the link; Windows: neither moves a file there). On failure `why` (when given)
// tells the reason.
[[nodiscard]] bool move_file(const std::string& from, const std::string& to,
                             std::string* why = nullptr);

// The existing file or folder that a name typed without regard to letter case means, as on
// a file system that ignores case. POSIX: each part of the path (its folders, and its last
// part when `last_part` is set) stays as typed when an entry of exactly that name exists,
// and otherwise becomes the one entry of its folder whose name differs only in the case of
// ASCII letters (never inside a Shift-JIS double-byte character); when several entries
// match, the name is ambiguous. From the first part that nothing matches on, the rest stays
// as typed, so a new file keeps the case it was given. Windows: the path unchanged (its file
// systems ignore case themselves).
struct CaseLookup {
  std::string path;
  bool ambiguous = false;
};
CaseLookup find_any_case(const std::string& path, bool last_part = true);

// One search over the entries of a folder whose names match a pattern such as
// "dir/*.txt" (no folder part: the current folder). POSIX: the matching entries are taken
// as one snapshot, "." and ".." first, then the rest in byte order of their names. Windows:
// the system's own file search (FindFirstFileA), in its order, with full (not short) names.
class DirSearch {
 public:
  DirSearch();
  ~DirSearch();
  DirSearch(DirSearch&& other) noexcept;
  DirSearch& operator=(DirSearch&& other) noexcept;
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  // Nothing when the folder cannot be read or no name matches.
  static std::optional<DirSearch> start(const std::string& pattern);
  // The next matching entry; nothing when they have run out. An entry that vanished since
  // the search started is skipped.
  std::optional<DirEntry> next();

  struct State;  // the platform's search state

 private:
  std::unique_ptr<State> state_;
};

}  // namespace ost::platform
