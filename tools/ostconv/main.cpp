// ostconv: converts the firmware's cheat code file to an editable text and back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cheattext.hpp"
#include "ost/platform/console.hpp"
#include "ost/platform/file.hpp"
#include "ost/platform/file_identity.hpp"
#include "ost/platform/keyboard.hpp"
#include "ost/platform/output_file.hpp"

namespace {

using ost::platform::File;
using ost::platform::OpenMode;
using ost::platform::OutputFile;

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
constexpr std::string_view kNoCheatText = "改造コードのテキストではありません\r\n";
constexpr std::string_view kTooLarge = "改造コードデータが大きすぎます\r\n";

// Exit statuses: 1 wrong arguments, 2 a file that cannot be read or written, 3 a text with
// more entries than a count can hold, 4 a source refused for what it holds.
constexpr int kExitUsage = 1;
constexpr int kExitFile = 2;
constexpr int kExitContents = 3;
constexpr int kExitRefused = 4;

// Prints a failure, waits for a key so the text stays readable in a window that closes
// when the program ends, and gives the exit status.
int fail(const std::string& text, int status) {
  ost::platform::out_text(text);
  ost::platform::wait_until_key_waiting();
  return status;
}

// A source refused for what it holds: the message, one line on standard error saying what is
// wrong with which file (then `more`, whole lines, when given), and nothing written.
int refuse(const std::string& text, const std::string& file, const std::string& problem,
           const std::string& more = {}) {
  ost::platform::out_text(text);
  ost::platform::out_flush();
  ost::platform::err_text("ostconv: " + file + ": " + problem + "\n" + more);
  ost::platform::wait_until_key_waiting();
  return kExitRefused;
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

// The line on standard error for a text that a zero byte cut short: the console's reader
// stops there too, so the conversion does, but what follows it may be meant as cheats.
std::string zero_byte_line(const std::string& file, std::uint64_t at,
                           std::optional<std::uint64_t> size) {
  std::string line = "ostconv: " + file + ": a zero byte at offset " + std::to_string(at) + " (0x" +
                     hex(at) + ") ends the text";
  if (size && *size > at) {
    const std::uint64_t unread = *size - at - 1;
    line += "; the " + std::to_string(unread) + (unread == 1 ? " byte" : " bytes") +
            " after it were not read";
  }
  return line + "\n";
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
  // another file. The destination is written beside its name and put in place only when the
  // conversion succeeded, so a failed or refused run leaves the file of that name as it was.
  File source = File::open(srcname, OpenMode::read);
  if (!source) return fail(std::string(kSourceFailed), kExitFile);
  if (ost::platform::same_file(srcname, dstname)) return fail(std::string(kSameFile), kExitFile);
  const auto size = source.size();
  if (!to_file && size && *size > ost::cheat::kMaxFileBytes)
    return refuse(std::string(kTooLarge), srcname,
                  std::to_string(*size) + " bytes, more than a cheat code list can hold (" +
                      std::to_string(ost::cheat::kMaxFileBytes) + ")");
  OutputFile destination = OutputFile::create(dstname);
  if (!destination) return fail(std::string(kDestinationFailed), kExitFile);

  FileSource in(source);
  FileSink out(destination.file());
  const auto r = to_file ? ost::cheat::text_to_file(in, out) : ost::cheat::file_to_text(in, out);

  using ost::cheat::Status;
  switch (r.status) {
    case Status::done:
      break;
    case Status::write_failed:
      return fail(std::string(kDestinationFailed), kExitFile);
    case Status::read_failed:
      return fail(std::string(kSourceFailed), kExitFile);
    case Status::damaged:
      return refuse(std::string(kDamaged) + hex(r.where) + ")\r\n", srcname,
                    "the cheat code list breaks at offset " + std::to_string(r.where) + " (0x" +
                        hex(r.where) + "): an entry goes on past the end of the file");
    case Status::too_many:
      // Like every failure, this one writes nothing: a list cut short at that line would
      // replace the whole of the old one.
      return fail(std::string(kTooMany) + std::to_string(r.where) + std::string(kTooManyTail),
                  kExitContents);
  }
  const std::string zero_note =
      r.zero_byte_at ? zero_byte_line(srcname, *r.zero_byte_at, size) : std::string();
  // Text that yields no game is no cheat code text (a cheat code file given by mistake, for
  // one); converting it would write an empty list over the destination.
  if (to_file && r.games == 0 && size.value_or(0) > 0)
    return refuse(std::string(kNoCheatText), srcname,
                  "no cheat code text: no game entry (a line with a title in double quotes)",
                  zero_note);
  if (to_file && destination.file().size().value_or(0) > ost::cheat::kMaxFileBytes)
    return refuse(std::string(kTooLarge), srcname,
                  "converts to more than a cheat code list can hold (" +
                      std::to_string(ost::cheat::kMaxFileBytes) + " bytes)");
  if (!destination.commit()) return fail(std::string(kDestinationFailed), kExitFile);
  if (!zero_note.empty()) {
    ost::platform::out_flush();
    ost::platform::err_text(zero_note);
  }
  return 0;
}
