// The workbench's requests without the network: the checks every request passes (Host,
// Origin, token), malformed and oversized requests, the jobs run through the session against
// the virtual console in process (their events, data and cancel), a card write's backup, and
// the card description.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "card_fixture.hpp"
#include "desk.hpp"
#include "files.hpp"
#include "ost/formats/card_image.hpp"
#include "port_fixture.hpp"

namespace {

using namespace ost::desk;
using nlohmann::json;
using ost::test::Bytes;
using ost::test::InProcessConsole;
using ost::test::TempDir;
namespace cards = ost::test::cards;

const std::string kToken = "00112233445566778899aabbccddeeff";

Options options_for(const TempDir& dir) {
  Options o;
  o.listen_port = 4321;
  o.token = kToken;
  o.folder = dir.path();
  o.settings_path = dir.file("config/ostdesk.json");
  o.assets = {{"index.html", "text/html; charset=utf-8", "<p>page</p>"},
              {"app.js", "text/javascript; charset=utf-8", "//"}};
  return o;
}

Request request(std::string method, std::string target, std::string body = {}) {
  Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  r.body = std::move(body);
  r.host = "127.0.0.1:4321";
  r.token_header = kToken;
  return r;
}

TEST(DeskRequests, OnlyThisServersPagesWithTheTokenGetAnAnswer) {
  TempDir dir;
  ost::session::Session session({});
  Desk desk(options_for(dir), session);
  struct Case {
    const char* what;
    Request r;
    int status;
  };
  auto with = [](Request r, auto change) {
    change(r);
    return r;
  };
  const Request state = request("GET", "/api/state");
  const std::vector<Case> cases = {
      {"the token in the header", state, 200},
      {"the token in the cookie",
       with(state,
            [](Request& r) {
              r.token_header.clear();
              r.cookie = "other=1; ostdesk_token=" + kToken;
            }),
       200},
      {"no token", with(state, [](Request& r) { r.token_header.clear(); }), 403},
      {"a wrong token", with(state, [](Request& r) { r.token_header = kToken.substr(1) + "0"; }),
       403},
      {"localhost is this computer", with(state, [](Request& r) { r.host = "localhost:4321"; }),
       200},
      {"another host (a name that resolves here)",
       with(state, [](Request& r) { r.host = "attacker.example:4321"; }), 403},
      {"another port", with(state, [](Request& r) { r.host = "127.0.0.1:80"; }), 403},
      {"the page's own origin", with(state, [](Request& r) { r.origin = "http://127.0.0.1:4321"; }),
       200},
      {"another site's page", with(state, [](Request& r) { r.origin = "http://attacker.example"; }),
       403},
      {"the first load with the token in the address",
       with(request("GET", "/?token=" + kToken), [](Request& r) { r.token_header.clear(); }), 200},
      {"the first load with a wrong token",
       with(request("GET", "/?token=0"), [](Request& r) { r.token_header.clear(); }), 403},
      {"a page file without the token",
       with(request("GET", "/page/app.js"), [](Request& r) { r.token_header.clear(); }), 403},
      {"a page file", request("GET", "/page/app.js"), 200},
      {"no file outside the page", request("GET", "/page/../desk.cpp"), 404},
      {"an unknown request", request("GET", "/api/nothing"), 404},
      {"a body over the limit",
       request("POST", "/api/card/describe", std::string(kBodyLimit + 1, 'x')), 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Response r = desk.handle(c.r);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 403) {
      // Refused before any work: the body only says why.
      EXPECT_TRUE(json::parse(r.body).contains("error"));
    }
  }
  // The first load sets the cookie the page's later requests carry.
  Request first = request("GET", "/?token=" + kToken);
  first.token_header.clear();
  const Response page = desk.handle(first);
  EXPECT_EQ(page.body, "<p>page</p>");
  ASSERT_FALSE(page.headers.empty());
  EXPECT_EQ(page.headers.back().second,
            "ostdesk_token=" + kToken + "; Path=/; HttpOnly; SameSite=Strict");
}

TEST(DeskRequests, MalformedJobsAndSettingsAreRefusedWith400) {
  TempDir dir;
  ost::session::Session session({});
  Desk desk(options_for(dir), session);
  const std::vector<std::pair<std::string, std::string>> bad_jobs = {
      {"memory-read?mode=0&address=0x80010000", "a missing length"},
      {"memory-read?mode=0&address=0x80010000&length=0x200001", "more than 2 MiB"},
      {"memory-read?mode=2&address=0&length=1", "a mode that is not 0 or 1"},
      {"memory-read?mode=0&address=0x100000000&length=1", "an address over 32 bits"},
      {"memory-read?mode=0&address=12ab&length=1", "hexadecimal without 0x"},
      {"memory-read?mode=0&address=%30&length=1", "an encoded character"},
      {"memory-read?mode=0&mode=1&address=0&length=1", "a parameter twice"},
      {"memory-read?mode=0&address=0&length=1&extra=1", "an unknown parameter"},
      {"vram-read?x=1000&y=0&w=100&h=1", "a rectangle past the edge"},
      {"vram-read?x=0&y=0&w=0&h=1", "an empty rectangle"},
      {"vram-write?x=0&y=0&w=2&h=2", "pixels that do not fill the rectangle"},
      {"card-read?slot=2", "a third slot"},
      {"card-write?slot=0", "a body that is not a card image"},
      {"probe?now=1", "a parameter probe does not take"},
  };
  for (const auto& [target, what] : bad_jobs) {
    SCOPED_TRACE(what);
    const Response r = desk.handle(request("POST", "/api/jobs/" + target, "abc"));
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_TRUE(json::parse(r.body).contains("error"));
  }
  EXPECT_EQ(desk.handle(request("POST", "/api/jobs/memory-write?mode=0&address=0")).status, 400)
      << "an empty write";
  EXPECT_EQ(desk.handle(request("POST", "/api/jobs/format-everything")).status, 404);
  for (const std::string body :
       {"", "{", "[]", R"({"link": 4, "port": 888})", R"({"link": 1, "port": 65536})",
        R"({"link": "1", "port": 1})", R"({"link": -1, "port": 1})"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(desk.handle(request("PUT", "/api/settings", body)).status, 400);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("config/ostdesk.json")));
  EXPECT_EQ(desk.handle(request("POST", "/api/card/describe", "not a card")).status, 400);
}

TEST(DeskRequests, SettingsAreSavedAndReadNextTime) {
  TempDir dir;
  ost::session::Session session({});
  Desk desk(options_for(dir), session);
  const Response r = desk.handle(request("PUT", "/api/settings", R"({"link": 1, "port": 956})"));
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body)["port"], 956);
  EXPECT_EQ(session.link(), (ost::session::LinkSettings{1, 956}));
  const auto saved = load_settings(dir.file("config/ostdesk.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, (ost::session::LinkSettings{1, 956}));
}

// Waits for a job to end and gives its view.
json finished(Desk& desk, std::uint64_t id) {
  for (int i = 0; i < 5000; ++i) {
    const json j = json::parse(desk.job_json(id));
    if (j["state"] == "done") return j;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return json::parse(desk.job_json(id));
}

std::uint64_t start(Desk& desk, const std::string& target, const std::string& body = {}) {
  const Response r = desk.handle(request("POST", "/api/jobs/" + target, body));
  EXPECT_EQ(r.status, 202) << r.body;
  return json::parse(r.body).value("id", std::uint64_t{0});
}

TEST(DeskJobs, JobsRunOnTheConsoleWithEventsAndData) {
  TempDir dir;
  const Bytes card = cards::card_with({{"BESLES-00000DESK", "DESK", 1}});
  ost::test::write_bytes(dir.file("card0.mcr"), card);
  InProcessConsole console(InProcessConsole::settings("commslink", 0, 0), dir.path());
  ost::session::Session session({0, 0x378});
  Desk desk(options_for(dir), session);
  std::mutex mutex;
  std::vector<json> events;
  desk.on_job_change([&](const std::string& text) {
    std::lock_guard lock(mutex);
    events.push_back(json::parse(text));
  });

  const std::string bytes(3000, 'Q');
  auto id = start(desk, "memory-write?mode=0&address=0x80020000", bytes);
  EXPECT_EQ(finished(desk, id)["result"], 0);
  id = start(desk, "memory-read?mode=1&address=0x80020000&length=3000");
  EXPECT_EQ(finished(desk, id)["result"], 0);
  EXPECT_EQ(desk.handle(request("GET", "/api/jobs/" + std::to_string(id) + "/data")).body, bytes);
  {
    // Each job was announced running, moved and ended; the end carries the totals.
    std::lock_guard lock(mutex);
    std::vector<std::string> states;
    for (const json& e : events)
      if (e["id"] == id) states.push_back(e["state"]);
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states.front(), "running");
    EXPECT_EQ(states.back(), "done");
    EXPECT_EQ(events.back()["done"], 3000);
  }

  // A card write keeps the card as it was in the backup folder first.
  // (Sent as a DexDrive file: the card inside goes up, as ostmem sends it.)
  const Bytes other = cards::card_with({{"BESLES-00000NEW", "NEW", 2}});
  const auto gme =
      ost::cardimage::make_image_file(ost::cardimage::Container::dexdrive, other, nullptr);
  ASSERT_TRUE(gme);
  id = start(desk, "card-write?slot=0", std::string(gme->begin(), gme->end()));
  const json written = finished(desk, id);
  EXPECT_EQ(written["result"], 0) << written.dump();
  const std::string backup = written["backup"];
  EXPECT_EQ(std::filesystem::path(backup).parent_path(),
            std::filesystem::path(dir.path()) / "backups");
  EXPECT_EQ(ost::test::read_bytes(backup), card);
  id = start(desk, "card-read?slot=0");
  EXPECT_EQ(finished(desk, id)["result"], 0);
  const std::string image =
      desk.handle(request("GET", "/api/jobs/" + std::to_string(id) + "/data")).body;
  EXPECT_EQ(Bytes(image.begin(), image.end()), other);

  // The card described, as the page shows it.
  const json described =
      json::parse(desk.handle(request("POST", "/api/card/describe", image)).body);
  ASSERT_EQ(described["saves"].size(), 1u);
  EXPECT_EQ(described["saves"][0]["name"], "BESLES-00000NEW");
  EXPECT_EQ(described["saves"][0]["blocks"], 2);
  EXPECT_EQ(described["free"], 13);
}

TEST(DeskJobs, FailuresShowTheirLineAndCancelStopsAJob) {
  TempDir dir;
  auto settings = InProcessConsole::settings("xlink", 0, 0);
  settings.set("fault.mode_status", "1");
  {
    InProcessConsole console(settings);
    ost::session::Session session({3, 0x378});
    Desk desk(options_for(dir), session);
    const json j = finished(desk, start(desk, "probe"));
    EXPECT_EQ(j["result"], 4);
    EXPECT_NE(j["line"].get<std::string>().find("the console refused command 0x01"),
              std::string::npos)
        << j.dump();
  }
  InProcessConsole console(InProcessConsole::settings("xlink", 0, 0));
  ost::session::Session session({3, 0x378});
  Desk desk(options_for(dir), session);
  const auto big = start(desk, "memory-read?mode=0&address=0x80000000&length=0x200000");
  const auto queued = start(desk, "probe");
  EXPECT_EQ(
      json::parse(desk.handle(request("POST", "/api/jobs/" + std::to_string(queued) + "/cancel"))
                      .body)["cancelled"],
      true);
  EXPECT_EQ(finished(desk, queued)["result"], 1);
  for (int i = 0; i < 2000 && json::parse(desk.job_json(big))["done"] == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  desk.handle(request("POST", "/api/jobs/" + std::to_string(big) + "/cancel"));
  const json j = finished(desk, big);
  EXPECT_EQ(j["result"], 1);
  EXPECT_LT(j["done"].get<std::uint64_t>(), 0x200000u);
  EXPECT_NE(j["line"].get<std::string>().find("was cancelled"), std::string::npos);
  EXPECT_EQ(desk.handle(request("GET", "/api/jobs/" + std::to_string(big) + "/data")).status, 409);
}

}  // namespace
