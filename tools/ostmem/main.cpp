// ostmem LINK PORT LOAD SLOT FILENAME: copies a whole memory card between a card slot and a
// card image file (131072 bytes, the card byte for byte). LOAD 0 downloads the card into the
// file, any other value uploads the file onto the card. The slot's directory is printed
// first so the user sees what the card holds.
#include <cstdint>
#include <string>

#include "cardlist.hpp"
#include "ost/link/card_commands.hpp"
#include "ost/link/frame.hpp"
#include "ost/platform/file.hpp"

using namespace ost::link;

namespace {

constexpr std::string_view kUsage =
    "\r\n機能:\r\n    ostrelでメモリーカードイメージを送受信\r\n\r\n書式:\r\n"
    "    ostmem <link> <port> <load> <slot> <filename>\r\n\r\n"
    "        link        通信方法\r\n"
    "                        0: CommsLink\r\n"
    "                        1: ExStand\r\n"
    "                        2: FreeWing\r\n"
    "                        3: XLink\r\n"
    "        port        使用ポート  ※LPT1なら378,3BC等\r\n"
    "        load        転送方向\r\n"
    "                        0: ダウンロード\r\n"
    "                        1: アップロード\r\n"
    "        slot        転送元(先)スロット\r\n"
    "                        0: SLOT1\r\n"
    "                        1: SLOT2\r\n"
    "        filename    転送先(元)ファイル名\r\n\r\n"
    "用例:\r\n    ostmem 3 3BC 0 1 SLOT2.MEM\r\n\r\n"
    "備考:\r\n    強制終了は'A'キー\r\n";

void upload(std::uint8_t slot, Progress& progress) {
  report_result(begin_card_upload(slot, 0, kCardImageSize));
  // The size was checked before the link was used; a file that shrank since, or a read
  // error, ends the run rather than sending made-up bytes.
  send_body_from_file(kCardImageSize, progress, ShortFile::is_a_failure);
  report_result(end_card_upload());
}

void download(std::uint8_t slot, Progress& progress) {
  report_result(begin_card_download(slot, 0, kCardImageSize));
  receive_body_to_file(kCardImageSize, progress);
  report_result(end_card_download());
}

}  // namespace

int main(int argc, char** argv) {
  const ToolInfo tool{"OSTMEM.EXE for ostrel 24/10/10", 5, kUsage};
  begin_tool(tool, argc - 1);
  const auto link = static_cast<std::uint8_t>(parse_hex(argv[1]));
  const auto port = static_cast<std::uint16_t>(parse_hex(argv[2]));
  const std::uint32_t load = parse_hex(argv[3]);
  const auto slot = static_cast<std::uint8_t>(parse_hex(argv[4]));
  const bool uploading = load != 0;

  if (uploading) {
    open_input_file_or_exit(argv[5]);
    // A short image is refused before the link is used: whatever filled the missing bytes
    // would overwrite the rest of the card.
    const auto size = tool_file().size();
    if (!size || *size < kCardImageSize) report_file_failure();
  } else {
    create_output_file_or_exit(argv[5]);
  }

  connect_link(link, port);
  report_result(enter_mode(1));
  report_result(ost::cardlist::list_card_directory(slot));

  print_progress_ruler();
  Progress progress{0, kCardImageSize};
  if (uploading) {
    upload(slot, progress);
  } else {
    download(slot, progress);
  }
  end_progress_line();
  finish_tool();
}
