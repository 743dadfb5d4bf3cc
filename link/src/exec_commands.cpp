// Execution and control commands: hooks, the end of a hook session, program start.
#include "ost/link/exec_commands.hpp"

namespace ost::link {

namespace {
constexpr std::uint8_t kEndHookSession = 0x03;
constexpr std::uint8_t kSetHooks = 0x04;
constexpr std::uint8_t kInstallHooks = 0x13;
constexpr std::uint8_t kExecuteProgram = 0x16;
}  // namespace

Result end_hook_session() {
  return begin_command(kEndHookSession);
}

Result set_hooks(bool on) {
  if (Result r = begin_command(kSetHooks)) return r;
  return send_byte(on ? 1 : 0);
}

Result install_hooks() {
  return begin_command(kInstallHooks);
}

Result execute_program(std::uint32_t tcb, std::uint32_t event, std::uint32_t stack,
                       std::span<const std::uint32_t, kStartupWordCount> startup_words,
                       std::uint8_t hook_flag) {
  if (Result r = begin_command(kExecuteProgram)) return r;
  if (Result r = send_u32(tcb)) return r;
  if (Result r = send_u32(event)) return r;
  if (Result r = send_u32(stack)) return r;
  for (std::uint32_t word : startup_words) {
    if (Result r = send_u32(word)) return r;
  }
  const std::uint8_t run_flag = (hook_flag & 1u) != 0 ? 0 : 1;
  return send_byte(run_flag);
}

}  // namespace ost::link
