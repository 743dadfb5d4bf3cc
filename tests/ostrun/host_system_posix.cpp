#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "host_system.hpp"

namespace ost::test {

OtherFileSystemDir::OtherFileSystemDir(const std::string& near) {
  struct stat here {};
  if (::stat(near.c_str(), &here) != 0) return;
  // Memory file systems that most Linux systems mount apart from the temporary folder.
  for (const char* base : {"/dev/shm", "/run/shm"}) {
    struct stat there {};
    if (::stat(base, &there) != 0 || there.st_dev == here.st_dev || ::access(base, W_OK) != 0)
      continue;
    std::string name = std::string(base) + "/ostrel-test-XXXXXX";
    if (::mkdtemp(name.data()) != nullptr) {
      path_ = name;
      return;
    }
  }
}

OtherFileSystemDir::~OtherFileSystemDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  old_soft_ = limit.rlim_cur;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  // A write past the limit then fails with EFBIG instead of ending the process.
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
  struct rlimit limit {};
  if (active_ && ::getrlimit(RLIMIT_FSIZE, &limit) == 0) {
    limit.rlim_cur = static_cast<rlim_t>(old_soft_);
    (void)::setrlimit(RLIMIT_FSIZE, &limit);
  }
  std::signal(SIGXFSZ, old_handler_);
}

}  // namespace ost::test
