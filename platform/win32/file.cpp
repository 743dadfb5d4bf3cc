#include "ost/platform/file.hpp"

#include <windows.h>

#include <algorithm>

#include "ost/platform/dir_search.hpp"
#include "win32/system_error.hpp"

namespace ost::platform {

namespace {

HANDLE handle_of(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// The largest count one ReadFile or WriteFile call is given.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// Opens with the access and disposition of `mode`. Every open lets other programs read the
// file meanwhile; a file the open creates may also be removed by name while it is open (an
// unfinished output is removed that way when a console event ends the process). The handle
// is not inherited by started programs.
// INVALID_HANDLE_VALUE on failure, with the reason in GetLastError().
HANDLE create_handle(const std::string& path, OpenMode mode, DWORD attributes) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case OpenMode::read:
      break;
    case OpenMode::write:
      access = GENERIC_WRITE;
      break;
    case OpenMode::read_write:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
    case OpenMode::create:
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case OpenMode::create_rw:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case OpenMode::open_or_create_rw:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    case OpenMode::create_new:
      access = GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
  }
  const DWORD share = disposition == CREATE_ALWAYS || disposition == CREATE_NEW
                          ? FILE_SHARE_READ | FILE_SHARE_DELETE
                          : FILE_SHARE_READ;
  return ::CreateFileA(path.c_str(), access, share, nullptr, disposition, attributes, nullptr);
}

}  // namespace

File File::open(const std::string& path, OpenMode mode) {
  File f;
  HANDLE h = create_handle(path, mode, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A folder cannot be opened as a file at all; say so rather than "access denied".
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (mode == OpenMode::read && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      f.error_ = "a folder, not a file";
      f.not_regular_ = true;
      return f;
    }
    f.not_found_ = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    ::SetLastError(error);
    f.error_ = win32::last_error_text();
    return f;
  }
  // An input is read to its end as data: a pipe, the console or another device has none,
  // and reading one may wait for ever.
  if (mode == OpenMode::read && ::GetFileType(h) != FILE_TYPE_DISK) {
    const bool pipe = ::GetFileType(h) == FILE_TYPE_PIPE;
    ::CloseHandle(h);
    f.error_ = pipe ? "a pipe, not a regular file" : "a device, not a regular file";
    f.not_regular_ = true;
    return f;
  }
  f.handle_ = reinterpret_cast<std::intptr_t>(h);
  return f;
}

File File::create_with_attributes(const std::string& path, std::uint8_t dos_attributes) {
  // The directory bit means nothing for a new file; the other three are the system's own
  // attribute bits.
  const DWORD wanted = dos_attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem);
  File f;
  HANDLE h = create_handle(path, OpenMode::create, wanted | FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) {
    f.error_ = win32::last_error_text();
    return f;
  }
  f.handle_ = reinterpret_cast<std::intptr_t>(h);
  return f;
}

std::optional<std::size_t> File::read(std::span<std::uint8_t> out) {
  if (handle_ == kNoHandle) return std::nullopt;
  DWORD got = 0;
  const auto want = static_cast<DWORD>(std::min(out.size(), kMaxTransfer));
  if (!::ReadFile(handle_of(handle_), out.data(), want, &got, nullptr)) {
    const DWORD e = ::GetLastError();
    // The writing end of a pipe has gone: the end of the data, as on POSIX.
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return 0;
    error_ = win32::system_error_text(e);
    return std::nullopt;
  }
  return static_cast<std::size_t>(got);
}

bool File::write(std::span<const std::uint8_t> data) {
  if (handle_ == kNoHandle) return false;
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD put = 0;
    const auto want = static_cast<DWORD>(std::min(data.size() - done, kMaxTransfer));
    if (!::WriteFile(handle_of(handle_), data.data() + done, want, &put, nullptr)) {
      error_ = win32::last_error_text();
      return false;
    }
    if (put == 0) {
      error_ = win32::system_error_text(ERROR_DISK_FULL);
      return false;
    }
    done += put;
  }
  return true;
}

std::optional<std::uint64_t> File::seek(std::int64_t offset, Whence whence) {
  if (handle_ == kNoHandle) return std::nullopt;
  const DWORD method = whence == Whence::begin     ? FILE_BEGIN
                       : whence == Whence::current ? FILE_CURRENT
                                                   : FILE_END;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(handle_of(handle_), distance, &position, method)) {
    error_ = win32::last_error_text();
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(position.QuadPart);
}

std::optional<std::uint64_t> File::size() const {
  if (handle_ == kNoHandle) return std::nullopt;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle_of(handle_), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool File::close() {
  if (handle_ == kNoHandle) return true;
  const BOOL ok = ::CloseHandle(handle_of(handle_));
  handle_ = kNoHandle;
  if (!ok) {
    error_ = win32::last_error_text();
    return false;
  }
  return true;
}

}  // namespace ost::platform
