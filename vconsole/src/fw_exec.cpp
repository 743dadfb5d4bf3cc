// Execution and control commands of the firmware (mode 0): install_hooks, set_hooks,
// end_hook_session and execute_program, and the started program. The virtual console runs
// no console code: a program started for a host session is either a script program, whose
// script of host requests the console carries out (checking and logging every reply), or
// any other program, which ends its host session at once.
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ost/link/host_protocol.hpp"
#include "ost/vconsole/firmware.hpp"
#include "ost/vconsole/host_script.hpp"
#include "ost/vconsole/memory.hpp"

namespace ost::vconsole {

namespace {

// What the hook commands have set up. Lives for one run of a tool, like the firmware's
// place in its idle loop.
struct ExecState {
  explicit ExecState(StateStore&) {}
  bool hooks_installed = false;
  bool hooks_on = false;
};

// Text for the log: printable ASCII as it is, everything else escaped, cut after 60 bytes.
std::string shown(std::string_view text) {
  std::string out = "\"";
  std::size_t n = 0;
  for (char ch : text) {
    if (++n > 60) {
      out += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      out += "\\x" + hex(c, 2);
    }
  }
  return out + "\"";
}

using namespace link;  // the host protocol's request kinds, replies and greeting bytes

// The greeting of a firmware command: the PC has left the host session when it sends it.
constexpr std::uint8_t kCommandGreet1 = 0x43;  // 'C'
constexpr std::uint8_t kCommandGreet2 = 0x4C;  // 'L'
constexpr std::uint8_t kLineFeed = 0x0A;
// The execution commands of mode 0.
constexpr std::uint8_t kEndHookSession = 0x03;
constexpr std::uint8_t kSetHooks = 0x04;
constexpr std::uint8_t kInstallHooks = 0x13;
constexpr std::uint8_t kExecuteProgram = 0x16;
constexpr std::size_t kMaxKept = 1u << 20;  // bytes of read data kept for a data= check

// The bytes a `write COUNT` sends: a pattern that does not repeat every 256 bytes.
std::uint8_t pattern_byte(std::size_t i) {
  return static_cast<std::uint8_t>(i % 251);
}

class ScriptRunner {
 public:
  ScriptRunner(Firmware& fw, const Script& script) : fw_(fw), script_(script) {}

  // Runs the script and ends the session with exit (when the script has none). False when
  // the PC left hook mode and greeted for a firmware command instead.
  Task<bool> run() {
    for (const ScriptStep& step : script_.steps) {
      step_ = &step;
      // The operation's task is a named local: it lives in this frame until it has finished.
      Task<bool> op = (this->*operation(step.op))(step);
      const bool stayed = co_await op;
      if (!stayed) {
        summary();
        co_return false;
      }
      if (exited_) break;
    }
    if (!exited_) {
      fw_.log("program: script ends without exit; exit sent");
      if (const bool in_session = co_await request(REQUEST_EXIT); !in_session) {
        summary();
        co_return false;
      }
    }
    summary();
    co_return true;
  }

  // A program that is not a script: it ends its session at once.
  static Task<bool> exit_at_once(Firmware& fw) {
    Script empty;
    ScriptRunner runner(fw, empty);
    runner.quiet_ = true;
    co_return co_await runner.request(REQUEST_EXIT);
  }

 private:
  void summary() {
    if (quiet_) return;
    fw_.log("program: end: " + std::to_string(requests_) + " requests, " + std::to_string(checks_) +
            " checks, " + std::to_string(failed_) + " failed");
  }

  void note(const std::string& text) {
    fw_.log("program: line " + std::to_string(step_->line) + ": " + text);
  }

  void check(std::string_view what, std::optional<std::int64_t> expected, std::int64_t got) {
    if (!expected) return;
    ++checks_;
    if (*expected != got) {
      ++failed_;
      note("CHECK FAILED: " + std::string(what) + " expected " + std::to_string(*expected) +
           ", got " + std::to_string(got));
    }
  }

  void check_text(std::string_view what, const std::optional<std::string>& expected,
                  std::string_view got) {
    if (!expected) return;
    ++checks_;
    if (*expected != got) {
      ++failed_;
      note("CHECK FAILED: " + std::string(what) + " expected " + shown(*expected) + ", got " +
           shown(got));
    }
  }

  // The host greeting (the PC sends P and R, the console answers d and o) and the kind.
  // False when the PC greets for a firmware command instead (it has left hook mode).
  Task<bool> request(std::uint8_t kind) {
    LinkEnd& link = fw_.link();
    for (;;) {
      const std::uint8_t b1 = co_await link.exchange(kHostAnswer1);
      if (b1 != kHostGreet1 && b1 != kCommandGreet1) continue;
      const std::uint8_t b2 = co_await link.exchange(kHostAnswer2);
      if (b1 == kHostGreet1 && b2 == kHostGreet2) break;
      if (b1 == kCommandGreet1 && b2 == kCommandGreet2) {
        fw_.log("program: the PC greets for a firmware command; the host session is over");
        co_return false;
      }
    }
    co_await link.send(kind);
    ++requests_;
    co_return true;
  }

  Task<void> send_name(const std::string& name) {
    for (char c : name) {
      co_await fw_.link().send(static_cast<std::uint8_t>(c));
    }
    co_await fw_.link().send(0);
  }

  std::uint16_t handle_of(const ScriptStep& s) {
    if (s.handle) return static_cast<std::uint16_t>(*s.handle);
    auto it = vars_.find(s.var);
    if (it == vars_.end()) {
      note("variable " + s.var + " has no handle; 0 used");
      return 0;
    }
    return it->second;
  }

  struct Record {
    std::uint8_t attr = 0;
    std::uint32_t size = 0;
    std::string name;
    std::uint8_t status = 0;
    bool zero_fields = true;  // bytes 1-4 and 21 are zero
  };

  Task<Record> receive_record() {
    std::array<std::uint8_t, kRecordSize> r{};
    for (auto& b : r) {
      b = co_await fw_.link().receive();
    }
    Record rec;
    rec.attr = r[kRecordAttributes];
    for (std::size_t i = 0; i < 4; ++i)
      rec.size |= static_cast<std::uint32_t>(r[kRecordFileSize + i]) << (8 * i);
    for (std::size_t i = 0; i < kRecordNameLength && r[kRecordName + i] != 0; ++i)
      rec.name += static_cast<char>(r[kRecordName + i]);
    rec.status = r[kRecordStatus];
    rec.zero_fields = r[1] == 0 && r[2] == 0 && r[3] == 0 && r[4] == 0 && r[21] == 0;
    co_return rec;
  }

  void check_record(const ScriptStep& s, const Record& rec, std::string_view what) {
    note(std::string(what) + " -> status " + hex(rec.status, 2) + " attr " + hex(rec.attr, 2) +
         " size " + std::to_string(rec.size) + " name " + shown(rec.name));
    ++checks_;
    if (!rec.zero_fields) {
      ++failed_;
      note("CHECK FAILED: the record's zero bytes are not zero");
    }
    check("status", s.status, rec.status);
    check("attr", s.attr, rec.attr);
    check("size", s.size, rec.size);
    check_text("name", s.name, rec.name);
  }

  Task<bool> print(std::string_view text) {
    for (char c : text) {
      if (const bool in_session = co_await request(REQUEST_PUTC); !in_session) {
        co_return false;
      }
      co_await fw_.link().send(static_cast<std::uint8_t>(c));
    }
    co_return true;
  }

  // One operation of a script: it makes its request, carries out the exchange that follows,
  // and logs and checks the replies. False when the PC greeted for a firmware command
  // instead of answering the request (it has left the host session).
  using Operation = Task<bool> (ScriptRunner::*)(const ScriptStep&);

  static Operation operation(ScriptOp op) {
    switch (op) {
      case ScriptOp::print:
        return &ScriptRunner::op_print;
      case ScriptOp::putc:
        return &ScriptRunner::op_putc;
      case ScriptOp::getc:
        return &ScriptRunner::op_getc;
      case ScriptOp::getline:
        return &ScriptRunner::op_getline;
      case ScriptOp::open:
      case ScriptOp::creat:
        return &ScriptRunner::op_open;
      case ScriptOp::read:
      case ScriptOp::type:
        return &ScriptRunner::op_read;
      case ScriptOp::write:
        return &ScriptRunner::op_write;
      case ScriptOp::seek:
        return &ScriptRunner::op_seek;
      case ScriptOp::close:
        return &ScriptRunner::op_close;
      case ScriptOp::remove:
      case ScriptOp::rename:
      case ScriptOp::chdir:
        return &ScriptRunner::op_names;
      case ScriptOp::findfirst:
      case ScriptOp::listdir:
        return &ScriptRunner::op_findfirst;
      case ScriptOp::findnext:
        return &ScriptRunner::op_findnext;
      case ScriptOp::curdir:
        return &ScriptRunner::op_curdir;
      case ScriptOp::chdrv:
      case ScriptOp::curdrv:
        return &ScriptRunner::op_drive;
      case ScriptOp::raw:
        return &ScriptRunner::op_raw;
      case ScriptOp::exit:
        break;
    }
    return &ScriptRunner::op_exit;
  }

  static std::string op_word(const ScriptStep& s) { return std::string(script_op_name(s.op)); }

  // "[4096,4096,12]". Built by appending: the Windows compiler warns on the one expression.
  static std::string block_list(const std::vector<std::int64_t>& blocks) {
    std::string list = "[";
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (i > 0) list += ',';
      list += std::to_string(blocks[i]);
    }
    list += ']';
    return list;
  }

  void check_blocks(const ScriptStep& s, const std::vector<std::int64_t>& blocks) {
    if (!s.blocks) return;
    ++checks_;
    if (*s.blocks != blocks) {
      ++failed_;
      note("CHECK FAILED: blocks");
    }
  }

  // The operations. A request's answer (false: the PC left the session) is kept in a named
  // bool in the if's own statement, never tested as the whole condition: for some functions
  // that co_await in an if condition, GCC 12 lays out the coroutine frame so that the resume
  // pointer is not first, and the first resume jumps into garbage.
  Task<bool> op_print(const ScriptStep& s);
  Task<bool> op_putc(const ScriptStep& s);
  Task<bool> op_getc(const ScriptStep& s);
  Task<bool> op_getline(const ScriptStep& s);
  // open and creat: the name, then the mode byte or the attribute word; the reply is a flag
  // and the handle (or the error value).
  Task<bool> op_open(const ScriptStep& s);
  // read and type: the host sends blocks, each answered with its sum, until a block of
  // length 0; then the status.
  Task<bool> op_read(const ScriptStep& s);
  // write: the host asks for blocks by length, each followed by its sum, until length 0;
  // then the status.
  Task<bool> op_write(const ScriptStep& s);
  Task<bool> op_seek(const ScriptStep& s);
  Task<bool> op_close(const ScriptStep& s);
  // delete, rename and chdir: names only, answered with a status.
  Task<bool> op_names(const ScriptStep& s);
  // findfirst, and listdir: findfirst and findnext to the end, each name printed.
  Task<bool> op_findfirst(const ScriptStep& s);
  Task<bool> op_findnext(const ScriptStep& s);
  Task<bool> op_curdir(const ScriptStep& s);
  // chdrv (with the drive byte) and curdrv: answered with a status.
  Task<bool> op_drive(const ScriptStep& s);
  Task<bool> op_raw(const ScriptStep& s);
  Task<bool> op_exit(const ScriptStep&);

  Firmware& fw_;
  const Script& script_;
  const ScriptStep* step_ = nullptr;
  std::map<std::string, std::uint16_t> vars_;
  int requests_ = 0;
  int checks_ = 0;
  int failed_ = 0;
  bool exited_ = false;
  bool quiet_ = false;
};

Task<bool> ScriptRunner::op_print(const ScriptStep& s) {
  note("print " + shown(s.texts[0]));
  const bool stayed = co_await print(s.texts[0]);
  co_return stayed;
}

Task<bool> ScriptRunner::op_putc(const ScriptStep& s) {
  if (const bool in_session = co_await request(REQUEST_PUTC); !in_session) {
    co_return false;
  }
  co_await fw_.link().send(static_cast<std::uint8_t>(s.numbers[0]));
  note("putc " + hex(static_cast<std::uint64_t>(s.numbers[0]) & 0xFF, 2));
  co_return true;
}

Task<bool> ScriptRunner::op_getc(const ScriptStep& s) {
  if (const bool in_session = co_await request(REQUEST_GETC); !in_session) {
    co_return false;
  }
  const std::uint8_t c = co_await fw_.link().receive();
  note("getc -> " + hex(c, 2));
  check("char", s.character, c);
  co_return true;
}

Task<bool> ScriptRunner::op_getline(const ScriptStep& s) {
  std::string line;
  for (;;) {
    if (const bool in_session = co_await request(REQUEST_GETC); !in_session) {
      co_return false;
    }
    const std::uint8_t c = co_await fw_.link().receive();
    if (c == kLineFeed || c == kGetcEndOfInput || line.size() >= 4096) {
      note("getline -> " + shown(line) + (c == kGetcEndOfInput ? " (end of input)" : ""));
      break;
    }
    line += static_cast<char>(c);
  }
  check_text("text", s.text, line);
  co_return true;
}

Task<bool> ScriptRunner::op_open(const ScriptStep& s) {
  const bool is_open = s.op == ScriptOp::open;
  if (const bool in_session = co_await request(is_open ? REQUEST_OPEN : REQUEST_CREAT);
      !in_session) {
    co_return false;
  }
  co_await send_name(s.texts[0]);
  if (is_open) {
    co_await fw_.link().send(static_cast<std::uint8_t>(s.numbers[0]));
  } else {
    co_await fw_.send_u16(static_cast<std::uint16_t>(s.numbers[0]));
  }
  const std::uint8_t flag = co_await fw_.link().receive();
  const std::uint16_t value = co_await fw_.receive_u16();
  const bool ok = flag == kHandleReplyOk;
  vars_[s.var] = ok ? value : 0;
  note(op_word(s) + " " + shown(s.texts[0]) + " " + std::to_string(s.numbers[0]) + " -> " +
       (ok ? "handle " + std::to_string(value) : "error " + hex(value, 2)));
  ++checks_;
  if (flag != kHandleReplyOk && flag != kHandleReplyFailed) {
    ++failed_;
    note("CHECK FAILED: result flag " + hex(flag, 2));
  }
  check("status", s.status, ok ? -1 : value);
  co_return true;
}

Task<bool> ScriptRunner::op_read(const ScriptStep& s) {
  const std::uint16_t handle = handle_of(s);
  const auto count = static_cast<std::uint32_t>(s.numbers[0]);
  if (const bool in_session = co_await request(REQUEST_READ); !in_session) {
    co_return false;
  }
  co_await fw_.send_u16(handle);
  co_await fw_.send_u32(count);
  std::string data;
  std::vector<std::int64_t> blocks;
  bool spoil = s.badsum;
  std::uint64_t total = 0;
  for (;;) {
    const std::uint32_t length = co_await fw_.receive_u32();
    if (length == 0) break;
    if (length > kHostBlockSize)
      note("block of " + std::to_string(length) + " bytes is over " +
           std::to_string(kHostBlockSize));
    std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
      const std::uint8_t b = co_await fw_.link().receive();
      sum = static_cast<std::uint8_t>(sum + b);
      if (data.size() < kMaxKept) data += static_cast<char>(b);
    }
    total += length;
    blocks.push_back(length);
    co_await fw_.link().send(spoil ? static_cast<std::uint8_t>(sum + 1) : sum);
    spoil = false;
  }
  const std::uint8_t status = co_await fw_.link().receive();
  note(op_word(s) + " " + std::to_string(handle) + " " + std::to_string(count) + " -> " +
       std::to_string(total) + " bytes in blocks " + block_list(blocks) + " status " +
       hex(status, 2) + " data " + shown(data));
  check("status", s.status, status);
  check("bytes", s.bytes, static_cast<std::int64_t>(total));
  check_blocks(s, blocks);
  check_text("data", s.data, data);
  if (s.op != ScriptOp::type) {
    co_return true;
  }
  const bool stayed = co_await print(data);
  co_return stayed;
}

Task<bool> ScriptRunner::op_write(const ScriptStep& s) {
  const std::uint16_t handle = handle_of(s);
  std::string data;
  if (!s.texts.empty()) {
    data = s.texts[0];
  } else {
    data.resize(static_cast<std::size_t>(s.numbers[0]));
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<char>(pattern_byte(i));
  }
  if (const bool in_session = co_await request(REQUEST_WRITE); !in_session) {
    co_return false;
  }
  co_await fw_.send_u16(handle);
  co_await fw_.send_u32(static_cast<std::uint32_t>(data.size()));
  std::vector<std::int64_t> blocks;
  bool spoil = s.badsum;
  std::size_t offset = 0;
  for (;;) {
    const std::uint32_t length = co_await fw_.receive_u32();
    if (length == 0) break;
    blocks.push_back(length);
    std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i, ++offset) {
      const std::uint8_t b =
          offset < data.size() ? static_cast<std::uint8_t>(data[offset]) : std::uint8_t{0};
      sum = static_cast<std::uint8_t>(sum + b);
      co_await fw_.link().send(b);
    }
    co_await fw_.link().send(spoil ? static_cast<std::uint8_t>(sum + 1) : sum);
    spoil = false;
  }
  const std::uint8_t status = co_await fw_.link().receive();
  note("write " + std::to_string(handle) + " " + std::to_string(data.size()) + " bytes -> blocks " +
       block_list(blocks) + " status " + hex(status, 2));
  check("status", s.status, status);
  check_blocks(s, blocks);
  co_return true;
}

Task<bool> ScriptRunner::op_seek(const ScriptStep& s) {
  const std::uint16_t handle = handle_of(s);
  if (const bool in_session = co_await request(REQUEST_SEEK); !in_session) {
    co_return false;
  }
  co_await fw_.send_u16(handle);
  co_await fw_.link().send(static_cast<std::uint8_t>(s.numbers[0]));
  co_await fw_.send_u32(static_cast<std::uint32_t>(s.numbers[1]));
  const std::uint8_t status = co_await fw_.link().receive();
  const std::uint32_t pos = co_await fw_.receive_u32();
  note("seek " + std::to_string(handle) + " origin " + std::to_string(s.numbers[0]) + " offset " +
       std::to_string(s.numbers[1]) + " -> status " + hex(status, 2) + " position " +
       std::to_string(pos));
  check("status", s.status, status);
  check("pos", s.pos, pos);
  co_return true;
}

Task<bool> ScriptRunner::op_close(const ScriptStep& s) {
  const std::uint16_t handle = handle_of(s);
  if (const bool in_session = co_await request(REQUEST_CLOSE); !in_session) {
    co_return false;
  }
  co_await fw_.send_u16(handle);
  const std::uint8_t status = co_await fw_.link().receive();
  note("close " + std::to_string(handle) + " -> status " + hex(status, 2));
  check("status", s.status, status);
  co_return true;
}

Task<bool> ScriptRunner::op_names(const ScriptStep& s) {
  const std::uint8_t kind = s.op == ScriptOp::remove   ? REQUEST_DELETE
                            : s.op == ScriptOp::rename ? REQUEST_RENAME
                                                       : REQUEST_CHDIR;
  if (const bool in_session = co_await request(kind); !in_session) {
    co_return false;
  }
  std::string names;
  for (const auto& t : s.texts) {
    co_await send_name(t);
    names += " " + shown(t);
  }
  const std::uint8_t status = co_await fw_.link().receive();
  note(op_word(s) + names + " -> status " + hex(status, 2));
  check("status", s.status, status);
  co_return true;
}

Task<bool> ScriptRunner::op_findfirst(const ScriptStep& s) {
  if (const bool in_session = co_await request(REQUEST_FINDFIRST); !in_session) {
    co_return false;
  }
  co_await fw_.send_u16(static_cast<std::uint16_t>(s.numbers[0]));
  co_await send_name(s.texts[0]);
  Record rec = co_await receive_record();
  check_record(
      s, rec,
      "findfirst " + hex(static_cast<std::uint64_t>(s.numbers[0]), 2) + " " + shown(s.texts[0]));
  if (s.op == ScriptOp::findfirst) {
    co_return true;
  }
  for (int n = 0; rec.status == STATUS_OK && n < 100000; ++n) {
    std::string line = "  " + rec.name;
    if ((rec.attr & kAttributeDirectory) != 0)
      line += "  <DIR>";
    else
      line += "  " + std::to_string(rec.size) + " bytes";
    if (const bool in_session = co_await print(line + "\n"); !in_session) {
      co_return false;
    }
    if (const bool in_session = co_await request(REQUEST_FINDNEXT); !in_session) {
      co_return false;
    }
    rec = co_await receive_record();
    check_record(s, rec, "findnext");
  }
  co_return true;
}

Task<bool> ScriptRunner::op_findnext(const ScriptStep& s) {
  if (const bool in_session = co_await request(REQUEST_FINDNEXT); !in_session) {
    co_return false;
  }
  const Record rec = co_await receive_record();
  check_record(s, rec, "findnext");
  co_return true;
}

Task<bool> ScriptRunner::op_curdir(const ScriptStep& s) {
  if (const bool in_session = co_await request(REQUEST_CURDIR); !in_session) {
    co_return false;
  }
  co_await fw_.link().send(static_cast<std::uint8_t>(s.numbers[0]));
  std::string dir;
  for (std::uint8_t c = co_await fw_.link().receive(); c != 0 && dir.size() < 512;
       c = co_await fw_.link().receive()) {
    dir += static_cast<char>(c);
  }
  const std::uint8_t status = co_await fw_.link().receive();
  note("curdir " + std::to_string(s.numbers[0]) + " -> " + shown(dir) + " status " +
       hex(status, 2));
  check("status", s.status, status);
  co_return true;
}

Task<bool> ScriptRunner::op_drive(const ScriptStep& s) {
  const bool chdrv = s.op == ScriptOp::chdrv;
  if (const bool in_session = co_await request(chdrv ? REQUEST_CHDRV : REQUEST_CURDRV);
      !in_session) {
    co_return false;
  }
  if (chdrv) {
    co_await fw_.link().send(static_cast<std::uint8_t>(s.numbers[0]));
  }
  const std::uint8_t status = co_await fw_.link().receive();
  note(op_word(s) + " -> status " + hex(status, 2));
  check("status", s.status, status);
  co_return true;
}

Task<bool> ScriptRunner::op_raw(const ScriptStep& s) {
  if (const bool in_session = co_await request(static_cast<std::uint8_t>(s.numbers[0]));
      !in_session) {
    co_return false;
  }
  note("raw request kind " + std::to_string(s.numbers[0] & 0xFF));
  co_return true;
}

Task<bool> ScriptRunner::op_exit(const ScriptStep&) {
  const bool answered = co_await request(REQUEST_EXIT);
  if (!answered) {
    co_return false;
  }
  note("exit");
  exited_ = true;
  co_return true;
}

Task<void> end_hook_session(Firmware& fw) {
  fw.log("end_hook_session");
  co_return;
}

Task<void> set_hooks(Firmware& fw) {
  const std::uint8_t on = co_await fw.link().receive();
  fw.state().component<ExecState>().hooks_on = on != 0;
  fw.log("set_hooks " + std::to_string(on));
}

Task<void> install_hooks(Firmware& fw) {
  fw.state().component<ExecState>().hooks_installed = true;
  fw.log("install_hooks");
  co_return;
}

// The script of a script program in memory at `address`, or nothing.
std::optional<std::string> script_at(const MemoryMap& memory, std::uint32_t address) {
  for (std::size_t i = 0; i < kScriptMarker.size(); ++i) {
    auto b = memory.read(address + static_cast<std::uint32_t>(i));
    if (!b || *b != static_cast<std::uint8_t>(kScriptMarker[i])) return std::nullopt;
  }
  std::string text;
  for (std::size_t i = kScriptMarker.size(); i < kMaxScriptSize; ++i) {
    auto b = memory.read(address + static_cast<std::uint32_t>(i));
    if (!b || *b == 0) break;
    text += static_cast<char>(*b);
  }
  return text;
}

// After the PC has left a host session with the greeting of a firmware command, the
// command byte follows; the commands that end a session are carried out here.
Task<void> after_host_session_left(Firmware& fw) {
  const std::uint8_t command = co_await fw.link().receive();
  if (command == kSetHooks) {
    co_await set_hooks(fw);
  } else if (command == kEndHookSession) {
    co_await end_hook_session(fw);
  } else {
    fw.log("command " + hex(command, 2) + " came while the program waited for its host");
  }
}

Task<void> execute_program(Firmware& fw) {
  const std::uint32_t tcb = co_await fw.receive_u32();
  const std::uint32_t event = co_await fw.receive_u32();
  const std::uint32_t stack = co_await fw.receive_u32();
  std::array<std::uint32_t, 15> words{};
  for (auto& w : words) {
    w = co_await fw.receive_u32();
  }
  const std::uint8_t run_flag = co_await fw.link().receive();
  std::string line = "execute_program tcb " + hex(tcb, 8) + " event " + hex(event, 8) + " stack " +
                     hex(stack, 8) + " words";
  for (auto w : words)
    line += " " + hex(w, 8);
  line += " run " + std::to_string(run_flag);
  fw.log(line);

  if (run_flag != 0) {
    fw.log("program started without a host session");
    co_return;
  }
  const ExecState& exec = fw.state().component<ExecState>();
  if (!exec.hooks_installed || !exec.hooks_on) {
    fw.log("program started for a host session, but the hooks are not on: it makes no requests");
    co_return;
  }
  const std::uint32_t load = words[2];
  const auto text = script_at(fw.state().component<MemoryMap>(), load);
  bool stayed = true;
  if (!text) {
    fw.log("program at " + hex(load, 8) + " is not a script program: it ends its session");
    stayed = co_await ScriptRunner::exit_at_once(fw);
  } else {
    std::string error;
    auto script = parse_script(*text, &error);
    if (!script) {
      fw.log("program: the script does not parse (" + error + "): it ends its session");
      stayed = co_await ScriptRunner::exit_at_once(fw);
    } else {
      fw.log("program: script of " + std::to_string(script->steps.size()) + " requests at " +
             hex(load, 8));
      ScriptRunner runner(fw, *script);
      stayed = co_await runner.run();
    }
  }
  if (!stayed) {
    co_await after_host_session_left(fw);
  }
}

}  // namespace

void register_exec_commands(Firmware& firmware) {
  firmware.register_command(0, kEndHookSession, end_hook_session);
  firmware.register_command(0, kSetHooks, set_hooks);
  firmware.register_command(0, kInstallHooks, install_hooks);
  firmware.register_command(0, kExecuteProgram, execute_program);
}

}  // namespace ost::vconsole
