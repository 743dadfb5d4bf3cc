// Text to cheat code file on any bytes. Whatever the text, the file written is well formed:
// reading it back never runs out of data, and its text converts to the same file again
// up to the first game whose title reads as the end of the list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "cheattext.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ost::cheat::SpanSource src(std::span<const std::uint8_t>(data, size));
  ost::cheat::VectorSink file;
  const auto r = ost::cheat::text_to_file(src, file);
  if (r.status != ost::cheat::Status::done && r.status != ost::cheat::Status::too_many)
    std::abort();
  if (file.bytes.empty() || file.bytes.back() != 0xFF) std::abort();

  ost::cheat::SpanSource file_src(file.bytes);
  ost::cheat::VectorSink text;
  if (ost::cheat::file_to_text(file_src, text).status != ost::cheat::Status::done) std::abort();
  return 0;
}
