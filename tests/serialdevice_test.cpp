// The serial device on real pseudo-terminals: the test plays the adapter on the
// master side and looks at the tty's termios through a second slave descriptor.
#include "platform/serialdevice.h"
#include "platform/ttysettings.h"
#include "tests/testsupport.h"

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

// Readable names in failure messages.
void PrintTo(WaitResult r, std::ostream* os)
{
    static const char* const names[] = {"Input", "Released", "HangUp"};
    *os << names[static_cast<int>(r)];
}

void PrintTo(OpenFailure f, std::ostream* os)
{
    static const char* const names[] = {"None", "NotFound", "NotATty", "Permission", "Busy", "Other"};
    *os << names[static_cast<int>(f)];
}

void PrintTo(const LineSettings& s, std::ostream* os)
{
    *os << "{" << s.baudRate << " bps, " << int(s.byteSize) << " data, stop " << int(s.stopBits) << ", parity "
        << int(s.parity) << ", flow " << int(s.flowControl) << "}";
}

} // namespace platform

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using platform::LineSettings;
using platform::OpenFailure;
using platform::SerialDevice;
using platform::WaitResult;
using testsupport::PtyPair;

// Generous: only a broken device takes this long.
constexpr auto kBound = 5s;

#ifdef BOTHER
constexpr tcflag_t kOtherRate = BOTHER;
#else
constexpr tcflag_t kOtherRate = 0010000; // the kernel's BOTHER
#endif

// A second descriptor on the pty slave, opened before the device holds the tty
// exclusively, to see and set its termios from outside.
class SlaveFd {
public:
    explicit SlaveFd(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        if (m_fd < 0)
            ADD_FAILURE() << "cannot open " << path << ": " << std::strerror(errno);
    }
    ~SlaveFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SlaveFd(const SlaveFd&) = delete;
    SlaveFd& operator=(const SlaveFd&) = delete;

    int Fd() const { return m_fd; }
    termios Get() const
    {
        termios t{};
        EXPECT_EQ(::tcgetattr(m_fd, &t), 0) << std::strerror(errno);
        return t;
    }
    void Set(const termios& t) { EXPECT_EQ(::tcsetattr(m_fd, TCSANOW, &t), 0) << std::strerror(errno); }

private:
    int m_fd;
};

// All of a termios, so that two can be compared with a readable difference.
std::string Describe(const termios& t)
{
    std::ostringstream s;
    s << std::oct << "iflag " << t.c_iflag << " oflag " << t.c_oflag << " cflag " << t.c_cflag << " lflag " << t.c_lflag
      << " line " << int(t.c_line) << " ispeed " << ::cfgetispeed(&t) << " ospeed " << ::cfgetospeed(&t) << " cc";
    for (const cc_t c : t.c_cc)
        s << ' ' << int(c);
    return s.str();
}

// Reads from the device until `count` bytes came or the bound passed.
std::string ReadUpTo(SerialDevice& dev, std::size_t count)
{
    std::string got;
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        char buf[512];
        const int n = dev.Read(buf, static_cast<int>(std::min(sizeof buf, count - got.size())));
        if (n < 0)
            break;
        if (n == 0)
            std::this_thread::sleep_for(1ms);
        else
            got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

std::future<WaitResult> StartWait(SerialDevice& dev)
{
    return std::async(std::launch::async, [&dev] { return dev.WaitForInput(); });
}

// The result of a wait. Past the bound the test has failed already; releasing
// and hanging up then end the waiting thread so that the suite goes on.
WaitResult Finish(std::future<WaitResult>& wait, SerialDevice& dev, PtyPair* pty)
{
    if (wait.wait_for(kBound) != std::future_status::ready) {
        ADD_FAILURE() << "WaitForInput did not return";
        dev.Release();
        if (pty)
            pty->HangUp();
    }
    return wait.get();
}

class SerialDeviceTest : public ::testing::Test {
protected:
    bool OpenDevice()
    {
        const bool ok = dev.Open(pty.SlavePath());
        EXPECT_TRUE(ok) << dev.LastErrorText();
        return ok;
    }
    // Sends `count` bytes that differ from their neighbours and waits until the
    // device reports them all waiting; returns them.
    std::string SendWaiting(int count)
    {
        std::string burst;
        for (int i = 0; i < count; ++i)
            burst += static_cast<char>('0' + i % 64);
        pty.Send(burst);
        EXPECT_TRUE(testsupport::PumpUntil([&] { return dev.Waiting() == count; }, kBound)) << dev.Waiting();
        return burst;
    }
    // A wait on its own thread that must end within the bound.
    WaitResult WaitNow()
    {
        auto wait = StartWait(dev);
        return Finish(wait, dev, &pty);
    }

    PtyPair pty;
    SlaveFd outside{pty.SlavePath()};
    SerialDevice dev;
};

// --- Open and Close ---

TEST_F(SerialDeviceTest, OpenIsExclusiveUntilClose)
{
    ASSERT_TRUE(OpenDevice());
    EXPECT_TRUE(dev.IsOpen());
    EXPECT_EQ(dev.Path(), pty.SlavePath());
    EXPECT_EQ(dev.LastOpenFailure(), OpenFailure::None);

    SerialDevice second;
    EXPECT_FALSE(second.Open(pty.SlavePath()));
    EXPECT_EQ(second.LastOpenFailure(), OpenFailure::Busy);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_FALSE(second.LastErrorText().empty());

    dev.Close();
    EXPECT_FALSE(dev.IsOpen());
    dev.Close(); // harmless when closed

    ASSERT_TRUE(second.Open(pty.SlavePath())) << second.LastErrorText();
    EXPECT_EQ(second.LastOpenFailure(), OpenFailure::None);
    EXPECT_FALSE(dev.Open(pty.SlavePath()));
    EXPECT_EQ(dev.LastOpenFailure(), OpenFailure::Busy);
}

TEST_F(SerialDeviceTest, DestructorReleasesTheDevice)
{
    {
        SerialDevice first;
        ASSERT_TRUE(first.Open(pty.SlavePath())) << first.LastErrorText();
    }
    EXPECT_TRUE(OpenDevice());
}

TEST(SerialDeviceOpen, RefusesPathsThatAreNoTerminal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString();
    const std::string file = base + "/plain";
    std::ofstream(file) << "not a terminal\n";

    struct Case {
        const char* what;
        std::string path;
        OpenFailure expected;
    };
    const Case cases[] = {
        {"regular file", file, OpenFailure::NotATty},
        {"directory", base, OpenFailure::NotATty},
        {"character device that is no tty", "/dev/null", OpenFailure::NotATty},
        {"missing path", base + "/missing", OpenFailure::NotFound},
        {"path below a file", file + "/x", OpenFailure::NotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SerialDevice d;
        EXPECT_FALSE(d.Open(c.path));
        EXPECT_EQ(d.LastOpenFailure(), c.expected);
        EXPECT_FALSE(d.IsOpen());
        EXPECT_FALSE(d.LastErrorText().empty());
    }
}

TEST(SerialDeviceClosed, EveryCallFailsWithoutBlocking)
{
    SerialDevice d;
    LineSettings s;
    EXPECT_FALSE(d.GetSettings(s));
    EXPECT_FALSE(d.SetSettings({9600, 8, 0, 0, 0}));
    EXPECT_EQ(d.Waiting(), -1);
    char buf[4];
    EXPECT_EQ(d.Read(buf, sizeof buf), -1);
    EXPECT_EQ(d.Write("x", 1), -1);
    auto wait = StartWait(d);
    EXPECT_EQ(Finish(wait, d, nullptr), WaitResult::HangUp);
    d.Release();
    d.Purge();
    d.Close();
    EXPECT_FALSE(d.IsOpen());
}

TEST_F(SerialDeviceTest, CloseRestoresTheSettingsFoundAtOpen)
{
    // Something distinctive that both Open and SetSettings change.
    termios mine = outside.Get();
    mine.c_iflag = ICRNL | IXON | IXOFF;
    mine.c_oflag = OPOST | ONLCR;
    mine.c_lflag = ICANON | ECHO | ECHOE | ISIG;
    mine.c_cflag |= CSTOPB | CRTSCTS;
    mine.c_cc[VMIN] = 3;
    mine.c_cc[VTIME] = 7;
    ::cfsetispeed(&mine, B2400);
    ::cfsetospeed(&mine, B2400);
    outside.Set(mine);
    const std::string found = Describe(outside.Get());

    for (const bool byDestructor : {false, true}) {
        SCOPED_TRACE(byDestructor ? "destructor" : "Close()");
        auto d = std::make_unique<SerialDevice>();
        ASSERT_TRUE(d->Open(pty.SlavePath())) << d->LastErrorText();
        ASSERT_TRUE(d->SetSettings({115200, 8, 0, 0, 0})) << d->LastErrorText();
        ASSERT_NE(Describe(outside.Get()), found);
        if (byDestructor)
            d.reset();
        else
            d->Close();
        EXPECT_EQ(Describe(outside.Get()), found);
    }
}

// --- Line settings ---

struct RateCase {
    uint32_t bps;
    speed_t code;
};

const RateCase kRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

speed_t CodeOf(uint32_t bps)
{
    for (const RateCase& r : kRates)
        if (r.bps == bps)
            return r.code;
    return B0;
}

// What each setting means to the tty.
tcflag_t ExpectedCflag(const LineSettings& s)
{
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    static const tcflag_t parities[] = {0, PARENB | PARODD, PARENB, PARENB | PARODD | CMSPAR, PARENB | CMSPAR};
    return sizes[s.byteSize - 5] | parities[s.parity] | (s.stopBits == 2 ? CSTOPB : 0) |
           (s.flowControl == 2 ? CRTSCTS : 0);
}

// Every rate, then every data-bit count, stop-bit, parity and flow value at
// least once. Each case also changes the rate: a pty refuses a change it would
// discard whole.
std::vector<LineSettings> RoundTripCases()
{
    std::vector<LineSettings> cases;
    for (const RateCase& r : kRates)
        cases.push_back({r.bps, 8, 0, 0, 0});
    const LineSettings framing[] = {
        {9600, 8, 0, 0, 0},    {115200, 7, 2, 2, 0}, {1000000, 5, 0, 1, 1}, {19200, 6, 2, 3, 2},  {57600, 8, 0, 4, 1},
        {4000000, 8, 2, 0, 2}, {50, 7, 0, 3, 0},     {230400, 5, 2, 4, 2},  {115200, 6, 0, 1, 0}, {38400, 8, 2, 2, 1},
    };
    cases.insert(cases.end(), std::begin(framing), std::end(framing));
    return cases;
}

// Linux's pty forces 8 data bits and clears PARENB on every tcsetattr (and
// refuses with EINVAL a change made of nothing else); only a tty that keeps them
// can show data bits and parity surviving a round trip.
bool KeepsCharacterFraming(SlaveFd& fd)
{
    const termios before = fd.Get();
    termios t = before;
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB;
    ::tcsetattr(fd.Fd(), TCSANOW, &t);
    const termios after = fd.Get();
    fd.Set(before);
    return (after.c_cflag & CSIZE) == CS7 && (after.c_cflag & PARENB);
}

// Everything but data bits and parity enable, which every tty keeps.
TEST_F(SerialDeviceTest, SettingsRoundTrip)
{
    ASSERT_TRUE(OpenDevice());
    const tcflag_t kept = CSTOPB | PARODD | CMSPAR | CRTSCTS;
    for (const LineSettings& in : RoundTripCases()) {
        SCOPED_TRACE(::testing::PrintToString(in));
        ASSERT_TRUE(dev.SetSettings(in)) << dev.LastErrorText();
        LineSettings out;
        ASSERT_TRUE(dev.GetSettings(out)) << dev.LastErrorText();
        EXPECT_EQ(out.baudRate, in.baudRate);
        EXPECT_EQ(out.stopBits, in.stopBits);
        EXPECT_EQ(out.flowControl, in.flowControl);

        // What the tty was told, seen from outside.
        const termios t = outside.Get();
        EXPECT_EQ(::cfgetospeed(&t), CodeOf(in.baudRate));
        EXPECT_EQ(t.c_cflag & kept, ExpectedCflag(in) & kept);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), in.flowControl == 1 ? tcflag_t(IXON | IXOFF) : 0u);
        // Still raw.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    }
}

// The rest of the round trip, on a tty that keeps character framing. The
// conversion tests below cover these fields on every machine.
TEST_F(SerialDeviceTest, SettingsRoundTripKeepsDataBitsAndParity)
{
    if (!KeepsCharacterFraming(outside))
        GTEST_SKIP() << "this kernel's pseudo-terminal forces 8 data bits and no parity on every tcsetattr, "
                        "so data bits and parity cannot round-trip through it";
    ASSERT_TRUE(OpenDevice());
    for (const LineSettings& in : RoundTripCases()) {
        SCOPED_TRACE(::testing::PrintToString(in));
        ASSERT_TRUE(dev.SetSettings(in)) << dev.LastErrorText();
        LineSettings out;
        ASSERT_TRUE(dev.GetSettings(out)) << dev.LastErrorText();
        EXPECT_EQ(out, in);
        const termios t = outside.Get();
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB), ExpectedCflag(in) & (CSIZE | PARENB));
    }
}

TEST_F(SerialDeviceTest, RefusedSettingsLeaveTheTtyAsItWas)
{
    ASSERT_TRUE(OpenDevice());
    ASSERT_TRUE(dev.SetSettings({57600, 8, 2, 1, 2})) << dev.LastErrorText();
    LineSettings before;
    ASSERT_TRUE(dev.GetSettings(before));
    const std::string ttyBefore = Describe(outside.Get());

    // Each case changes every other field as well, so applying part of it would show.
    const LineSettings changed{9600, 7, 0, 2, 0};
    struct Case {
        const char* what;
        LineSettings settings;
        const char* refused; // names it in the error text the user is shown
    };
    auto with = [&](auto field, auto value) {
        LineSettings s = changed;
        s.*field = value;
        return s;
    };
    const Case cases[] = {
        {"one and a half stop bits", with(&LineSettings::stopBits, 1), "stop bits"},
        {"baud 0", with(&LineSettings::baudRate, 0), "baud rate"},
        {"4 data bits", with(&LineSettings::byteSize, 4), "data bits"},
        {"9 data bits", with(&LineSettings::byteSize, 9), "data bits"},
        {"parity 5", with(&LineSettings::parity, 5), "parity"},
        {"flow control 3", with(&LineSettings::flowControl, 3), "flow control"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(dev.SetSettings(c.settings));
        EXPECT_EQ(dev.LastErrorText(), c.refused + ": "s + std::strerror(EINVAL));
        LineSettings after;
        ASSERT_TRUE(dev.GetSettings(after));
        EXPECT_EQ(after, before);
        EXPECT_EQ(Describe(outside.Get()), ttyBefore);
    }

    // The base of the cases is itself fine: the refusals came from the one bad field.
    EXPECT_TRUE(dev.SetSettings(changed)) << dev.LastErrorText();
    EXPECT_NE(Describe(outside.Get()), ttyBefore);
}

// Another program may leave the tty at a rate without a B constant, set
// through the kernel's termios2, such as 250000. Such a rate reads as it is,
// can be set like any other, and is given back at close.
TEST_F(SerialDeviceTest, ARateWithoutABConstantIsReadAndGivenBackAtClose)
{
    uint32_t rate = 0;
    bool other = false;
    ASSERT_TRUE(testsupport::SetOtherRate(outside.Fd(), 250000)) << std::strerror(errno);
    ASSERT_TRUE(testsupport::KernelRate(outside.Fd(), rate, other));
    ASSERT_TRUE(other) << "the pty did not keep the free-form rate";
    ASSERT_EQ(rate, 250000u);

    ASSERT_TRUE(OpenDevice());
    LineSettings out;
    ASSERT_TRUE(dev.GetSettings(out)) << dev.LastErrorText();
    EXPECT_EQ(out, (LineSettings{250000, 8, 0, 0, 0}));

    ASSERT_TRUE(dev.SetSettings({9600, 8, 2, 0, 0})) << dev.LastErrorText();
    ASSERT_TRUE(dev.GetSettings(out));
    EXPECT_EQ(out, (LineSettings{9600, 8, 2, 0, 0}));
    ASSERT_TRUE(testsupport::KernelRate(outside.Fd(), rate, other));
    EXPECT_EQ(rate, 9600u);
    EXPECT_FALSE(other);

    // Such rates are set as well, with the rest of the settings, and still raw.
    for (const LineSettings& in : {LineSettings{12345, 8, 0, 0, 2}, LineSettings{250000, 8, 2, 0, 1}}) {
        SCOPED_TRACE(::testing::PrintToString(in));
        ASSERT_TRUE(dev.SetSettings(in)) << dev.LastErrorText();
        ASSERT_TRUE(dev.GetSettings(out)) << dev.LastErrorText();
        EXPECT_EQ(out, in);
        ASSERT_TRUE(testsupport::KernelRate(outside.Fd(), rate, other));
        EXPECT_EQ(rate, in.baudRate);
        EXPECT_TRUE(other);
        const termios seen = outside.Get();
        EXPECT_EQ(seen.c_cflag & (CSTOPB | CRTSCTS), ExpectedCflag(in) & (CSTOPB | CRTSCTS));
        EXPECT_EQ(seen.c_iflag & (IXON | IXOFF), in.flowControl == 1 ? tcflag_t(IXON | IXOFF) : 0u);
        EXPECT_EQ(seen.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(seen.c_cc[VMIN], 0);
        EXPECT_EQ(seen.c_cc[VTIME], 0);
    }
    ASSERT_TRUE(dev.SetSettings({9600, 8, 2, 0, 0})) << dev.LastErrorText();

    dev.Close();
    ASSERT_TRUE(testsupport::KernelRate(outside.Fd(), rate, other));
    EXPECT_EQ(rate, 250000u);
    EXPECT_TRUE(other);
    EXPECT_FALSE(outside.Get().c_cflag & CSTOPB);
}

// --- Conversion to and from termios, without a device ---

TEST(TtySettings, ToTermiosWritesEachSetting)
{
    const tcflag_t owned = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | CLOCAL | CREAD;
    struct Case {
        LineSettings in;
        tcflag_t cflag; // the owned control bits, CLOCAL | CREAD apart
        tcflag_t iflag; // IXON | IXOFF | IXANY
    };
    const Case cases[] = {
        // Data bits.
        {{9600, 5, 0, 0, 0}, CS5, 0},
        {{9600, 6, 0, 0, 0}, CS6, 0},
        {{9600, 7, 0, 0, 0}, CS7, 0},
        {{9600, 8, 0, 0, 0}, CS8, 0},
        // Stop bits: one, two.
        {{19200, 8, 2, 0, 0}, CS8 | CSTOPB, 0},
        {{19200, 7, 2, 2, 0}, CS7 | CSTOPB | PARENB, 0},
        // Parity: odd, even, mark, space (stick parity is CMSPAR, odd chooses mark).
        {{115200, 8, 0, 1, 0}, CS8 | PARENB | PARODD, 0},
        {{115200, 8, 0, 2, 0}, CS8 | PARENB, 0},
        {{115200, 7, 0, 3, 0}, CS7 | PARENB | PARODD | CMSPAR, 0},
        {{115200, 7, 0, 4, 0}, CS7 | PARENB | CMSPAR, 0},
        // Flow control: XON/XOFF both ways, RTS/CTS.
        {{57600, 8, 0, 0, 1}, CS8, IXON | IXOFF},
        {{57600, 8, 0, 0, 2}, CS8 | CRTSCTS, 0},
        // Everything at once, and the lowest rate.
        {{50, 5, 2, 3, 2}, CS5 | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS, 0},
        {{4000000, 6, 2, 4, 1}, CS6 | CSTOPB | PARENB | CMSPAR, IXON | IXOFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        // From nothing, a bit left unset shows; from every owned bit the other
        // way round (and another rate), a bit left uncleared shows.
        termios empty{};
        termios opposite{};
        opposite.c_cflag = (owned & ~(CSIZE | CLOCAL | CREAD) & ~c.cflag) | ((c.cflag & CSIZE) == CS8 ? CS5 : CS8);
        opposite.c_iflag = (IXON | IXOFF | IXANY) & ~c.iflag;
        const speed_t otherRate = c.in.baudRate == 50 ? B4000000 : B50;
        ::cfsetispeed(&opposite, otherRate);
        ::cfsetospeed(&opposite, otherRate);
        for (const termios* from : {&empty, &opposite}) {
            SCOPED_TRACE(from == &empty ? "from an empty termios" : "from the opposite settings");
            termios t = *from;
            std::string why = "untouched";
            ASSERT_TRUE(platform::ToTermios(c.in, t, &why));
            EXPECT_EQ(why, "untouched");
            EXPECT_EQ(t.c_cflag & owned, c.cflag | CLOCAL | CREAD) << std::oct << (t.c_cflag & owned);
            EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), c.iflag) << std::oct << t.c_iflag;
            EXPECT_EQ(::cfgetospeed(&t), CodeOf(c.in.baudRate));
            EXPECT_EQ(::cfgetispeed(&t), CodeOf(c.in.baudRate));

            LineSettings back;
            ASSERT_TRUE(platform::FromTermios(t, back));
            EXPECT_EQ(back, c.in);
        }
    }
}

TEST(TtySettings, ToTermiosTakesEveryStandardRate)
{
    for (const RateCase& r : kRates) {
        SCOPED_TRACE(r.bps);
        termios t{};
        ASSERT_TRUE(platform::ToTermios({r.bps, 8, 0, 0, 0}, t, nullptr));
        EXPECT_EQ(::cfgetospeed(&t), r.code);
        EXPECT_EQ(::cfgetispeed(&t), r.code);
        LineSettings back;
        ASSERT_TRUE(platform::FromTermios(t, back));
        EXPECT_EQ(back.baudRate, r.bps);
    }
}

TEST(TtySettings, ToTermiosRefusesWhatATtyCannotTakeAndChangesNothing)
{
    const LineSettings good{9600, 7, 2, 1, 1};
    auto with = [&](auto field, auto value) {
        LineSettings s = good;
        s.*field = value;
        return s;
    };
    struct Case {
        LineSettings in;
        const char* refused;
    };
    const Case cases[] = {
        {with(&LineSettings::baudRate, 0), "baud rate"},
        {with(&LineSettings::baudRate, 1), "baud rate"},
        {with(&LineSettings::baudRate, 9601), "baud rate"},
        {with(&LineSettings::baudRate, 14400), "baud rate"}, // common elsewhere, no B constant here
        {with(&LineSettings::baudRate, 128000), "baud rate"},
        {with(&LineSettings::baudRate, 256000), "baud rate"},
        {with(&LineSettings::baudRate, 4000001), "baud rate"},
        {with(&LineSettings::baudRate, UINT32_MAX), "baud rate"},
        {with(&LineSettings::byteSize, 0), "data bits"},
        {with(&LineSettings::byteSize, 4), "data bits"},
        {with(&LineSettings::byteSize, 9), "data bits"},
        {with(&LineSettings::stopBits, 1), "stop bits"}, // one and a half: no termios form
        {with(&LineSettings::stopBits, 3), "stop bits"},
        {with(&LineSettings::parity, 5), "parity"},
        {with(&LineSettings::parity, 255), "parity"},
        {with(&LineSettings::flowControl, 3), "flow control"},
    };
    // Something far from `good` in every field, with bits the conversion owns set.
    termios start{};
    start.c_iflag = ICRNL | IXANY;
    start.c_oflag = OPOST;
    start.c_cflag = CS8 | PARENB | CRTSCTS | HUPCL;
    start.c_lflag = ICANON | ECHO;
    start.c_cc[VMIN] = 9;
    ::cfsetispeed(&start, B2400);
    ::cfsetospeed(&start, B2400);

    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        termios t = start;
        std::string why;
        errno = 0;
        EXPECT_FALSE(platform::ToTermios(c.in, t, &why));
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(why, c.refused);
        EXPECT_EQ(Describe(t), Describe(start));
        EXPECT_FALSE(platform::ToTermios(c.in, t, nullptr)) << "the reason is optional";
        EXPECT_EQ(Describe(t), Describe(start));
    }

    // The base of the cases is itself fine: the refusals came from the one bad field.
    termios t = start;
    EXPECT_TRUE(platform::ToTermios(good, t, nullptr));
}

TEST(TtySettings, ToTermiosKeepsEveryUnrelatedBit)
{
    termios t{};
    const tcflag_t otherInput =
        IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IMAXBEL | IUTF8;
    t.c_iflag = otherInput | IXANY;
    t.c_oflag = ~tcflag_t(0);
    t.c_lflag = ~tcflag_t(0);
    t.c_cflag = HUPCL | CS8;
    t.c_line = 5;
    for (std::size_t i = 0; i < NCCS; ++i)
        t.c_cc[i] = static_cast<cc_t>(i + 1);
    const termios before = t;

    for (const LineSettings& in :
         {LineSettings{9600, 8, 0, 0, 0}, LineSettings{115200, 5, 2, 4, 1}, LineSettings{50, 7, 0, 3, 2}}) {
        SCOPED_TRACE(::testing::PrintToString(in));
        t = before;
        ASSERT_TRUE(platform::ToTermios(in, t, nullptr));
        EXPECT_EQ(t.c_iflag & ~(IXON | IXOFF), otherInput) << "IXANY goes with the flow control, the rest stays";
        EXPECT_EQ(t.c_oflag, before.c_oflag);
        EXPECT_EQ(t.c_lflag, before.c_lflag);
        EXPECT_TRUE(t.c_cflag & HUPCL);
        EXPECT_EQ(t.c_line, before.c_line);
        EXPECT_EQ(std::memcmp(t.c_cc, before.c_cc, sizeof t.c_cc), 0);
    }
}

TEST(TtySettings, FromTermiosReadsWhatATtyReports)
{
    // Built by hand, as tcgetattr fills them in: the rate in the control flags.
    struct Case {
        const char* what;
        tcflag_t cflag;
        tcflag_t iflag;
        LineSettings expected;
    };
    const Case cases[] = {
        {"plain", B9600 | CS8 | CREAD | CLOCAL, 0, {9600, 8, 0, 0, 0}},
        {"5 data bits, two stop bits", B115200 | CS5 | CSTOPB, 0, {115200, 5, 2, 0, 0}},
        {"6 data bits, even", B50 | CS6 | PARENB, 0, {50, 6, 0, 2, 0}},
        {"7 data bits, odd", B4000000 | CS7 | PARENB | PARODD, 0, {4000000, 7, 0, 1, 0}},
        {"mark", B19200 | CS7 | PARENB | PARODD | CMSPAR, 0, {19200, 7, 0, 3, 0}},
        {"space", B19200 | CS7 | PARENB | CMSPAR, 0, {19200, 7, 0, 4, 0}},
        // A pty clears PARENB and keeps the rest: that is no parity.
        {"stick bits without parity", B19200 | CS8 | PARODD | CMSPAR, 0, {19200, 8, 0, 0, 0}},
        {"XON/XOFF", B57600 | CS8, IXON | IXOFF, {57600, 8, 0, 0, 1}},
        {"XON/XOFF one way only", B57600 | CS8, IXOFF, {57600, 8, 0, 0, 1}},
        {"RTS/CTS", B57600 | CS8 | CRTSCTS, 0, {57600, 8, 0, 0, 2}},
        {"RTS/CTS wins over XON/XOFF", B57600 | CS8 | CRTSCTS, IXON | IXOFF, {57600, 8, 0, 0, 2}},
        {"input flags that are not flow control", B1200 | CS8, ICRNL | IXANY | ISTRIP, {1200, 8, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        termios t{};
        t.c_cflag = c.cflag;
        t.c_iflag = c.iflag;
        LineSettings out;
        ASSERT_TRUE(platform::FromTermios(t, out));
        EXPECT_EQ(out, c.expected);
    }

    // A free-form rate is the one the kernel keeps beside the code.
    {
        termios t{};
        t.c_cflag = kOtherRate | CS7 | PARENB;
        LineSettings out;
        ASSERT_TRUE(platform::FromTermios(t, out, 250000));
        EXPECT_EQ(out, (LineSettings{250000, 7, 0, 2, 0}));
        t.c_cflag = B9600 | CS8;
        ASSERT_TRUE(platform::FromTermios(t, out, 250000)); // a B constant wins
        EXPECT_EQ(out.baudRate, 9600u);
    }

    // No rate: refused, and `out` stays as it was.
    const struct {
        tcflag_t code;
        uint32_t otherRate;
    } refused[] = {{B0, 0}, {B0, 250000}, {kOtherRate, 0}};
    for (const auto& c : refused) {
        SCOPED_TRACE(::testing::Message() << std::oct << c.code << std::dec << " beside " << c.otherRate);
        termios t{};
        t.c_cflag = c.code | CS7 | PARENB;
        const LineSettings sentinel{1, 2, 3, 4, 5};
        LineSettings out = sentinel;
        EXPECT_FALSE(platform::FromTermios(t, out, c.otherRate));
        EXPECT_EQ(out, sentinel);
    }
}

// --- Bytes in and out ---

TEST_F(SerialDeviceTest, RawModePassesEveryByteUnchanged)
{
    // Start from a cooked terminal, so only Open can have made it raw.
    termios cooked = outside.Get();
    cooked.c_iflag |= ICRNL | IXON | ISTRIP;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ECHONL | IEXTEN;
    outside.Set(cooked);
    ASSERT_TRUE(OpenDevice());

    const std::string in = "A\rB\nC\0D\r\n\x11\x13\x7f\xff"s;
    pty.Send(in);
    EXPECT_EQ(ReadUpTo(dev, in.size()), in);

    const std::string out = "x\r\ny\n\0z\x11\x13\xff"s;
    ASSERT_EQ(dev.Write(out.data(), static_cast<int>(out.size())), static_cast<int>(out.size()));
    // No echo of the input before it, no CR/LF translation, nothing after it.
    EXPECT_EQ(pty.Receive(out.size()), out);
    EXPECT_EQ(pty.Drain(), "");
}

TEST_F(SerialDeviceTest, PartialReadLeavesTheRestReported)
{
    ASSERT_TRUE(OpenDevice());
    const std::string burst = SendWaiting(150);

    char buf[200];
    ASSERT_EQ(dev.Read(buf, 100), 100);
    EXPECT_EQ(std::string(buf, 100), burst.substr(0, 100));
    EXPECT_EQ(dev.Waiting(), 50);
    EXPECT_EQ(WaitNow(), WaitResult::Input);
    ASSERT_EQ(dev.Read(buf, sizeof buf), 50);
    EXPECT_EQ(std::string(buf, 50), burst.substr(100));
    EXPECT_EQ(dev.Read(buf, sizeof buf), 0);
    EXPECT_EQ(dev.Waiting(), 0);
}

TEST_F(SerialDeviceTest, ScatteredReadFillsEachPartBeforeTheNext)
{
    ASSERT_TRUE(OpenDevice());
    const std::string burst = SendWaiting(250);

    // Four parts of 100 for 250 bytes: two full, one half full, one untouched.
    char parts[4][100];
    std::memset(parts, '-', sizeof parts);
    ::iovec iov[4];
    for (int k = 0; k < 4; ++k)
        iov[k] = {parts[k], sizeof parts[k]};
    ASSERT_EQ(dev.ReadScattered(iov, 4), 250);
    EXPECT_EQ(std::string(parts[0], 100), burst.substr(0, 100));
    EXPECT_EQ(std::string(parts[1], 100), burst.substr(100, 100));
    EXPECT_EQ(std::string(parts[2], 50), burst.substr(200));
    EXPECT_EQ(std::string(parts[2] + 50, 50), std::string(50, '-'));
    EXPECT_EQ(std::string(parts[3], 100), std::string(100, '-'));
    // Nothing waits: no wait either, and nothing written.
    EXPECT_EQ(dev.ReadScattered(iov, 4), 0);
    EXPECT_EQ(std::string(parts[3], 100), std::string(100, '-'));

    dev.Close();
    EXPECT_EQ(dev.ReadScattered(iov, 4), -1);
}

TEST_F(SerialDeviceTest, PurgeDiscardsWaitingInput)
{
    ASSERT_TRUE(OpenDevice());
    pty.Send("stale\r");
    ASSERT_TRUE(testsupport::PumpUntil([&] { return dev.Waiting() == 6; }, kBound)) << dev.Waiting();
    dev.Purge();
    EXPECT_EQ(dev.Waiting(), 0);
    pty.Send("new\r");
    EXPECT_EQ(ReadUpTo(dev, 4), "new\r");
}

TEST_F(SerialDeviceTest, WritesArriveInOrderWhileAReaderWaits)
{
    ASSERT_TRUE(OpenDevice());
    // Writing goes on beside a blocked reader, which our own output must not wake.
    auto wait = StartWait(dev);
    std::this_thread::sleep_for(50ms);

    char line[] = "T1230\r";
    ASSERT_EQ(dev.Write(line, 6), 6);
    std::memset(line, 'X', sizeof line - 1); // the caller may reuse its buffer at once
    const std::string second = "t7FF\r";
    ASSERT_EQ(dev.Write(second.data(), 5), 5);
    EXPECT_EQ(pty.Receive(11), "T1230\rt7FF\r");

    dev.Release();
    EXPECT_EQ(Finish(wait, dev, &pty), WaitResult::Released);
}

TEST_F(SerialDeviceTest, WriteToAFullQueueReportsWhatWentOut)
{
    ASSERT_TRUE(OpenDevice());
    // Far more than the pty holds while nobody reads the master.
    std::string big(1 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 % 251);
    const int sent = dev.Write(big.data(), static_cast<int>(big.size()));
    ASSERT_GT(sent, 0);
    ASSERT_LT(sent, static_cast<int>(big.size()));

    // Exactly the bytes reported went out, no more.
    const std::string got = pty.Receive(static_cast<std::size_t>(sent));
    ASSERT_EQ(got.size(), static_cast<std::size_t>(sent));
    EXPECT_TRUE(got == big.substr(0, got.size()));
    EXPECT_EQ(pty.Drain().size(), 0u);
}

// --- Waiting ---

TEST_F(SerialDeviceTest, WaitEndsWhenBytesArrive)
{
    ASSERT_TRUE(OpenDevice());
    auto wait = StartWait(dev);
    std::this_thread::sleep_for(50ms); // most likely blocked by now; either way the result holds
    pty.Send("x");
    EXPECT_EQ(Finish(wait, dev, &pty), WaitResult::Input);
    EXPECT_EQ(dev.Waiting(), 1);
}

TEST_F(SerialDeviceTest, ReleaseEndsAWaitAndHoldsUntilClose)
{
    ASSERT_TRUE(OpenDevice());
    auto wait = StartWait(dev);
    std::this_thread::sleep_for(50ms);
    std::thread([this] { dev.Release(); }).join();
    EXPECT_EQ(Finish(wait, dev, &pty), WaitResult::Released);

    // Sticky, even over waiting input.
    pty.Send("abc");
    ASSERT_TRUE(testsupport::PumpUntil([&] { return dev.Waiting() == 3; }, kBound));
    EXPECT_EQ(WaitNow(), WaitResult::Released);
    EXPECT_EQ(WaitNow(), WaitResult::Released);

    // A new open starts unreleased.
    dev.Close();
    ASSERT_TRUE(OpenDevice());
    pty.Send("d");
    EXPECT_EQ(WaitNow(), WaitResult::Input);
}

TEST_F(SerialDeviceTest, HangUpEndsAWait)
{
    ASSERT_TRUE(OpenDevice());
    auto wait = StartWait(dev);
    std::this_thread::sleep_for(50ms);
    pty.HangUp();
    EXPECT_EQ(Finish(wait, dev, nullptr), WaitResult::HangUp);

    // The device stays gone: the next wait answers at once, a write is refused.
    EXPECT_EQ(WaitNow(), WaitResult::HangUp);
    EXPECT_EQ(dev.Write("x", 1), -1);
    EXPECT_FALSE(dev.LastErrorText().empty());
    dev.Close();
    EXPECT_FALSE(dev.IsOpen());
}

} // namespace
