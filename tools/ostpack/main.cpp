// ostpack: converts a PS-X EXE into executable save files that the firmware runs from a
// memory card.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ost/platform/console.hpp"
#include "ost/platform/file.hpp"
#include "ost/platform/file_identity.hpp"
#include "ost/platform/keyboard.hpp"
#include "ost/platform/output_file.hpp"
#include "ost/platform/paths.hpp"
#include "pack.hpp"
#include "psxexe.hpp"

namespace {

using ost::platform::File;
using ost::platform::OpenMode;
using ost::platform::OutputFile;

constexpr std::string_view kBanner = "OSTPACK.EXE for ostrel 24/10/10\r\n";

constexpr std::string_view kUsage =
    "\r\n"
    "機能:\r\n"
    "    PS-X EXEファイルをostrelで実行可能な個別セーブデータファイルに変換\r\n"
    "\r\n"
    "書式:\r\n"
    "    ostpack <srcname> <name> <title> <bmpname>\r\n"
    "\r\n"
    "        srcname     変換元のPS-X EXEファイル名\r\n"
    "        name        セーブデータとしてのファイル名\r\n"
    "        title       セーブデータとしてのタイトル\r\n"
    "        bmpname     アイコン用ビットマップファイル名    ※16x16,16色前提\r\n"
    "\r\n"
    "用例:\r\n"
    "    ostpack TEST.PSX \"TEST_PROGRAM\" \"テストプログラム\" ICON.BMP\r\n";

constexpr std::string_view kBadSource = "異常なPS-X EXEファイルです\r\n";
constexpr std::string_view kNameTooLong = "セーブデータ名が長すぎます(16バイトまで): ";
constexpr std::string_view kBadIcon =
    "アイコン用ビットマップファイルが16x16,16色のBMPではありません: ";
constexpr std::string_view kIconUnreadable =
    "アイコン用ビットマップファイルを読み込めませんでした: ";
constexpr std::string_view kTooManySegments =
    "PS-X EXEファイルが大きすぎます(セーブデータファイル100個まで)\r\n";
constexpr std::string_view kOutputIsSource = "出力ファイルが変換元ファイルと同じです: ";
constexpr std::string_view kReadFailed = "変換元ファイルの読み込みに失敗しました\r\n";
constexpr std::string_view kCreateFailed = "出力ファイルを作成できませんでした: ";
constexpr std::string_view kWriteFailed = "出力ファイルに書き込めませんでした: ";

// Prints a failure, waits for a key so the text stays readable in a window that closes
// when the program ends, and gives the exit status.
int fail(std::string_view text, const std::string& file = {}) {
  ost::platform::out_text(text);
  if (!file.empty()) {
    ost::platform::out_bytes(file);
    ost::platform::out_text("\r\n");
  }
  ost::platform::wait_until_key_waiting();
  return 1;
}

class FileProgramSource : public ost::pack::ProgramSource {
 public:
  explicit FileProgramSource(File& f) : file_(f) {}
  bool read(std::span<std::uint8_t> out) override {
    auto n = file_.read_full(out);
    return n && *n == out.size();
  }

 private:
  File& file_;
};

// Each segment file is written beside its name and put in place only when every one of
// them is complete, so a failed run leaves the files of those names as they were.
class FileSegmentSink : public ost::pack::SegmentSink {
 public:
  bool create(const std::string& name) override {
    outputs_.push_back(OutputFile::create(name));
    return outputs_.back().valid();
  }
  bool write(std::span<const std::uint8_t> data) override { return outputs_.back().write(data); }
  bool close() override { return true; }  // closed, and checked, when they are put in place
  void discard() override {
    for (auto& o : outputs_)
      o.discard();
    outputs_.clear();
  }
  bool commit(std::string& failed) override {
    const bool ok = ost::platform::commit_all(outputs_, &failed);
    outputs_.clear();
    return ok;
  }
  bool is_source(const std::string& name, const std::string& srcname) const override {
    return name == srcname || ost::platform::same_file(name, srcname);
  }

 private:
  std::vector<OutputFile> outputs_;
};

// A refusal of an argument before anything is written: the message, and one line on
// standard error saying what is wrong with which file or argument. Exit status 1, as every
// refusal of this program.
int refuse(std::string_view text, const std::string& what, const std::string& problem) {
  ost::platform::out_text(text);
  if (!what.empty()) {
    ost::platform::out_bytes(what);
    ost::platform::out_text("\r\n");
  }
  ost::platform::out_flush();
  ost::platform::err_text("ostpack: " + what + ": " + problem + "\n");
  ost::platform::wait_until_key_waiting();
  return 1;
}

int refuse_name(const std::string& name) {
  return refuse(kNameTooLong, name,
                "the save name is longer than " + std::to_string(ost::pack::kMaxNameBytes) +
                    " bytes (a card's directory holds 20, with \"E00-\" in front)");
}

// What is wrong with the icon bitmap, when something is.
struct IconProblem {
  bool unreadable = false;  // there, but it cannot be read; otherwise not the bitmap needed
  std::string text;
};

// The bitmap's first 246 bytes. Only a bitmap that is not there at all gives a black icon
// (all zero bytes); a name that leads to something that cannot be read (a loop of links, a
// folder, a file without read permission) or to a file that is not the bitmap the icon is
// read from is a problem, told in `problem`.
ost::pack::Bitmap read_bitmap(const std::string& name, IconProblem& problem) {
  ost::pack::Bitmap bmp{};
  File f = File::open(name, OpenMode::read);
  if (!f && f.not_found()) return bmp;
  const auto got = f ? f.read_full(bmp) : std::nullopt;
  if (!got) {
    problem = {true, "cannot be read: " + f.error()};
    return bmp;
  }
  if (auto p = ost::pack::bitmap_problem(std::span(bmp).first(*got))) problem = {false, *p};
  return bmp;
}

// The title as the user typed it, in the locale's encoding, goes into the save as
// Shift-JIS; a text that is not valid in that encoding is taken byte for byte.
std::string title_bytes(const char* arg) {
  auto sjis = ost::platform::locale_text_to_shift_jis(arg);
  return sjis ? *sjis : std::string(arg);
}

}  // namespace

int main(int argc, char** argv) {
  ost::platform::out_text(kBanner);
  if (argc != 5) {
    ost::platform::out_text(kUsage);
    ost::platform::wait_until_key_waiting();
    return 1;
  }

  ost::pack::Request request;
  request.srcname = argv[1];
  request.name = argv[2];

  File source = File::open(request.srcname, OpenMode::read);
  std::uint64_t source_size = 0;
  std::uint8_t header[ost::psxexe::kHeaderSize] = {};
  if (source) {
    auto size = source.size();
    auto got = source.read_full(header);
    if (!size || !got || *got != sizeof header) return fail(kBadSource);
    source_size = *size;
  } else {
    return fail(kBadSource);
  }

  request.title = title_bytes(argv[3]);
  if (request.name.size() > ost::pack::kMaxNameBytes) return refuse_name(request.name);
  IconProblem icon_problem;
  request.bitmap = read_bitmap(argv[4], icon_problem);
  if (!icon_problem.text.empty())
    return refuse(icon_problem.unreadable ? kIconUnreadable : kBadIcon, argv[4], icon_problem.text);

  FileProgramSource program(source);
  FileSegmentSink sink;
  const auto r = ost::pack::pack(request, source_size, header, program, sink);
  switch (r.status) {
    case ost::pack::Status::done:
      return 0;
    case ost::pack::Status::bad_source:
      return fail(kBadSource);
    case ost::pack::Status::name_too_long:
      return refuse_name(request.name);
    case ost::pack::Status::too_many_segments:
      return fail(kTooManySegments);
    case ost::pack::Status::output_is_source:
      return fail(kOutputIsSource, r.file);
    case ost::pack::Status::read_failed:
      return fail(kReadFailed);
    case ost::pack::Status::create_failed:
      return fail(kCreateFailed, r.file);
    case ost::pack::Status::write_failed:
      return fail(kWriteFailed, r.file);
  }
  return 1;
}
