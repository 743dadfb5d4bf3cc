// ostsave LINK PORT SLOT FILENAME: writes one single save file onto the memory card in a
// slot. The file's head is checked, the slot's directory is printed, a card file bearing the
// save's name is removed (the later one when there are several), and the save data goes to
// the firmware, which creates the card file with the blocks it grants.
#include <array>
#include <cstdint>
#include <string>

#include "cardlist.hpp"
#include "ost/link/card_commands.hpp"
#include "ost/link/frame.hpp"
#include "ost/platform/file.hpp"
#include "savefile.hpp"

using namespace ost::link;
namespace savefile = ost::savefile;

namespace {

constexpr std::string_view kUsage =
    "\r\n機能:\r\n    ostrelで個別セーブデータファイルを送信\r\n\r\n書式:\r\n"
    "    ostsave <link> <port> <slot> <filename>\r\n\r\n"
    "        link        通信方法\r\n"
    "                        0: CommsLink\r\n"
    "                        1: ExStand\r\n"
    "                        2: FreeWing\r\n"
    "                        3: XLink\r\n"
    "        port        使用ポート  ※LPT1なら378,3BC等\r\n"
    "        slot        転送先スロット\r\n"
    "                        0: SLOT1\r\n"
    "                        1: SLOT2\r\n"
    "        filename    転送元ファイル名\r\n\r\n"
    "用例:\r\n    ostsave 3 3BC 0 SAVEDATA.M00\r\n\r\n"
    "備考:\r\n    強制終了は'A'キー\r\n    上書きは各自で注意\r\n";

struct CheckedSave {
  std::string name;
  std::uint32_t data_size = 0;  // file size - 54
};

// The file checks before the link is used: 128 to 122934 bytes, a save name that ends
// inside the 54-byte header, and "SC" (either case per letter) at the start of the save
// data. A last block that is not whole is accepted: the missing bytes go as zero bytes.
CheckedSave check_save_file() {
  const auto size = tool_file().size();
  if (!size) report_file_failure();
  std::array<std::uint8_t, savefile::kHeadSize> head{};
  std::size_t got = 0;
  if (*size >= savefile::kHeadSize) {
    const auto n = tool_file().read_full(head);
    if (!n) report_file_failure();
    got = *n;
  }
  const auto check = savefile::check_head(std::span(head).first(got), *size);
  if (check.problem != savefile::HeadProblem::none &&
      check.problem != savefile::HeadProblem::partial_block)
    report_file_failure();
  return {check.name, static_cast<std::uint32_t>(*size - savefile::kHeaderSize)};
}

}  // namespace

int main(int argc, char** argv) {
  const ToolInfo tool{"OSTSAVE.EXE for ostrel 24/10/10", 4, kUsage};
  begin_tool(tool, argc - 1);
  const auto link = static_cast<std::uint8_t>(parse_hex(argv[1]));
  const auto port = static_cast<std::uint16_t>(parse_hex(argv[2]));
  const auto slot = static_cast<std::uint8_t>(parse_hex(argv[3]));

  open_input_file_or_exit(argv[4]);
  const CheckedSave save = check_save_file();

  connect_link(link, port);
  report_result(enter_mode(1));
  std::uint32_t match = 0;
  report_result(ost::cardlist::list_card_directory(slot, save.name, &match));
  if (match != 0) {
    // The removal command carries the position in one byte. A position beyond it could
    // only name another file, so nothing is removed and the run ends as a control failure.
    if (match - 1 > 0xFF) report_result(RESULT_CONTROL_FAILED);
    report_result(remove_card_file(slot, static_cast<std::uint8_t>(match - 1)));
  }

  if (!tool_file().seek(savefile::kHeaderSize, ost::platform::File::Whence::begin))
    report_file_failure();
  const auto* name = reinterpret_cast<const std::uint8_t*>(save.name.data());
  std::uint32_t capacity = 0;
  report_result(
      begin_card_file_write(slot, std::span(name, save.name.size()), save.data_size, &capacity));

  print_progress_ruler();
  Progress progress{0, capacity};
  // Data shorter than the capacity is padded with zero bytes; a read error ends the run.
  send_body_from_file(capacity, progress, ShortFile::pad_with_zeros);
  end_progress_line();
  report_result(end_card_file_write());

  if (capacity == 0) {
    // No block was granted (the card is full, for one): the save was not written. The
    // firmware got its whole protocol; the mode is left and the run reports the failure.
    report_result(leave_mode());
    report_result(RESULT_CONTROL_FAILED);
  }
  finish_tool();
}
