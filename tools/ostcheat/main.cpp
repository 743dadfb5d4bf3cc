// ostcheat: downloads the firmware's cheat code list into a file, or uploads a file to
// replace it. The list moves whole as bytes; before an upload its structure is checked, so a
// file that is no cheat code list never replaces the firmware's.
#include <cstdint>
#include <string>

#include "cheattext.hpp"
#include "ost/link/cheat_commands.hpp"
#include "ost/link/frame.hpp"
#include "ost/platform/console.hpp"
#include "ost/platform/file.hpp"

using namespace ost::link;

namespace {

constexpr std::string_view kUsage =
    "\r\n"
    "機能:\r\n"
    "    ostrelで改造コードデータを送受信\r\n"
    "\r\n"
    "書式:\r\n"
    "    ostcheat <link> <port> <load> <filename>\r\n"
    "\r\n"
    "        link        通信方法\r\n"
    "                        0: CommsLink\r\n"
    "                        1: ExStand\r\n"
    "                        2: FreeWing\r\n"
    "                        3: XLink\r\n"
    "        port        使用ポート  ※LPT1なら378,3BC等\r\n"
    "        load        転送方向\r\n"
    "                        0: ダウンロード\r\n"
    "                        1: アップロード\r\n"
    "        filename    転送先(元)ファイル名\r\n"
    "\r\n"
    "用例:\r\n"
    "    ostcheat 3 3BC 0 CODE.BIN\r\n"
    "\r\n"
    "備考:\r\n"
    "    強制終了は'A'キー\r\n";

constexpr ToolArgument kArguments[] = {
    {"link", ArgumentKind::link},
    {"port", ArgumentKind::port},
    {"load", ArgumentKind::word},
    {"filename", ArgumentKind::text},
};

constexpr std::uint8_t kFirmwareMode = 0;

class ToolFileSource : public ost::cheat::ByteSource {
 public:
  std::optional<std::size_t> read(std::span<std::uint8_t> out) override {
    return tool_file().read(out);
  }
};

// The upload's file must be a whole cheat code list the link can carry.
void check_upload_file(const std::string& name) {
  const auto size = tool_file().size();
  if (!size) report_file_failure("cannot read the size of '" + name + "': " + tool_file().error());
  if (*size > ost::cheat::kMaxFileBytes)
    refuse_file(name, std::to_string(*size) + " bytes, more than the link can send (at most " +
                          std::to_string(ost::cheat::kMaxFileBytes) + ")");
  ToolFileSource source;
  ost::cheat::DiscardSink nothing;
  const auto r = ost::cheat::file_to_text(source, nothing);
  if (r.status == ost::cheat::Status::read_failed)
    report_file_failure("cannot read '" + name + "': " + tool_file().error());
  if (r.status == ost::cheat::Status::damaged)
    refuse_file(name, "the cheat code list breaks at offset " + std::to_string(r.where) +
                          ": an entry goes on past the end of the file");
  if (!tool_file().seek(0, ost::platform::File::Whence::begin))
    report_file_failure("cannot go back to the start of '" + name + "': " + tool_file().error());
}

void upload() {
  const auto size = tool_file().size();
  const auto length = static_cast<std::uint32_t>(size.value_or(0));
  report_result(begin_cheat_upload(length));
  Progress progress{0, length};
  // A file that shrank since its size was taken gives zero bytes for the rest.
  send_body_from_file(length, progress, ShortFile::pad_with_zeros);
  report_result(end_cheat_upload());
}

void download() {
  std::uint32_t length = 0;
  report_result(begin_cheat_download(&length));
  if (length > kLongestCheatList)
    fail_with_result(RESULT_CONTROL_FAILED, cheat_length_facts(length));
  Progress progress{0, length};
  receive_body_to_file(length, progress);
  report_result(end_cheat_download());
}

}  // namespace

int main(int argc, char** argv) {
  const ToolInfo tool{"OSTCHEAT.EXE for ostrel 24/10/10", kArguments, kUsage};
  const ToolArguments args = begin_tool(tool, argc, argv);
  const auto link = static_cast<std::uint8_t>(args[0]);
  const auto port = static_cast<std::uint16_t>(args[1]);
  const bool is_upload = args[2] != 0;
  if (is_upload) {
    open_input_file_or_exit(argv[4]);
    // The upload's length is the file's size; a file whose size cannot be read, or that is
    // no cheat code list, is found before the port is touched.
    check_upload_file(argv[4]);
  } else {
    create_output_file_or_exit(argv[4]);
  }
  connect_link(link, port);
  report_result(enter_mode(kFirmwareMode));
  print_progress_ruler();
  if (is_upload) {
    upload();
  } else {
    download();
  }
  end_progress_line();
  finish_tool();
}
