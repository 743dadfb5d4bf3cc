// The port access library for real hardware: the two port functions the tools load at run
// time. The first access opens the port that holds the address; a port that cannot be
// reached is reported (port, reasons, remedy) and ends the process with exit status 1 before
// any byte moves.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ost/port/parport.hpp"

namespace {

std::unique_ptr<ost::port::Backend> g_backend;

ost::port::Backend& backend_for(std::uint16_t port) {
  if (g_backend && port >= g_backend->base() && port - g_backend->base() <= 2) return *g_backend;
  std::string error;
  auto b = ost::port::open_port(port, &error);
  if (!b) {
    std::fputs(error.c_str(), stderr);
    std::exit(1);
  }
  g_backend = std::move(b);
  return *g_backend;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) unsigned char DlPortReadPortUchar(
    unsigned short port) {
  return backend_for(port).read(port);
}

extern "C" __attribute__((visibility("default"))) void DlPortWritePortUchar(unsigned short port,
                                                                            unsigned char value) {
  backend_for(port).write(port, value);
}
