// Inspection verbs of the `vconsole` command for what the transfer tools moved: console
// memory as a hex dump or raw bytes, and video memory as an image a person can look at.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "ost/vconsole/vram.hpp"

namespace ost::vconsole {

// `size` bytes of the address space from `address` (through the memory map, mirrors and ROM
// included). With an empty `file` a hex dump goes to `out`, unmapped bytes shown as "--";
// otherwise the raw bytes go into `file` (unmapped bytes as 0). False when the file cannot
// be written.
bool dump_memory(const std::string& state_dir, std::uint32_t address, std::uint32_t size,
                 const std::string& file, std::ostream& out);

// A rectangle of video memory as a 24-bit BMP file. False when the file cannot be written.
bool write_vram_image(const std::string& state_dir, const PixelRect& rect, const std::string& file);

// The verbs with their arguments after the verb: `ram DIR ADDR SIZE [FILE]` (hexadecimal
// address and size) and `vram DIR FILE [X Y W H]` (decimal; the whole of video memory by
// default). Messages go to `err`; the result is the exit status.
int ram_verb(int argc, char** argv, std::ostream& out, std::ostream& err);
int vram_verb(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace ost::vconsole
