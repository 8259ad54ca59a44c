// The characters that end a line of the adapter protocol, both ways.
#pragma once

inline constexpr char kCR = 13;  // ends a line; alone, the answer that accepts a command
inline constexpr char kBell = 7; // the answer that refuses a command
