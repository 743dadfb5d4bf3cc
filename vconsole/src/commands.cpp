// The list of command families the virtual console's firmware knows.
#include "ost/vconsole/firmware.hpp"

namespace ost::vconsole {

void register_memory_commands(Firmware& firmware);  // fw_memory.cpp

void register_all_commands(Firmware& firmware) {
  register_mode_commands(firmware);
  register_memory_commands(firmware);
}

}  // namespace ost::vconsole
