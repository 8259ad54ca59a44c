// The kernel's own form of a tty's settings (termios2), which keeps the rates as
// numbers of bits per second. Kept apart from serialdevice.cpp because the
// kernel's headers and the C library's <termios.h> cannot meet in one file.
#include "platform/ttykernel_p.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>

namespace platform {

#ifdef TCGETS2

static_assert(sizeof(termios2) <= kKernelTtyStateSize, "the kernel's termios2 must fit the storage");

bool ReadKernelRate(int fd, uint32_t& bps)
{
    termios2 k{};
    if (::ioctl(fd, TCGETS2, &k) != 0)
        return false;
    bps = k.c_ospeed;
    return true;
}

bool SaveKernelTtyState(int fd, unsigned char* storage)
{
    termios2 k{};
    if (::ioctl(fd, TCGETS2, &k) != 0)
        return false;
    std::memcpy(storage, &k, sizeof k);
    return true;
}

bool RestoreKernelTtyState(int fd, const unsigned char* storage)
{
    termios2 k{};
    std::memcpy(&k, storage, sizeof k);
    return ::ioctl(fd, TCSETS2, &k) == 0;
}

bool ApplyKernelTtyWithRate(int fd, const TtyModes& modes, uint32_t bps)
{
    termios2 k{};
    if (::ioctl(fd, TCGETS2, &k) != 0)
        return false;
    k.c_iflag = modes.iflag;
    k.c_oflag = modes.oflag;
    k.c_cflag = (modes.cflag & ~(CBAUD | CIBAUD)) | BOTHER; // no input speed of its own: the same as output
    k.c_lflag = modes.lflag;
    k.c_line = modes.line;
    static_assert(sizeof k.c_cc <= sizeof modes.cc, "the kernel's control characters are a prefix of the C library's");
    std::memcpy(k.c_cc, modes.cc, sizeof k.c_cc);
    k.c_ispeed = k.c_ospeed = bps;
    return ::ioctl(fd, TCSETS2, &k) == 0;
}

#else // a kernel without termios2: only the rates with a B constant exist

bool ReadKernelRate(int, uint32_t&)
{
    errno = ENOTTY;
    return false;
}

bool SaveKernelTtyState(int, unsigned char*)
{
    errno = ENOTTY;
    return false;
}

bool RestoreKernelTtyState(int, const unsigned char*)
{
    errno = ENOTTY;
    return false;
}

bool ApplyKernelTtyWithRate(int, const TtyModes&, uint32_t)
{
    errno = ENOTTY;
    return false;
}

#endif

} // namespace platform
