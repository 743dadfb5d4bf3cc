// The transfers of ostram, ostcheat and ostvid moved the way the tools move them (firmware
// mode, begin command, every byte through the checksum, the closing, mode left), through
// the in-process virtual console with its default timing noise, per adapter: throughput,
// and port calls per byte.
//  - Transfer/<kind>/<adapter>: kind 0 ROM dump (ostram, mode 0 download of 128 KiB),
//    1 in-game patch (ostram, mode 6 upload of 128 KiB), 2 cheat list upload (ostcheat,
//    64 KiB), 3 screen grab (ostvid, 320 x 240 pixels, 150 KiB).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "ost/link/cheat_commands.hpp"
#include "ost/link/link.hpp"
#include "ost/link/memory_commands.hpp"
#include "ost/link/vram_commands.hpp"
#include "ost/vconsole/console.hpp"
#include "port_fixture.hpp"

namespace {

using namespace ost::link;
using ost::test::InProcessConsole;

const char* const kAdapters[] = {"commslink", "exstand", "freewing", "xlink"};
const char* const kKinds[] = {"ROM dump", "in-game patch", "cheat list upload", "screen grab"};
constexpr std::uint32_t kMemoryBytes = 0x20000;
constexpr std::uint32_t kCheatBytes = 0x10000;
constexpr VramRect kScreen{0, 0, 320, 240};

bool no_key() {
  return false;
}
int no_read() {
  return -1;
}

Result receive_body(std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t b = 0;
    if (Result r = receive_body_byte(&b)) return r;
  }
  return RESULT_OK;
}

Result send_body(std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (Result r = send_body_byte(static_cast<std::uint8_t>(i * 13 + (i >> 8)))) return r;
  }
  return RESULT_OK;
}

// One transfer of the given kind; returns the body size through `bytes`.
Result move(int kind, std::uint32_t* bytes) {
  switch (kind) {
    case 0:
      *bytes = kMemoryBytes;
      if (Result r = enter_mode(0)) return r;
      if (Result r = begin_memory_download(0xBFC00000u, kMemoryBytes)) return r;
      if (Result r = receive_body(kMemoryBytes)) return r;
      if (Result r = end_memory_download()) return r;
      break;
    case 1:
      *bytes = kMemoryBytes;
      if (Result r = enter_mode(6)) return r;
      if (Result r = begin_ingame_upload(0x80100000u, kMemoryBytes)) return r;
      if (Result r = send_body(kMemoryBytes)) return r;
      if (Result r = end_ingame_upload()) return r;
      break;
    case 2:
      *bytes = kCheatBytes;
      if (Result r = enter_mode(0)) return r;
      if (Result r = begin_cheat_upload(kCheatBytes)) return r;
      if (Result r = send_body(kCheatBytes)) return r;
      if (Result r = end_cheat_upload()) return r;
      break;
    default:
      *bytes = vram_byte_count(kScreen);
      if (Result r = enter_mode(2)) return r;
      if (Result r = begin_vram_download(kScreen)) return r;
      if (Result r = receive_body(*bytes)) return r;
      if (Result r = end_vram_download()) return r;
      break;
  }
  return leave_mode();
}

void Transfer(benchmark::State& state) {
  const auto kind = static_cast<int>(state.range(0));
  const auto adapter = static_cast<std::size_t>(state.range(1));
  set_key_functions(no_key, no_read);
  std::uint64_t calls = 0;
  std::uint32_t bytes = 0;
  for (auto _ : state) {
    InProcessConsole console(InProcessConsole::settings(kAdapters[adapter]));
    if (move(kind, &bytes) != RESULT_OK) state.SkipWithError("transfer failed");
    calls += console->port_accesses();
  }
  state.SetLabel(std::string(kKinds[kind]) + " on " + kAdapters[adapter]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
  state.counters["calls/byte"] =
      static_cast<double>(calls) / (static_cast<double>(state.iterations()) * bytes);
  reset_key_functions();
}
BENCHMARK(Transfer)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
