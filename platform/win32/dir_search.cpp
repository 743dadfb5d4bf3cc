#include "ost/platform/dir_search.hpp"

#include <windows.h>

#include "win32/system_error.hpp"

namespace ost::platform {

namespace {

// The DOS attribute bits among the system's attributes; the others (archive, normal,
// compressed ...) have no meaning for the tools.
constexpr DWORD kDosAttributeBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory;

// The attributes SetFileAttributesA accepts.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::uint8_t dos_bits(DWORD attributes) {
  return static_cast<std::uint8_t>(attributes & kDosAttributeBits);
}

DirEntry entry_of(const WIN32_FIND_DATAA& data) {
  DirEntry e{data.cFileName, dos_bits(data.dwFileAttributes), 0};
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    e.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return e;
}

}  // namespace

struct DirSearch::State {
  State() = default;
  ~State() {
    if (handle != INVALID_HANDLE_VALUE) ::FindClose(handle);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA data{};
  bool data_unread = false;  // `data` holds the first entry, not yet handed out
};

DirSearch::DirSearch() = default;
DirSearch::~DirSearch() = default;
DirSearch::DirSearch(DirSearch&& other) noexcept = default;
DirSearch& DirSearch::operator=(DirSearch&& other) noexcept = default;

std::optional<std::uint8_t> file_attributes(const std::string& path) {
  const DWORD a = ::GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return dos_bits(a);
}

bool is_directory(const std::string& path) {
  const DWORD a = ::GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_regular_file(const std::string& path) {
  const DWORD a = ::GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES &&
         (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool make_read_only(const std::string& path) {
  const DWORD a = ::GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  return ::SetFileAttributesA(path.c_str(), (a & kSettableAttributes) | FILE_ATTRIBUTE_READONLY) !=
         0;
}

bool move_file(const std::string& from, const std::string& to, std::string* why) {
  // Without MOVEFILE_REPLACE_EXISTING the system refuses an existing target, and without
  // MOVEFILE_COPY_ALLOWED it moves nothing to another volume. A symbolic link moves as the
  // link itself.
  if (::MoveFileA(from.c_str(), to.c_str()) != 0) return true;
  if (why != nullptr) *why = win32::last_error_text();
  return false;
}

std::optional<DirSearch> DirSearch::start(const std::string& pattern) {
  // A pattern without a name part ("dir\") names no entries, as the system's search has it.
  if (pattern.empty() || pattern.back() == '\\' || pattern.back() == '/') return std::nullopt;
  auto st = std::make_unique<State>();
  st->handle = ::FindFirstFileA(pattern.c_str(), &st->data);
  if (st->handle == INVALID_HANDLE_VALUE) return std::nullopt;
  st->data_unread = true;
  DirSearch s;
  s.state_ = std::move(st);
  return s;
}

std::optional<DirEntry> DirSearch::next() {
  if (!state_) return std::nullopt;
  State& st = *state_;
  if (st.data_unread) {
    st.data_unread = false;
    return entry_of(st.data);
  }
  if (st.handle == INVALID_HANDLE_VALUE || !::FindNextFileA(st.handle, &st.data)) {
    // The entries have run out: the search is closed now rather than when it is destroyed.
    state_.reset();
    return std::nullopt;
  }
  return entry_of(st.data);
}

}  // namespace ost::platform
