// ostconv's conversions both ways on a multi-megabyte cheat list, in memory, so the figure is
// our own speed: a conversion of a file on disk should be limited by the disk, not by this.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cheattext.hpp"

namespace {

// About 8 MB of text: 12000 games of 8 cheats with up to 12 code lines, mixed long and short
// forms, some cheats off, Shift-JIS bytes in the names.
const std::vector<std::uint8_t>& sample_text() {
  static const std::vector<std::uint8_t> text = [] {
    std::string t;
    char line[64];
    for (int g = 0; g < 12000; ++g) {
      if (g > 0) t += "\r\n";
      t += "\"GAME " + std::to_string(g) + " \x83\x51\x81\x5B\x83\x80 TITLE\"\r\n";
      for (int c = 0; c < 8; ++c) {
        t += "\"Cheat " + std::to_string(c) + " \x96\xB3\x93\x47\"";
        if (c % 3 == 0) t += " .off";
        t += "\r\n";
        for (int k = 0; k < (g + c) % 13; ++k) {
          const unsigned address = 0x80010000u + static_cast<unsigned>(g * 97 + c * 13 + k);
          if (k % 2 == 0) {
            std::snprintf(line, sizeof line, "%08X %04X\r\n", address, (k * 37) & 0xFFFF);
          } else {
            std::snprintf(line, sizeof line, "%08X %08X\r\n", (address & 0x0FFFFFFFu) | 0x10000000u,
                          0x12345u * static_cast<unsigned>(k));
          }
          t += line;
        }
      }
      t += ".end\r\n";
    }
    return std::vector<std::uint8_t>(t.begin(), t.end());
  }();
  return text;
}

const std::vector<std::uint8_t>& sample_file() {
  static const std::vector<std::uint8_t> file = [] {
    ost::cheat::SpanSource src(sample_text());
    ost::cheat::VectorSink sink;
    (void)ost::cheat::text_to_file(src, sink);
    return sink.bytes;
  }();
  return file;
}

void TextToFile(benchmark::State& state) {
  const auto& text = sample_text();
  for (auto _ : state) {
    ost::cheat::SpanSource src(text);
    ost::cheat::VectorSink sink;
    sink.bytes.reserve(text.size());
    if (ost::cheat::text_to_file(src, sink).status != ost::cheat::Status::done)
      state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(sink.bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetLabel(std::to_string(text.size() / 1000) + " kB of text");
}
BENCHMARK(TextToFile)->Unit(benchmark::kMillisecond);

void FileToText(benchmark::State& state) {
  const auto& file = sample_file();
  for (auto _ : state) {
    ost::cheat::SpanSource src(file);
    ost::cheat::VectorSink sink;
    sink.bytes.reserve(file.size() * 2);
    if (ost::cheat::file_to_text(src, sink).status != ost::cheat::Status::done)
      state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(sink.bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
  state.SetLabel(std::to_string(file.size() / 1000) + " kB cheat file");
}
BENCHMARK(FileToText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
