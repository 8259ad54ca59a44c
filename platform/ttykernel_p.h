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

// The modes of a C-library termios (whose flag bits on Linux are the kernel's),
// to be applied with a rate that has no B constant.
struct TtyModes {
    unsigned iflag = 0, oflag = 0, cflag = 0, lflag = 0;
    unsigned char line = 0;
    unsigned char cc[32] = {};
};
// Applies `modes` with the free-form rate `bps` both ways (the speed bits of
// modes.cflag are replaced). True when the kernel took the call; whether the
// device took the rate is for the caller to read back.
bool ApplyKernelTtyWithRate(int fd, const TtyModes& modes, uint32_t bps);

} // namespace platform
