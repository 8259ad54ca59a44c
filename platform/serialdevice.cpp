#include "platform/serialdevice.h"
#include "platform/ttykernel_p.h"
#include "platform/ttysettings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

// Threads: WaitForInput()/Read()/Waiting() run on the reading thread, Write() on
// another, Release() anywhere. They touch distinct fds or distinct directions of
// the tty, so no lock is needed. None of them may still be running when Close()
// (or the destructor) closes the fds: the caller ends the reading thread first.

namespace platform {
namespace {

struct Rate {
    uint32_t bps;
    speed_t code;
};

// Every rate Linux names with a B constant (134 stands for 134.5).
constexpr Rate kRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

OpenFailure FailureFromErrno(int err)
{
    switch (err) {
    case EBUSY: return OpenFailure::Busy;
    case EACCES:
    case EPERM: return OpenFailure::Permission;
    case ENOENT:
    case ENOTDIR: return OpenFailure::NotFound;
    case EISDIR: // a directory opened for writing: certainly no terminal
        return OpenFailure::NotATty;
    default: return OpenFailure::Other;
    }
}

} // namespace

bool CodeForRate(uint32_t bps, speed_t& code)
{
    for (const Rate& r : kRates) {
        if (r.bps == bps) {
            code = r.code;
            return true;
        }
    }
    return false;
}

bool RateForCode(speed_t code, uint32_t& bps)
{
    for (const Rate& r : kRates) {
        if (r.code == code) {
            bps = r.bps;
            return true;
        }
    }
    return false;
}

bool ToTermios(const LineSettings& in, termios& inOut, std::string* whyNot)
{
    auto refuse = [whyNot](const char* what) {
        if (whyNot)
            *whyNot = what;
        errno = EINVAL;
        return false;
    };
    speed_t code = B0;
    if (!CodeForRate(in.baudRate, code))
        return refuse("baud rate");
    tcflag_t size = 0;
    switch (in.byteSize) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return refuse("data bits");
    }
    if (in.stopBits != 0 && in.stopBits != 2)
        return refuse("stop bits");
    tcflag_t parity = 0;
    switch (in.parity) {
    case 0: parity = 0; break;
    case 1: parity = PARENB | PARODD; break;
    case 2: parity = PARENB; break;
    case 3: parity = PARENB | PARODD | CMSPAR; break;
    case 4: parity = PARENB | CMSPAR; break;
    default: return refuse("parity");
    }
    if (in.flowControl > 2)
        return refuse("flow control");

    // Built on a copy, so that a refusal leaves the caller's termios whole.
    termios t = inOut;
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    t.c_cflag |= size | parity | CLOCAL | CREAD;
    if (in.stopBits == 2)
        t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (in.flowControl == 1)
        t.c_iflag |= IXON | IXOFF;
    else if (in.flowControl == 2)
        t.c_cflag |= CRTSCTS;
    // Cannot fail for a code from the table; checked all the same.
    if (::cfsetispeed(&t, code) != 0 || ::cfsetospeed(&t, code) != 0) {
        const int err = errno;
        if (whyNot)
            *whyNot = "cfsetspeed";
        errno = err;
        return false;
    }
    inOut = t;
    return true;
}

bool FromTermios(const termios& t, LineSettings& out, uint32_t otherRate)
{
    LineSettings s;
    const speed_t code = ::cfgetospeed(&t);
    if (!RateForCode(code, s.baudRate)) {
        if (code == B0 || otherRate == 0)
            return false;
        s.baudRate = otherRate;
    }
    switch (t.c_cflag & CSIZE) {
    case CS5: s.byteSize = 5; break;
    case CS6: s.byteSize = 6; break;
    case CS7: s.byteSize = 7; break;
    default: s.byteSize = 8; break;
    }
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
    if (!(t.c_cflag & PARENB))
        s.parity = 0;
    else if (t.c_cflag & CMSPAR)
        s.parity = (t.c_cflag & PARODD) ? 3 : 4;
    else
        s.parity = (t.c_cflag & PARODD) ? 1 : 2;
    if (t.c_cflag & CRTSCTS)
        s.flowControl = 2;
    else if (t.c_iflag & (IXON | IXOFF))
        s.flowControl = 1;
    else
        s.flowControl = 0;
    out = s;
    return true;
}

SerialDevice::SerialDevice() = default;

SerialDevice::~SerialDevice()
{
    Close();
}

void SerialDevice::Fail(const char* call, int err) const
{
    m_lastError = std::string(call) + ": " + std::strerror(err);
    m_lastErrno = err;
    errno = err;
}

bool SerialDevice::Open(const std::string& path)
{
    Close();
    m_path = path;
    m_failure = OpenFailure::None;
    m_lastError.clear();
    m_lastErrno = 0;

    // Gives up the half-opened device; `err` is the errno that explains why.
    auto fail = [this](const char* call, int err, OpenFailure why) {
        Fail(call, err);
        m_failure = why;
        CloseHandles();
        errno = err;
        return false;
    };

    m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        const int err = errno;
        return fail("open", err, FailureFromErrno(err));
    }

    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        const int err = errno;
        return fail("fstat", err, OpenFailure::Other);
    }
    if (!S_ISCHR(st.st_mode) || !::isatty(m_fd))
        return fail("open", ENOTTY, OpenFailure::NotATty);

    // TIOCEXCL alone does not stop root; the lock stops every program that
    // honours it, ourselves included.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        return fail("flock", err, err == EWOULDBLOCK ? OpenFailure::Busy : OpenFailure::Other);
    }
    if (::ioctl(m_fd, TIOCEXCL) != 0) {
        const int err = errno;
        return fail("ioctl(TIOCEXCL)", err, OpenFailure::Other);
    }

    static_assert(sizeof(termios) <= sizeof m_saved, "termios must fit the saved-settings storage");
    static_assert(kKernelTtyStateSize <= sizeof m_saved, "the kernel's form must fit the saved-settings storage");
    termios saved{};
    if (::tcgetattr(m_fd, &saved) != 0) {
        const int err = errno;
        return fail("tcgetattr", err, OpenFailure::Other);
    }
    // The kernel's form where there is one: it alone keeps a rate without a B
    // constant, which tcsetattr could not give back.
    m_savedKernel = SaveKernelTtyState(m_fd, m_saved);
    if (!m_savedKernel)
        std::memcpy(m_saved, &saved, sizeof saved);
    m_haveSaved = true;

    termios raw = saved;
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cflag &= ~CRTSCTS;
    raw.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Reads never wait in the driver: waiting is WaitForInput()'s job.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(m_fd, TCSANOW, &raw) != 0) {
        const int err = errno;
        return fail("tcsetattr", err, OpenFailure::Other);
    }

    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        const int err = errno;
        return fail("eventfd", err, OpenFailure::Other);
    }
    return true;
}

void SerialDevice::CloseHandles()
{
    if (m_fd >= 0) {
        // Best effort: the device may already be gone.
        if (m_haveSaved && m_savedKernel) {
            RestoreKernelTtyState(m_fd, m_saved);
        } else if (m_haveSaved) {
            termios saved{};
            std::memcpy(&saved, m_saved, sizeof saved);
            ::tcsetattr(m_fd, TCSANOW, &saved);
        }
        // Another holder of the tty would otherwise keep it exclusive.
        ::ioctl(m_fd, TIOCNXCL);
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
    m_haveSaved = false;
    m_savedKernel = false;
}

void SerialDevice::Close()
{
    CloseHandles();
    m_path.clear();
}

bool SerialDevice::GetSettings(LineSettings& out) const
{
    if (m_fd < 0) {
        Fail("tcgetattr", EBADF);
        return false;
    }
    termios t{};
    if (::tcgetattr(m_fd, &t) != 0) {
        Fail("tcgetattr", errno);
        return false;
    }
    // A rate without a B constant (set through the kernel's termios2, by another
    // program or by SetSettings) is there only as a number in the kernel's form.
    uint32_t tableRate = 0, otherRate = 0;
    if (!RateForCode(::cfgetospeed(&t), tableRate))
        ReadKernelRate(m_fd, otherRate); // left 0 when it cannot be read
    if (!FromTermios(t, out, otherRate)) {
        Fail("cfgetospeed", EINVAL);
        return false;
    }
    return true;
}

bool SerialDevice::SetSettings(const LineSettings& in)
{
    if (m_fd < 0) {
        Fail("tcsetattr", EBADF);
        return false;
    }
    // A rate without a B constant goes through the kernel's own form; everything
    // else is checked and built as for any rate, with a stand-in B constant.
    speed_t code = B0;
    const bool otherRate = in.baudRate != 0 && !CodeForRate(in.baudRate, code);
    LineSettings checked = in;
    if (otherRate)
        checked.baudRate = 9600;
    // Everything is checked before the tty is touched, so a refusal changes
    // nothing; and before it is even read, so the refusal names the bad value
    // whatever state the device is in.
    std::string whyNot;
    termios t{};
    if (!ToTermios(checked, t, &whyNot)) {
        Fail(whyNot.c_str(), errno);
        return false;
    }

    termios before{};
    if (::tcgetattr(m_fd, &before) != 0) {
        Fail("tcgetattr", errno);
        return false;
    }
    // The kernel's form gives back a free-form rate too, should this one not take.
    unsigned char beforeKernel[kKernelTtyStateSize];
    const bool haveBeforeKernel = SaveKernelTtyState(m_fd, beforeKernel);
    t = before;
    ToTermios(checked, t, nullptr); // cannot refuse now: the same settings passed above
    if (otherRate) {
        TtyModes modes;
        modes.iflag = t.c_iflag;
        modes.oflag = t.c_oflag;
        modes.cflag = t.c_cflag;
        modes.lflag = t.c_lflag;
        modes.line = t.c_line;
        static_assert(sizeof t.c_cc <= sizeof modes.cc, "control characters must fit");
        std::memcpy(modes.cc, t.c_cc, sizeof t.c_cc);
        if (!ApplyKernelTtyWithRate(m_fd, modes, in.baudRate)) {
            Fail("baud rate", errno == ENOTTY ? EINVAL : errno); // no kernel form: no such rate here
            return false;
        }
    } else if (::tcsetattr(m_fd, TCSANOW, &t) != 0) {
        Fail("tcsetattr", errno);
        return false;
    }
    // The call succeeds when any part took; the rate is what must have.
    termios after{};
    if (::tcgetattr(m_fd, &after) != 0) {
        Fail("tcgetattr", errno);
        return false;
    }
    uint32_t kernelRate = 0;
    const bool took =
        otherRate ? ReadKernelRate(m_fd, kernelRate) && kernelRate == in.baudRate : ::cfgetospeed(&after) == code;
    if (!took) {
        if (haveBeforeKernel)
            RestoreKernelTtyState(m_fd, beforeKernel);
        else
            ::tcsetattr(m_fd, TCSANOW, &before);
        Fail("baud rate", EINVAL);
        return false;
    }
    return true;
}

int SerialDevice::Waiting() const
{
    int n = 0;
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (::ioctl(m_fd, FIONREAD, &n) != 0)
        return -1;
    return n;
}

WaitResult SerialDevice::WaitForInput()
{
    if (m_fd < 0 || m_wakeFd < 0)
        return WaitResult::HangUp;
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // Bytes already queued (or a driver that no longer answers) need no
        // wait, but a zero-timeout poll still lets a Release or hang-up win.
        const int waiting = Waiting();
        const int r = ::poll(fds, 2, waiting != 0 ? 0 : -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return WaitResult::HangUp;
        }
        // The eventfd is never drained: Release stays in force until Close.
        if (fds[1].revents != 0)
            return WaitResult::Released;
        // A hung-up tty also reports POLLIN, with nothing to read: check first.
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            return WaitResult::HangUp;
        if ((fds[0].revents & POLLIN) || waiting > 0)
            return WaitResult::Input;
        if (waiting < 0)
            return WaitResult::HangUp;
    }
}

void SerialDevice::Release()
{
    if (m_wakeFd < 0)
        return;
    const uint64_t one = 1;
    // Cannot fill up: the counter would need 2^64 releases.
    while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

int SerialDevice::Read(void* buf, int max)
{
    const ::iovec one{buf, static_cast<size_t>(std::max(max, 0))};
    return ReadScattered(&one, 1);
}

int SerialDevice::ReadScattered(const ::iovec* parts, int count)
{
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        const ssize_t n = ::readv(m_fd, parts, count);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

int SerialDevice::Write(const void* buf, int count)
{
    if (m_fd < 0) {
        Fail("write", EBADF);
        return -1;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(100);
    const char* bytes = static_cast<const char*>(buf);
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, bytes + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            const int err = errno;
            Fail("write", err);
            return done == 0 ? -1 : done;
        }
        // Output queue full: wait for room, within what is left of the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            Fail("write", ETIMEDOUT);
            break;
        }
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            Fail("poll", errno);
            break;
        }
    }
    return done;
}

void SerialDevice::Purge()
{
    if (m_fd < 0)
        return;
    if (::tcflush(m_fd, TCIOFLUSH) != 0)
        Fail("tcflush", errno);
}

} // namespace platform
