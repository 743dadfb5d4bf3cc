// The list of command families the virtual console's firmware knows.
#include "ost/vconsole/firmware.hpp"

namespace ost::vconsole {

void register_memory_commands(Firmware& firmware);  // fw_memory.cpp
void register_exec_commands(Firmware& firmware);    // fw_exec.cpp
void register_ingame_commands(Firmware& firmware);  // fw_ingame.cpp
void register_cheat_commands(Firmware& firmware);   // fw_cheat.cpp
void register_vram_commands(Firmware& firmware);    // fw_vram.cpp
void register_card_commands(Firmware& firmware);    // fw_card.cpp

void register_all_commands(Firmware& firmware) {
  register_mode_commands(firmware);
  register_memory_commands(firmware);
  register_exec_commands(firmware);
  register_ingame_commands(firmware);
  register_cheat_commands(firmware);
  register_vram_commands(firmware);
  register_card_commands(firmware);
}

}  // namespace ost::vconsole
