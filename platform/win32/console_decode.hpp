// Pure decoding steps of the Windows console code: where Shift-JIS text may be cut between
// two writes, and which keys one console input record gives. Kept apart from the system
// calls so they can be checked with tables.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "../common/shift_jis.hpp"

namespace ost::platform::win32 {

using ost::platform::is_shift_jis_lead_byte;

// The length of the longest start of `bytes` that ends on a character boundary: everything
// but a last lead byte whose trail byte has not arrived yet.
std::size_t shift_jis_whole_prefix(std::string_view bytes);

// The keys one console input record gives, in the order they are read:
// - a key press with a character: that character's code page 932 bytes, one key per byte
//   (a character with no such form gives '?'), once per repeat;
// - a key press without a character that a C runtime reports with a 0x00/0xE0 prefix
//   (arrows, Home, End, Page Up/Down, Insert, Delete, F1-F12): kExtendedKey plus the code
//   the runtime gives after the prefix, which depends on Alt, Ctrl and Shift;
// - nothing for modifier and lock keys, other keys without a character, key releases and
//   mouse, focus, menu and size events.
std::vector<int> keys_of_input_record(const INPUT_RECORD& record);

}  // namespace ost::platform::win32
