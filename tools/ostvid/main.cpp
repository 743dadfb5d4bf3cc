// ostvid: copies a rectangle of video memory into a BMP file, or a BMP file's pixel bytes
// into video memory. The file is a fixed 54-byte header followed by the pixel bytes exactly
// as the firmware moves them: nothing is re-ordered, re-coded or padded. An upload's header
// must describe exactly the rectangle, so a picture of another layout never reaches video
// memory as garbage.
#include <cstdint>
#include <string>

#include "ost/formats/vram_bmp.hpp"
#include "ost/link/confirm.hpp"
#include "ost/link/frame.hpp"
#include "ost/link/vram_commands.hpp"
#include "ost/platform/file.hpp"

using namespace ost::link;

namespace {

constexpr std::string_view kUsage =
    "\r\n"
    "機能:\r\n"
    "    ostrelでVRAMイメージを送受信\r\n"
    "\r\n"
    "書式:\r\n"
    "    ostvid <link> <port> <load> <x> <y> <w> <h> <filename>\r\n"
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
    "        x           転送元(先)左上始点のx座標\r\n"
    "        y           転送元(先)左上始点のy座標\r\n"
    "        w           転送領域の幅\r\n"
    "        h           転送領域の高さ\r\n"
    "        filename    転送先(元)ファイル名    ※ヘッダは54バイト固定\r\n"
    "\r\n"
    "用例:\r\n"
    "    ostvid 3 3BC 0 8 16 320 240 320X240.BMP\r\n"
    "\r\n"
    "備考:\r\n"
    "    強制終了は'A'キー\r\n";

constexpr std::uint8_t kFirmwareMode = 2;
constexpr std::size_t kHeaderSize = ost::vrambmp::kHeaderSize;

// The rectangle is decimal and checked to lie inside video memory, w and h above 0.
constexpr ToolArgument kArguments[] = {
    {"link", ArgumentKind::link},     {"port", ArgumentKind::port},
    {"load", ArgumentKind::word},     {"x", ArgumentKind::vram_x},
    {"y", ArgumentKind::vram_y},      {"w", ArgumentKind::vram_width},
    {"h", ArgumentKind::vram_height}, {"filename", ArgumentKind::text},
};

// Reads the opened file's header and refuses the file unless it describes exactly the
// rectangle and holds all its pixel bytes; leaves the file positioned at the pixels.
void check_upload_file(const std::string& name, const VramRect& rect) {
  ost::platform::File& file = tool_file();
  const auto length = file.size();
  if (!length) refuse_file(name, "its size cannot be read");
  if (*length < kHeaderSize)
    refuse_file(name, "it is " + std::to_string(*length) +
                          " bytes long, shorter than the 54-byte BMP header");
  ost::vrambmp::Header header{};
  const auto got = file.read_full(header);
  if (!got) refuse_file(name, "its header cannot be read: " + file.error());
  if (*got != header.size()) refuse_file(name, "it ended while its header was read");
  if (auto problem = ost::vrambmp::upload_problem(header, *length, rect.width, rect.height))
    refuse_file(name, *problem);
}

}  // namespace

int main(int argc, char** argv) {
  const ToolInfo tool{"OSTVID.EXE for ostrel 24/10/10", kArguments, kUsage};
  const ToolArguments args = begin_tool(tool, argc, argv);
  const auto link = static_cast<std::uint8_t>(args[0]);
  const auto port = static_cast<std::uint16_t>(args[1]);
  const bool is_upload = args[2] != 0;
  const VramRect rect{static_cast<std::uint16_t>(args[3]), static_cast<std::uint16_t>(args[4]),
                      static_cast<std::uint16_t>(args[5]), static_cast<std::uint16_t>(args[6])};
  const std::uint32_t pixel_bytes = vram_byte_count(rect);

  if (is_upload) {
    open_input_file_or_exit(argv[8]);
    check_upload_file(argv[8], rect);
  } else {
    create_output_file_or_exit(argv[8]);
    // The header goes into the file at once, before the link is used, so a run that fails
    // later leaves a file that starts with it.
    if (!tool_file().write(ost::vrambmp::make_header(rect.width, rect.height, pixel_bytes))) {
      report_file_failure("cannot write the header of '" + std::string(argv[8]) +
                          "': " + tool_file().error());
    }
  }

  connect_link(link, port);
  report_result(enter_mode(kFirmwareMode));
  print_progress_ruler();
  Progress progress{0, pixel_bytes};
  BodySamples samples = vram_samples(is_upload, rect);
  if (is_upload) {
    report_result(begin_vram_upload(rect));
    // The file was checked to hold every pixel byte; one that shrinks meanwhile ends the run.
    send_body_from_file(pixel_bytes, progress, ShortFile::is_a_failure, &samples);
    report_result(end_vram_upload());
  } else {
    report_result(begin_vram_download(rect));
    receive_body_to_file(pixel_bytes, progress, &samples);
    report_result(end_vram_download());
  }
  end_progress_line();
  // Video memory transfers carry no checksum at all: an upload is read back whole, a
  // download's samples are read again.
  std::string facts;
  report_confirmation(confirm_vram_transfer(is_upload, rect, samples, &facts), facts);
  finish_tool();
}
