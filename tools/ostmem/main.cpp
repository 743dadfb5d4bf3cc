// ostmem LINK PORT LOAD SLOT FILENAME: copies a whole memory card between a card slot and a
// card image file (131072 bytes, the card byte for byte). LOAD 0 downloads the card into the
// file, any other value uploads the file onto the card; an upload also takes a raw image
// inside one of the common container headers, and reads the card back to confirm it. The
// slot's directory is printed first so the user sees what the card holds.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cardlist.hpp"
#include "cardread.hpp"
#include "ost/formats/card_image.hpp"
#include "ost/link/card_commands.hpp"
#include "ost/link/frame.hpp"
#include "ost/platform/file.hpp"
#include "ost/session/card_checks.hpp"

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

constexpr ToolArgument kArguments[] = {
    {"link", ArgumentKind::link}, {"port", ArgumentKind::port},     {"load", ArgumentKind::word},
    {"slot", ArgumentKind::slot}, {"filename", ArgumentKind::text},
};

using Image = std::vector<std::uint8_t>;

// The card inside the upload file, checked before the link is used: a raw image of 131072
// bytes, or one behind a known container header. Any other file is refused with a line
// saying what is wrong; nothing is padded or cut.
Image load_upload_image(const std::string& name) {
  ost::platform::File& file = tool_file();
  auto refuse = [&](const std::string& why) { refuse_file(name, "not a card image: " + why); };
  const auto size = file.size();
  if (!size) refuse("its size cannot be read");
  std::array<std::uint8_t, ost::cardimage::kRecogniseHeadSize> head{};
  const auto got = file.read_full(head);
  if (!got) refuse("it cannot be read");
  const auto found = ost::cardimage::recognise(std::span(head).first(*got), *size);
  if (!found.found) refuse(found.problem);
  Image image(ost::cardimage::kCardSize);
  const auto read = file.seek(static_cast<std::int64_t>(found.found->header_size),
                              ost::platform::File::Whence::begin)
                        ? file.read_full(image)
                        : std::nullopt;
  if (!read || *read != image.size()) refuse("it cannot be read");
  return image;
}

void upload(std::uint8_t slot, const Image& image, Progress& progress) {
  report_result(begin_card_upload(slot, 0, kCardImageSize));
  for (std::uint8_t b : image) {
    report_result(send_body_byte(b));
    advance_progress(progress);
  }
  report_result(end_card_upload());
}

// The firmware's answer to an upload is not defined, so the card is read back: a card that
// does not hold the image byte for byte is a checksum failure.
void confirm_upload(std::uint8_t slot, const Image& image) {
  Image back(kCardImageSize);
  report_result(ost::cardlist::read_card_image(slot, back));
  if (const auto facts = ost::session::card_upload_mismatch(slot, image, back)) {
    report_result(leave_mode());
    fail_with_result(RESULT_CHECKSUM_MISMATCH, *facts);
  }
}

void download(std::uint8_t slot, Progress& progress, BodySamples& image) {
  report_result(begin_card_download(slot, 0, kCardImageSize));
  receive_body_to_file(kCardImageSize, progress, &image);
  report_result(end_card_download());
}

// The image command's slot carries no checksum: the directory read just before must name
// the same saves as the image that arrived.
void confirm_download(std::uint8_t slot, const std::vector<std::string>& listed,
                      const BodySamples& image) {
  if (const auto facts = ost::session::card_download_mismatch(slot, listed, image.bytes(0))) {
    report_result(leave_mode());
    fail_with_result(RESULT_CHECKSUM_MISMATCH, *facts);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const ToolInfo tool{"OSTMEM.EXE for ostrel 24/10/10", kArguments, kUsage};
  const ToolArguments args = begin_tool(tool, argc, argv);
  const auto link = static_cast<std::uint8_t>(args[0]);
  const auto port = static_cast<std::uint16_t>(args[1]);
  const std::uint32_t load = args[2];
  const auto slot = static_cast<std::uint8_t>(args[3]);
  const bool uploading = load != 0;

  Image image;
  if (uploading) {
    open_input_file_or_exit(argv[5]);
    image = load_upload_image(argv[5]);
  } else {
    create_output_file_or_exit(argv[5]);
  }

  connect_link(link, port);
  report_result(enter_mode(1));
  std::vector<std::string> listed;
  report_result(ost::cardlist::list_card_directory(slot, std::nullopt, nullptr, &listed));

  print_progress_ruler();
  Progress progress{0, kCardImageSize};
  if (uploading) {
    upload(slot, image, progress);
    end_progress_line();
    confirm_upload(slot, image);
  } else {
    BodySamples received = BodySamples::whole(kCardImageSize);
    download(slot, progress, received);
    end_progress_line();
    confirm_download(slot, listed, received);
  }
  finish_tool();
}
