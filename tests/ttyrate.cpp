// Free-form tty rates through the kernel's termios2, as another program sets
// them. Apart from testsupport.cpp: the kernel's headers and <termios.h>
// cannot meet in one file.
#include "tests/testsupport.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace testsupport {

bool SetOtherRate(int fd, uint32_t bps)
{
    termios2 k{};
    if (::ioctl(fd, TCGETS2, &k) != 0)
        return false;
    k.c_cflag = (k.c_cflag & ~CBAUD) | BOTHER;
    k.c_ispeed = k.c_ospeed = bps;
    return ::ioctl(fd, TCSETS2, &k) == 0;
}

bool KernelRate(int fd, uint32_t& bps, bool& otherRate)
{
    termios2 k{};
    if (::ioctl(fd, TCGETS2, &k) != 0)
        return false;
    bps = k.c_ospeed;
    otherRate = (k.c_cflag & CBAUD) == BOTHER;
    return true;
}

} // namespace testsupport
