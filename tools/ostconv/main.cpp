// ostconv: converts the firmware's cheat code file to an editable text and back.
#include <cstdint>
#include <string>
#include <string_view>

#include "cheattext.hpp"
#include "ost/platform/console.hpp"
#include "ost/platform/file.hpp"
#include "ost/platform/file_identity.hpp"
#include "ost/platform/keyboard.hpp"

namespace {

using ost::platform::File;
using ost::platform::OpenMode;

constexpr std::string_view kBanner = "OSTCONV.EXE for ostrel 24/10/10\r\n";

constexpr std::string_view kUsage =
    "\r\n"
    "機能:\r\n"
    "    ostrelの改造コードデータとテキストの相互変換\r\n"
    "\r\n"
    "書式:\r\n"
    "    ostconv <mode> <srcname> <dstname>\r\n"
    "\r\n"
    "        mode        変換方法\r\n"
    "                        0: バイナリからテキスト\r\n"
    "                        1: テキストからバイナリ\r\n"
    "        srcname     変換元ファイル名\r\n"
    "        dstname     変換先ファイル名\r\n"
    "\r\n"
    "用例:\r\n"
    "    ostconv 0 CODE.BIN CODE.TXT\r\n"
    "    ostconv 1 CODE.TXT CODE.BIN\r\n";

constexpr std::string_view kSourceFailed = "変換元ファイルを読み込めませんでした\r\n";
constexpr std::string_view kDestinationFailed = "変換先ファイルに書き込めませんでした\r\n";
constexpr std::string_view kSameFile = "変換元と変換先が同じファイルです\r\n";
constexpr std::string_view kDamaged = "改造コードデータが途中で終わっています(オフセット$";
constexpr std::string_view kTooMany = "改造コードまたはコード行が255個を超えています(";
constexpr std::string_view kTooManyTail = "行目)\r\n";

// Exit statuses: 1 wrong arguments, 2 a file that cannot be read or written, 3 a source
// whose contents cannot be converted completely.
constexpr int kExitUsage = 1;
constexpr int kExitFile = 2;
constexpr int kExitContents = 3;

// Prints a failure, waits for a key so the text stays readable in a window that closes
// when the program ends, and gives the exit status.
int fail(const std::string& text, int status) {
  ost::platform::out_text(text);
  ost::platform::wait_until_key_waiting();
  return status;
}

std::string hex(std::uint64_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  do {
    s.insert(s.begin(), kDigits[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  return s;
}

class FileSource : public ost::cheat::ByteSource {
 public:
  explicit FileSource(File& f) : file_(f) {}
  std::optional<std::size_t> read(std::span<std::uint8_t> out) override { return file_.read(out); }

 private:
  File& file_;
};

class FileSink : public ost::cheat::ByteSink {
 public:
  explicit FileSink(File& f) : file_(f) {}
  bool write(std::span<const std::uint8_t> data) override { return file_.write(data); }

 private:
  File& file_;
};

}  // namespace

int main(int argc, char** argv) {
  ost::platform::out_text(kBanner);
  if (argc != 4) {
    ost::platform::out_text(kUsage);
    ost::platform::wait_until_key_waiting();
    return kExitUsage;
  }
  const bool to_file = argv[1][0] == '1';
  const std::string srcname = argv[2];
  const std::string dstname = argv[3];

  // The source is opened first and the destination only when the source is there and is
  // another file, so a mistyped command never empties a file it cannot replace.
  File source = File::open(srcname, OpenMode::read);
  if (!source) return fail(std::string(kSourceFailed), kExitFile);
  if (ost::platform::same_file(srcname, dstname)) return fail(std::string(kSameFile), kExitFile);
  File destination = File::open(dstname, OpenMode::create);
  if (!destination) return fail(std::string(kDestinationFailed), kExitFile);

  FileSource in(source);
  FileSink out(destination);
  const auto r = to_file ? ost::cheat::text_to_file(in, out) : ost::cheat::file_to_text(in, out);
  const bool closed = destination.close();

  using ost::cheat::Status;
  if (r.status == Status::write_failed || !closed)
    return fail(std::string(kDestinationFailed), kExitFile);
  switch (r.status) {
    case Status::done:
      return 0;
    case Status::read_failed:
      return fail(std::string(kSourceFailed), kExitFile);
    case Status::damaged:
      return fail(std::string(kDamaged) + hex(r.where) + ")\r\n", kExitContents);
    case Status::too_many:
      return fail(std::string(kTooMany) + std::to_string(r.where) + std::string(kTooManyTail),
                  kExitContents);
    case Status::write_failed:
      break;
  }
  return kExitFile;
}
