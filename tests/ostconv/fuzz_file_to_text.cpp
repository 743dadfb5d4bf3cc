// Cheat code file to text on any bytes. The conversion either ends cleanly or reports where
// the data ran out; the text it gives converts back to a well-formed file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "cheattext.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ost::cheat::SpanSource src(std::span<const std::uint8_t>(data, size));
  ost::cheat::VectorSink text;
  const auto r = ost::cheat::file_to_text(src, text);
  if (r.status != ost::cheat::Status::done && r.status != ost::cheat::Status::damaged) std::abort();
  if (r.status == ost::cheat::Status::damaged && r.where != size) std::abort();

  ost::cheat::SpanSource back_src(text.bytes);
  ost::cheat::VectorSink back;
  const auto b = ost::cheat::text_to_file(back_src, back);
  // A title or name holding line ends and quotes can read back as more than 255 cheats.
  if (b.status != ost::cheat::Status::done && b.status != ost::cheat::Status::too_many)
    std::abort();
  if (back.bytes.empty() || back.bytes.back() != 0xFF) std::abort();
  return 0;
}
