// ostram: copies a range of console memory into a file, or a file into console memory,
// either before a game starts (firmware mode 0) or while it runs (firmware mode 6).
#include <cstdint>
#include <string>

#include "ost/link/confirm.hpp"
#include "ost/link/frame.hpp"
#include "ost/link/memory_commands.hpp"
#include "ost/platform/file.hpp"

using namespace ost::link;

namespace {

constexpr std::string_view kUsage =
    "\r\n"
    "機能:\r\n"
    "    ostrelでメモリ上データを送受信\r\n"
    "\r\n"
    "書式:\r\n"
    "    ostram <link> <port> <mode> <load> <addr> <size> <filename>\r\n"
    "\r\n"
    "        link        通信方法\r\n"
    "                        0: CommsLink\r\n"
    "                        1: ExStand\r\n"
    "                        2: FreeWing\r\n"
    "                        3: XLink\r\n"
    "        port        使用ポート  ※LPT1なら378,3BC等\r\n"
    "        mode        実行モード\r\n"
    "                        0: ゲーム起動前\r\n"
    "                        1: ゲーム実行中 ※要はコードサーチ\r\n"
    "        load        転送方向\r\n"
    "                        0: ダウンロード\r\n"
    "                        1: アップロード\r\n"
    "        addr        転送元(先)アドレス\r\n"
    "        size        転送サイズ\r\n"
    "        filename    転送先(元)ファイル名\r\n"
    "\r\n"
    "用例:\r\n"
    "    ostram 3 3BC 0 0 BFC00000 80000 OSROM.BIN\r\n"
    "\r\n"
    "備考:\r\n"
    "    強制終了は'A'キー\r\n";

constexpr ToolArgument kArguments[] = {
    {"link", ArgumentKind::link},     {"port", ArgumentKind::port}, {"mode", ArgumentKind::byte},
    {"load", ArgumentKind::word},     {"addr", ArgumentKind::word}, {"size", ArgumentKind::word},
    {"filename", ArgumentKind::text},
};

// The begin and end operations of one direction in one execution mode.
struct CommandPair {
  Result (*begin)(std::uint32_t address, std::uint32_t length);
  Result (*end)();
};

}  // namespace

int main(int argc, char** argv) {
  const ToolInfo tool{"OSTRAM.EXE for ostrel 24/10/10", kArguments, kUsage};
  const ToolArguments args = begin_tool(tool, argc, argv);
  const auto link = static_cast<std::uint8_t>(args[0]);
  const auto port = static_cast<std::uint16_t>(args[1]);
  const bool in_game = args[2] == 1;
  const bool is_upload = args[3] != 0;
  const std::uint32_t address = args[4];
  const std::uint32_t size = args[5];

  if (is_upload) {
    open_input_file_or_exit(argv[7]);
    // The transfer carries exactly `size` bytes: a longer file would lose its tail unseen.
    // A shorter one is filled up with zero bytes (below).
    const auto length = tool_file().size();
    if (!length) refuse_file(argv[7], "its size cannot be read");
    if (*length > size)
      refuse_file(argv[7], "it is " + std::to_string(*length) + " bytes long, more than the " +
                               std::to_string(size) + " bytes (size " + argv[6] +
                               ") the upload moves");
  } else {
    create_output_file_or_exit(argv[7]);
  }

  CommandPair commands{};
  if (in_game) {
    commands = is_upload ? CommandPair{begin_ingame_upload, end_ingame_upload}
                         : CommandPair{begin_ingame_download, end_ingame_download};
  } else {
    commands = is_upload ? CommandPair{begin_memory_upload, end_memory_upload}
                         : CommandPair{begin_memory_download, end_memory_download};
  }

  connect_link(link, port);
  report_result(enter_mode(in_game ? 6 : 0));
  print_progress_ruler();
  Progress progress{0, size};
  const MemoryMode memory_mode = in_game ? MemoryMode::in_game : MemoryMode::before_game;
  BodySamples samples = memory_samples(memory_mode, is_upload, size);
  report_result(commands.begin(address, size));
  if (is_upload) {
    // A file shorter than the size gives zero bytes past its end so the count is met.
    send_body_from_file(size, progress, ShortFile::pad_with_zeros, &samples);
  } else {
    receive_body_to_file(size, progress, &samples);
  }
  report_result(commands.end());
  end_progress_line();
  // The command's address and length carry no checksum: the memory is read again where the
  // bytes must be before the run counts as done.
  std::string facts;
  const Result confirmed =
      confirm_memory_transfer(memory_mode, is_upload, address, samples, &facts);
  report_confirmation(confirmed, facts);
  finish_tool();
}
