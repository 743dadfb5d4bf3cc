// Script programs: the script text, its parser, and the PS-X EXE that carries it.
#include "ost/vconsole/host_script.hpp"

#include <charconv>
#include <fstream>
#include <iterator>
#include <map>

#include "ost/bytes.hpp"
#include "ost/platform/output_file.hpp"

namespace ost::vconsole {

namespace {

struct Token {
  std::string key;  // empty for a positional token
  std::string value;
  bool quoted = false;
};

struct OpInfo {
  std::string_view args;  // V variable, H handle, T text, N number, D text or number
  std::string_view keys;  // allowed expectation keys, space separated
};

const std::map<std::string_view, OpInfo>& ops() {
  static const std::map<std::string_view, OpInfo> table = {
      {"print", {"T", ""}},
      {"putc", {"N", "status"}},
      {"getc", {"", "status char"}},
      {"getline", {"", "status text"}},
      {"open", {"VTN", "status"}},
      {"creat", {"VTN", "status"}},
      {"read", {"HN", "status bytes blocks data badsum"}},
      {"type", {"HN", "status bytes blocks data badsum"}},
      {"write", {"HD", "status blocks badsum"}},
      {"seek", {"HNN", "status pos"}},
      {"close", {"H", "status"}},
      {"delete", {"T", "status"}},
      {"rename", {"TT", "status"}},
      {"findfirst", {"NT", "status name attr size"}},
      {"findnext", {"", "status name attr size"}},
      {"listdir", {"NT", ""}},
      {"chdir", {"T", "status"}},
      {"curdir", {"N", "status"}},
      {"chdrv", {"N", "status"}},
      {"curdrv", {"", "status"}},
      {"raw", {"N", ""}},
      {"exit", {"", ""}},
  };
  return table;
}

bool allowed(std::string_view keys, std::string_view key) {
  std::size_t pos = 0;
  while (pos <= keys.size()) {
    std::size_t end = keys.find(' ', pos);
    if (end == std::string_view::npos) end = keys.size();
    if (keys.substr(pos, end - pos) == key) return true;
    pos = end + 1;
  }
  return false;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::int64_t> parse_number(std::string_view s) {
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return negative ? -v : v;
}

// A quoted text starting at line[pos] == '"'; pos ends after it (and after any "*N").
bool parse_text(std::string_view line, std::size_t& pos, std::string& out, std::string* error) {
  ++pos;
  std::string text;
  for (;;) {
    if (pos >= line.size()) {
      *error = "unterminated text";
      return false;
    }
    char c = line[pos++];
    if (c == '"') break;
    if (c != '\\') {
      text += c;
      continue;
    }
    if (pos >= line.size()) {
      *error = "unterminated text";
      return false;
    }
    c = line[pos++];
    switch (c) {
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      case '0':
        text += '\0';
        break;
      case 'x': {
        const int hi = pos < line.size() ? hex_digit(line[pos]) : -1;
        const int lo = pos + 1 < line.size() ? hex_digit(line[pos + 1]) : -1;
        if (hi < 0 || lo < 0) {
          *error = "\\x needs two hexadecimal digits";
          return false;
        }
        text += static_cast<char>(hi * 16 + lo);
        pos += 2;
        break;
      }
      default:
        text += c;
    }
  }
  out = text;
  if (pos < line.size() && line[pos] == '*') {
    std::size_t end = pos + 1;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9')
      ++end;
    auto n = parse_number(line.substr(pos + 1, end - pos - 1));
    if (!n || *n < 0 || static_cast<std::uint64_t>(*n) * text.size() > kMaxScriptSize) {
      *error = "bad repeat count";
      return false;
    }
    out.clear();
    for (std::int64_t i = 0; i < *n; ++i)
      out += text;
    pos = end;
  }
  return true;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

bool tokenize(std::string_view line, std::vector<Token>& tokens, std::string* error) {
  std::size_t pos = 0;
  for (;;) {
    while (pos < line.size() && is_space(line[pos]))
      ++pos;
    if (pos >= line.size()) return true;
    Token t;
    if (line[pos] == '"') {
      t.quoted = true;
      if (!parse_text(line, pos, t.value, error)) return false;
    } else {
      std::size_t start = pos;
      while (pos < line.size() && !is_space(line[pos]) && line[pos] != '=')
        ++pos;
      std::string word(line.substr(start, pos - start));
      if (pos < line.size() && line[pos] == '=') {
        t.key = word;
        ++pos;
        if (pos < line.size() && line[pos] == '"') {
          t.quoted = true;
          if (!parse_text(line, pos, t.value, error)) return false;
        } else {
          start = pos;
          while (pos < line.size() && !is_space(line[pos]))
            ++pos;
          t.value = std::string(line.substr(start, pos - start));
        }
      } else {
        t.value = word;
      }
    }
    if (pos < line.size() && !is_space(line[pos])) {
      *error = "expected a space after a text";
      return false;
    }
    tokens.push_back(std::move(t));
  }
}

bool is_identifier(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z') || s[0] == '_'))
    return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

bool parse_step(const std::vector<Token>& tokens, ScriptStep& step, std::string* error) {
  step.op = tokens[0].value;
  auto it = ops().find(step.op);
  if (tokens[0].quoted || it == ops().end()) {
    *error = "unknown request '" + step.op + "'";
    return false;
  }
  const OpInfo& info = it->second;
  std::size_t arg = 0;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (!t.key.empty()) {
      if (!allowed(info.keys, t.key)) {
        *error = "'" + step.op + "' takes no " + t.key + "=";
        return false;
      }
      if (t.key == "name" || t.key == "text" || t.key == "data") {
        (t.key == "name" ? step.name : t.key == "text" ? step.text : step.data) = t.value;
        continue;
      }
      if (t.key == "blocks") {
        std::vector<std::int64_t> list;
        std::size_t p = 0;
        while (p <= t.value.size()) {
          std::size_t e = t.value.find(',', p);
          if (e == std::string::npos) e = t.value.size();
          auto n = parse_number(std::string_view(t.value).substr(p, e - p));
          if (!n) {
            *error = "blocks= needs numbers separated by commas";
            return false;
          }
          list.push_back(*n);
          p = e + 1;
        }
        step.blocks = list;
        continue;
      }
      if (t.key == "status" && t.value == "ok") {
        step.status = (step.op == "open" || step.op == "creat") ? -1 : 0;
        continue;
      }
      auto n = parse_number(t.value);
      if (!n) {
        *error = t.key + "= needs a number";
        return false;
      }
      if (t.key == "status") step.status = *n;
      if (t.key == "char") step.character = *n;
      if (t.key == "bytes") step.bytes = *n;
      if (t.key == "pos") step.pos = *n;
      if (t.key == "attr") step.attr = *n;
      if (t.key == "size") step.size = *n;
      continue;
    }
    if (!t.quoted && t.value == "badsum" && allowed(info.keys, "badsum")) {
      step.badsum = true;
      continue;
    }
    if (arg >= info.args.size()) {
      *error = "too many arguments for '" + step.op + "'";
      return false;
    }
    const char kind = info.args[arg++];
    if (kind == 'V' || kind == 'H') {
      if (!t.quoted && is_identifier(t.value)) {
        step.var = t.value;
        continue;
      }
      auto n = kind == 'H' && !t.quoted ? parse_number(t.value) : std::nullopt;
      if (!n || *n < 0 || *n > 0xFFFF) {
        *error = kind == 'V' ? "expected a variable name" : "expected a handle";
        return false;
      }
      step.handle = static_cast<std::uint32_t>(*n);
    } else if (kind == 'T') {
      if (!t.quoted) {
        *error = "expected a text in quotes";
        return false;
      }
      step.texts.push_back(t.value);
    } else {
      if (kind == 'D' && t.quoted) {
        step.texts.push_back(t.value);
        continue;
      }
      auto n = t.quoted ? std::nullopt : parse_number(t.value);
      if (!n) {
        *error = "expected a number";
        return false;
      }
      // Numbers travel in at most 32 bits (signed offsets included); a write's byte count
      // is made here, so it stays small.
      const std::int64_t high = kind == 'D' ? std::int64_t{kMaxWriteCount} : 0xFFFFFFFFll;
      const std::int64_t low = kind == 'D' ? 0 : -0x80000000ll;
      if (*n < low || *n > high) {
        *error = "number out of range";
        return false;
      }
      step.numbers.push_back(*n);
    }
  }
  if (arg != info.args.size()) {
    *error = "too few arguments for '" + step.op + "'";
    return false;
  }
  return true;
}

}  // namespace

std::optional<Script> parse_script(std::string_view text, std::string* error) {
  Script script;
  std::string local_error;
  std::string& why = error != nullptr ? *error : local_error;
  int number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    std::vector<Token> tokens;
    std::string reason;
    if (!tokenize(line, tokens, &reason)) {
      why = "line " + std::to_string(number) + ": " + reason;
      return std::nullopt;
    }
    if (tokens.empty() || (!tokens[0].quoted && tokens[0].value.starts_with("#"))) continue;
    ScriptStep step;
    step.line = number;
    if (!parse_step(tokens, step, &reason)) {
      why = "line " + std::to_string(number) + ": " + reason;
      return std::nullopt;
    }
    script.steps.push_back(std::move(step));
  }
  return script;
}

std::optional<std::vector<std::uint8_t>> make_script_program(std::string_view script,
                                                             std::uint32_t load_address,
                                                             std::string* error) {
  if (!parse_script(script, error)) return std::nullopt;
  if (script.find('\0') != std::string_view::npos) {
    if (error != nullptr) *error = "the script holds a zero byte";
    return std::nullopt;
  }
  std::vector<std::uint8_t> program(kScriptMarker.begin(), kScriptMarker.end());
  program.insert(program.end(), script.begin(), script.end());
  program.push_back(0);
  if (program.size() > kMaxScriptSize) {
    if (error != nullptr) *error = "the script is longer than the console reads";
    return std::nullopt;
  }
  // Program bytes come in whole 2048-byte units, as console executables usually do.
  program.resize((program.size() + 2047) / 2048 * 2048, 0);

  std::vector<std::uint8_t> exe(2048, 0);
  const std::string_view magic = "PS-X EXE";
  std::copy(magic.begin(), magic.end(), exe.begin());
  put_le32(exe, 0x10, load_address);  // entry point
  put_le32(exe, 0x18, load_address);  // load address
  put_le32(exe, 0x1C, static_cast<std::uint32_t>(program.size()));
  exe.insert(exe.end(), program.begin(), program.end());
  return exe;
}

int program_verb(int argc, char** argv, std::ostream& out, std::ostream& err) {
  if (argc != 2) {
    err << "usage: vconsole program SCRIPT OUT.EXE\n";
    return 2;
  }
  std::ifstream in(argv[0], std::ios::binary);
  if (!in) {
    err << "vconsole: cannot read " << argv[0] << "\n";
    return 2;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  auto exe = make_script_program(text, kScriptLoadAddress, &error);
  if (!exe) {
    err << "vconsole: " << argv[0] << ": " << error << "\n";
    return 2;
  }
  platform::OutputFile o = platform::OutputFile::create(argv[1]);
  if (!o.write(*exe) || !o.commit()) {
    err << "vconsole: cannot write " << argv[1] << "\n";
    return 2;
  }
  out << "wrote " << argv[1] << " (" << exe->size() << " bytes, script program)\n";
  return 0;
}

}  // namespace ost::vconsole
