// The serial link on real pseudo-terminals: opening and closing the port, the
// receive thread and its buffer, the transmit path and hang-ups. The test plays
// the device on the pty master (or runs the simulated adapter there) and a small
// window of its own stands in for the main window where chunks must be seen.
#include "tests/testsupport.h"
#include "tests/windowfixture.h"

#include "platform/dispatcher_p.h"
#include "platform/portmap.h"
#include "platform/serialdevice.h"
#include "res/resources.h"
#include "serial/serialcom.h"
#include "tools/sim/simadapter.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using testsupport::PtyPair;
using testsupport::PumpFor;
using testsupport::PumpUntil;

namespace {

constexpr int kPort = 41;    // the test's pty
constexpr int kOther = 43;   // a second device, per case
constexpr int kSimPort = 44; // the simulated adapter
constexpr auto kBound = 10s; // generous: only a fault takes this long

// Waits without running the event loop, so that a receive thread held in a
// notification stays held.
bool WaitWithoutPumping(const std::function<bool()>& done, std::chrono::milliseconds bound = kBound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Until `count` bytes wait in the open port's input queue or were read ahead by
// the receive thread (which it does while a handler runs), not yet stored.
bool QueuedOnPort(const CSerialCom& com, int count)
{
    return WaitWithoutPumping([&] { return g_hComm && g_hComm->Waiting() + com.BytesHeld() >= count; });
}

// Whether some program may open the device at `path` exclusively now.
bool DeviceIsFree(const std::string& path)
{
    platform::SerialDevice probe;
    return probe.Open(path);
}

// "COM Overflow error" trace lines seen, counted from any thread.
std::atomic<int> g_overflowTraces{0};
QtMessageHandler g_previousHandler = nullptr;

void CountTraces(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (context.category && std::string(context.category) == "quillmote.trace") {
        if (text.contains(QStringLiteral("COM Overflow error")))
            ++g_overflowTraces;
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

// Trace lines switched on and counted while it lives.
class TraceCounter {
public:
    TraceCounter()
    {
        g_previousHandler = qInstallMessageHandler(CountTraces);
        QLoggingCategory::setFilterRules(QStringLiteral("quillmote.trace.debug=true"));
    }
    ~TraceCounter()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("quillmote.trace.debug=false"));
        qInstallMessageHandler(g_previousHandler);
        g_previousHandler = nullptr;
    }
    TraceCounter(const TraceCounter&) = delete;
    TraceCounter& operator=(const TraceCounter&) = delete;
};

// A second descriptor on a pty slave, opened before the port holds it
// exclusively, to read and set the line settings from outside.
class SlaveProbe {
public:
    explicit SlaveProbe(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {}
    ~SlaveProbe()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SlaveProbe(const SlaveProbe&) = delete;
    SlaveProbe& operator=(const SlaveProbe&) = delete;

    bool Ok() const { return m_fd >= 0; }
    bool SetRate(speed_t rate, bool twoStopBits = false)
    {
        termios t{};
        if (::tcgetattr(m_fd, &t) != 0)
            return false;
        ::cfsetispeed(&t, rate);
        ::cfsetospeed(&t, rate);
        if (twoStopBits)
            t.c_cflag |= CSTOPB;
        else
            t.c_cflag &= ~CSTOPB;
        return ::tcsetattr(m_fd, TCSANOW, &t) == 0;
    }
    speed_t Rate() const
    {
        termios t{};
        ::tcgetattr(m_fd, &t);
        return ::cfgetospeed(&t);
    }
    bool TwoStopBits() const
    {
        termios t{};
        ::tcgetattr(m_fd, &t);
        return (t.c_cflag & CSTOPB) != 0;
    }
    int Waiting() const
    {
        int n = -1;
        ::ioctl(m_fd, FIONREAD, &n);
        return n;
    }
    // A rate without a B constant, as another program may leave the tty.
    bool SetOtherRate(uint32_t bps) { return testsupport::SetOtherRate(m_fd, bps); }
    // The rate the kernel keeps, 0 when it cannot be read.
    uint32_t KernelRate() const
    {
        uint32_t bps = 0;
        bool other = false;
        return testsupport::KernelRate(m_fd, bps, other) ? bps : 0;
    }

private:
    int m_fd;
};

// Stands in for the main window: records how many bytes the buffer held at each
// notification and, unless told not to, takes them all as the reply handler would.
class RxWindow : public CDialog {
public:
    RxWindow() : CDialog(res::Dialog(IDD_ABOUTBOX)) { OnCommand(ID_RX_DATA, &RxWindow::OnRx); }

    void OnRx()
    {
        onUiThread = onUiThread && QCoreApplication::instance()->thread() == QThread::currentThread();
        fills.push_back(g_rxLast + 1);
        if (take) {
            received.append(reinterpret_cast<const char*>(g_rxBuffer), static_cast<std::size_t>(g_rxLast + 1));
            g_rxLast = -1;
        }
        if (hook)
            hook();
    }

    bool take = true;
    std::vector<int> fills;
    std::string received;
    bool onUiThread = true;
    std::function<void()> hook; // runs inside the notification, the receive thread held
};

// A window that owns its serial link, as the main window does.
class OwningWindow : public RxWindow {
public:
    CSerialCom serial;
};

} // namespace

class SerialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(QString::fromStdString(platform::ProfileFilePath()));
        platform::SetMessageBoxHandler([this](const std::string& text, UINT) {
            boxes.push_back(text);
            return IDOK;
        });
        com = std::make_unique<CSerialCom>();
        NewWindow();
        platform::MapPort(kPort, pty.SlavePath());
    }

    void TearDown() override
    {
        com.reset();
        g_pMainDlg = nullptr;
        wnd.reset();
        platform::SetMessageBoxHandler(nullptr);
        g_rxLast = -1;
    }

    // Only while no receive thread runs.
    void NewWindow()
    {
        wnd = std::make_unique<RxWindow>();
        ASSERT_TRUE(wnd->Create());
        g_pMainDlg = wnd.get();
    }

    bool ReceivedAtLeast(std::size_t count)
    {
        return PumpUntil([&] { return wnd->received.size() >= count; }, kBound);
    }

    PtyPair pty;
    std::unique_ptr<CSerialCom> com;
    std::unique_ptr<RxWindow> wnd;
    std::vector<std::string> boxes;
};

// ------------------------------------------------------------ opening

TEST_F(SerialTest, OpenHoldsThePortExclusivelyWithOneThreadAndPurgesOldInput)
{
    SlaveProbe probe(pty.SlavePath());
    ASSERT_TRUE(probe.Ok());
    pty.Send("stale");
    ASSERT_TRUE(WaitWithoutPumping([&] { return probe.Waiting() == 5; }));

    ASSERT_NE(com->OpenPort(kPort), 0);
    EXPECT_TRUE(com->IsOpen());
    EXPECT_NE(g_hComm, nullptr);
    EXPECT_EQ(com->m_portNumber, kPort);
    EXPECT_EQ(CSerialCom::RunningThreads(), 1);
    EXPECT_FALSE(DeviceIsFree(pty.SlavePath()));
    EXPECT_TRUE(boxes.empty());

    pty.Send("fresh\r");
    ASSERT_TRUE(ReceivedAtLeast(6));
    EXPECT_EQ(wnd->received, "fresh\r");
    EXPECT_TRUE(wnd->onUiThread);

    // Opening again closes first: still one thread, and it receives.
    ASSERT_NE(com->OpenPort(kPort), 0);
    EXPECT_EQ(CSerialCom::RunningThreads(), 1);
    pty.Send("again\r");
    ASSERT_TRUE(ReceivedAtLeast(12));
    EXPECT_EQ(wnd->received, "fresh\ragain\r");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SerialTest, FailedOpenShowsOneMessageAndLeavesNoPortOpen)
{
    QTemporaryDir dir;
    const std::string plainFile = dir.filePath("not-a-tty").toStdString();
    {
        QFile f(QString::fromStdString(plainFile));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    PtyPair held;
    platform::SerialDevice holder; // another program holding its device
    ASSERT_TRUE(holder.Open(held.SlavePath()));

    struct Case {
        const char* name;
        int port;
        std::optional<std::string> mapTo;
    };
    const Case cases[] = {
        {"port 0", 0, std::nullopt},
        {"negative port", -2, std::nullopt},
        {"number without a device", 77, std::nullopt},
        {"mapped to a missing path", kOther, "/nonexistent/quillmote-tty"},
        {"mapped to a plain file", kOther, plainFile},
        {"device held by another program", kOther, held.SlavePath()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mapTo)
            platform::MapPort(c.port, *c.mapTo);
        else
            platform::UnmapPort(c.port);
        for (bool openBefore : {false, true}) {
            SCOPED_TRACE(openBefore ? "with a port open before" : "with no port open before");
            boxes.clear();
            if (openBefore) {
                ASSERT_NE(com->OpenPort(kPort), 0);
            }
            EXPECT_EQ(com->OpenPort(c.port), 0);
            EXPECT_EQ(boxes, std::vector<std::string>{"Cannot open com port"});
            EXPECT_FALSE(com->IsOpen());
            EXPECT_EQ(g_hComm, nullptr);
            EXPECT_EQ(CSerialCom::RunningThreads(), 0);
            EXPECT_TRUE(DeviceIsFree(pty.SlavePath()));
        }
        platform::UnmapPort(c.port);
    }
}

TEST_F(SerialTest, PortWhoseStateCannotBeReadIsClosedAgain)
{
    // A rate the line settings cannot express (the hang-up rate 0).
    SlaveProbe probe(pty.SlavePath());
    ASSERT_TRUE(probe.Ok());
    ASSERT_TRUE(probe.SetRate(B0));

    EXPECT_EQ(com->OpenPort(kPort), 0);
    EXPECT_EQ(boxes, std::vector<std::string>{"Cannot get comm port state"});
    EXPECT_FALSE(com->IsOpen());
    EXPECT_EQ(g_hComm, nullptr);
    EXPECT_EQ(CSerialCom::RunningThreads(), 0);
    EXPECT_TRUE(DeviceIsFree(pty.SlavePath()));
}

// A pty keeps only the rate and the stop-bit flag of what is set (it forces 8
// data bits and no parity), so those two show whether the stored settings went on.
TEST_F(SerialTest, StoredLineSettingsApplyOnlyWithNonzeroDataBits)
{
    SlaveProbe probe(pty.SlavePath());
    ASSERT_TRUE(probe.Ok());

    struct Case {
        const char* name;
        std::optional<int> baud, bits, stop, parity; // nullopt: not stored
        speed_t rate;                                // expected while open
        bool twoStop;
    };
    const Case cases[] = {
        {"57600, 8 bits, two stop bits", 57600, 8, 2, 0, B57600, true},
        {"115200, 8 bits, one stop bit", 115200, 8, 0, 0, B115200, false},
        {"nothing stored", std::nullopt, std::nullopt, std::nullopt, std::nullopt, B9600, false},
        {"Bitesize 0", 57600, 0, 2, 0, B9600, false},
        {"Bitesize 256 (low 8 bits 0)", 57600, 256, 2, 0, B9600, false},
        {"Bitesize 264 (low 8 bits 8)", 57600, 264, 0, 0, B57600, false},
        {"StopBits 258 (low 8 bits 2)", 57600, 8, 258, 0, B57600, true},
        {"Parity 258 (low 8 bits: even)", 115200, 8, 0, 258, B115200, false},
        {"no BaudRate: rate 0 refused", std::nullopt, 8, 2, 0, B9600, false},
        {"StopBits 1 (one and a half) refused", 57600, 8, 1, 0, B9600, false},
        {"Parity 5 refused", 57600, 8, 0, 5, B9600, false},
        {"data bits 9 refused", 57600, 9, 2, 0, B9600, false},
    };
    auto store = [](const char* key, const std::optional<int>& value) {
        if (value)
            platform::WriteProfileInt("ComPort", key, *value);
        else
            platform::RemoveProfileEntry("ComPort", key);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        ASSERT_TRUE(probe.SetRate(B9600, false));
        store("BaudRate", c.baud);
        store("Bitesize", c.bits);
        store("StopBits", c.stop);
        store("Parity", c.parity);

        ASSERT_NE(com->OpenPort(kPort), 0);
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(CSerialCom::RunningThreads(), 1);
        EXPECT_EQ(probe.Rate(), c.rate);
        EXPECT_EQ(probe.TwoStopBits(), c.twoStop);
        com->ClosePort();
    }
}

// A rate without a B constant (250000, set through the kernel's termios2): a
// port another program left at it opens, and stored settings go on as on any
// port, such a rate among them.
TEST_F(SerialTest, PortsOpenAtRatesWithoutABConstant)
{
    SlaveProbe probe(pty.SlavePath());
    ASSERT_TRUE(probe.Ok());
    struct Case {
        const char* name;
        uint32_t leftAt; // 0: 9600, a rate with a B constant
        int storedRate;  // 0: no settings stored
        uint32_t rate;   // while open
        bool twoStop;
    };
    const Case cases[] = {
        {"left at 250000, stored 57600 with two stop bits", 250000, 57600, 57600, true},
        {"left at 250000, nothing stored: the rate stays", 250000, 0, 250000, false},
        {"left at 9600, stored 250000 with two stop bits", 0, 250000, 250000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        ASSERT_TRUE(probe.SetRate(B9600, false));
        if (c.leftAt) {
            ASSERT_TRUE(probe.SetOtherRate(c.leftAt));
        }
        const uint32_t found = probe.KernelRate();
        ASSERT_EQ(found, c.leftAt ? c.leftAt : 9600u);
        if (c.storedRate) {
            platform::WriteProfileInt("ComPort", "BaudRate", c.storedRate);
            platform::WriteProfileInt("ComPort", "Bitesize", 8);
            platform::WriteProfileInt("ComPort", "StopBits", 2);
            platform::WriteProfileInt("ComPort", "Parity", 0);
        } else {
            for (const char* key : {"BaudRate", "Bitesize", "StopBits", "Parity"})
                platform::RemoveProfileEntry("ComPort", key);
        }

        ASSERT_NE(com->OpenPort(kPort), 0);
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        EXPECT_TRUE(com->IsOpen());
        EXPECT_EQ(CSerialCom::RunningThreads(), 1);
        EXPECT_EQ(probe.KernelRate(), c.rate);
        EXPECT_EQ(probe.TwoStopBits(), c.twoStop);
        // It works: bytes arrive.
        const std::size_t before = wnd->received.size();
        pty.Send("z\r");
        EXPECT_TRUE(ReceivedAtLeast(before + 2));
        com->ClosePort();
        EXPECT_EQ(probe.KernelRate(), found); // given back as found
    }
}

// ------------------------------------------------------------ closing

TEST_F(SerialTest, CloseIsIdempotentAndReleasesThePort)
{
    com->ClosePort(); // nothing open: nothing happens
    EXPECT_FALSE(com->IsOpen());

    ASSERT_NE(com->OpenPort(kPort), 0);
    com->ClosePort();
    EXPECT_FALSE(com->IsOpen());
    EXPECT_EQ(g_hComm, nullptr);
    EXPECT_EQ(com->m_threadId, 0u);
    EXPECT_EQ(CSerialCom::RunningThreads(), 0);
    EXPECT_TRUE(DeviceIsFree(pty.SlavePath()));
    com->ClosePort();
    EXPECT_FALSE(com->IsOpen());
    EXPECT_TRUE(boxes.empty());

    ASSERT_NE(com->OpenPort(kPort), 0);
    EXPECT_EQ(CSerialCom::RunningThreads(), 1);
    pty.Send("x\r");
    ASSERT_TRUE(ReceivedAtLeast(2));
    EXPECT_EQ(wnd->received, "x\r");
}

TEST_F(SerialTest, DestructorClosesAnOpenPort)
{
    ASSERT_NE(com->OpenPort(kPort), 0);
    com.reset();
    EXPECT_EQ(g_hComm, nullptr);
    EXPECT_EQ(CSerialCom::RunningThreads(), 0);
    EXPECT_TRUE(DeviceIsFree(pty.SlavePath()));
}

TEST_F(SerialTest, CloseWhileBytesPourInStoresNothingAfterwards)
{
    std::atomic<bool> pour{true};
    const int master = pty.MasterFd();
    std::thread writer([&pour, master] {
        const std::string line = "t12380001020304050607083A98\r";
        while (pour.load()) {
            if (::write(master, line.data(), line.size()) < 0) {
                pollfd p{master, POLLOUT, 0};
                ::poll(&p, 1, 20);
            }
        }
    });

    ASSERT_NE(com->OpenPort(kPort), 0);
    EXPECT_TRUE(ReceivedAtLeast(2000));
    com->ClosePort();
    EXPECT_EQ(CSerialCom::RunningThreads(), 0);
    const int32_t lastAtClose = g_rxLast;
    const std::size_t notifiedAtClose = wnd->fills.size();
    PumpFor(300ms);
    EXPECT_EQ(g_rxLast, lastAtClose);
    EXPECT_EQ(wnd->fills.size(), notifiedAtClose);

    ASSERT_NE(com->OpenPort(kPort), 0);
    EXPECT_EQ(CSerialCom::RunningThreads(), 1);
    EXPECT_TRUE(PumpUntil([&] { return wnd->fills.size() > notifiedAtClose; }, kBound));

    pour = false;
    writer.join();
    com->ClosePort();
    EXPECT_EQ(CSerialCom::RunningThreads(), 0);
}

// The handler of a notification closes (or reopens) the port: the receive
// thread is held in that very notification while the close runs.
TEST_F(SerialTest, CloseFromInsideTheNotificationEndsTheThread)
{
    for (bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "OpenPort in the handler" : "ClosePort in the handler");
        com->ClosePort();
        wnd->received.clear();
        bool ran = false;
        wnd->hook = [&] {
            if (ran)
                return;
            ran = true;
            if (reopen)
                EXPECT_NE(com->OpenPort(kPort), 0);
            else
                com->ClosePort();
        };
        ASSERT_NE(com->OpenPort(kPort), 0);
        pty.Send("a\r");
        ASSERT_TRUE(PumpUntil([&] { return ran; }, kBound));
        wnd->hook = nullptr;

        if (reopen) {
            EXPECT_TRUE(com->IsOpen());
            EXPECT_EQ(CSerialCom::RunningThreads(), 1);
        } else {
            EXPECT_FALSE(com->IsOpen());
            EXPECT_TRUE(PumpUntil([] { return CSerialCom::RunningThreads() == 0; }, kBound));
            ASSERT_NE(com->OpenPort(kPort), 0);
        }
        pty.Send("b\r");
        ASSERT_TRUE(ReceivedAtLeast(4));
        EXPECT_EQ(wnd->received, "a\rb\r");
        EXPECT_EQ(CSerialCom::RunningThreads(), 1);
    }
}

// Chunks the receive thread has queued but the UI thread has not yet taken
// when the port is closed (or the window loses its widget): a closed port's
// chunks are never stored; a window without widget gets no handler call.
TEST_F(SerialTest, QueuedChunksAreNeverStoredAfterCloseAndNeverHandledWithoutAWindow)
{
    enum Action { Close, CloseAndReopen, DestroyWidget };
    const struct {
        const char* name;
        Action action;
    } cases[] = {
        {"ClosePort", Close},
        {"ClosePort, OpenPort", CloseAndReopen},
        {"window destroyed", DestroyWidget},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        com->ClosePort();
        g_rxLast = -1;
        NewWindow();
        ASSERT_NE(com->OpenPort(kPort), 0);
        // The UI thread does not run meanwhile: the chunk stays queued.
        pty.Send("old\r");
        ASSERT_TRUE(WaitWithoutPumping([&] { return com->BytesHeld() == 4; }));
        switch (c.action) {
        case Close: com->ClosePort(); break;
        case CloseAndReopen:
            com->ClosePort();
            ASSERT_NE(com->OpenPort(kPort), 0);
            break;
        case DestroyWidget: wnd->DestroyWindow(); break;
        }
        PumpFor(200ms);
        EXPECT_TRUE(wnd->fills.empty());

        if (c.action == CloseAndReopen) {
            pty.Send("new\r");
            ASSERT_TRUE(ReceivedAtLeast(4));
            EXPECT_EQ(wnd->received, "new\r");
        } else if (c.action == Close) {
            EXPECT_EQ(g_rxLast, -1);
        } else {
            // Taken and stored as usual, with nobody to notify.
            com->ClosePort();
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_rxBuffer), static_cast<std::size_t>(g_rxLast + 1)),
                      "old\r");
        }
    }
}

TEST_F(SerialTest, DeletingTheWindowWithAChunkQueuedRunsNoHandler)
{
    int handled = 0;
    auto owner = std::make_unique<OwningWindow>();
    ASSERT_TRUE(owner->Create());
    owner->hook = [&handled] { ++handled; };
    g_pMainDlg = owner.get();
    ASSERT_NE(owner->serial.OpenPort(kPort), 0);
    pty.Send("old\r");
    ASSERT_TRUE(WaitWithoutPumping([&] { return owner->serial.BytesHeld() == 4; }));
    // Its serial link closes the port; the queued chunk goes with it.
    owner.reset();
    g_pMainDlg = nullptr;
    EXPECT_EQ(CSerialCom::RunningThreads(), 0);
    PumpFor(200ms);
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(DeviceIsFree(pty.SlavePath()));
}

// ------------------------------------------------------------ receiving

TEST_F(SerialTest, BurstArrivesWholeInChunksOfAtMost100EachNotified)
{
    const struct {
        std::size_t burst;
        std::vector<int> chunks; // after the one-byte opener
    } cases[] = {
        {100, {100}},
        {150, {100, 50}},
        {250, {100, 100, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.burst);
        ASSERT_NE(com->OpenPort(kPort), 0);
        wnd->fills.clear();
        wnd->received.clear();
        std::string burst;
        for (std::size_t k = 0; k < c.burst; ++k)
            burst += static_cast<char>('A' + k % 26);
        // The whole burst is queued while the thread is held in the opener's
        // notification, so what it reads next is up to the chunk size alone.
        bool queued = false;
        wnd->hook = [&] {
            if (queued)
                return;
            queued = true;
            pty.Send(burst);
            EXPECT_TRUE(QueuedOnPort(*com, static_cast<int>(c.burst)));
        };
        pty.Send("<");
        ASSERT_TRUE(ReceivedAtLeast(1 + c.burst));
        std::vector<int> expected = {1};
        expected.insert(expected.end(), c.chunks.begin(), c.chunks.end());
        EXPECT_EQ(wnd->fills, expected);
        EXPECT_EQ(wnd->received, "<" + burst);
        wnd->hook = nullptr;
        com->ClosePort();
    }
}

// A long stream that the receive thread reads ahead while handlers run, and hands
// over without sleeping while they are quick: every byte arrives once and in
// order, at most 100 per notification, one handler at a time on the UI thread,
// also when now and then a handler is slow enough for the thread to sleep.
TEST_F(SerialTest, LongStreamArrivesWholeAndInOrderWhateverTheHandlerTakes)
{
    ASSERT_NE(com->OpenPort(kPort), 0);
    std::string stream(300000, '\0');
    for (std::size_t k = 0; k < stream.size(); ++k)
        stream[k] = static_cast<char>((k * 7 + k / 251) & 0xFF);
    int depth = 0, deepest = 0, calls = 0;
    wnd->hook = [&] {
        deepest = std::max(deepest, ++depth);
        if (++calls % 97 == 0)
            std::this_thread::sleep_for(300us); // longer than the thread waits awake
        --depth;
    };
    std::thread writer([&] { pty.Send(stream); });
    const bool all = ReceivedAtLeast(stream.size());
    writer.join();
    ASSERT_TRUE(all) << wnd->received.size() << " of " << stream.size() << " bytes";
    PumpFor(50ms);
    EXPECT_TRUE(wnd->received == stream); // not EXPECT_EQ: 300 KB of diff helps nobody
    EXPECT_EQ(deepest, 1);
    EXPECT_TRUE(wnd->onUiThread);
    EXPECT_LE(*std::max_element(wnd->fills.begin(), wnd->fills.end()), 100);
    EXPECT_GE(wnd->fills.size(), stream.size() / 100);
}

// Lines that come one at a time with pauses between them: each costs at most
// one wake-up of the UI thread, and nothing watches in between. Bytes that come
// close together (a burst) share one wake-up.
TEST_F(SerialTest, WakeUpsAreOnePerArrivalAtMost)
{
    ASSERT_NE(com->OpenPort(kPort), 0);
    constexpr int kLines = 50;
    const std::string line = "t1000\r";
    const uint64_t before = com->Wakeups();
    for (int k = 0; k < kLines; ++k) {
        pty.Send(line);
        ASSERT_TRUE(ReceivedAtLeast((k + 1) * line.size()));
    }
    EXPECT_LE(com->Wakeups() - before, static_cast<uint64_t>(kLines));
    EXPECT_GE(com->Wakeups() - before, 1u);

    // 50 lines in one write: read and taken together, not one wake-up each.
    const uint64_t beforeBurst = com->Wakeups();
    std::string burst;
    for (int k = 0; k < kLines; ++k)
        burst += line;
    wnd->received.clear();
    pty.Send(burst);
    ASSERT_TRUE(ReceivedAtLeast(burst.size()));
    EXPECT_LE(com->Wakeups() - beforeBurst, 3u);
}

// The handler leaves the bytes in the buffer; a 100-byte chunk is then queued
// while the thread is held in the notification that completed them.
TEST_F(SerialTest, ChunkThatDoesNotFitIsDroppedOrClearsAJam)
{
    TraceCounter traces;
    enum Outcome { Stored, Dropped, JamCleared };
    const std::string line98 = std::string(98, 'a');
    const struct {
        const char* name;
        std::string held;
        Outcome outcome;
    } cases[] = {
        {"99 held with CR: fits, 199", line98 + "\r", Stored},
        {"100 held with CR: dropped", "\r" + line98 + "a", Dropped},
        {"100 held with BELL: dropped", line98 + "\ab", Dropped},
        {"199 held with CR: dropped", std::string(150, 'a') + "\r" + std::string(48, 'b'), Dropped},
        {"100 held, no line end: jam cleared", std::string(100, 'j'), JamCleared},
        {"199 held, no line end: jam cleared", std::string(199, 'j'), JamCleared},
    };
    const std::string chunk = "t1002" + std::string(94, 'c') + "\r";
    ASSERT_EQ(chunk.size(), 100u);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        com->ClosePort();
        g_rxLast = -1;
        wnd->fills.clear();
        wnd->take = false;
        const int overflowsBefore = g_overflowTraces.load();
        std::size_t notifiedAtQueue = 0;
        bool queued = false;
        wnd->hook = [&] {
            if (queued || wnd->fills.back() != static_cast<int>(c.held.size()))
                return;
            queued = true;
            notifiedAtQueue = wnd->fills.size();
            pty.Send(chunk);
            EXPECT_TRUE(QueuedOnPort(*com, 100));
        };
        ASSERT_NE(com->OpenPort(kPort), 0);
        pty.Send(c.held);
        ASSERT_TRUE(PumpUntil([&] { return queued; }, kBound));
        if (c.outcome == Dropped)
            ASSERT_TRUE(PumpUntil([&] { return g_overflowTraces.load() > overflowsBefore; }, kBound));
        else
            ASSERT_TRUE(PumpUntil([&] { return wnd->fills.size() > notifiedAtQueue; }, kBound));
        PumpFor(100ms);
        com->ClosePort();
        wnd->hook = nullptr;

        const std::string held(reinterpret_cast<const char*>(g_rxBuffer), static_cast<std::size_t>(g_rxLast + 1));
        switch (c.outcome) {
        case Stored:
            EXPECT_EQ(held, c.held + chunk);
            EXPECT_EQ(g_rxLast, 198);
            EXPECT_EQ(wnd->fills.size(), notifiedAtQueue + 1);
            break;
        case Dropped:
            EXPECT_EQ(held, c.held);
            EXPECT_EQ(wnd->fills.size(), notifiedAtQueue); // no notification for a dropped chunk
            break;
        case JamCleared:
            EXPECT_EQ(held, chunk);
            EXPECT_EQ(wnd->fills.back(), 100);
            break;
        }
    }
    wnd->take = true;
}

// ------------------------------------------------------------ hang-up

TEST_F(SerialTest, HangUpEndsTheThreadWithoutSpinning)
{
    ASSERT_NE(com->OpenPort(kPort), 0);
    pty.Send("a\r");
    ASSERT_TRUE(ReceivedAtLeast(2));

    pty.HangUp();
    ASSERT_TRUE(PumpUntil([] { return CSerialCom::RunningThreads() == 0; }, kBound));
    EXPECT_TRUE(com->DeviceLost());

    // Nothing goes on over the dead device (this window ignores the loss, so
    // the port stays open): the thread has ended, and the UI thread is not
    // woken again and again.
    const uint64_t wakeups = com->Wakeups();
    PumpFor(300ms);
    EXPECT_EQ(com->Wakeups(), wakeups);
    EXPECT_EQ(CSerialCom::RunningThreads(), 0);

    // The same number on a new device opens as usual.
    PtyPair fresh;
    platform::MapPort(kPort, fresh.SlavePath());
    ASSERT_NE(com->OpenPort(kPort), 0);
    EXPECT_EQ(CSerialCom::RunningThreads(), 1);
    EXPECT_FALSE(com->DeviceLost());
    fresh.Send("b\r");
    ASSERT_TRUE(ReceivedAtLeast(4));
    EXPECT_EQ(wnd->received, "a\rb\r");
    EXPECT_TRUE(boxes.empty());
    com->ClosePort();
}

// ------------------------------------------------------------ writing

TEST_F(SerialTest, WriteWithNoPortOpenSendsAndShowsNothing)
{
    EXPECT_EQ(com->Write("O\r", 2), 0);
    ASSERT_NE(com->OpenPort(kPort), 0);
    com->ClosePort();
    EXPECT_EQ(com->Write("O\r", 2), 0);
    EXPECT_EQ(pty.Drain(), "");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SerialTest, WritesGoOutInOrderAndTakeTheCallersBytes)
{
    sim::SimAdapter adapter;
    ASSERT_TRUE(adapter.Start());
    adapter.RegisterPort(kSimPort);
    ASSERT_NE(com->OpenPort(kSimPort), 0);

    char line[] = "S4\r";
    EXPECT_NE(com->Write(line, 3), 0);
    std::memcpy(line, "##\r", 3); // the caller reuses its buffer at once
    EXPECT_NE(com->Write("O\r", 2), 0);
    EXPECT_NE(com->Write("t1232AABB\r", 10), 0);
    ASSERT_TRUE(adapter.WaitForWire("t1232AABB\r", kBound));
    EXPECT_EQ(adapter.Wire(), "S4\rO\rt1232AABB\r");
    // The adapter's answers come back through the receive thread.
    ASSERT_TRUE(ReceivedAtLeast(4));
    EXPECT_EQ(wnd->received, "\r\rz\r");
    EXPECT_TRUE(boxes.empty());
    com->ClosePort();
}

TEST_F(SerialTest, AWriteTheDeviceDoesNotTakeInTimeFails)
{
    // Nobody reads the other side: the tty fills up and the 100 ms pass with
    // bytes left over. A line cut short is no line sent.
    ASSERT_NE(com->OpenPort(kPort), 0);
    const std::string block(256 * 1024, 'x');
    EXPECT_EQ(com->Write(block.data(), static_cast<int>(block.size())), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Error in serial port: ", 0), 0u) << boxes[0];
    com->ClosePort();
}

// ------------------------------------------------------------ with the main window

class MainWindowLinkTest : public WindowTest {
protected:
    void TearDown() override
    {
        dlg.reset();
        adapter.reset();
        g_pMainDlg = nullptr;
        WindowTest::TearDown();
    }

    std::unique_ptr<sim::SimAdapter> adapter = std::make_unique<sim::SimAdapter>();
};

TEST_F(MainWindowLinkTest, HangUpClosesThePortAndTellsTheUserOnce)
{
    ASSERT_TRUE(adapter->Start());
    adapter->RegisterPort(kSimPort);
    CQuillmoteDlg& w = Open();
    w.m_portNum = kSimPort;
    ASSERT_EQ(w.OpenSerialPort(), 1);
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 44 (OPEN), CAN Port (CLOSED)");

    adapter->HangUp();
    ASSERT_TRUE(PumpUntil([&] { return !w.m_serial.IsOpen(); }, kBound));
    EXPECT_EQ(CSerialCom::RunningThreads(), 0);
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 44 (CLOSED), CAN Port (CLOSED)");
    PumpFor(300ms); // room for a second report, which must not come
    EXPECT_EQ(boxes.size(), 1u);

    // The adapter comes back on a new device under the same number.
    ASSERT_TRUE(adapter->Start());
    ASSERT_EQ(w.OpenSerialPort(), 1);
    EXPECT_EQ(CSerialCom::RunningThreads(), 1);
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 44 (OPEN), CAN Port (CLOSED)");
    w.m_serial.Write("\r", 1);
    EXPECT_TRUE(PumpUntil([&] { return w.m_replyState == kReplyAcknowledged; }, kBound));
    EXPECT_EQ(boxes.size(), 1u);
}
