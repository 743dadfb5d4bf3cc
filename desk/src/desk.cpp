// The workbench's requests: see desk.hpp.
#include "desk.hpp"

#include <boost/beast/core/detail/base64.hpp>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <variant>

#include "ost/formats/card_edit.hpp"
#include "ost/formats/card_icon.hpp"
#include "ost/formats/card_image.hpp"
#include "ost/link/adapters.hpp"
#include "ost/link/card_commands.hpp"
#include "ost/platform/clock.hpp"
#include "ost/platform/console.hpp"
#include "ost/platform/file.hpp"
#include "ost/platform/output_file.hpp"
#include "texts.hpp"

namespace ost::desk {

using nlohmann::json;
using session::Outcome;
using session::Work;

namespace {

constexpr std::uint64_t kLargestRead = 2u << 20;  // console memory is 2 MiB
constexpr std::size_t kKeptResults = 8;           // finished jobs whose data is kept
constexpr std::uint64_t kProgressEveryMs = 50;    // 20 progress events a second at most

Response json_response(int status, const json& body) {
  return Response{status, "application/json", body.dump(), {}};
}

Response error(int status, std::string_view why) {
  return json_response(status, json{{"error", why}});
}

bool same_secret(std::string_view a, std::string_view b) {
  // Compared in full whatever the first difference, so the time taken says nothing.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string_view path_of(std::string_view target) {
  return target.substr(0, target.find('?'));
}

std::string_view query_of(std::string_view target) {
  const auto q = target.find('?');
  return q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
}

// The query's pairs: plain names and values only (letters, digits, '-' and '_'); anything
// that would need decoding is refused.
std::optional<std::map<std::string, std::string, std::less<>>> parse_query(std::string_view q) {
  std::map<std::string, std::string, std::less<>> out;
  const auto plain = [](std::string_view s) {
    for (char c : s)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return true;
  };
  while (!q.empty()) {
    const auto amp = q.find('&');
    const std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = pair.substr(0, eq), value = pair.substr(eq + 1);
    if (key.empty() || !plain(key) || !plain(value)) return std::nullopt;
    if (!out.emplace(std::string(key), std::string(value)).second) return std::nullopt;
  }
  return out;
}

std::string cookie_value(std::string_view cookies, std::string_view name) {
  while (!cookies.empty()) {
    const auto semi = cookies.find(';');
    std::string_view item = cookies.substr(0, semi);
    cookies = semi == std::string_view::npos ? std::string_view() : cookies.substr(semi + 1);
    while (!item.empty() && item.front() == ' ')
      item.remove_prefix(1);
    if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=')
      return std::string(item.substr(name.size() + 1));
  }
  return {};
}

std::string base64(std::span<const std::uint8_t> bytes) {
  std::string out(boost::beast::detail::base64::encoded_size(bytes.size()), '\0');
  out.resize(boost::beast::detail::base64::encode(out.data(), bytes.data(), bytes.size()));
  return out;
}

std::vector<std::uint8_t> bytes_of(const std::string& body) {
  return std::vector<std::uint8_t>(body.begin(), body.end());
}

std::string time_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

json view_json(const JobView& v) {
  return json{{"id", v.id},       {"kind", v.kind},     {"state", v.state}, {"done", v.done},
              {"total", v.total}, {"result", v.result}, {"line", v.line},   {"backup", v.backup}};
}

// Before anything is written to a console card, the card is read and kept in
// folder/backups (SLOTn-time.mcr): a write that goes wrong can always be undone.
Outcome write_card_with_backup(std::uint8_t slot, const std::vector<std::uint8_t>& image,
                               const std::string& folder, std::string* backup, Work& work) {
  std::vector<std::uint8_t> before(link::kCardImageSize);
  if (Outcome o = session::read_card(slot, before, work); !o.ok()) {
    o.line += std::string(" ") + std::string(texts::kNothingWritten);
    return o;
  }
  const std::filesystem::path dir = std::filesystem::path(folder) / "backups";
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  const std::string name =
      (dir / ("SLOT" + std::to_string(slot + 1) + "-" + time_stamp() + ".mcr")).string();
  platform::OutputFile out = platform::OutputFile::create(name);
  if (!out || !out.write(before) || !out.commit()) {
    return Outcome{link::RESULT_CONTROL_FAILED, std::string(texts::kBackupFailed) + " '" + name +
                                                    "': " + out.error() + ". " +
                                                    std::string(texts::kNothingWritten)};
  }
  *backup = name;
  Outcome o = session::write_card(slot, image, work);
  if (!o.ok()) o.line += " " + std::string(texts::kCardKeptIn) + " '" + name + "'.";
  return o;
}

}  // namespace

std::string make_token() {
  std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 32; ++i)
    token += kHex[random() & 15u];
  return token;
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    const std::uint64_t next =
        value * static_cast<std::uint64_t>(base) + static_cast<unsigned>(digit);
    if (next / static_cast<std::uint64_t>(base) != value) return std::nullopt;
    value = next;
  }
  return value;
}

std::optional<session::LinkSettings> load_settings(const std::string& path) {
  if (path.empty()) return std::nullopt;
  const auto bytes = platform::read_whole_file(path, 4096);
  if (!bytes) return std::nullopt;
  const json j = json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (!j.is_object() || !j.contains("link") || !j.contains("port")) return std::nullopt;
  if (!j["link"].is_number_unsigned() || !j["port"].is_number_unsigned()) return std::nullopt;
  const auto link = j["link"].get<std::uint64_t>(), port = j["port"].get<std::uint64_t>();
  if (link >= link::kAdapters.size() || port > 0xFFFF) return std::nullopt;
  return session::LinkSettings{static_cast<std::uint8_t>(link), static_cast<std::uint16_t>(port)};
}

Desk::Desk(Options options, session::Session& session)
    : options_(std::move(options)), session_(session) {}

void Desk::on_job_change(std::function<void(const std::string&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

bool Desk::is_events(const Request& request) {
  return request.method == "GET" && path_of(request.target) == "/api/events";
}

std::optional<Response> Desk::check(const Request& request) const {
  const std::string port = std::to_string(options_.listen_port);
  // Another site's page, or a name that only resolves to this computer, never gets in.
  if (request.host != "127.0.0.1:" + port && request.host != "localhost:" + port)
    return error(403, texts::kWrongHost);
  if (request.origin && *request.origin != "http://127.0.0.1:" + port &&
      *request.origin != "http://localhost:" + port)
    return error(403, texts::kWrongOrigin);
  const std::string_view path = path_of(request.target);
  if (request.method == "GET" && path == "/") {
    // The first load brings the token in the address; every later request has the cookie.
    if (auto q = parse_query(query_of(request.target)); q && q->count("token") != 0) {
      if (same_secret(q->find("token")->second, options_.token)) return std::nullopt;
    }
  }
  const std::string cookie = cookie_value(request.cookie, "ostdesk_token");
  if (same_secret(cookie, options_.token) || same_secret(request.token_header, options_.token))
    return std::nullopt;
  return error(403, texts::kNoToken);
}

Response Desk::handle(const Request& request) {
  if (auto refused = check(request)) return *refused;
  if (request.body.size() > kBodyLimit) return error(413, texts::kTooLarge);
  const std::string_view path = path_of(request.target);
  const std::string& method = request.method;

  if (method == "GET" && (path == "/" || path.starts_with("/page/"))) {
    const std::string_view name = path == "/" ? "index.html" : path.substr(6);
    for (const Asset& a : options_.assets) {
      if (a.name != name) continue;
      Response r{200, std::string(a.content_type), std::string(a.bytes), {}};
      r.headers.emplace_back("Cache-Control", "no-store");
      if (path == "/")
        r.headers.emplace_back("Set-Cookie", "ostdesk_token=" + options_.token +
                                                 "; Path=/; HttpOnly; SameSite=Strict");
      return r;
    }
    return error(404, texts::kNotFound);
  }
  if (method == "GET" && path == "/api/state") return {200, "application/json", state_json(), {}};
  if (method == "PUT" && path == "/api/settings") return put_settings(request.body);
  if (method == "POST" && path == "/api/card/describe") return describe_card(request.body);
  if (method == "POST" && path == "/api/quit") {
    quit_ = true;
    return json_response(200, json{{"quit", true}});
  }
  if (path.starts_with("/api/jobs/")) {
    const std::string_view rest = path.substr(10);
    const auto slash = rest.find('/');
    const std::string_view first = rest.substr(0, slash);
    const std::string_view tail = slash == std::string_view::npos ? "" : rest.substr(slash);
    if (const auto id = parse_number(first); id && !first.starts_with("0x")) {
      if (method == "POST" && tail == "/cancel") {
        // Not under the lock: cancelling a queued job reports its end at once.
        if (job_json(*id).empty()) return error(404, texts::kNoSuchJob);
        const bool cancelled = session_.cancel(*id);
        return json_response(200, json{{"cancelled", cancelled}});
      }
      std::lock_guard lock(mutex_);
      const auto it = jobs_.find(*id);
      if (it == jobs_.end()) return error(404, texts::kNoSuchJob);
      if (method == "GET" && tail.empty()) return json_response(200, view_json(it->second.view));
      if (method == "GET" && tail == "/data") {
        if (it->second.view.state != "done" || it->second.view.result != 0)
          return error(409, texts::kNoData);
        const auto& d = it->second.data;
        return Response{200, "application/octet-stream", std::string(d.begin(), d.end()), {}};
      }
      return error(405, texts::kWrongMethod);
    }
    if (method == "POST" && tail.empty())
      return start_job(first, query_of(request.target), request.body);
    return error(405, texts::kWrongMethod);
  }
  return error(404, texts::kNotFound);
}

std::string Desk::state_json() const {
  json adapters = json::array();
  for (const auto& a : link::kAdapters)
    adapters.push_back(json{{"number", static_cast<int>(a.number)}, {"name", a.name}});
  json jobs = json::array();
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, job] : jobs_)
      if (job.view.state != "done") jobs.push_back(view_json(job.view));
  }
  const session::LinkSettings link = session_.link();
  return json{{"version", texts::kVersion}, {"link", link.link},         {"port", link.port},
              {"adapters", adapters},       {"folder", options_.folder}, {"jobs", jobs}}
      .dump();
}

std::string Desk::job_json(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  const auto it = jobs_.find(id);
  return it == jobs_.end() ? std::string() : view_json(it->second.view).dump();
}

Response Desk::put_settings(const std::string& body) {
  const json j = json::parse(body, nullptr, false);
  if (!j.is_object() || !j.contains("link") || !j.contains("port") ||
      !j["link"].is_number_unsigned() || !j["port"].is_number_unsigned())
    return error(400, texts::kBadSettings);
  const auto link = j["link"].get<std::uint64_t>(), port = j["port"].get<std::uint64_t>();
  if (link >= link::kAdapters.size() || port > 0xFFFF) return error(400, texts::kBadSettings);
  const session::LinkSettings settings{static_cast<std::uint8_t>(link),
                                       static_cast<std::uint16_t>(port)};
  session_.set_link(settings);
  if (!options_.settings_path.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(options_.settings_path).parent_path(),
                                        ignored);
    const std::string text = json{{"link", link}, {"port", port}}.dump();
    platform::OutputFile out = platform::OutputFile::create(options_.settings_path);
    if (!out ||
        !out.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) ||
        !out.commit())
      return error(500, std::string(texts::kSettingsNotSaved) + ": " + out.error());
  }
  return Response{200, "application/json", state_json(), {}};
}

Response Desk::describe_card(const std::string& body) const {
  const auto file = bytes_of(body);
  const cardimage::LoadedImage loaded = cardimage::load_image(file);
  if (!loaded.found) return error(400, loaded.problem);
  const auto& image = loaded.image;
  json saves = json::array();
  for (const auto& f : cardimage::files(image)) {
    if (f.blocks.empty()) continue;
    const unsigned first = f.blocks.front();
    const auto block =
        std::span(image).subspan(first * cardimage::kBlockSize, cardimage::kBlockSize);
    json icon = nullptr;
    std::string why;
    if (const auto pixels = cardimage::decode_icon(block, &why)) {
      icon = json{{"frames", pixels->frames},
                  {"width", pixels->width},
                  {"height", pixels->height},
                  {"rgba", base64(pixels->rgba)}};
    }
    saves.push_back(json{{"slot", first},
                         {"name", platform::shift_jis_to_utf8(f.name)},
                         {"region", cardimage::region(f.name)},
                         {"blocks", f.blocks.size()},
                         {"complete", f.chain_complete},
                         {"title", platform::shift_jis_to_utf8(cardimage::title(block))},
                         {"icon", icon}});
  }
  json deleted = json::array();
  for (const auto& d : cardimage::deleted_files(image))
    deleted.push_back(json{{"slot", d.slot},
                           {"name", platform::shift_jis_to_utf8(d.name)},
                           {"blocks", d.blocks.size()},
                           {"intact", d.intact}});
  return json_response(200, json{{"form", loaded.found->name},
                                 {"formatted", cardimage::formatted(image)},
                                 {"saves", saves},
                                 {"deleted", deleted},
                                 {"free", cardimage::free_blocks(image)}});
}

void Desk::changed(std::uint64_t id, bool always) {
  std::string text;
  std::function<void(const std::string&)> listener;
  {
    std::lock_guard lock(mutex_);
    const auto it = jobs_.find(id);
    if (it == jobs_.end() || !listener_) return;
    const std::uint64_t now = platform::monotonic_ms();
    if (!always && now - it->second.last_event_ms < kProgressEveryMs) return;
    it->second.last_event_ms = now;
    text = view_json(it->second.view).dump();
    listener = listener_;
  }
  listener(text);
}

std::variant<PlannedJob, Response> Desk::plan_job(std::string_view kind, std::string_view query,
                                                  const std::string& body) const {
  const auto params = parse_query(query);
  if (!params) return error(400, texts::kBadQuery);
  // The parameters a kind takes, each a number; every one must be there, and no other.
  const auto number = [&](std::string_view name,
                          std::uint64_t max) -> std::optional<std::uint64_t> {
    const auto it = params->find(name);
    if (it == params->end()) return std::nullopt;
    const auto v = parse_number(it->second);
    if (!v || *v > max) return std::nullopt;
    return v;
  };
  const auto takes = [&](std::initializer_list<std::string_view> names) {
    for (const auto& [key, value] : *params) {
      bool known = false;
      for (auto n : names)
        known = known || n == key;
      if (!known) return false;
    }
    return params->size() == names.size();
  };
  const auto bad = [&](const std::string& what) {
    return error(400, std::string(texts::kBadParameters) + ": " + what);
  };

  session::Session::Job job;
  auto out = std::make_shared<std::vector<std::uint8_t>>();
  auto backup = std::make_shared<std::string>();
  const std::string folder = options_.folder;

  if (kind == "probe") {
    if (!takes({})) return bad("probe takes no parameters");
    job = [](Work& w) { return session::probe(w); };
  } else if (kind == "memory-read" || kind == "memory-write") {
    const bool read = kind == "memory-read";
    if (!takes(read ? std::initializer_list<std::string_view>{"mode", "address", "length"}
                    : std::initializer_list<std::string_view>{"mode", "address"}))
      return bad(read ? "it takes mode, address and length" : "it takes mode and address");
    const auto mode = number("mode", 1);
    const auto address = number("address", 0xFFFFFFFF);
    const auto length =
        read ? number("length", kLargestRead) : std::optional<std::uint64_t>(body.size());
    if (!mode || !address || !length || *length == 0 || *length > kLargestRead)
      return bad(
          "mode is 0 or 1, address at most 0xFFFFFFFF, length (or the body) 1 byte to 2 MiB");
    const auto memory =
        *mode == 1 ? session::MemoryMode::in_game : session::MemoryMode::before_game;
    const auto at = static_cast<std::uint32_t>(*address);
    if (read) {
      const auto n = static_cast<std::size_t>(*length);
      job = [memory, at, n, out](Work& w) {
        out->resize(n);
        return session::read_memory(memory, at, *out, w);
      };
    } else {
      job = [memory, at, data = bytes_of(body)](Work& w) {
        return session::write_memory(memory, at, data, w);
      };
    }
  } else if (kind == "vram-read" || kind == "vram-write") {
    if (!takes({"x", "y", "w", "h"})) return bad("it takes x, y, w and h");
    const auto x = number("x", 1023), y = number("y", 511), w = number("w", 1024),
               h = number("h", 512);
    if (!x || !y || !w || !h || *w == 0 || *h == 0 || *x + *w > 1024 || *y + *h > 512)
      return bad("the rectangle must lie inside 1024 x 512 and not be empty");
    const link::VramRect rect{static_cast<std::uint16_t>(*x), static_cast<std::uint16_t>(*y),
                              static_cast<std::uint16_t>(*w), static_cast<std::uint16_t>(*h)};
    if (kind == "vram-read") {
      job = [rect, out](Work& work) {
        out->resize(link::vram_byte_count(rect));
        return session::read_vram(rect, *out, work);
      };
    } else {
      if (body.size() != link::vram_byte_count(rect))
        return bad("the body must hold w x h x 2 bytes");
      job = [rect, data = bytes_of(body)](Work& work) {
        return session::write_vram(rect, data, work);
      };
    }
  } else if (kind == "cheats-read") {
    if (!takes({})) return bad("cheats-read takes no parameters");
    job = [out](Work& w) { return session::read_cheat_list(*out, w); };
  } else if (kind == "cheats-write") {
    if (!takes({})) return bad("cheats-write takes no parameters");
    job = [data = bytes_of(body)](Work& w) { return session::write_cheat_list(data, w); };
  } else if (kind == "card-directory" || kind == "card-read" || kind == "card-write") {
    if (!takes({"slot"})) return bad("it takes slot");
    const auto slot = number("slot", 1);
    if (!slot) return bad("slot is 0 or 1");
    const auto s = static_cast<std::uint8_t>(*slot);
    if (kind == "card-directory") {
      job = [s, out](Work& w) {
        std::vector<std::vector<std::uint8_t>> records;
        Outcome o = session::read_card_directory(s, records, w);
        for (const auto& r : records)
          out->insert(out->end(), r.begin(), r.end());
        return o;
      };
    } else if (kind == "card-read") {
      job = [s, out](Work& w) {
        out->resize(link::kCardImageSize);
        return session::read_card(s, *out, w);
      };
    } else {
      // Any form of card image file that ostcard reads: the card inside goes up.
      cardimage::LoadedImage loaded = cardimage::load_image(bytes_of(body));
      if (!loaded.found) return bad("the body is no card image: " + loaded.problem);
      job = [s, folder, backup, data = std::move(loaded.image)](Work& w) {
        return write_card_with_backup(s, data, folder, backup.get(), w);
      };
    }
  } else {
    return error(404, texts::kNoSuchKind);
  }

  return PlannedJob{std::move(job), out, backup};
}

Response Desk::start_job(std::string_view kind, std::string_view query, const std::string& body) {
  auto planned = plan_job(kind, query, body);
  if (auto* refusal = std::get_if<Response>(&planned)) return *refusal;
  session::Session::Job job = std::move(std::get<PlannedJob>(planned).job);
  const auto out = std::get<PlannedJob>(planned).data;
  const auto backup = std::get<PlannedJob>(planned).backup;
  // The job's record is made under the lock before the worker can report on it; the
  // worker's reports take the lock, so they find it.
  std::lock_guard lock(mutex_);
  auto id_cell = std::make_shared<std::uint64_t>(0);
  auto wrapped = [this, id_cell, inner = std::move(job)](Work& w) {
    {
      std::lock_guard started(mutex_);
      if (auto it = jobs_.find(*id_cell); it != jobs_.end()) it->second.view.state = "running";
    }
    changed(*id_cell, true);
    return inner(w);
  };
  auto progress = [this, id_cell](std::uint64_t done, std::uint64_t total) {
    {
      std::lock_guard moved(mutex_);
      auto it = jobs_.find(*id_cell);
      if (it == jobs_.end()) return;
      it->second.view.done = done;
      it->second.view.total = total;
    }
    changed(*id_cell, done == total);
  };
  auto finished = [this, id_cell, out, backup](const Outcome& o) {
    {
      std::lock_guard ended(mutex_);
      auto it = jobs_.find(*id_cell);
      if (it == jobs_.end()) return;
      it->second.view.state = "done";
      it->second.view.result = o.result;
      it->second.view.line = o.line;
      it->second.view.backup = *backup;
      if (o.ok()) it->second.data = std::move(*out);
      // Only the last few finished jobs are kept, so memory stays flat however much moves.
      std::size_t finished_jobs = 0;
      for (auto j = jobs_.rbegin(); j != jobs_.rend(); ++j) {
        if (j->second.view.state != "done") continue;
        if (++finished_jobs > kKeptResults) {
          j->second.data.clear();
          j->second.data.shrink_to_fit();
        }
      }
      while (jobs_.size() > 64 && jobs_.begin()->second.view.state == "done")
        jobs_.erase(jobs_.begin());
    }
    changed(*id_cell, true);
  };
  const std::uint64_t id = session_.submit(std::string(kind), std::move(wrapped),
                                           std::move(progress), std::move(finished));
  *id_cell = id;
  Job& record = jobs_[id];
  record.view.id = id;
  record.view.kind = std::string(kind);
  return json_response(202, json{{"id", id}});
}

}  // namespace ost::desk
