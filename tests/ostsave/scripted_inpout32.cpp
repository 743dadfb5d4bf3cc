// A port access library that plays a CommsLink console from a script, for runs against a
// console that says what the virtual console never would. The link is always ready; each
// read of the data register gives the next byte of the file named by OST_SCRIPTED_CONSOLE
// (0xEE once it runs out), and every byte the PC writes to the data register is appended
// to the file named by OST_SCRIPTED_WIRE. OST_TEST_PORT_EXPORT is the system's export
// attribute, given by the build.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "ost/platform/port_abi.hpp"

namespace {

struct Script {
  std::vector<unsigned char> bytes;
  std::size_t next = 0;
  std::FILE* wire = nullptr;
  Script() {
    if (const char* path = std::getenv("OST_SCRIPTED_CONSOLE")) {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (const char* path = std::getenv("OST_SCRIPTED_WIRE")) wire = std::fopen(path, "wb");
  }
  ~Script() {
    if (wire != nullptr) std::fclose(wire);
  }
};

Script& script() {
  static Script s;
  return s;
}

}  // namespace

extern "C" OST_TEST_PORT_EXPORT unsigned char OST_PORT_CALL
DlPortReadPortUchar(unsigned short port) {
  Script& s = script();
  if ((port & 3) == 2) return 0x00;  // ready
  return s.next < s.bytes.size() ? s.bytes[s.next++] : 0xEE;
}

extern "C" OST_TEST_PORT_EXPORT void OST_PORT_CALL DlPortWritePortUchar(unsigned short port,
                                                                        unsigned char value) {
  Script& s = script();
  if ((port & 3) == 0 && s.wire != nullptr) std::fputc(value, s.wire);
}
