// ostpack's inputs on any bytes: the first byte splits off the name, the next 246 bytes are
// the bitmap, the rest is the source file. Whatever comes in, the conversion succeeds or is
// refused, and every segment file written is a whole number of blocks holding its program
// bytes in order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "pack.hpp"

namespace {

class Source : public ost::pack::ProgramSource {
 public:
  explicit Source(std::span<const std::uint8_t> program) : program_(program) {}
  bool read(std::span<std::uint8_t> out) override {
    if (out.size() > program_.size()) return false;
    std::copy_n(program_.begin(), out.size(), out.begin());
    program_ = program_.subspan(out.size());
    return true;
  }

 private:
  std::span<const std::uint8_t> program_;
};

class Sink : public ost::pack::SegmentSink {
 public:
  bool create(const std::string&) override {
    files.emplace_back();
    return true;
  }
  bool write(std::span<const std::uint8_t> data) override {
    files.back().insert(files.back().end(), data.begin(), data.end());
    return true;
  }
  bool close() override { return true; }
  void discard() override { files.pop_back(); }
  std::vector<std::vector<std::uint8_t>> files;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 + ost::pack::kBitmapBytes) return 0;
  std::span<const std::uint8_t> in(data, size);
  const std::size_t name_len =
      std::min<std::size_t>(in[0] % 64, in.size() - 1 - ost::pack::kBitmapBytes);
  ost::pack::Request req;
  req.srcname = "IN.PSX";
  req.name.assign(in.begin() + 1, in.begin() + 1 + static_cast<std::ptrdiff_t>(name_len));
  req.title = req.name + req.name;
  std::copy_n(in.begin() + 1 + static_cast<std::ptrdiff_t>(name_len), ost::pack::kBitmapBytes,
              req.bitmap.begin());
  const auto file = in.subspan(1 + name_len + ost::pack::kBitmapBytes);
  const auto header = file.first(std::min<std::size_t>(file.size(), 2048));
  const auto program = file.subspan(header.size());

  Source src(program);
  Sink sink;
  const auto r = ost::pack::pack(req, file.size(), header, src, sink);
  if (r.status != ost::pack::Status::done) {
    if (!sink.files.empty()) std::abort();
    return 0;
  }
  std::size_t at = 0;
  for (const auto& f : sink.files) {
    if (f.size() < 54 + 8192 || (f.size() - 54) % 8192 != 0 || f.size() > 122934) std::abort();
    const std::size_t carried = std::min<std::size_t>(program.size() - at, 122576);
    if (!std::equal(program.begin() + static_cast<std::ptrdiff_t>(at),
                    program.begin() + static_cast<std::ptrdiff_t>(at + carried), f.begin() + 358))
      std::abort();
    at += carried;
  }
  if (at != program.size()) std::abort();
  return 0;
}
