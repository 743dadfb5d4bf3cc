// The virtual console as a port access library: the same two functions as the real one,
// so every unchanged tool talks to a virtual console when this library is found first.
// The state folder comes from OSTREL_VCONSOLE (`vconsole run DIR -- ...` sets it).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ost/vconsole/console.hpp"

#include "ost/platform/port_abi.hpp"

// The two functions are the library's only exports.
#ifdef _WIN32
#define OST_PORT_EXPORT extern "C" __declspec(dllexport)
#else
#define OST_PORT_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

std::unique_ptr<ost::vconsole::VirtualConsole> g_console;

ost::vconsole::VirtualConsole& console() {
  if (!g_console) {
    const char* dir = std::getenv("OSTREL_VCONSOLE");
    if (dir == nullptr || *dir == '\0') {
      std::fputs(
          "virtual console: OSTREL_VCONSOLE names no state folder; start the tool with "
          "'vconsole run DIR -- TOOL ARGS...'\n",
          stderr);
      std::exit(1);
    }
    std::string error;
    auto settings = ost::vconsole::Settings::load(std::string(dir) + "/settings", &error);
    if (!settings) {
      std::fprintf(stderr, "virtual console: %s (make the folder with 'vconsole init %s')\n",
                   error.c_str(), dir);
      std::exit(1);
    }
    g_console = std::make_unique<ost::vconsole::VirtualConsole>(std::move(*settings), dir);
  }
  return *g_console;
}

}  // namespace

OST_PORT_EXPORT unsigned char OST_PORT_CALL DlPortReadPortUchar(unsigned short port) {
  return console().read_port(port);
}

OST_PORT_EXPORT void OST_PORT_CALL DlPortWritePortUchar(unsigned short port, unsigned char value) {
  console().write_port(port, value);
}
