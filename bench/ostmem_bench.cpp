// A whole memory card image (128 KiB) moved the way ostmem moves it, per adapter and
// direction: firmware mode 1, the image command with its closing, every byte counted in
// the checksum and passed through a buffered file (/dev/null), then the mode left.
//  - CardImage/<adapter>/<dir>: through the virtual console and its card file system
//    (default timing noise): throughput, and port calls per byte against the fewest the
//    adapter's signalling needs.
//  - CardOwnCost/<adapter>/<dir>: the same run replayed from a recording of the port's
//    answers, so the time is our own work per byte (the link library, the card commands and
//    the file) plus one trivial port call per register access.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ost/link/card_commands.hpp"
#include "ost/link/link.hpp"
#include "ost/platform/file.hpp"
#include "ost/vconsole/console.hpp"
#include "port_fixture.hpp"
#include "port_replay.hpp"

namespace {

using namespace ost::link;
using ost::test::InProcessConsole;

const char* const kAdapters[] = {"commslink", "exstand", "freewing", "xlink"};
// Register accesses one byte needs when every wait succeeds at once: download, upload.
constexpr double kMinCalls[4][2] = {{3, 3}, {8, 8}, {8, 8}, {14, 7}};

bool no_key() {
  return false;
}
int no_read() {
  return -1;
}

// One ostmem transfer without the listing and the progress display.
Result move_card(bool download) {
  if (Result r = enter_mode(1)) return r;
  ost::platform::File sink = ost::platform::File::open("/dev/null", ost::platform::OpenMode::write);
  ost::platform::ByteWriter writer(sink);
  if (download) {
    if (Result r = begin_card_download(0, 0, kCardImageSize)) return r;
    for (std::uint32_t i = 0; i < kCardImageSize; ++i) {
      std::uint8_t b = 0;
      if (Result r = receive_body_byte(&b)) return r;
      if (!writer.put(b)) return RESULT_CONTROL_FAILED;
    }
    if (Result r = end_card_download()) return r;
  } else {
    if (Result r = begin_card_upload(0, 0, kCardImageSize)) return r;
    for (std::uint32_t i = 0; i < kCardImageSize; ++i) {
      const auto b = static_cast<std::uint8_t>(i * 13 + (i >> 8));
      if (Result r = send_body_byte(b)) return r;
    }
    if (Result r = end_card_upload()) return r;
  }
  return leave_mode();
}

void CardImage(benchmark::State& state) {
  const auto adapter = static_cast<std::size_t>(state.range(0));
  const bool download = state.range(1) == 0;
  set_key_functions(no_key, no_read);
  std::uint64_t calls = 0;
  for (auto _ : state) {
    InProcessConsole console(InProcessConsole::settings(kAdapters[adapter]));
    if (move_card(download) != RESULT_OK) state.SkipWithError("transfer failed");
    calls += console->port_accesses();
  }
  state.SetLabel(std::string(kAdapters[adapter]) + (download ? " download" : " upload"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kCardImageSize);
  state.counters["calls/byte"] =
      static_cast<double>(calls) / (static_cast<double>(state.iterations()) * kCardImageSize);
  state.counters["min calls/byte"] = kMinCalls[adapter][download ? 0 : 1];
  reset_key_functions();
}
BENCHMARK(CardImage)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

// Recording and replay of the port's answers.
void CardOwnCost(benchmark::State& state) {
  const auto adapter = static_cast<std::size_t>(state.range(0));
  const bool download = state.range(1) == 0;
  set_key_functions(no_key, no_read);
  ost::bench::PortRecording recording;
  {
    InProcessConsole console(InProcessConsole::settings(kAdapters[adapter]));
    if (recording.record(*console, [&] { return move_card(download); }) != RESULT_OK)
      state.SkipWithError("recording failed");
  }
  for (auto _ : state) {
    recording.replay();
    if (move_card(download) != RESULT_OK || !recording.replayed_exactly())
      state.SkipWithError("replay went astray");
  }
  state.SetLabel(std::string(kAdapters[adapter]) + (download ? " download" : " upload"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kCardImageSize);
  state.counters["ns/byte"] = benchmark::Counter(
      static_cast<double>(kCardImageSize),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  reset_key_functions();
}
BENCHMARK(CardOwnCost)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
