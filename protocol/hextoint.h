#pragma once

#include <cstdint>
#include <string_view>

// Hexadecimal text to a 32-bit integer, the one conversion behind every
// HexToInt of the windows. Blanks (space, tab, LF, VT, FF, CR) at both ends are
// ignored and case does not matter; the value is that of the run of hex digits
// at the start, keeping the low 32 bits. No sign, no prefix; a text that does
// not start with a hex digit gives 0.
//   "7FF" -> 0x7FF    " 7ff\t" -> 0x7FF   "0x100" -> 0     "" -> 0
//   "ffffffff" -> -1  "1 2" -> 1          "-5" -> 0        "G1" -> 0
int32_t HexTextToInt(std::string_view text);
