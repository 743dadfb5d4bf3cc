#include "host_system.hpp"

namespace ost::test {

// Windows has no limit on file size, and no second file system that every machine has.

OtherFileSystemDir::OtherFileSystemDir(const std::string&) {}
OtherFileSystemDir::~OtherFileSystemDir() = default;

FileSizeLimit::FileSizeLimit(std::uint64_t) {}
FileSizeLimit::~FileSizeLimit() = default;

}  // namespace ost::test
