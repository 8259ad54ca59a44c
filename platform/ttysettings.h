// The conversion between LineSettings and a tty's termios, apart from any
// device so that it can be checked on its own. SerialDevice::GetSettings and
// SetSettings are these plus tcgetattr/tcsetattr; a rate without a B constant
// they read and write through the kernel's own form (ttykernel_p.h). Internal to
// platform/ and its tests: serialdevice.h keeps <termios.h> out of everything else.
#pragma once

#include "platform/serialdevice.h"

#include <cstdint>
#include <string>
#include <termios.h>

namespace platform {

// Rates in bits per second to the tty's B constants and back; false for a rate
// (or code) without one. 134 stands for B134 (134.5).
bool CodeForRate(uint32_t bps, speed_t& code);
bool RateForCode(speed_t code, uint32_t& bps);

// Writes `in` into `inOut`: data bits, stop bits, parity (mark and space by
// CMSPAR), flow control (XON/XOFF both ways, or CRTSCTS; IXANY always off), both
// speeds, and CLOCAL | CREAD. Every other bit of `inOut` is kept as it was.
// Refuses, leaving `inOut` untouched, any value the tty cannot take: a rate
// without a B constant (0 included), data bits outside 5..8, stop bits other
// than 0 or 2 (one and a half has no termios form), parity above 4, flow control
// above 2. On refusal errno is EINVAL and *whyNot (when given) names what was
// refused ("baud rate", "data bits", "stop bits", "parity", "flow control"; or
// "cfsetspeed", with its errno, should the C library refuse a table rate).
bool ToTermios(const LineSettings& in, termios& inOut, std::string* whyNot);

// Reads the settings out of `t`. A speed code without a rate in our table (the
// kernel's free-form BOTHER) reads as `otherRate`, the rate in bits per second
// that the kernel keeps beside it (ttykernel_p.h). False, leaving `out`
// untouched, for B0 (no line rate: the hang-up), and for a free-form code when
// `otherRate` is 0 (not known).
bool FromTermios(const termios& t, LineSettings& out, uint32_t otherRate = 0);

} // namespace platform
