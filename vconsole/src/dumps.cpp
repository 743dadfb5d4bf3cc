#include "ost/vconsole/dumps.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "ost/platform/output_file.hpp"
#include "ost/vconsole/memory.hpp"

namespace ost::vconsole {

namespace {

std::optional<std::uint32_t> parse_number(std::string_view text, int base) {
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_console(const std::string& dir) {
  return std::filesystem::exists(std::filesystem::path(dir) / "settings");
}

}  // namespace

bool dump_memory(const std::string& state_dir, std::uint32_t address, std::uint32_t size,
                 const std::string& file, std::ostream& out) {
  StateStore state(state_dir);
  const MemoryMap& memory = state.component<MemoryMap>();
  if (!file.empty()) {
    // Written beside the file and put in place when complete.
    platform::OutputFile f = platform::OutputFile::create(file);
    if (!f) return false;
    std::vector<std::uint8_t> chunk;
    chunk.reserve(65536);
    for (std::uint64_t i = 0; i < size; ++i) {
      chunk.push_back(memory.read(static_cast<std::uint32_t>(address + i)).value_or(0));
      if (chunk.size() == 65536 || i + 1 == size) {
        if (!f.write(chunk)) return false;
        chunk.clear();
      }
    }
    return f.commit();
  }
  char buf[16];
  for (std::uint64_t line = 0; line < size; line += 16) {
    const auto at = static_cast<std::uint32_t>(address + line);
    std::snprintf(buf, sizeof buf, "%08X ", at);
    out << buf;
    std::string text;
    for (std::uint32_t i = 0; i < 16; ++i) {
      if (line + i >= size) {
        out << "   ";
        continue;
      }
      const auto b = memory.read(at + i);
      if (b) {
        std::snprintf(buf, sizeof buf, " %02X", *b);
        out << buf;
        text += *b >= 0x20 && *b < 0x7F ? static_cast<char>(*b) : '.';
      } else {
        out << " --";
        text += ' ';
      }
    }
    out << "  |" << text << "|\n";
  }
  return static_cast<bool>(out);
}

bool write_vram_image(const std::string& state_dir, const PixelRect& rect,
                      const std::string& file) {
  StateStore state(state_dir);
  const std::vector<std::uint8_t> image = state.component<Vram>().viewable_bmp(rect);
  platform::OutputFile f = platform::OutputFile::create(file);
  return f.write(image) && f.commit();
}

int ram_verb(int argc, char** argv, std::ostream& out, std::ostream& err) {
  if (argc != 3 && argc != 4) {
    err << "vconsole: usage: vconsole ram DIR ADDR SIZE [FILE] (ADDR and SIZE hexadecimal)\n";
    return 2;
  }
  const std::string dir = argv[0];
  const auto address = parse_number(argv[1], 16);
  const auto size = parse_number(argv[2], 16);
  if (!address || !size) {
    err << "vconsole: ADDR and SIZE must be hexadecimal numbers of at most 32 bits\n";
    return 2;
  }
  if (!is_console(dir)) {
    err << "vconsole: " << dir << " is not a virtual console (make it with 'vconsole init')\n";
    return 2;
  }
  const std::string file = argc == 4 ? argv[3] : "";
  if (!dump_memory(dir, *address, *size, file, out)) {
    err << "vconsole: cannot write " << (file.empty() ? std::string("the dump") : file) << "\n";
    return 2;
  }
  return 0;
}

int vram_verb(int argc, char** argv, std::ostream& out, std::ostream& err) {
  if (argc != 2 && argc != 6) {
    err << "vconsole: usage: vconsole vram DIR FILE.bmp [X Y W H] (decimal; whole VRAM by "
           "default)\n";
    return 2;
  }
  const std::string dir = argv[0];
  const std::string file = argv[1];
  PixelRect rect{0, 0, Vram::kWidth, Vram::kHeight};
  if (argc == 6) {
    const auto x = parse_number(argv[2], 10);
    const auto y = parse_number(argv[3], 10);
    const auto w = parse_number(argv[4], 10);
    const auto h = parse_number(argv[5], 10);
    if (!x || !y || !w || !h || *x >= Vram::kWidth || *y >= Vram::kHeight || *w == 0 ||
        *w > Vram::kWidth || *h == 0 || *h > Vram::kHeight) {
      err << "vconsole: X 0-1023, Y 0-511, W 1-1024 and H 1-512 (decimal); a rectangle that "
             "leaves video memory wraps around\n";
      return 2;
    }
    rect = {*x, *y, *w, *h};
  }
  if (!is_console(dir)) {
    err << "vconsole: " << dir << " is not a virtual console (make it with 'vconsole init')\n";
    return 2;
  }
  if (!write_vram_image(dir, rect, file)) {
    err << "vconsole: cannot write " << file << "\n";
    return 2;
  }
  out << "wrote " << file << ": video memory " << rect.x << "," << rect.y << " " << rect.width
      << "x" << rect.height << " as a 24-bit BMP\n";
  return 0;
}

}  // namespace ost::vconsole
