// The cost of confirming a transfer (reading the console again where the data must be),
// against the transfer itself, through the in-process virtual console per adapter:
//  - Confirm/<kind>/<KiB>/<adapter>: kind 0 memory upload (mode 0, as ostram and ostrun's
//    program upload), 1 memory download (mode 0), 2 in-game download (mode 6), 3 video memory
//    download (a rectangle 512 pixels wide). The in-game and video memory uploads are read
//    back whole, so they cost what the transfer costs and are not measured.
// The counters: port calls of the transfer and of its confirmation, the confirmation's share
// of the port calls ("confirm %": on hardware each call costs about a microsecond, so this is
// the share of the time), and the two phases' times through the virtual console.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "ost/link/confirm.hpp"
#include "ost/link/link.hpp"
#include "ost/link/memory_commands.hpp"
#include "ost/link/vram_commands.hpp"
#include "ost/vconsole/console.hpp"
#include "port_fixture.hpp"

namespace {

using namespace ost::link;
using ost::test::InProcessConsole;

const char* const kAdapters[] = {"commslink", "exstand", "freewing", "xlink"};
const char* const kKinds[] = {"memory upload", "memory download", "in-game download",
                              "video memory download"};
constexpr std::uint32_t kAddress = 0x80010000u;

bool no_key() {
  return false;
}
int no_read() {
  return -1;
}

Result receive_body(std::uint32_t count, BodySamples& samples) {
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t b = 0;
    if (Result r = receive_body_byte(&b)) return r;
    samples.note(i, b);
  }
  return RESULT_OK;
}

Result send_body(std::uint32_t count, BodySamples& samples) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto b = static_cast<std::uint8_t>(i * 13 + (i >> 8));
    if (Result r = send_body_byte(b)) return r;
    samples.note(i, b);
  }
  return RESULT_OK;
}

// The transfer of `kind` with `bytes` body bytes, its samples kept for the confirmation.
Result transfer(int kind, std::uint32_t bytes, BodySamples& samples) {
  switch (kind) {
    case 0:
      samples = memory_samples(MemoryMode::before_game, true, bytes);
      if (Result r = enter_mode(0)) return r;
      if (Result r = begin_memory_upload(kAddress, bytes)) return r;
      if (Result r = send_body(bytes, samples)) return r;
      return end_memory_upload();
    case 1:
      samples = memory_samples(MemoryMode::before_game, false, bytes);
      if (Result r = enter_mode(0)) return r;
      if (Result r = begin_memory_download(kAddress, bytes)) return r;
      if (Result r = receive_body(bytes, samples)) return r;
      return end_memory_download();
    case 2:
      samples = memory_samples(MemoryMode::in_game, false, bytes);
      if (Result r = enter_mode(6)) return r;
      if (Result r = begin_ingame_download(kAddress, bytes)) return r;
      if (Result r = receive_body(bytes, samples)) return r;
      return end_ingame_download();
    default: {
      const VramRect rect{0, 0, 512, static_cast<std::uint16_t>(bytes / 1024)};
      samples = vram_samples(false, rect);
      if (Result r = enter_mode(2)) return r;
      if (Result r = begin_vram_download(rect)) return r;
      if (Result r = receive_body(bytes, samples)) return r;
      return end_vram_download();
    }
  }
}

Result confirm(int kind, std::uint32_t bytes, const BodySamples& samples) {
  switch (kind) {
    case 0:
      return confirm_memory_transfer(MemoryMode::before_game, true, kAddress, samples, nullptr);
    case 1:
      return confirm_memory_transfer(MemoryMode::before_game, false, kAddress, samples, nullptr);
    case 2:
      return confirm_memory_transfer(MemoryMode::in_game, false, kAddress, samples, nullptr);
    default:
      return confirm_vram_transfer(
          false, VramRect{0, 0, 512, static_cast<std::uint16_t>(bytes / 1024)}, samples, nullptr);
  }
}

void Confirm(benchmark::State& state) {
  const auto kind = static_cast<int>(state.range(0));
  const auto bytes = static_cast<std::uint32_t>(state.range(1)) * 1024;
  const auto adapter = static_cast<std::size_t>(state.range(2));
  set_key_functions(no_key, no_read);
  std::uint64_t transfer_calls = 0, confirm_calls = 0;
  double transfer_seconds = 0, confirm_seconds = 0;
  for (auto _ : state) {
    InProcessConsole console(InProcessConsole::settings(kAdapters[adapter]));
    BodySamples samples;
    const auto start = std::chrono::steady_clock::now();
    if (transfer(kind, bytes, samples) != RESULT_OK) state.SkipWithError("transfer failed");
    const auto moved = std::chrono::steady_clock::now();
    const std::uint64_t after_transfer = console->port_accesses();
    if (confirm(kind, bytes, samples) != RESULT_OK) state.SkipWithError("confirmation failed");
    const auto confirmed = std::chrono::steady_clock::now();
    confirm_calls += console->port_accesses() - after_transfer;
    transfer_calls += after_transfer;
    transfer_seconds += std::chrono::duration<double>(moved - start).count();
    confirm_seconds += std::chrono::duration<double>(confirmed - moved).count();
    if (leave_mode() != RESULT_OK) state.SkipWithError("leaving the mode failed");
  }
  const auto n = static_cast<double>(state.iterations());
  state.SetLabel(std::string(kKinds[kind]) + " on " + kAdapters[adapter]);
  state.counters["transfer calls"] = static_cast<double>(transfer_calls) / n;
  state.counters["confirm calls"] = static_cast<double>(confirm_calls) / n;
  state.counters["confirm %"] =
      100.0 * static_cast<double>(confirm_calls) / static_cast<double>(transfer_calls);
  state.counters["transfer ms"] = 1000.0 * transfer_seconds / n;
  state.counters["confirm ms"] = 1000.0 * confirm_seconds / n;
  reset_key_functions();
}
BENCHMARK(Confirm)
    ->ArgsProduct({{0, 1, 2, 3}, {64, 1024}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
