// Whole files in and out, for tests that prepare a tool's input or look at what it wrote.
// Paths are taken as the system's paths, so both the '/' texts of TempDir and
// std::filesystem paths work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace ost::test {

using Bytes = std::vector<std::uint8_t>;

// The file's bytes; empty when it cannot be read.
inline Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or replaces the file with exactly these bytes.
// `n` bytes that look random and are the same for the same seed: two different seeds give
// bytes that differ nearly everywhere, so data in the wrong place shows.
inline Bytes seeded_bytes(std::size_t n, unsigned seed) {
  Bytes b(n);
  std::uint32_t v = seed * 2654435761u + 1;
  for (auto& x : b) {
    v = v * 1664525u + 1013904223u;
    x = static_cast<std::uint8_t>(v >> 24);
  }
  return b;
}

inline void write_bytes(const std::filesystem::path& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace ost::test
