// The kernel's own form of a tty's settings (termios2, TCGETS2/TCSETS2), which
// keeps the rates as numbers: the one way to see a rate that has no B constant,
// such as 250000 left by another program. Internal to the serial device; kept
// free of <termios.h>, which cannot meet the kernel's headers in one file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr std::size_t kKernelTtyStateSize = 64; // room for a termios2

// The output rate in bits per second as the kernel keeps it.
bool ReadKernelRate(int fd, uint32_t& bps);
// All of the tty's settings, rates included, into `storage`
// (kKernelTtyStateSize bytes), and back.
bool SaveKernelTtyState(int fd, unsigned char* storage);
bool RestoreKernelTtyState(int fd, const unsigned char* storage);

} // namespace platform
