// ostrun LINK PORT TCB EVENT STACK HOOK FILENAME: uploads a PS-X EXE program into console
// memory, starts it, and with HOOK set serves the running program as its host until it
// ends, then takes the hooks down again.
#include <array>
#include <cstdint>
#include <string>

#include "host.hpp"
#include "ost/link/confirm.hpp"
#include "ost/link/exec_commands.hpp"
#include "ost/link/frame.hpp"
#include "ost/link/memory_commands.hpp"
#include "ost/platform/console.hpp"
#include "ost/platform/file.hpp"
#include "psxexe.hpp"

using namespace ost::link;

namespace {

constexpr std::string_view kUsage =
    "\r\n機能:\r\n    ostrelでPS-X EXEファイルを送信して実行\r\n\r\n書式:\r\n"
    "    ostrun <link> <port> <tcb> <event> <stack> <hook> <filename>\r\n\r\n"
    "        link        通信方法\r\n"
    "                        0: CommsLink\r\n"
    "                        1: ExStand\r\n"
    "                        2: FreeWing\r\n"
    "                        3: XLink\r\n"
    "        port        使用ポート     ※LPT1なら378,3BC等\r\n"
    "        tcb         TCB数          ※標準は$04\r\n"
    "        event       EVENT数        ※標準は$10\r\n"
    "        stack       STACKアドレス  ※標準は$801FFF00\r\n"
    "        hook        フック処理\r\n"
    "                        0: 何もフックを掛けない\r\n"
    "                        1: 各種フックを掛ける\r\n"
    "        filename    PS-X EXEファイル名\r\n\r\n"
    "用例:\r\n    ostrun 3 3BC 4 10 801FFF00 1 TEST.PSX\r\n\r\n"
    "備考:\r\n    強制終了は'A'キー\r\n";

constexpr ToolArgument kArguments[] = {
    {"link", ArgumentKind::link},     {"port", ArgumentKind::port},  {"tcb", ArgumentKind::word},
    {"event", ArgumentKind::word},    {"stack", ArgumentKind::word}, {"hook", ArgumentKind::byte},
    {"filename", ArgumentKind::text},
};
constexpr ToolInfo kTool{"OSTRUN.EXE for ostrel 24/10/10", kArguments, kUsage};

constexpr std::string_view kRule =
    "========================================================================";

// Checks the opened file and reads its header; the upload length is what follows it. A
// file that cannot be used ends the run with the file message and a line that says why.
ost::psxexe::Header read_header(const std::string& name, std::uint32_t* upload_length) {
  ost::platform::File& file = tool_file();
  const auto size = file.size();
  if (!size) refuse_file(name, "its size cannot be read");
  if (*size < ost::psxexe::kHeaderSize)
    refuse_file(name, "it is " + std::to_string(*size) +
                          " bytes long, shorter than the 2048-byte PS-X EXE header");
  const std::uint64_t length = *size - ost::psxexe::kHeaderSize;
  // The length travels as a 32-bit number: a longer program would arrive cut short.
  if (length > ost::psxexe::kMaxProgramBytes)
    refuse_file(name, "its " + std::to_string(length) +
                          " program bytes are more than an upload can carry (4294967295)");
  std::array<std::uint8_t, ost::psxexe::kHeaderSize> head{};
  const auto got = file.read_full(head);
  if (!got) refuse_file(name, "its header cannot be read: " + file.error());
  if (*got != head.size()) refuse_file(name, "it ended while its header was read");
  const auto header = ost::psxexe::parse_header(head);
  if (!header) refuse_file(name, "it does not begin with \"PS-X EXE\" and a zero byte");
  *upload_length = static_cast<std::uint32_t>(length);
  return *header;
}

void upload_program(const ost::psxexe::Header& header, std::uint32_t length, bool hooks_on) {
  report_result(begin_memory_upload(header.load_address(), length));
  print_progress_ruler();
  Progress progress{0, length};
  BodySamples samples = memory_samples(MemoryMode::before_game, true, length);
  // A file that shrank or could not be read while it was being sent ends the run.
  send_body_from_file(length, progress, ShortFile::is_a_failure, &samples);
  ost::platform::out_text("\r\n" + std::string(kRule) + "\r\n");
  report_result(end_memory_upload());
  // The load address carries no checksum: the program is read back where it must be before
  // it is started, and a program that is not there is never started.
  std::string facts;
  const Result confirmed = confirm_memory_transfer(MemoryMode::before_game, true,
                                                   header.load_address(), samples, &facts);
  if (confirmed == RESULT_CHECKSUM_MISMATCH) {
    if (hooks_on) report_result(set_hooks(false));
    facts += "; the program was not started";
  }
  report_confirmation(confirmed, facts);
}

void close_host_on_exit() {
  ost::ostrun::close_host_state();
}

}  // namespace

int main(int argc, char** argv) {
  const ToolArguments args = begin_tool(kTool, argc, argv);
  const auto link = static_cast<std::uint8_t>(args[0]);
  const auto port = static_cast<std::uint16_t>(args[1]);
  const std::uint32_t tcb = args[2];
  const std::uint32_t event = args[3];
  const std::uint32_t stack = args[4];
  const auto hook = static_cast<std::uint8_t>(args[5]);

  open_input_file_or_exit(argv[7]);
  std::uint32_t length = 0;
  const ost::psxexe::Header header = read_header(argv[7], &length);

  connect_link(link, port);
  report_result(enter_mode(0));
  if (hook != 0) {
    report_result(install_hooks());
    report_result(set_hooks(true));
  }
  upload_program(header, length, hook != 0);
  (void)tool_file().close();

  report_result(execute_program(tcb, event, stack, header.startup_words, hook));
  if (hook == 0) exit_tool(0);

  // Hook mode: whatever the program leaves open is closed on every way out.
  close_host_on_exit();
  set_exit_cleanup(&close_host_on_exit);
  report_result(ost::ostrun::run_hook_mode());
  close_host_on_exit();
  set_exit_cleanup(nullptr);

  report_result(set_hooks(false));
  report_result(end_hook_session());
  report_result(leave_mode());
  ost::platform::out_text("\r\n" + std::string(kRule) + "\r\n[END]");
  // The closing line ends before the key wait and the exit, so nothing (the key prompt, the
  // shell's next prompt) follows on the same line.
  ost::platform::out_text("\r\n");
  // The session ended well, but data the program wrote is not all in its PC files: the run
  // does not end with 0. Each failure had its line as it happened; the first one decides the
  // failure (a garbled block the checksum's, anything else the file's).
  const auto& lost = ost::ostrun::lost_writes();
  if (lost.count != 0)
    fail(lost.first_failure,
         std::to_string(lost.count) + (lost.count == 1 ? " write" : " writes") +
             " of the program did not reach its PC file whole; the first: " + lost.first);
  wait_for_key();
  exit_tool(0);
}
