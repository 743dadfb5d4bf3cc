// A transfer through the workbench against the same transfer as a tool runs it, through the
// in-process virtual console per adapter:
//  - Direct/<adapter>: the operation on the calling thread (what ostram does for a 256 KiB
//    memory download, with its confirmation, without the file);
//  - Desk/<adapter>: the same asked of the workbench as the page asks it (the job request,
//    the session's worker thread with its progress events, the data fetched), without the
//    network.
#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "desk.hpp"
#include "ost/session/operations.hpp"
#include "ost/session/session.hpp"
#include "port_fixture.hpp"

namespace {

using ost::test::InProcessConsole;

const char* const kAdapters[] = {"commslink", "exstand", "freewing", "xlink"};
constexpr std::uint32_t kBytes = 0x40000;

void Direct(benchmark::State& state) {
  const auto adapter = static_cast<std::size_t>(state.range(0));
  InProcessConsole console(InProcessConsole::settings(kAdapters[adapter]));
  std::vector<std::uint8_t> out(kBytes);
  for (auto _ : state) {
    ost::session::Work work;
    const auto o =
        ost::session::read_memory(ost::session::MemoryMode::before_game, 0x80000000, out, work);
    if (!o.ok()) state.SkipWithError(o.line.c_str());
  }
  state.SetLabel(kAdapters[adapter]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(Direct)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void Desk(benchmark::State& state) {
  const auto adapter = static_cast<std::size_t>(state.range(0));
  InProcessConsole console(InProcessConsole::settings(kAdapters[adapter]));
  ost::session::Session session(
      {static_cast<std::uint8_t>(adapter), static_cast<std::uint16_t>(console->base_port())});
  ost::desk::Options options;
  options.listen_port = 1;
  options.token = "t";
  ost::desk::Desk desk(options, session);
  std::uint64_t events = 0;
  desk.on_job_change([&](const std::string&) { ++events; });
  ost::desk::Request r;
  r.host = "127.0.0.1:1";
  r.token_header = "t";
  for (auto _ : state) {
    r.method = "POST";
    r.target = "/api/jobs/memory-read?mode=0&address=0x80000000&length=" + std::to_string(kBytes);
    const auto started = desk.handle(r);
    const auto id = nlohmann::json::parse(started.body).value("id", std::uint64_t{0});
    session.wait_idle();
    r.method = "GET";
    r.target = "/api/jobs/" + std::to_string(id) + "/data";
    if (desk.handle(r).body.size() != kBytes) state.SkipWithError("the job brought no data");
  }
  state.SetLabel(kAdapters[adapter]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
  state.counters["events"] = static_cast<double>(events) / static_cast<double>(state.iterations());
}
BENCHMARK(Desk)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
