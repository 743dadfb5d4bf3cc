// Helpers shared by the launcher's tests: a scratch folder and the recording program's log.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace ost::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag) {
    // Tests run side by side in several processes: the name mixes in a random number.
    path_ = fs::temp_directory_path() /
            (tag + "-" + std::to_string(std::random_device{}()) + "-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The recording program's log, one vector of tab-separated parts per line.
using LogLine = std::vector<std::string>;
inline std::vector<LogLine> read_log(const std::string& path) {
  std::vector<LogLine> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    LogLine parts;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      parts.push_back(line.substr(start, tab - start));
    parts.push_back(line.substr(start));
    lines.push_back(parts);
  }
  return lines;
}

// Calls `step` until `done` holds or `seconds` have passed; returns whether it held.
inline bool wait_until(const std::function<bool()>& done, const std::function<void()>& step,
                       double seconds = 15) {
  auto give_up = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    step();
  }
  return true;
}

inline void short_sleep() {
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace ost::test
