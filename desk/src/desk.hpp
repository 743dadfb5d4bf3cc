// The workbench's requests, apart from the network: each request (method, target, the
// headers that matter, the body) gets a response, after the checks every request passes (the
// Host and Origin of this server, the token). The HTTP server feeds it and carries the
// answers and the events; tests and the fuzz target call it directly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ost/session/session.hpp"

namespace ost::desk {

inline constexpr std::size_t kBodyLimit = 4u << 20;  // the largest request body taken

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path and query: "/api/jobs/memory-read?address=0x80010000&length=16"
  std::string host;
  std::optional<std::string> origin;
  std::string cookie;
  std::string token_header;  // X-Ostdesk-Token
  std::string body;
};

struct Response {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // more headers (Set-Cookie ...)
};

// A page file built into the program.
struct Asset {
  std::string_view name;  // "index.html", "app.js"
  std::string_view content_type;
  std::string_view bytes;
};

struct Options {
  std::uint16_t listen_port = 0;  // the port the server listens on (for the Host check)
  std::string token;              // the secret of this run
  std::string folder = ".";       // backups go to folder/backups
  std::string settings_path;      // where the page's link settings are saved (empty: nowhere)
  std::vector<Asset> assets;
};

// What the page sees of a job.
struct JobView {
  std::uint64_t id = 0;
  std::string kind;
  std::string state = "queued";  // queued, running, done
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  int result = 0;
  std::string line;
  std::string backup;
};

// A job as a request asks for it, checked and ready to queue: what it does, where a read's
// bytes go, and where a card write's backup is named.
struct PlannedJob {
  session::Session::Job job;
  std::shared_ptr<std::vector<std::uint8_t>> data;
  std::shared_ptr<std::string> backup;
};

class Desk {
 public:
  Desk(Options options, session::Session& session);

  // Answers a request. The events stream is not answered here (the server keeps it open):
  // is_events() tells it apart, after the same checks (check()).
  Response handle(const Request& request);
  // The checks every request passes first: nothing when it may go on, else the refusal.
  std::optional<Response> check(const Request& request) const;
  static bool is_events(const Request& request);
  bool quit_asked() const { return quit_; }

  // Called (on any thread) whenever a job changes: the server sends it to the event streams.
  // Progress comes at most every 50 ms per job; queueing, start and end always.
  void on_job_change(std::function<void(const std::string& json)> listener);

  std::string job_json(std::uint64_t id) const;

  // Checks a job's kind and parameters and makes it, without queueing it: the refusal (400,
  // 404) when they are wrong.
  std::variant<PlannedJob, Response> plan_job(std::string_view kind, std::string_view query,
                                              const std::string& body) const;
  std::string state_json() const;

 private:
  struct Job {
    JobView view;
    std::vector<std::uint8_t> data;  // what a read brought
    std::uint64_t last_event_ms = 0;
  };
  Response start_job(std::string_view kind, std::string_view query, const std::string& body);
  Response put_settings(const std::string& body);
  Response describe_card(const std::string& body) const;
  void changed(std::uint64_t id, bool always);

  Options options_;
  session::Session& session_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Job> jobs_;
  std::function<void(const std::string&)> listener_;
  bool quit_ = false;
};

// A new random token (32 hexadecimal digits).
std::string make_token();

// Parses a number as the interface takes it: decimal, or hexadecimal after 0x.
std::optional<std::uint64_t> parse_number(std::string_view text);

// The link settings saved by the page ({"link": N, "port": N}); nothing when absent or bad.
std::optional<session::LinkSettings> load_settings(const std::string& path);

}  // namespace ost::desk
