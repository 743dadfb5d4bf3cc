// The link's cost per adapter:
//  - Body/<adapter>/<dir>: a 128 KiB body moved through the virtual console (default timing
//    noise), with port calls per byte against the fewest the adapter's signalling needs.
//  - OwnCost/<adapter>/<dir>: the same transfer replayed from a recording of the port's
//    answers, so the time is the link library's own work per byte (plus a trivial port call
//    per register access).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ost/link/link.hpp"
#include "ost/vconsole/console.hpp"
#include "port_fixture.hpp"
#include "port_replay.hpp"

namespace {

using namespace ost::link;
using ost::test::InProcessConsole;
using ost::vconsole::Firmware;
using ost::vconsole::Task;

constexpr std::uint32_t kBody = 128 * 1024;
constexpr std::uint8_t kBodyCommand = 0x7C;

// A bench command: receives a direction byte and a 32-bit count; direction 0 sends the
// count of bytes to the PC, any other value receives them.
Task<void> body_command(Firmware& fw) {
  const std::uint8_t direction = co_await fw.link().receive();
  const std::uint32_t n = co_await fw.receive_u32();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (direction == 0) {
      co_await fw.link().send(static_cast<std::uint8_t>(i * 7));
    } else {
      (void)co_await fw.link().receive();
    }
  }
}

bool no_key() {
  return false;
}
int no_read() {
  return -1;
}

const char* const kAdapters[] = {"commslink", "exstand", "freewing", "xlink"};
// Register accesses one byte needs when every wait succeeds at once: receive, send.
constexpr double kMinCalls[4][2] = {{3, 3}, {8, 8}, {8, 8}, {14, 7}};

std::vector<std::uint8_t> g_buffer(kBody);

Result move_body(bool to_pc) {
  if (Result r = begin_command(kBodyCommand)) return r;
  if (Result r = send_byte(to_pc ? 0 : 1)) return r;
  if (Result r = send_u32(kBody)) return r;
  reset_transfer_checksum();
  return to_pc ? receive_block(g_buffer) : send_block(g_buffer);
}

void Body(benchmark::State& state) {
  const auto adapter = static_cast<std::size_t>(state.range(0));
  const bool to_pc = state.range(1) == 0;
  set_key_functions(no_key, no_read);
  std::uint64_t calls = 0;
  for (auto _ : state) {
    InProcessConsole console(InProcessConsole::settings(kAdapters[adapter]));
    console->firmware().register_command(Firmware::kAnyMode, kBodyCommand, body_command);
    if (move_body(to_pc) != RESULT_OK) state.SkipWithError("transfer failed");
    calls += console->port_accesses();
  }
  state.SetLabel(std::string(kAdapters[adapter]) + (to_pc ? " to PC" : " to console"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBody);
  state.counters["calls/byte"] =
      static_cast<double>(calls) / (static_cast<double>(state.iterations()) * kBody);
  state.counters["min calls/byte"] = kMinCalls[adapter][to_pc ? 0 : 1];
  reset_key_functions();
}
BENCHMARK(Body)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

// The same transfers replayed from a recording of the port: our own work per byte.
void OwnCost(benchmark::State& state) {
  const auto adapter = static_cast<std::size_t>(state.range(0));
  const bool to_pc = state.range(1) == 0;
  set_key_functions(no_key, no_read);
  ost::bench::PortRecording recording;
  {
    InProcessConsole console(InProcessConsole::settings(kAdapters[adapter]));
    console->firmware().register_command(Firmware::kAnyMode, kBodyCommand, body_command);
    if (recording.record(*console, [&] { return move_body(to_pc); }) != RESULT_OK)
      state.SkipWithError("recording failed");
  }
  for (auto _ : state) {
    recording.replay();
    if (move_body(to_pc) != RESULT_OK || !recording.replayed_exactly())
      state.SkipWithError("replay went astray");
  }
  state.SetLabel(std::string(kAdapters[adapter]) + (to_pc ? " to PC" : " to console"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBody);
  state.counters["ns/byte"] =
      benchmark::Counter(static_cast<double>(kBody), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  reset_key_functions();
}
BENCHMARK(OwnCost)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
