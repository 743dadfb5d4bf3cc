// The execution and control commands byte for byte on a scripted CommsLink port.
#include <gtest/gtest.h>

#include <functional>

#include "ost/link/exec_commands.hpp"
#include "port_fixture.hpp"

namespace ost {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes the PC writes to the data register while `op` runs, with the console always
// ready and answering the greeting with d and o.
Bytes sent_by(const std::function<link::Result()>& op, link::Result* result,
              Bytes answers = {0x64, 0x6F}) {
  test::ScriptedPort port;
  link::select_link(link::LINK_COMMSLINK);
  port.script(2, {0x00});
  answers.push_back(0x00);
  port.script(0, answers);
  *result = op();
  Bytes sent;
  for (const auto& a : port.log())
    if (a.kind == 'W' && a.offset == 0) sent.push_back(a.value);
  return sent;
}

TEST(ExecCommands, HookCommands) {
  struct Case {
    const char* name;
    std::function<link::Result()> op;
    Bytes after_greeting;
  };
  const Case cases[] = {
      {"end_hook_session", link::end_hook_session, {0x03}},
      {"set_hooks on", [] { return link::set_hooks(true); }, {0x04, 0x01}},
      {"set_hooks off", [] { return link::set_hooks(false); }, {0x04, 0x00}},
      {"install_hooks", link::install_hooks, {0x13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link::Result r = -1;
    Bytes expected = {0x43, 0x4C};
    expected.insert(expected.end(), c.after_greeting.begin(), c.after_greeting.end());
    EXPECT_EQ(sent_by(c.op, &r), expected);
    EXPECT_EQ(r, link::RESULT_OK);
    // A wrong greeting answer sends no command byte.
    EXPECT_EQ(sent_by(c.op, &r, {0x64, 0x00}), (Bytes{0x43, 0x4C}));
    EXPECT_EQ(r, link::RESULT_COMM_FAILED);
  }
}

TEST(ExecCommands, ExecuteProgramSendsItsArgumentsAndTheInvertedHookBit) {
  std::array<std::uint32_t, 15> words{};
  for (std::size_t i = 0; i < words.size(); ++i)
    words[i] = 0x10203040u + static_cast<std::uint32_t>(i);
  for (auto [hook, run_flag] :
       {std::pair{0, 1}, std::pair{1, 0}, std::pair{2, 1}, std::pair{3, 0}}) {
    SCOPED_TRACE(hook);
    link::Result r = -1;
    const Bytes sent = sent_by(
        [&] {
          return link::execute_program(4, 0x10, 0x801FFF00u, words,
                                       static_cast<std::uint8_t>(hook));
        },
        &r);
    EXPECT_EQ(r, link::RESULT_OK);
    // The greeting, then 74 bytes: the command byte, 3 + 15 words and the run flag.
    ASSERT_EQ(sent.size(), 2u + 74u);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 15),
              (Bytes{0x43, 0x4C, 0x16, 0, 0, 0, 4, 0, 0, 0, 0x10, 0x80, 0x1F, 0xFF, 0x00}));
    EXPECT_EQ(Bytes(sent.begin() + 15, sent.begin() + 19), (Bytes{0x10, 0x20, 0x30, 0x40}));
    EXPECT_EQ(Bytes(sent.end() - 5, sent.end() - 1), (Bytes{0x10, 0x20, 0x30, 0x4E}));
    EXPECT_EQ(sent.back(), run_flag);
  }
}

}  // namespace
}  // namespace ost
