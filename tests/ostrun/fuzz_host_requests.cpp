// Host services against a hostile console program: every byte the PC receives on the link
// comes from the fuzzer's input (greeting answers, request kinds, names, numbers, block sums),
// one byte per slot on a fake CommsLink port. When the input runs out the link goes quiet and
// the A key ends hook mode, so every run ends. Every name the console sends is kept inside a
// scratch folder, so no request can touch other files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "host.hpp"
#include "ost/link/link.hpp"
#include "ost/platform/system.hpp"

namespace {

const std::uint8_t* g_data = nullptr;
std::size_t g_size = 0;
std::size_t g_pos = 0;
int g_lines_given = 0;
std::string g_sandbox;

std::uint8_t fake_read(std::uint16_t port) {
  if (port == 0x378 + 2) return g_pos < g_size ? 0x00 : 0x01;  // busy once the input is spent
  if (port == 0x378 && g_pos < g_size) return g_data[g_pos++];
  return 0x00;
}
void fake_write(std::uint16_t, std::uint8_t) {}
bool key_waiting() {
  return g_pos >= g_size;
}
int read_key() {
  return 'A';
}

// Two typed lines (the second starts with Escape), then the end of input.
std::optional<std::string> typed_line() {
  ++g_lines_given;
  if (g_lines_given == 1) return std::string("typed\n");
  if (g_lines_given == 2) return std::string("\x1b\n");
  return std::nullopt;
}

// The last part of the name, reduced to a short safe file name inside the scratch folder.
std::string sandboxed(std::string_view name) {
  const auto cut = name.find_last_of("\\/");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string safe;
  for (char c : name.substr(0, 24)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '*' || c == '?';
    safe += ok ? c : '_';
  }
  if (safe.empty() || safe == "." || safe == "..") safe = "_";
  return g_sandbox + "/" + safe;
}

void setup() {
  // A folder of its own under the system's temporary folder (several runs may go at once).
  const auto base = std::filesystem::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; g_sandbox.empty(); ++attempt) {
    if (attempt == 100) std::abort();
    const auto p = base / ("ostrel-fuzz-host-" + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(p, ec)) g_sandbox = p.generic_string();
  }
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_sandbox, ec);
  });
  // The program's text and trace lines go nowhere.
  if (std::freopen(ost::platform::kNullDevice, "w", stdout) == nullptr) std::abort();
  ost::link::bind_port_functions(&fake_read, &fake_write);
  ost::link::select_link(ost::link::LINK_COMMSLINK);
  ost::link::set_link_port(0x378);
  ost::link::set_key_functions(&key_waiting, &read_key);
  ost::ostrun::set_name_mapper(&sandboxed);
  ost::ostrun::set_line_reader(&typed_line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (setup(), true);
  (void)ready;
  g_data = data;
  g_size = size;
  g_pos = 0;
  g_lines_given = 0;
  ost::ostrun::close_host_state();
  const ost::link::Result r = ost::ostrun::run_hook_mode();
  if (r < ost::link::RESULT_OK || r > ost::link::RESULT_COMM_FAILED) std::abort();
  if (g_pos > g_size) std::abort();
  ost::ostrun::close_host_state();
  // Start every input from an empty scratch folder.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(g_sandbox, ec))
    std::filesystem::remove_all(e.path(), ec);
  return 0;
}
