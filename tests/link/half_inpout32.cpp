// A port library with only the read function: binding must refuse it. OST_TEST_PORT_EXPORT
// is the system's export attribute, given by the build.
#include "ost/platform/port_abi.hpp"

extern "C" OST_TEST_PORT_EXPORT unsigned char OST_PORT_CALL DlPortReadPortUchar(unsigned short) {
  return 0xFF;
}
