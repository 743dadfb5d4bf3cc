#include "ost/vconsole/state.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ost/platform/output_file.hpp"

namespace ost::vconsole {

std::string StateStore::path(const std::string& name) const {
  if (dir_.empty()) return {};
  return (std::filesystem::path(dir_) / name).string();
}

std::vector<std::uint8_t>& StateStore::blob(const std::string& name, std::size_t fixed_size,
                                            const Init& init, bool persistent) {
  auto it = blobs_.find(name);
  if (it != blobs_.end()) return it->second.data;
  Entry e{{}, persistent};
  bool loaded = false;
  if (!dir_.empty()) {
    std::ifstream in(path(name), std::ios::binary);
    if (in) {
      e.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      loaded = !in.bad() && (fixed_size == 0 || e.data.size() == fixed_size);
    }
  }
  if (!loaded) {
    e.data.assign(fixed_size, 0);
    if (init) init(e.data);
  }
  return blobs_.emplace(name, std::move(e)).first->second.data;
}

bool StateStore::save() {
  if (dir_.empty()) return true;
  bool ok = true;
  // Each file is written beside itself and put in place when complete, so a failing write
  // (a full disk) leaves the state of the last run.
  for (const auto& [name, e] : blobs_) {
    if (!e.persistent) continue;
    platform::OutputFile out = platform::OutputFile::create(path(name));
    if (!out.write(e.data) || !out.commit()) ok = false;
  }
  return ok;
}

void StateStore::log(const std::string& line) {
  log_lines_.push_back(line);
  if (dir_.empty()) return;
  std::ofstream out(path("console.log"), std::ios::binary | std::ios::app);
  out << line << "\n";
}

}  // namespace ost::vconsole
