// The workbench's request handling on arbitrary input: the first line is the method, the
// second the target, the rest the body; the request carries the token and this server's
// Host, so every handler is reached. Jobs are planned (parameters checked and the job made)
// but not queued, so no port is touched; the settings are not saved (no settings file).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "desk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ost::session::Session session(ost::session::LinkSettings{});
  static ost::desk::Desk desk(
      [] {
        ost::desk::Options o;
        o.listen_port = 4000;
        o.token = "0123456789abcdef0123456789abcdef";
        return o;
      }(),
      session);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto first = input.find('\n');
  const auto second = first == std::string_view::npos ? first : input.find('\n', first + 1);
  ost::desk::Request r;
  r.method = std::string(input.substr(0, first));
  r.target = first == std::string_view::npos
                 ? "/"
                 : std::string(input.substr(first + 1, second == std::string_view::npos
                                                           ? std::string_view::npos
                                                           : second - first - 1));
  r.body = second == std::string_view::npos ? "" : std::string(input.substr(second + 1));
  r.host = "127.0.0.1:4000";
  r.token_header = "0123456789abcdef0123456789abcdef";
  if (r.method == "POST" && r.target.starts_with("/api/jobs/")) {
    const std::string_view rest = std::string_view(r.target).substr(10);
    const auto q = rest.find('?');
    const auto planned = desk.plan_job(
        rest.substr(0, q), q == std::string_view::npos ? "" : rest.substr(q + 1), r.body);
    (void)planned;
    return 0;
  }
  (void)desk.handle(r);
  return 0;
}
