// ostdesk [--link N] [--port HEX] [--listen PORT] [--folder DIR] [--no-browser]: the
// workbench. Serves the page on 127.0.0.1 and runs what it asks on the console through the
// session layer, one operation at a time.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "assets.hpp"
#include "desk.hpp"
#include "ost/link/frame.hpp"
#include "ost/link/link.hpp"
#include "ost/platform/console.hpp"
#include "ost/platform/process.hpp"
#include "ost/platform/standard_dirs.hpp"
#include "server.hpp"
#include "texts.hpp"

namespace {

// Kept apart from the 2 that main returns when it cannot listen, so a script can tell a bad
// command line from a failed listen.
constexpr int kExitUsage = 4;

constexpr std::string_view kUsage =
    "usage: ostdesk [--link N] [--port HEX] [--listen PORT] [--folder DIR] [--no-browser]\n"
    "\n"
    "Shows the console in your web browser: its memory cards, memory, video memory and cheat\n"
    "list, and runs every transfer with a click. It serves a page on this computer only\n"
    "(127.0.0.1) and prints the address to open, which holds this run's secret token.\n"
    "\n"
    "  --link N       the adapter: 0 CommsLink, 1 ExStand, 2 FreeWing, 3 XLink\n"
    "  --port HEX     the port's I/O base address (378, 3BC, ...)\n"
    "                 (without these: the settings saved by the page, else XLink at 378)\n"
    "  --listen PORT  the TCP port to listen on (0 or none: a free one)\n"
    "  --folder DIR   where card backups go (DIR/backups); the current folder by default\n"
    "  --no-browser   only print the address, do not open a browser\n"
    "  --help, --version\n";

int usage_error(const std::string& why) {
  ost::platform::err_text("ostdesk: " + why + ". See 'ostdesk --help'.\n");
  return kExitUsage;
}

// Builds the path only; no folder is created here. The result is empty when config_dir() has none
// to give, and main passes it on unchanged to load_settings() and the Desk's options, so both have
// to take an empty path.
std::string settings_path() {
  const auto dir = ost::platform::config_dir();
  if (!dir) return {};
  return (std::filesystem::path(*dir) / "ostrel-pc-tools" / "ostdesk.json").string();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Optional, because 0 is a valid adapter and a valid port value: an empty one means the flag was
  // not given and the loaded setting stays.
  std::optional<std::uint8_t> link;
  std::optional<std::uint16_t> port;
  std::uint16_t listen = 0;
  std::string folder = ".";
  bool browser = true;
  // Arguments are taken from left to right: --help and --version end the run at once, so what
  // follows them is not checked, and of a repeated option the last value counts.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      ost::platform::out_text(std::string(kUsage));
      return 0;
    }
    if (a == "--version") {
      ost::platform::out_text(std::string(ost::desk::texts::kVersion) + "\n");
      return 0;
    }
    if (a == "--no-browser") {
      browser = false;
      continue;
    }
    // Names are checked before values, so a mistyped last argument is reported as unknown rather
    // than as lacking a value, and the final else below can only mean --listen.
    if (a != "--link" && a != "--port" && a != "--listen" && a != "--folder")
      return usage_error("unknown argument '" + a + "'");
    if (i + 1 >= args.size()) return usage_error(a + " wants a value");
    // The next argument is the value whatever it looks like: in '--folder --no-browser' the folder
    // is '--no-browser'.
    const std::string& v = args[++i];
    if (a == "--folder") {
      if (v.empty()) return usage_error("--folder wants a folder");
      folder = v;
    } else if (a == "--link") {
      const auto n = ost::desk::parse_number(v);
      // The range is checked before the cast, since 256 narrowed to eight bits would pass as
      // adapter 0.
      if (!n || v.starts_with("0x") || *n >= ost::link::kAdapters.size())
        return usage_error("--link '" + v + "': it takes 0 to 3");
      link = static_cast<std::uint8_t>(*n);
    } else if (a == "--port") {
      // Hexadecimal, as the transfer tools take it.
      const auto n =
          ost::desk::parse_number(v.starts_with("0x") || v.starts_with("0X") ? v : "0x" + v);
      // '378' is read as 0x378, which is 888. The limit comes before the cast, or 10000 (65536)
      // would wrap to 0.
      if (!n || *n > 0xFFFF) return usage_error("--port '" + v + "': it takes 0 to FFFF");
      port = static_cast<std::uint16_t>(*n);
    } else {
      const auto n = ost::desk::parse_number(v);
      if (!n || v.starts_with("0x") || *n > 0xFFFF)
        return usage_error("--listen '" + v + "': it takes 0 to 65535");
      listen = static_cast<std::uint16_t>(*n);
    }
  }
  // Checked after the loop, so the default '.' is tested too, and of several --folder values just
  // the last.
  if (!std::filesystem::is_directory(folder))
    return usage_error("--folder '" + folder + "' is not a folder");

  ost::link::set_program_name("ostdesk");
  const std::string saved_at = settings_path();
  ost::session::LinkSettings settings =
      ost::desk::load_settings(saved_at).value_or(ost::session::LinkSettings{});
  // The command line overrides field by field: with --port alone, the adapter still comes from the
  // saved settings or the defaults.
  if (link) settings.link = *link;
  if (port) settings.port = *port;

  // Opened before the port library is loaded and the session made, so a failed listen ends the run
  // ahead of both.
  ost::desk::Server server(listen);
  if (!server.valid()) {
    ost::platform::err_text("ostdesk: cannot listen on 127.0.0.1:" + std::to_string(listen) + ": " +
                            server.error() + "\n");
    return 2;
  }
  // The port library, as the tools load it (the virtual console's under vconsole run).
  ost::link::bind_port_io();
  ost::session::Session session(settings);
  ost::desk::Options options;
  // Asked of the server, because with --listen 0 the system chose the port and `listen` still
  // holds 0.
  options.listen_port = server.port();
  options.token = ost::desk::make_token();
  options.folder = folder;
  options.settings_path = saved_at;
  options.assets = ost::desk::page_assets();
  ost::desk::Desk desk(options, session);

  const std::string address =
      "http://127.0.0.1:" + std::to_string(server.port()) + "/?token=" + options.token;
  ost::platform::out_text("ostdesk: open " + address + "\n");
  // Flushed because run() below blocks until the end; a buffered address could stay unseen when
  // the output is a pipe.
  ost::platform::out_flush();
  if (browser) {
    // The socket already listens, so a browser that connects before run() starts waits in the
    // backlog. A failed start is reported and the server runs on.
    std::string why;
    if (!ost::platform::open_in_browser(address, &why))
      ost::platform::err_text("ostdesk: no browser could be started (" + why +
                              "); open the address above yourself.\n");
  }
  server.run(desk);
  return 0;
}
