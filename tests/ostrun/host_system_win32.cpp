#include "host_system.hpp"

namespace ost::test {

// Windows has no pipes in its file system, no limit on file size, and no second file
// system that every machine has.
bool make_fifo(const std::string&) {
  return false;
}

OtherFileSystemDir::OtherFileSystemDir(const std::string&) {}
OtherFileSystemDir::~OtherFileSystemDir() = default;

FileSizeLimit::FileSizeLimit(std::uint64_t) {}
FileSizeLimit::~FileSizeLimit() = default;

}  // namespace ost::test
