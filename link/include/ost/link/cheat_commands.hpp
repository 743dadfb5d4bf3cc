// Cheat list commands (firmware mode 0): the firmware's cheat code list moved whole as one
// run of bytes. The upload closes with our 16-bit checksum and the firmware's status byte;
// the download closes with the firmware's 8-bit checksum byte, and only when the list is not
// empty.
#pragma once

#include <cstdint>
#include <string>

#include "ost/link/link.hpp"

namespace ost::link {

// The cheat list lives in the console, whose main memory is 2 MiB: a longer announcement can
// only be a garbled one (with a garbled firmware mode the virtual console's answer reads as
// about 1.7 GB). Receiving it would take hours and end in a checksum failure anyway.
inline constexpr std::uint32_t kLongestCheatList = 2u << 20;
// The facts of an announcement longer than that.
std::string cheat_length_facts(std::uint32_t announced);

// Command 0x1A: four bytes from the firmware (not used), then the length. The PC then sends
// `length` body bytes.
[[nodiscard]] Result begin_cheat_upload(std::uint32_t length);
// Sends the transfer checksum (two bytes, most significant first) and receives the status
// byte: 4 when it is not 0.
[[nodiscard]] Result end_cheat_upload();

// Command 0x1B: the firmware announces the length (four bytes), which is stored in `length`
// and kept as the transfer size. The PC then receives that many body bytes.
[[nodiscard]] Result begin_cheat_download(std::uint32_t* length);
// With a transfer size other than 0, one checksum byte against the low 8 bits of the
// transfer checksum (3 when they differ); with size 0 nothing moves.
[[nodiscard]] Result end_cheat_download();

}  // namespace ost::link
