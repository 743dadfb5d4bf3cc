// Runs a fuzz target without libFuzzer: every file named on the command line (or found in a
// named folder), then a fixed series of generated inputs built from them by simple
// mutations, so the ordinary test run exercises each target deterministically.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::vector<std::uint8_t>> load_seeds(int argc, char** argv) {
  std::vector<std::vector<std::uint8_t>> seeds;
  auto add_file = [&](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      std::vector<std::filesystem::path> files;
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());
      for (const auto& f : files)
        add_file(f);
    } else if (std::filesystem::is_regular_file(p)) {
      add_file(p);
    }
  }
  if (seeds.empty()) seeds.emplace_back();
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  auto seeds = load_seeds(argc, argv);
  for (const auto& s : seeds)
    LLVMFuzzerTestOneInput(s.data(), s.size());

  std::mt19937 rng(12345);
  constexpr int kRounds = 20000;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::uint8_t> in = seeds[rng() % seeds.size()];
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 5) {
        case 0:  // flip a byte
          if (!in.empty()) in[rng() % in.size()] = static_cast<std::uint8_t>(rng());
          break;
        case 1:  // insert a byte
          in.insert(in.begin() + static_cast<std::ptrdiff_t>(in.empty() ? 0 : rng() % in.size()),
                    static_cast<std::uint8_t>(rng()));
          break;
        case 2:  // cut the tail
          if (!in.empty()) in.resize(rng() % in.size());
          break;
        case 3:  // append random bytes
          for (unsigned k = rng() % 64; k > 0; --k)
            in.push_back(static_cast<std::uint8_t>(rng()));
          break;
        default:  // set a byte to an edge value
          if (!in.empty()) {
            static constexpr std::uint8_t edge[] = {0x00, 0x01, 0x7F, 0x80, 0xFE,
                                                    0xFF, '\r', '\n', '"',  '.'};
            in[rng() % in.size()] = edge[rng() % sizeof edge];
          }
          break;
      }
    }
    LLVMFuzzerTestOneInput(in.data(), in.size());
  }
  std::printf("replayed %zu seeds and %d generated inputs\n", seeds.size(), kRounds);
  return 0;
}
